#pragma once

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspBiquadFilter.h"
#include "instruments/dsp/cDspFade.h"

class cEfxPrm;

// Arctangent soft clipping whose ceiling stays at unity for every drive, a level compensation
// that lowers the output as the drive rises, a two-stage tone low-pass and a low and high shelf.
class cEfxOverdrive : public cEfx
{
public:
    static constexpr unsigned kType = 14;

    cEfxOverdrive();
    ~cEfxOverdrive() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    bool restsOnSilence() const noexcept override { return true; }
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

    // The drive factor and the level compensation of a "K-Drive" value (1..100, clamped).
    static float driveOf(int value) noexcept;
    static float compensationOf(int value) noexcept;

    float getDrive() const noexcept { return m_drive; }
    float getCompensation() const noexcept { return m_compensation; }
    float getLevel() const noexcept { return m_level; }

private:
    void updateLowShelf() noexcept;
    void updateHighShelf() noexcept;

    float m_drive = 25.0f;
    float m_level = 1.0f;
    float m_compensation = 0.25f;
    cDspBiquadFilter m_inputLeft;
    cDspBiquadFilter m_inputRight;
    cDspBiquadFilter m_toneLeft1;
    cDspBiquadFilter m_toneRight1;
    cDspBiquadFilter m_toneLeft2;
    cDspBiquadFilter m_toneRight2;
    cDspBiquadFilter m_lowShelfLeft;
    cDspBiquadFilter m_highShelfLeft;
    cDspBiquadFilter m_lowShelfRight;
    cDspBiquadFilter m_highShelfRight;
    cDspFade m_levelRamp;
    cDspFade m_driveRamp;
    cDspFade m_normaliser;
    float m_lowFrequency = 200.0f;
    float m_lowGain = 0.0f;
    float m_highFrequency = 1000.0f;
    float m_highGain = 0.0f;
};
