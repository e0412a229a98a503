/*
 * Each input plus the gained delayed sample goes back into the delay line, and the output is the
 * delayed sample minus the input.
 */
#pragma once

#include "instruments/dsp/cDspCircularBuffer.h"

// Delay-line all-pass of the reverbs.
class cDspAllPassFilter : public cDspCircularBuffer
{
public:
    cDspAllPassFilter();
    ~cDspAllPassFilter() override;

    void setGain(float gain) noexcept { m_gain = gain; }

    void clear() noexcept;

    float process(float x) noexcept
    {
        const float b = read();
        writeAndAdvance(x + m_gain * b);
        return b - x;
    }

private:
    float m_gain = 0.0f;
};
