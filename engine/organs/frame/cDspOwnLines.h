#pragma once

#include "core/mixer/cDspBusLine.h"

class cDspMixerBuffer;
class cDspMixerLine;

// The mixer lines an organ module takes for its own inputs: taken from the engine's line pool
// on the first connection, cleared on reset, given back when the module goes.
class cDspOwnLines
{
public:
    // At most cDspBusLine::kLineCount lines.
    explicit cDspOwnLines(int count) noexcept;

    // Takes every line once; false when there is no pool or the lines are already taken.
    bool take(cDspMixerLine* pool) noexcept;
    void giveBack(cDspMixerLine* pool) noexcept;
    void clear(cDspMixerBuffer* buffer) noexcept;
    // Line k at position k.
    const cDspBusLine& getBusLine() const noexcept { return m_lines; }

private:
    int m_count;
    cDspBusLine m_lines;
};
