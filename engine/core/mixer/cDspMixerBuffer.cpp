/*
 * Implements the mixer's line operations on per-thread blocks, where each block's m_filled flag
 * says whether its samples count. mixLine folds threads 1 to 3 into the thread-0 block, moveLine
 * hands blocks from one line to another through swapData, and the clear methods only reset flags.
 * A line's thread-0 block holds the whole line only after mixLine has run on it.
 */
#include "core/mixer/cDspMixerBuffer.h"

#include "core/runtime/cLog.h"

cBlockBuffer* cDspMixerBuffer::badLine(int line, int thread, int block) noexcept
{
    cLog& log = cLog::getInstance();
    // The checks run in this order, so only the first reason that applies is logged.
    if (line < 0)
        log.log(3, "Not allocated line number in mixer!!!");
    else if (line >= kLineCount)
        log.log(3, "Invalid line number in mixer %d", line);
    else if (thread < 0 || thread >= kThreadCount)
        log.log(3, "Invalid thread number in mixer %d", thread);
    else if (block != 0)
        log.log(3, "Invalid block number in mixer %d", block);
    return nullptr;
}

void cDspMixerBuffer::mixLine(int line) noexcept
{
    if (line < 0)
    {
        cLog::getInstance().log(3, "Cannot mix not allocated line!!!");
        return;
    }
    if (line >= kLineCount)
    {
        cLog::getInstance().log(3, "Cannot mix line number %d", line);
        return;
    }

    cBlockBuffer& b0 = m_blocks[line][0];
    for (int thread = 1; thread < kThreadCount; ++thread)
    {
        cBlockBuffer& bk = m_blocks[line][thread];
        if (!bk.m_filled)
            continue;
        // An empty thread-0 block takes the other block's data through swapData instead of adding
        // to it. For example, if only threads 1 and 3 are filled, thread 1's data is swapped in
        // and thread 3's is then added.
        if (b0.m_filled)
        {
            float* dst = b0.m_data;
            const float* src = bk.m_data;
            for (int i = 0; i < kEngineBlockSize; ++i)
                dst[i] += src[i];
        }
        else
        {
            b0.swapData(bk);
            b0.m_filled = true;
        }
        // The folded block is marked empty, so calling mixLine again does not add it a second
        // time.
        bk.m_filled = false;
    }
}

void cDspMixerBuffer::moveLine(int source, int destination) noexcept
{
    if (source < 0 || destination < 0)
    {
        cLog::getInstance().log(3, "Cannot copy lines %d,%d !!! ", source, destination);
        return;
    }
    if (source >= kLineCount || destination >= kLineCount)
    {
        cLog::getInstance().log(3, "Cannot copy lines number %d,%d", source, destination);
        return;
    }
    // Moving a line onto itself leaves it as it is.
    if (source == destination)
        return;

    for (int thread = 0; thread < kThreadCount; ++thread)
    {
        cBlockBuffer& src = m_blocks[source][thread];
        cBlockBuffer& dst = m_blocks[destination][thread];
        // The destination's per-thread state follows the source's: a filled source block goes
        // over, and an empty one marks the destination block empty, so the destination's old
        // samples stop counting.
        if (src.m_filled)
        {
            src.swapData(dst);
            src.m_filled = false;
            dst.m_filled = true;
        }
        else
            dst.m_filled = false;
    }
}

void cDspMixerBuffer::clearLine(int line) noexcept
{
    if (line < 0)
    {
        cLog::getInstance().log(3, "Cannot clear not allocated line %d!!!", line);
        return;
    }
    if (line >= kLineCount)
    {
        cLog::getInstance().log(3, "Cannot clear line number %d", line);
        return;
    }
    // Only the flags are reset; the sample memory is left as it was.
    for (cBlockBuffer& block : m_blocks[line])
        block.m_filled = false;
}

void cDspMixerBuffer::clearAll() noexcept
{
    for (auto& line : m_blocks)
        for (cBlockBuffer& block : line)
            block.m_filled = false;
}
