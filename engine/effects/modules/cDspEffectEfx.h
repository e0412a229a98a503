#pragma once

#include <string>

#include "effects/modules/cDspEffect.h"
#include "effects/insert/cEfxBlock.h"

// Module of one insert-effect slot between an instrument's voices and the main and reverb-send
// lines. Ids 0 to 3 set type, switch, output level and reverb-send level; 100 to 199 are the
// effect's parameters.
class cDspEffectEfx : public cDspEffect
{
public:
    cDspEffectEfx();

    void render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept override;
    void reset() noexcept override;
    void clearTail() noexcept override { m_block.clearTail(); }
    void connectLines() noexcept override;
    void setEffectPrm(int id, int value) noexcept override;
    // Released, the module finishes once its voices are silent, after the slot faded out what
    // its effect still rings.
    void setFinished() noexcept override;
    bool isFinished() const noexcept override;
    std::string getName() const override;
    bool isResting() const noexcept override { return m_block.isResting(); }

    const cEfxBlock& getBlock() const noexcept { return m_block; }

private:
    cEfxBlock m_block;
};
