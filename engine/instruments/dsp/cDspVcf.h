#pragma once

#include "instruments/dsp/cDspVcfSweep.h"

// One-pole low-pass whose cutoff sweeps between two frequencies; the user derives the sweep
// value 0..1 from the embedded LFO.
class cDspVcf : public cDspVcfSweep
{
public:
    // sweep: 0 puts the pole at the low frequency, 1 at the high one.
    float process(float x, float sweep) noexcept
    {
        const float c = getCoefficient(sweep);
        m_state = (1.0f + c) * x - c * m_state;
        return m_state;
    }

    void reset() noexcept;
    // Forgets the pole's state only: the LFO keeps its phase.
    void clearState() noexcept { m_state = 0.0f; }

private:
    float m_state = 0.0f;
};
