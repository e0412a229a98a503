#pragma once

#include "instruments/dsp/cDspBase.h"

// The five coefficients of a normalised biquad (a0 = 1).
struct cDspBiquadCoefficients
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// Audio EQ Cookbook biquad whose coefficient changes glide linearly over 512 samples, so a
// moving knob never clicks. Types: 1 low-pass, 2 high-pass, 3 band-pass (0 dB peak), 4 notch,
// 5 all-pass, 6 peaking, 7 low shelf, 8 high shelf; any other type passes the signal.
class cDspBiquadFilter : public cDspBase
{
public:
    static constexpr int kRampSamples = 512;

    cDspBiquadFilter() noexcept;
    ~cDspBiquadFilter() override;

    cDspBiquadFilter(const cDspBiquadFilter&) = default;
    cDspBiquadFilter& operator=(const cDspBiquadFilter&) = default;

    void setCoefficients(unsigned type, float frequency, float q, float gainDb) noexcept;

    // Transposed direct form II after one ramp step.
    float process(float x) noexcept
    {
        if (m_rampCount > 0)
        {
            if (--m_rampCount == 0)
                m_cur = m_target;
            else
            {
                m_cur.b0 += m_inc.b0;
                m_cur.b1 += m_inc.b1;
                m_cur.b2 += m_inc.b2;
                m_cur.a1 += m_inc.a1;
                m_cur.a2 += m_inc.a2;
            }
        }
        const float y = m_cur.b0 * x + m_s1;
        m_s1 = m_cur.b1 * x + m_s2 - m_cur.a1 * y;
        m_s2 = m_cur.b2 * x - m_cur.a2 * y;
        return y;
    }

    void reset() noexcept;
    // Forgets the signal only: a glide under way goes on.
    void clearState() noexcept { m_s1 = m_s2 = 0.0f; }
    // Takes the other filter's targets, running coefficients, increments and ramp, not its state.
    void copyCoefficients(const cDspBiquadFilter& other) noexcept;

    float bandwidthToQ(float octaves, float frequency) const noexcept
    {
        return bandwidthToQNormalised(octaves, normalise(frequency));
    }
    static float bandwidthToQNormalised(float octaves, float x) noexcept;
    static float resonanceToQ(float db) noexcept;

    // The cookbook design for a normalised frequency x = f / half rate in 0..1.
    static cDspBiquadCoefficients design(unsigned type, float x, float q, float gainDb) noexcept;

    const cDspBiquadCoefficients& getTarget() const noexcept { return m_target; }
    const cDspBiquadCoefficients& getCurrent() const noexcept { return m_cur; }
    int getRampCount() const noexcept { return m_rampCount; }

private:
    cDspBiquadCoefficients m_target;
    float m_s1 = 0.0f;
    float m_s2 = 0.0f;
    cDspBiquadCoefficients m_cur;
    cDspBiquadCoefficients m_inc{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    int m_rampCount = 0;
};
