/*
 * Converts attack and release times into one-pole coefficients through the shared fade time law.
 */
#include "instruments/dsp/cDspEnvelopeDetector.h"

#include "instruments/dsp/cDspFade.h"

cDspEnvelopeDetector::cDspEnvelopeDetector() noexcept = default;

cDspEnvelopeDetector::~cDspEnvelopeDetector() = default;

float cDspEnvelopeDetector::timeToCoefficient(float seconds) const noexcept
{
    // 43.8 dB matches cDspFade's default settling range.
    return cDspFade::coefficientFor(seconds, m_rate, 43.8f);
}
