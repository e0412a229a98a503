#pragma once

#include "instruments/dsp/cDspVcfSweep.h"

// Two one-pole low-passes in series sharing one swept cutoff; the user derives the sweep
// value 0..1 from the embedded LFO.
class cDspVcf2 : public cDspVcfSweep
{
public:
    // sweep: 0 puts the poles at the low frequency, 1 at the high one.
    float process(float x, float sweep) noexcept
    {
        const float c = getCoefficient(sweep);
        m_state1 = (1.0f + c) * x - c * m_state1;
        m_state2 = (1.0f + c) * m_state1 - c * m_state2;
        return m_state2;
    }

    void reset() noexcept;

private:
    float m_state1 = 0.0f;
    float m_state2 = 0.0f;
};
