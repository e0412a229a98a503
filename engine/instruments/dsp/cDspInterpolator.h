#pragma once

#include "instruments/dsp/cDspBase.h"

// One-pole smoother of a control value. Its coefficient is 0 until setTime, so the value holds.
class cDspInterpolator : public cDspBase
{
public:
    cDspInterpolator() noexcept;
    ~cDspInterpolator() override;

    cDspInterpolator(const cDspInterpolator&) = default;
    cDspInterpolator& operator=(const cDspInterpolator&) = default;

    void setTime(float seconds) noexcept;
    void setTarget(float target) noexcept { m_target = target; }
    void jumpToTarget() noexcept { m_value = m_target; }

    // One step toward x.
    float process(float x) noexcept
    {
        m_value = m_value + (x - m_value) * m_coefficient;
        return m_value;
    }
    // One step toward the stored target.
    float tick() noexcept { return process(m_target); }

    float getValue() const noexcept { return m_value; }
    float getTarget() const noexcept { return m_target; }
    float getCoefficient() const noexcept { return m_coefficient; }

private:
    float m_target = 0.0f;
    float m_value = 0.0f;
    float m_coefficient = 0.0f;
    float m_range = 43.8f;
};
