/*
 * Wraps one cEfxBlock as a module: its lines are the base's own pair, and render, parameters,
 * finishing and the name all go through to the block.
 */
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

// Nothing ends here: the block fades out, and isFinished waits until the block has terminated.
void cDspEffectEfx::setFinished() noexcept
{
    m_block.fadeOut();
}

bool cDspEffectEfx::isFinished() const noexcept
{
    return m_block.isTerminated();
}

std::string cDspEffectEfx::getName() const
{
    return m_name + ":" + m_block.getEffectName();
}
