#pragma once

#include <string>

#include "core/mixer/cBlockBuffer.h"
#include "effects/modules/cDspEffect.h"
#include "effects/insert/cEfxBlock.h"

// Module of three insert-effect slots in series between an instrument's voices and the main
// and reverb-send lines. Each slot takes the ids of cDspEffectEfx, the second from 200 and the
// third from 400. Only the last slot feeds the reverb send.
class cDspEffectEfxArray : public cDspEffect
{
public:
    static constexpr int kSlotCount = 3;
    static constexpr int kSlotIdStride = 200;

    cDspEffectEfxArray();

    void render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept override;
    void reset() noexcept override;
    void clearTail() noexcept override;
    void connectLines() noexcept override;
    void setEffectPrm(int id, int value) noexcept override;
    // Released, the module finishes once its voices are silent: every slot fades out what its
    // effect still rings (cEfxBlock::fadeOut), and the module goes when all have.
    void setFinished() noexcept override;
    bool isFinished() const noexcept override;
    std::string getName() const override;
    bool isResting() const noexcept override;

    // Slot 0 to 2; any other index is clamped.
    const cEfxBlock& getBlock(int index) const noexcept;
    // Every slot's steady paths (cEfxBlock::setSteadyPaths); tests compare the two.
    void setSteadyPaths(bool on) noexcept
    {
        for (cEfxBlock& block : m_blocks)
            block.setSteadyPaths(on);
    }

private:
    cEfxBlock m_blocks[kSlotCount];
    // The signal between slots 0 and 1 (left, right) and between slots 1 and 2.
    cBlockBuffer m_between[4];
    cBlockBuffer* m_firstPair[3];
    cBlockBuffer* m_secondPair[3];
};
