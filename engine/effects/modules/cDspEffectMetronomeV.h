#pragma once

#include "effects/modules/cDspEffect.h"

// Module of the metronome instrument: its voices render straight into the engine's auxiliary
// lines, so the module does no audio work; it only finishes once stopped.
class cDspEffectMetronomeV : public cDspEffect
{
public:
    cDspEffectMetronomeV();
    ~cDspEffectMetronomeV() override;

    int process(int threadIndex) noexcept override;
    void render(cBlockBuffer**, cBlockBuffer**) noexcept override {}
    void reset() noexcept override {}
    void connectLines() noexcept override;
    void setEffectPrm(int, int) noexcept override {}
};
