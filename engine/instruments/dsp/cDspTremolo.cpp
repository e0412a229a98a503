/*
 * Stores clamped settings and recomputes the derived values through update after every setter.
 * reset restarts the cycle on a side picked at random.
 */
#include "instruments/dsp/cDspTremolo.h"

#include "instruments/dsp/cDspFade.h"

#include <algorithm>

namespace
{
constexpr float kMinimum = 0.0001f;

// Also maps NaN to the minimum.
float atLeast(float value, float minimum) noexcept
{
    return value > minimum ? value : minimum;
}
}

cDspTremolo::cDspTremolo() noexcept
{
    update();
}

cDspTremolo::~cDspTremolo() = default;

void cDspTremolo::setDepth(float depth) noexcept
{
    // NaN and negative depths become 0, and depths above 1 become 1.
    m_depth = depth > 0.0f ? std::min(depth, 1.0f) : 0.0f;
    update();
}

void cDspTremolo::setRate(float hz) noexcept
{
    m_tremoloRate = atLeast(hz, kMinimum);
    update();
}

void cDspTremolo::setSmoothingTime(float seconds) noexcept
{
    m_smoothingTime = atLeast(seconds, kMinimum);
    update();
}

void cDspTremolo::setSlopeTime(float seconds) noexcept
{
    m_slopeTime = atLeast(seconds, kMinimum);
    update();
}

void cDspTremolo::setEnabled(bool enabled) noexcept
{
    m_enabled = enabled;
    update();
}

void cDspTremolo::update() noexcept
{
    // When disabled, the floor target is 1, which means no dip.
    m_floorTarget = m_enabled ? 1.0f - m_depth : 1.0f;
    const float effectiveDepth = 1.0f - m_floorTarget;

    // At a rate of 48000 and 6 Hz, the period is 8000 samples and the half period is 4000.
    const double period = static_cast<double>(m_rate) / static_cast<double>(m_tremoloRate);
    const long long samples = period < 2147483647.0 ? static_cast<long long>(period) : 2147483647LL;
    m_halfPeriod = static_cast<int>(samples / 2);
    // A shorter period cuts the current half at once instead of waiting it out.
    if (m_counter > m_halfPeriod)
        m_counter = m_halfPeriod;

    m_rise = cDspFade::coefficientFor(m_smoothingTime, m_rate, m_range);

    // With m_halfRate 24000 and a slope time of 0.01 s, slope is 100/24000. A depth of 0.6 then
    // falls 0.3 times that, about 0.00125 per sample.
    const float slope = std::min(m_halfRate, 1.0f / m_slopeTime) / m_halfRate;
    m_fallStep = slope * (effectiveDepth < 0.2f ? 0.1f : 0.5f * effectiveDepth);

    // Any floor change glides over 512 samples from where the floor is now.
    m_floorCount = kFloorRampSamples;
    m_floorInc = (m_floorTarget - m_floor) / static_cast<float>(kFloorRampSamples);
}

void cDspTremolo::reset() noexcept
{
    m_counter = 0;
    m_side = m_random.next() & 1;
    m_gainA = m_gainB = 0.0f;
    m_floorCount = 0;
    // The floor jumps straight to its target with no ramp.
    m_floor = m_floorTarget;
}
