#pragma once

#include "instruments/dsp/cDspBiquadFilterStatic.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspLR4Filter.h"
#include "instruments/dsp/cDspLpfCombFilter.h"
#include "organs/rotary/cDspRotarySpeakerBase.h"
#include "organs/rotary/cDspRotaryTap.h"

// The detailed cabinet (rotary kind 0): a 500 Hz split, four taps per rotor whose delay, level
// and brightness swing with the rotor's angle, short damped reflections on some taps, and two
// microphones.
class cDspRotarySpeaker3 : public cDspRotarySpeakerBase
{
public:
    explicit cDspRotarySpeaker3(float sampleRate);
    ~cDspRotarySpeaker3() override;

    void setSwitch(int v) noexcept override;
    void reset() noexcept override;
    void clearSound() noexcept override;
    void process(const float* in, float* outA, float* outB) noexcept override;
    void stepSilentBlock() noexcept override;
    bool isSteady() const noexcept override;

    const cDspRotaryTap& getHornTap(int i) const noexcept { return m_hornTaps[i & 3]; }

protected:
    void applySpeeds() noexcept override;

private:
    cDspBiquadFilterStatic m_bassHighPass;
    cDspBiquadFilterStatic m_bassCrossLowPass;
    cDspLR4Filter m_hornHighPass;
    cDspBiquadFilterStatic m_hornEq;
    cDspBiquadFilterStatic m_hornLowPass;
    cDspBiquadFilterStatic m_bassLowPass;
    cDspFade m_output;
    cDspRotaryTap m_bassTaps[4];
    cDspLpfCombFilter m_bassReflection0;
    cDspLpfCombFilter m_bassReflection2;
    cDspRotaryTap m_hornTaps[4];
    cDspLpfCombFilter m_hornReflection1;
    cDspLpfCombFilter m_hornReflection2;
    cDspLpfCombFilter m_hornReflection3;
};
