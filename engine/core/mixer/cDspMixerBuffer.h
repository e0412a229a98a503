#pragma once

#include "core/mixer/cBlockBuffer.h"

// The mixer: 92 lines, each with one block per worker thread. During a job list's work each
// thread writes only its own block of a line, so no lock is needed; a line's blocks are summed
// into the thread-0 block (mixLine) before it is read.
class cDspMixerBuffer
{
public:
    static constexpr int kLineCount = 92;
    static constexpr int kThreadCount = 4;

    cDspMixerBuffer() noexcept = default;
    virtual ~cDspMixerBuffer() = default;

    cDspMixerBuffer(const cDspMixerBuffer&) = delete;
    cDspMixerBuffer& operator=(const cDspMixerBuffer&) = delete;

    // The thread-0 block of a line, or nullptr (logged) for a bad line or a block other than 0.
    cBlockBuffer* getLine(int line, int block = 0) noexcept { return getThreadLine(line, 0, block); }
    // One thread's block of a line, or nullptr (logged) for a bad line, thread or block.
    cBlockBuffer* getThreadLine(int line, int thread, int block = 0) noexcept
    {
        if (line >= 0 && line < kLineCount && thread >= 0 && thread < kThreadCount && block == 0)
            return &m_blocks[line][thread];
        return badLine(line, thread, block);
    }

    // Sums the line's thread blocks into the thread-0 block, swapping pointers where it can.
    void mixLine(int line) noexcept;
    // Hands each thread block of the source line to the destination line; the source is left empty.
    void moveLine(int source, int destination) noexcept;
    void clearLine(int line) noexcept;
    void clearAll() noexcept;

private:
    // Logs why a line request is refused; returns nullptr.
    static cBlockBuffer* badLine(int line, int thread, int block) noexcept;

    cBlockBuffer m_blocks[kLineCount][kThreadCount];
};
