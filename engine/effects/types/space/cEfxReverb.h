/*
 * Declares the insert reverb: the pre-delay, DC cut and tank carry the wet signal, and the
 * controls set the wet gains that the two fades smooth.
 */
#pragma once

#include "effects/insert/cEfx.h"
#include "effects/types/space/cEfxReverbControls.h"
#include "instruments/dsp/cDspDCCut.h"
#include "instruments/dsp/cDspDelayLineIntp.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspReverbTank.h"

class cEfxPrm;

// The master reverb's tank as an insert effect, with its own dry path.
class cEfxReverb : public cEfx
{
public:
    static constexpr unsigned kType = 7;

    cEfxReverb();
    ~cEfxReverb() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    bool restsOnSilence() const noexcept override { return true; }
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

    const cEfxReverbControls& getControls() const noexcept { return m_controls; }
    float getPreDelayTime() const noexcept { return m_preDelay.getDelayTime(); }

private:
    // Copies the controls' wet gains into the fade targets; it is needed after every control
    // change, because process reads only the fades.
    void updateWet() noexcept;

    cDspDelayLineIntp m_preDelay;
    cDspDCCut m_dcCut;
    cDspReverbTank m_tank;
    cDspFade m_wet1Fade;
    cDspFade m_wet2Fade;
    cEfxReverbControls m_controls;
    float m_dry = 1.0f;
    // Scales the sum of both inputs before the tank; init sets the same value again.
    float m_inputGain = 0.031496f;
};
