#pragma once

#include "effects/modules/cDspEffect.h"

// Pass-through module: the instrument's voices reach the main left and right lines unchanged.
class cDspEffectThru : public cDspEffect
{
public:
    cDspEffectThru();

    void render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept override;
    void reset() noexcept override;
    void connectLines() noexcept override;
    void setEffectPrm(int, int) noexcept override {}
};
