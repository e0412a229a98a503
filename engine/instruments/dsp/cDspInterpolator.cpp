/*
 * Sets the smoother's coefficient from a settling time through the shared fade time law.
 */
#include "instruments/dsp/cDspInterpolator.h"

#include "instruments/dsp/cDspFade.h"

cDspInterpolator::cDspInterpolator() noexcept = default;

cDspInterpolator::~cDspInterpolator() = default;

void cDspInterpolator::setTime(float seconds) noexcept
{
    // Uses m_rate as it is now, so set the sample rate before the time.
    m_coefficient = cDspFade::coefficientFor(seconds, m_rate, m_range);
}
