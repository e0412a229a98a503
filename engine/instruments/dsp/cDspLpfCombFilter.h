#pragma once

#include "instruments/dsp/cDspCircularBuffer.h"

// Feedback comb with a one-pole low-pass in its loop (the reverbs' comb sections).
class cDspLpfCombFilter : public cDspCircularBuffer
{
public:
    cDspLpfCombFilter();
    ~cDspLpfCombFilter() override;

    void setFeedback(float gain) noexcept { m_feedback = gain; }
    // d: the share of the previous low-pass state kept each sample.
    void setDamping(float d) noexcept
    {
        m_damping = d;
        m_damping1 = 1.0f - d;
    }

    void clear() noexcept;

    float process(float x) noexcept
    {
        const float y = read();
        m_state = m_state * m_damping + m_damping1 * y;
        writeAndAdvance(x + m_feedback * m_state);
        return y;
    }

private:
    float m_feedback = 0.0f;
    float m_damping = 0.0f;
    float m_damping1 = 0.0f;
    float m_state = 0.0f;
};
