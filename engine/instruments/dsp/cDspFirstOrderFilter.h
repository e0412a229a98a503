#pragma once

#include "instruments/dsp/cDspBase.h"

// First-order section whose pole comes from the shared exp(-pi x) table; coefficient changes
// glide over 64 samples. Types: 1 low-pass, 2 high-pass, 3 all-pass, 4 low shelf, 5 high
// shelf; any other type passes the signal.
class cDspFirstOrderFilter : public cDspBase
{
public:
    static constexpr int kRampSamples = 64;

    cDspFirstOrderFilter() noexcept;
    ~cDspFirstOrderFilter() override;

    cDspFirstOrderFilter(const cDspFirstOrderFilter&) = default;
    cDspFirstOrderFilter& operator=(const cDspFirstOrderFilter&) = default;

    void setCoefficients(unsigned type, float frequency, float gainDb) noexcept;
    // As setCoefficients, with the whole response scaled by the output gain.
    void setCoefficientsWithGain(unsigned type, float frequency, float shelfGainDb,
                                 float outputGainDb) noexcept;

    // Set the filter at once (no glide), from a normalised frequency 0..1.
    void setPassThrough() noexcept;
    void setLowPassNormalized(float x) noexcept;
    void setHighPassNormalized(float x) noexcept;
    void setAllPassNormalized(float x) noexcept;

    float process(float x) noexcept
    {
        if (m_rampCount > 0)
        {
            if (--m_rampCount == 0)
            {
                m_b0 = m_tb0;
                m_b1 = m_tb1;
                m_a1 = m_ta1;
            }
            else
            {
                m_b0 += m_ib0;
                m_b1 += m_ib1;
                m_a1 += m_ia1;
            }
        }
        const float y = m_b0 * x + m_s;
        m_s = m_b1 * x - m_a1 * y;
        return y;
    }

    void reset() noexcept;
    // Forgets the signal only: a glide under way goes on.
    void clearState() noexcept { m_s = 0.0f; }

    float getB0() const noexcept { return m_b0; }
    float getB1() const noexcept { return m_b1; }
    float getA1() const noexcept { return m_a1; }

private:
    void design(unsigned type, float x, float gainDb, float& b0, float& b1, float& a1) const noexcept;
    void startRamp(float b0, float b1, float a1) noexcept;
    void setNow(float b0, float b1, float a1) noexcept;

    float m_tb0 = 1.0f;
    float m_tb1 = 0.0f;
    float m_ta1 = 0.0f;
    float m_s = 0.0f;
    float m_b0 = 1.0f;
    float m_b1 = 0.0f;
    float m_a1 = 0.0f;
    float m_ib0 = 0.0f;
    float m_ib1 = 0.0f;
    float m_ia1 = 0.0f;
    int m_rampCount = 0;
};
