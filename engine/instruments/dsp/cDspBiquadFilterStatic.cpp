/*
 * Designs the coefficients with the gliding biquad's design and applies them at once.
 */
#include "instruments/dsp/cDspBiquadFilterStatic.h"

cDspBiquadFilterStatic::cDspBiquadFilterStatic() noexcept = default;

cDspBiquadFilterStatic::~cDspBiquadFilterStatic() = default;

void cDspBiquadFilterStatic::setCoefficients(unsigned type, float frequency, float q,
                                             float gainDb) noexcept
{
    m_c = cDspBiquadFilter::design(type, normalise(frequency), q, gainDb);
}
