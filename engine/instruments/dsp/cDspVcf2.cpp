/*
 * Restarts the embedded LFO and zeroes both poles' states.
 */
#include "instruments/dsp/cDspVcf2.h"

void cDspVcf2::reset() noexcept
{
    m_lfo.reset();
    m_state1 = m_state2 = 0.0f;
}
