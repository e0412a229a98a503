#pragma once

#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspModuleRest.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspFirstOrderFilter.h"
#include "organs/frame/cDspOwnLines.h"
#include "organs/transistor/cDspTransistorOutput.h"

// The first transistor organ's module: the upper, lower and pedal lines each pass a
// preamplifier (a soft S tone through two 380 Hz low-passes and a bright M tone), then the
// shared output chain. Parameters 1001..1006 tone volumes (S, M per manual, steps 0..8),
// 1007 expression, 1008 floor, 1009 send, 1010/1011 vibrato, 1012..1022 cabinet, 1023 rotary
// kind, 1024..1031 amplifier.
class cDspEffectVox : public cDspEffect
{
public:
    static constexpr int kLineCount = 3;

    cDspEffectVox();
    ~cDspEffectVox() override;

    void render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept override;
    void reset() noexcept override;
    void connectLines() noexcept override;
    void setEffectPrm(int id, int value) noexcept override;
    bool isResting() const noexcept override { return m_rest.isResting(); }
    bool isRinging() const noexcept override { return m_rest.isRinging(); }

    const cDspTransistorOutput& getOutput() const noexcept { return m_output; }
    float getToneTarget(int manual, int tone) const noexcept;

private:
    void giveBackLines() noexcept override;
    void onSkippedBlock() noexcept override { m_output.stepSilentBlock(); }
    bool isSteady() const noexcept;
    struct Preamp
    {
        cDspFade m_s;
        cDspFade m_m;
        cDspFirstOrderFilter m_lp1;
        cDspFirstOrderFilter m_lp2;
    };

    cDspOwnLines m_ownLines{ kLineCount };
    Preamp m_preamps[kLineCount];
    cDspTransistorOutput m_output;
    cDspModuleRest m_rest;
};
