/*
 * Clearing zeroes the delay line and restarts its index at the front.
 */
#include "instruments/dsp/cDspAllPassFilter.h"

cDspAllPassFilter::cDspAllPassFilter() = default;

cDspAllPassFilter::~cDspAllPassFilter() = default;

void cDspAllPassFilter::clear() noexcept
{
    clearBuffer();
    rewind();
}
