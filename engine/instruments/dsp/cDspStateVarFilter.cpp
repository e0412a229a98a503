/*
 * Derives f = 2 sin(pi x / 2) from the normalised frequency x, with x capped at 0.95. Damping is
 * 1/q clamped to 0.05..2 and then held at or below 2 - f.
 */
#include "instruments/dsp/cDspStateVarFilter.h"

#include <algorithm>
#include <cmath>

cDspStateVarFilter::cDspStateVarFilter() noexcept = default;

cDspStateVarFilter::~cDspStateVarFilter() = default;

void cDspStateVarFilter::setFrequency(float frequency, float q) noexcept
{
    // The tuning coefficient is held below 2 sin(0.475 pi), where the filter stays stable.
    const float x = normalise(frequency);
    m_f = x <= 0.0f ? 0.0f : 2.0f * std::sin(1.5707963267948966f * std::min(x, 0.95f));
    float d;
    // A NaN q or a q below 0.5 gives damping 2; q 4 gives 0.25.
    if (q > 20.0f)
        d = 0.05f;
    else if (q >= 0.5f)
        d = 1.0f / q;
    else
        d = 2.0f;
    // At x 0.95, f is 1.9938, so damping may be at most 0.0062.
    m_damping = std::min(d, 2.0f - m_f);
}

void cDspStateVarFilter::setType(int type) noexcept
{
    m_outputType = (type >= 0 && type <= 4) ? type : 2;
}
