#include "instruments/dsp/cDspFirstOrderFilter.h"

#include "instruments/dsp/cDspTable.h"

#include <cmath>

namespace
{
// The pole table holds exp(-pi x) for x up to 1; a shelf argument beyond that is held there.
float pole(float x) noexcept
{
    return cDspTable::lookupPole(x);
}

// The high shelf divides by 1 - zero, which vanishes at 0 Hz; the lowest table step stands in.
constexpr float kLowestShelf = 1.0f / cDspTable::kPoleSteps;
}

cDspFirstOrderFilter::cDspFirstOrderFilter() noexcept = default;

cDspFirstOrderFilter::~cDspFirstOrderFilter() = default;

void cDspFirstOrderFilter::design(unsigned type, float x, float gainDb, float& b0, float& b1,
                                  float& a1) const noexcept
{
    const float p = pole(x);
    switch (type)
    {
    case 1:
        b0 = b1 = (1.0f - p) * 0.5f;
        a1 = -p;
        break;
    case 2:
        b0 = (1.0f + p) * 0.5f;
        b1 = -(1.0f + p) * 0.5f;
        a1 = -p;
        break;
    case 3:
        b0 = -p;
        b1 = 1.0f;
        a1 = -p;
        break;
    case 4:
    {
        // Gain exactly 1 at the half rate; the boost or cut lies below the frequency.
        const float g = std::pow(10.0f, std::fabs(gainDb) / 20.0f);
        float z, q;
        if (gainDb >= 0.0f)
        {
            z = p;
            q = pole(x / g);
        }
        else
        {
            z = pole(x / g);
            q = p;
        }
        b0 = (1.0f + q) / (1.0f + z);
        b1 = -z * b0;
        a1 = -q;
        break;
    }
    case 5:
    {
        // Gain exactly 1 at 0 Hz; the boost or cut lies above the frequency.
        const float g = std::pow(10.0f, std::fabs(gainDb) / 20.0f);
        const float xs = x > kLowestShelf ? x : kLowestShelf;
        float z, q;
        if (gainDb >= 0.0f)
        {
            z = pole(xs);
            q = pole(xs * g);
        }
        else
        {
            z = pole(xs * g);
            q = pole(xs);
        }
        b0 = (1.0f - q) / (1.0f - z);
        b1 = -z * b0;
        a1 = -q;
        break;
    }
    default:
        b0 = 1.0f;
        b1 = 0.0f;
        a1 = 0.0f;
        break;
    }
}

void cDspFirstOrderFilter::startRamp(float b0, float b1, float a1) noexcept
{
    m_tb0 = b0;
    m_tb1 = b1;
    m_ta1 = a1;
    const float n = static_cast<float>(kRampSamples);
    m_ib0 = (m_tb0 - m_b0) / n;
    m_ib1 = (m_tb1 - m_b1) / n;
    m_ia1 = (m_ta1 - m_a1) / n;
    m_rampCount = kRampSamples;
}

void cDspFirstOrderFilter::setNow(float b0, float b1, float a1) noexcept
{
    // Target and running coefficients together: a target alone would never be reached
    // without a running ramp.
    m_tb0 = m_b0 = b0;
    m_tb1 = m_b1 = b1;
    m_ta1 = m_a1 = a1;
    m_ib0 = m_ib1 = m_ia1 = 0.0f;
    m_rampCount = 0;
}

void cDspFirstOrderFilter::setCoefficients(unsigned type, float frequency, float gainDb) noexcept
{
    float b0, b1, a1;
    design(type, normalise(frequency), gainDb, b0, b1, a1);
    startRamp(b0, b1, a1);
}

void cDspFirstOrderFilter::setCoefficientsWithGain(unsigned type, float frequency,
                                                   float shelfGainDb, float outputGainDb) noexcept
{
    float b0, b1, a1;
    design(type, normalise(frequency), shelfGainDb, b0, b1, a1);
    const float out = std::pow(10.0f, outputGainDb / 20.0f);
    startRamp(b0 * out, b1 * out, a1);
}

void cDspFirstOrderFilter::setPassThrough() noexcept
{
    setNow(1.0f, 0.0f, 0.0f);
}

void cDspFirstOrderFilter::setLowPassNormalized(float x) noexcept
{
    float b0, b1, a1;
    design(1, x, 0.0f, b0, b1, a1);
    setNow(b0, b1, a1);
}

void cDspFirstOrderFilter::setHighPassNormalized(float x) noexcept
{
    float b0, b1, a1;
    design(2, x, 0.0f, b0, b1, a1);
    setNow(b0, b1, a1);
}

void cDspFirstOrderFilter::setAllPassNormalized(float x) noexcept
{
    float b0, b1, a1;
    design(3, x, 0.0f, b0, b1, a1);
    setNow(b0, b1, a1);
}

void cDspFirstOrderFilter::reset() noexcept
{
    m_s = 0.0f;
    m_rampCount = 0;
    m_b0 = m_tb0;
    m_b1 = m_tb1;
    m_a1 = m_ta1;
}
