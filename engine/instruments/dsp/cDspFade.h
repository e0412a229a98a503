#pragma once

#include <cstdint>
#include <cstring>

#include "instruments/dsp/cDspBase.h"

// One-pole gain ramp: the value approaches the target by a fixed fraction of the remaining
// distance each sample. The time set is the settling time: after it the remaining distance has
// fallen by the range (43.8 dB), whatever the distance was.
class cDspFade : public cDspBase
{
public:
    cDspFade() noexcept;
    ~cDspFade() override;

    cDspFade(const cDspFade&) = default;
    cDspFade& operator=(const cDspFade&) = default;

    void setTime(float seconds) noexcept { m_coefficient = computeCoefficient(seconds); }
    float computeCoefficient(float seconds) const noexcept
    {
        return coefficientFor(seconds, m_rate, m_range);
    }
    // The engine's time law, shared by every smoother and level follower: the one-pole
    // coefficient that settles by rangeDb after the time.
    static float coefficientFor(float seconds, float rate, float rangeDb) noexcept;

    void setTarget(float value) noexcept { m_target = value; }
    void setStartValue(float value) noexcept { m_startValue = value; }
    void setStartValueToTarget() noexcept { m_startValue = m_target; }
    // Jumps to the start value, no ramp.
    void reset() noexcept { m_value = m_startValue; }

    // One sample step; returns the new value.
    float tick() noexcept
    {
        m_value = nextValue();
        return m_value;
    }

    // At the target: every tick returns the target unchanged.
    bool isSettled() const noexcept { return m_value == m_target; }
    // A tick would leave the value as it is, bit for bit, and so would every later one: at the
    // target, or stalled less than a rounding step short of it (the step rounds away). Block
    // loops then take the value as a constant gain.
    bool isSteady() const noexcept
    {
        const float next = nextValue();
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, &next, sizeof(a));
        std::memcpy(&b, &m_value, sizeof(b));
        return a == b;
    }
    float getValue() const noexcept { return m_value; }
    float getTarget() const noexcept { return m_target; }
    float getStartValue() const noexcept { return m_startValue; }
    float getCoefficient() const noexcept { return m_coefficient; }
    float getRange() const noexcept { return m_range; }

private:
    float nextValue() const noexcept
    {
        const float next = m_value + (m_target - m_value) * m_coefficient;
        // Lands on the target once the rest is below -300 dB, so a ramp to 0 does not settle
        // on a subnormal number and stall every multiplication by it.
        return flushTiny(next - m_target) == 0.0f ? m_target : next;
    }

    float m_coefficient = 1.0f;
    float m_value = 0.0f;
    float m_target = 0.0f;
    float m_startValue = 0.0f;
    float m_range = 43.8f;
};
