/*
 * Produces two gains per sample for an alternating tremolo. A counter swaps sides every half
 * period. The falling side drops linearly by m_fallStep down to the floor, and the rising side
 * eases toward 1 by m_rise. The floor ramps toward its target over 512 samples after each update.
 * The setters and reset in the .cpp must keep the counter, floor ramp and coefficients consistent.
 */
#pragma once

#include "core/runtime/cRandom.h"
#include "instruments/dsp/cDspBase.h"

// Alternating two-output tremolo: for half a period gain A rises toward 1 while gain B falls
// toward the floor (1 - depth), then the sides swap.
class cDspTremolo : public cDspBase
{
public:
    static constexpr int kFloorRampSamples = 512;

    cDspTremolo() noexcept;
    ~cDspTremolo() override;

    cDspTremolo(const cDspTremolo&) = default;
    cDspTremolo& operator=(const cDspTremolo&) = default;

    void setDepth(float depth) noexcept;
    void setRate(float hz) noexcept;
    void setSmoothingTime(float seconds) noexcept;
    void setSlopeTime(float seconds) noexcept;
    void setEnabled(bool enabled) noexcept;

    void reset() noexcept;

    void process(float& gainA, float& gainB) noexcept
    {
        // The post-decrement makes a half lasts m_halfPeriod + 1 samples, because the swap comes
        // when 0 is reached.
        if (m_counter-- == 0)
        {
            m_side ^= 1;
            m_counter = m_halfPeriod;
        }
        if (m_floorCount > 0)
        {
            // The last ramp step lands exactly on the target, so rounding in m_floorInc cannot
            // accumulate.
            if (--m_floorCount == 0)
                m_floor = m_floorTarget;
            else
                m_floor += m_floorInc;
        }
        if (m_side == 1)
        {
            // The fall is linear and clamped at the floor. The rise is a one-pole approach to 1.
            const float fallen = m_gainB - m_fallStep;
            m_gainB = fallen > m_floor ? fallen : m_floor;
            m_gainA = m_gainA + (1.0f - m_gainA) * m_rise;
        }
        else
        {
            const float fallen = m_gainA - m_fallStep;
            m_gainA = fallen > m_floor ? fallen : m_floor;
            m_gainB = m_gainB + (1.0f - m_gainB) * m_rise;
        }
        gainA = m_gainA;
        gainB = m_gainB;
    }

    int getHalfPeriod() const noexcept { return m_halfPeriod; }
    float getRate() const noexcept { return m_tremoloRate; }
    float getFloorTarget() const noexcept { return m_floorTarget; }
    float getRiseCoefficient() const noexcept { return m_rise; }
    float getFallStep() const noexcept { return m_fallStep; }

private:
    void update() noexcept;

    int m_counter = 0;
    int m_halfPeriod = 0;
    // Takes the values 0 or 1 and selects which gain is falling.
    int m_side = 0;
    // Its own generator with a fixed seed: each reset picks a side, the same on every run.
    cRandom m_random;
    float m_gainA = 0.0f;
    float m_gainB = 0.0f;
    float m_rise = 0.0f;
    float m_floorTarget = 1.0f;
    float m_floor = 1.0f;
    // Counts the remaining floor ramp steps; at 0 the floor holds.
    int m_floorCount = kFloorRampSamples;
    float m_floorInc = 0.0f;
    float m_tremoloRate = 1.0f;
    float m_depth = 0.0f;
    float m_smoothingTime = 0.01f;
    float m_slopeTime = 0.01f;
    bool m_enabled = false;
    float m_range = 43.8f;
    float m_fallStep = 0.0f;
};
