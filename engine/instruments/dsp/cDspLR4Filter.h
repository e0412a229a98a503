#pragma once

#include "instruments/dsp/cDspBase.h"

// Fourth-order Linkwitz-Riley section: one second-order Butterworth biquad applied twice.
// Types 0 low-pass, 1 high-pass; any other type passes the signal.
class cDspLR4Filter : public cDspBase
{
public:
    cDspLR4Filter() noexcept;
    ~cDspLR4Filter() override;

    cDspLR4Filter(const cDspLR4Filter&) = default;
    cDspLR4Filter& operator=(const cDspLR4Filter&) = default;

    void setFrequency(unsigned type, float frequency) noexcept;

    // Two direct-form-I stages with the same coefficients.
    float process(float x) noexcept
    {
        const float m = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_m1 - m_a2 * m_m2;
        const float y = m_b0 * m + m_b1 * m_m1 + m_b2 * m_m2 - m_a1 * m_y1 - m_a2 * m_y2;
        m_x2 = m_x1;
        m_x1 = x;
        m_m2 = m_m1;
        m_m1 = m;
        m_y2 = m_y1;
        m_y1 = y;
        return y;
    }

    void reset() noexcept;

private:
    float m_b0 = 1.0f;
    float m_b1 = 0.0f;
    float m_b2 = 0.0f;
    float m_a1 = 0.0f;
    float m_a2 = 0.0f;
    float m_x1 = 0.0f;
    float m_x2 = 0.0f;
    float m_m1 = 0.0f;
    float m_m2 = 0.0f;
    float m_y1 = 0.0f;
    float m_y2 = 0.0f;
};
