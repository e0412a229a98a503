/*
 * Restarts the embedded LFO and zeroes the pole's state.
 */
#include "instruments/dsp/cDspVcf.h"

void cDspVcf::reset() noexcept
{
    m_lfo.reset();
    m_state = 0.0f;
}
