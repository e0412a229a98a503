#pragma once

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspBiquadFilter.h"

class cEfxPrm;

// Four-band stereo equalizer: low shelf, two peaking mid bands, high shelf. Both channels are
// filtered alike: each right filter is a coefficient copy of its left one.
class cEfxEqualizer : public cEfx
{
public:
    static constexpr unsigned kType = 2;
    enum Band { kLowShelf = 0, kMid1 = 1, kMid2 = 2, kHighShelf = 3, kBandCount = 4 };

    cEfxEqualizer();
    ~cEfxEqualizer() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    bool restsOnSilence() const noexcept override { return true; }
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

    // Frequency of a parameter value in each table (values as the parameters take them).
    static float lowFrequencyOf(int value) noexcept;
    static float highFrequencyOf(int value) noexcept;
    static float midFrequencyOf(int value) noexcept;
    static float midQOf(int value) noexcept;

    float getFrequency(Band band) const noexcept;
    float getGain(Band band) const noexcept;
    float getQ(Band band) const noexcept;

private:
    void updateBand(Band band) noexcept;

    // Signal order: low shelf, mid 1, mid 2, high shelf.
    cDspBiquadFilter m_left[kBandCount];
    cDspBiquadFilter m_right[kBandCount];
    float m_lowFrequency = 200.0f;
    float m_lowGain = 0.0f;
    float m_highFrequency = 1000.0f;
    float m_highGain = 0.0f;
    float m_mid1Frequency = 400.0f;
    float m_mid1Gain = 0.0f;
    float m_mid1Q = 0.707f;
    float m_mid2Frequency = 600.0f;
    float m_mid2Gain = 0.0f;
    float m_mid2Q = 0.707f;
};
