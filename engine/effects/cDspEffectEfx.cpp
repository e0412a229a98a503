#include "effects/cDspEffectEfx.h"

#include "core/cDspMixerBuffer.h"
#include "core/cDspMixerLine.h"

cDspEffectEfx::cDspEffectEfx()
{
    setName("EFX");
    m_block.setBlockNumber(0);
    m_block.setup();
    m_block.setOutputMode(0);
}

cDspEffectEfx::~cDspEffectEfx()
{
    if (m_mixerLine == nullptr)
        return;
    if (m_lineLeft != -1)
        m_mixerLine->release(m_lineLeft);
    if (m_lineRight != -1)
        m_mixerLine->release(m_lineRight);
}

void cDspEffectEfx::connectLines() noexcept
{
    // Connecting twice must not take a second pair of lines.
    if (m_mixerLine == nullptr || m_lineLeft != -1 || m_lineRight != -1)
        return;
    m_lineLeft = m_mixerLine->allocate();
    m_lineRight = m_mixerLine->allocate();
    const cDspBusLine lines(m_lineLeft, m_lineRight, -1);
    setVoiceLines(lines);
    setInputLine(lines);
}

void cDspEffectEfx::reset() noexcept
{
    if (m_mixerBuffer != nullptr)
    {
        if (m_lineLeft != -1)
            m_mixerBuffer->clearLine(m_lineLeft);
        if (m_lineRight != -1)
            m_mixerBuffer->clearLine(m_lineRight);
    }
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
