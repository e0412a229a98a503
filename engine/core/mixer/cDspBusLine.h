#pragma once

// The mixer lines a job reads or writes: eight line numbers, -1 for none. For voices and effect
// modules positions 0, 1 and 2 are left, right and a third line.
class cDspBusLine
{
public:
    static constexpr int kLineCount = 8;

    cDspBusLine() noexcept { reset(); }
    cDspBusLine(int line0, int line1, int line2) noexcept
    {
        reset();
        m_line[0] = line0;
        m_line[1] = line1;
        m_line[2] = line2;
    }
    cDspBusLine(const cDspBusLine&) = default;
    cDspBusLine& operator=(const cDspBusLine&) = default;
    virtual ~cDspBusLine() = default;

    void reset() noexcept
    {
        for (int& line : m_line)
            line = -1;
    }

    // Out-of-range positions read as "no line" and are not written.
    int getLine(int index) const noexcept { return index >= 0 && index < kLineCount ? m_line[index] : -1; }
    void setLine(int index, int line) noexcept
    {
        if (index >= 0 && index < kLineCount)
            m_line[index] = line;
    }
    int operator[](int index) const noexcept { return getLine(index); }

    int m_line[kLineCount];
};
