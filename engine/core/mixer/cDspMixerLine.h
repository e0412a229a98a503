#pragma once

// Hands out the mixer's line numbers. Used on the audio thread only, so nothing is locked.
class cDspMixerLine
{
public:
    static constexpr int kLineCount = 92;

    cDspMixerLine() noexcept;
    virtual ~cDspMixerLine() = default;

    // The lowest free line, now taken, or -1 when all are taken.
    int allocate() noexcept;
    void release(int line) noexcept;
    void reset() noexcept;

    bool isAllocated(int line) const noexcept { return line >= 0 && line < kLineCount && m_allocated[line] != 0; }

private:
    int m_allocated[kLineCount];
};
