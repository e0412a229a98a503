/*
 * Holds a fixed number of mixer line indices for an organ module, clamped to 0 to kLineCount, with
 * -1 marking a slot that holds no line.
 */
#include "organs/frame/cDspOwnLines.h"

#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"

cDspOwnLines::cDspOwnLines(int count) noexcept
    : m_count(count < 0 ? 0 : (count > cDspBusLine::kLineCount ? cDspBusLine::kLineCount : count))
{
}

bool cDspOwnLines::take(cDspMixerLine* pool) noexcept
{
    // A slot 0 other than -1 means the lines are already held, so a second take allocates nothing.
    if (pool == nullptr || m_count == 0 || m_lines[0] != -1)
        return false;
    for (int k = 0; k < m_count; ++k)
        m_lines.setLine(k, pool->allocate());
    return true;
}

void cDspOwnLines::giveBack(cDspMixerLine* pool) noexcept
{
    if (pool == nullptr)
        return;
    for (int k = 0; k < m_count; ++k)
        if (m_lines[k] != -1)
            pool->release(m_lines[k]);
    // Marks every slot untaken again, so a later take can allocate afresh.
    m_lines.reset();
}

void cDspOwnLines::clear(cDspMixerBuffer* buffer) noexcept
{
    if (buffer == nullptr)
        return;
    for (int k = 0; k < m_count; ++k)
        if (m_lines[k] != -1)
            buffer->clearLine(m_lines[k]);
}
