/*
 * Construction, destruction and clear, which also zeroes the low-pass state inside the loop.
 */
#include "instruments/dsp/cDspLpfCombFilter.h"

cDspLpfCombFilter::cDspLpfCombFilter() = default;

cDspLpfCombFilter::~cDspLpfCombFilter() = default;

void cDspLpfCombFilter::clear() noexcept
{
    clearBuffer();
    rewind();
    m_state = 0.0f;
}
