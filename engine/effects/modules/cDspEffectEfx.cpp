#include "effects/modules/cDspEffectEfx.h"

cDspEffectEfx::cDspEffectEfx()
{
    setName("EFX");
    m_block.setBlockNumber(0);
    m_block.setup();
    m_block.setOutputMode(0);
}

void cDspEffectEfx::connectLines() noexcept
{
    connectOwnLinePair();
}

void cDspEffectEfx::reset() noexcept
{
    clearOwnLinePair();
    m_block.reset();
}

void cDspEffectEfx::render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept
{
    m_block.process(inputs, outputs);
}

void cDspEffectEfx::setEffectPrm(int id, int value) noexcept
{
    m_block.setModulePrm(id, value);
}

void cDspEffectEfx::setFinished() noexcept
{
    m_block.startLevelWatch();
}

bool cDspEffectEfx::isFinished() const noexcept
{
    return m_block.isTerminated();
}

std::string cDspEffectEfx::getName() const
{
    return m_name + ":" + m_block.getEffectName();
}

float cDspEffectEfx::getTailTime() const noexcept
{
    // The slot's effect tail (a delay's echoes) must be heard out before the level watch starts,
    // or the watch would fade the module out in the first gap between echoes.
    return m_block.getTailTime();
}
