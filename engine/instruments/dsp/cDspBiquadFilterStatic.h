/*
 * Runs the cookbook design in transposed direct form II with fixed coefficients. setCoefficients
 * replaces them outright, so a jump in a parameter reaches the output on the next sample.
 */
#pragma once

#include "instruments/dsp/cDspBiquadFilter.h"

// The cookbook biquad with its coefficients applied at once (no glide), for filters that are
// set once or whose user smooths the parameter itself.
class cDspBiquadFilterStatic : public cDspBase
{
public:
    cDspBiquadFilterStatic() noexcept;
    ~cDspBiquadFilterStatic() override;

    cDspBiquadFilterStatic(const cDspBiquadFilterStatic&) = default;
    cDspBiquadFilterStatic& operator=(const cDspBiquadFilterStatic&) = default;

    void setCoefficients(unsigned type, float frequency, float q, float gainDb) noexcept;

    float process(float x) noexcept
    {
        const float y = m_c.b0 * x + m_s1;
        m_s1 = m_c.b1 * x + m_s2 - m_c.a1 * y;
        m_s2 = m_c.b2 * x - m_c.a2 * y;
        return y;
    }

    // Zeroes only the signal state; the coefficients stay.
    void reset() noexcept { m_s1 = m_s2 = 0.0f; }
    // Copies the coefficients only, never the other filter's signal state.
    void copyCoefficients(const cDspBiquadFilterStatic& other) noexcept { m_c = other.m_c; }

    // Normalises against this block's own half rate before converting.
    float bandwidthToQ(float octaves, float frequency) const noexcept
    {
        return cDspBiquadFilter::bandwidthToQNormalised(octaves, normalise(frequency));
    }
    static float resonanceToQ(float db) noexcept { return cDspBiquadFilter::resonanceToQ(db); }

    const cDspBiquadCoefficients& getCoefficients() const noexcept { return m_c; }

private:
    cDspBiquadCoefficients m_c;
    float m_s1 = 0.0f;
    float m_s2 = 0.0f;
};
