#pragma once

#include <cstdint>

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspEnvelopeDetector.h"

class cEfxPrm;

// Feed-forward peak compressor per channel, with an optional soft knee, stereo link (both
// channels follow the louder one) and make-up gain.
class cEfxCompressor : public cEfx
{
public:
    static constexpr unsigned kType = 17;

    cEfxCompressor();
    ~cEfxCompressor() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);
    static float ratioOf(int value) noexcept;

    // The static curve: gain in dB for a detector level in dB.
    float gainDbFor(float levelDb) const noexcept;

    float getThreshold() const noexcept { return m_threshold; }
    float getRatio() const noexcept { return m_ratio; }
    float getKneeWidth() const noexcept { return m_kneeWidth; }
    float getMakeupGain() const noexcept { return m_makeup; }
    bool isLinked() const noexcept { return m_link != 0; }

private:
    void updateKnee() noexcept;
    float gainFor(float level) const noexcept;

    cDspEnvelopeDetector m_left;
    cDspEnvelopeDetector m_right;
    float m_threshold = -20.0f;
    float m_ratio = 4.0f;
    float m_kneeWidth = 0.0f;
    float m_kneeFraction = 0.0f;
    float m_makeup = 1.0f;
    uint8_t m_link = 1;
};
