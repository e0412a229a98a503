/*
 * Keeps one in-use flag for each of the 92 mixer line numbers. allocate takes the lowest free one,
 * release frees one, and reset frees them all; misuse is logged rather than refused by an error
 * code.
 */
#include "core/mixer/cDspMixerLine.h"

#include "core/runtime/cLog.h"

cDspMixerLine::cDspMixerLine() noexcept
{
    reset();
}

int cDspMixerLine::allocate() noexcept
{
    for (int line = 0; line < kLineCount; ++line)
    {
        if (m_allocated[line] == 0)
        {
            m_allocated[line] = 1;
            cLog::getInstance().log(1, "Allocate new DSP mixer line: %d", line);
            return line;
        }
    }
    cLog::getInstance().log(3, "Cannot allocate new DSP mixer line!!!");
    return -1;
}

void cDspMixerLine::release(int line) noexcept
{
    cLog& log = cLog::getInstance();
    // Releasing a line that is already free is logged and changes nothing, so a double release is
    // reported.
    if (line < 0)
        log.log(3, "Released line is not allocated!!");
    else if (line >= kLineCount)
        log.log(3, "Released line is out of range!!");
    else if (m_allocated[line] != 0)
    {
        log.log(1, "Release DSP mixer line: %d", line);
        m_allocated[line] = 0;
    }
    else
        log.log(3, "Released line was never requested!!");
}

void cDspMixerLine::reset() noexcept
{
    for (int& flag : m_allocated)
        flag = 0;
}
