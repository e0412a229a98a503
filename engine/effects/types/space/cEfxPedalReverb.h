#pragma once

#include "effects/insert/cEfx.h"
#include "effects/types/space/cEfxReverbControls.h"
#include "instruments/dsp/cDspBiquadFilter.h"
#include "instruments/dsp/cDspDelayLineIntp.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspReverbTank.h"

class cEfxPrm;

// A reverb tank behind a high-pass and a gate that open with a pedal: the reverberation builds
// up while the pedal is down and rings out when it is released.
class cEfxPedalReverb : public cEfx
{
public:
    static constexpr unsigned kType = 21;

    cEfxPedalReverb();
    ~cEfxPedalReverb() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    bool restsOnSilence() const noexcept override { return true; }
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

    float getOutputTarget() const noexcept { return m_output.getTarget(); }
    float getGateTarget() const noexcept { return m_gate.getTarget(); }
    float getPreDelayTime() const noexcept { return m_preDelay.getDelayTime(); }

private:
    cDspFade m_output;
    cDspFade m_gate;
    cDspBiquadFilter m_highPass;
    cDspDelayLineIntp m_preDelay;
    cDspReverbTank m_tank;
    cEfxReverbControls m_controls;
    float m_dry = 1.0f;
    float m_gain = 0.0f;
};
