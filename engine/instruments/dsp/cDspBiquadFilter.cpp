/*
 * Designs cookbook biquad coefficients and moves a filter toward them in equal linear steps.
 * setCoefficients normalises the frequency against this block's half rate, designs the target and
 * spreads the difference over kRampSamples. process then applies one step per sample, and the Q
 * helpers turn an octave bandwidth or a resonance in dB into Q.
 */
#include "instruments/dsp/cDspBiquadFilter.h"

#include "instruments/dsp/cDspTable.h"

#include <algorithm>
#include <cmath>

cDspBiquadFilter::cDspBiquadFilter() noexcept = default;

cDspBiquadFilter::~cDspBiquadFilter() = default;

cDspBiquadCoefficients cDspBiquadFilter::design(unsigned type, float x, float q,
                                                float gainDb) noexcept
{
    float sinW = 0.0f, cosW = 1.0f;
    cDspTable::lookupSinCos(x, sinW, cosW);
    // Q is floored at 0.01, so a zero or negative Q cannot divide by zero or flip the sign of
    // alpha.
    const float alpha = sinW / (2.0f * std::max(q, 0.01f));
    // Every coefficient is divided by a0 = 1 + alpha. With sinW = 1, cosW = 0 and q = 0.5, alpha
    // is 1 and g is 0.5, so the low-pass gives b0 = b2 = 0.25, b1 = 0.5 and a1 = a2 = 0.
    const float g = 1.0f / (1.0f + alpha);

    cDspBiquadCoefficients c;
    c.a1 = -2.0f * cosW * g;
    c.a2 = (1.0f - alpha) * g;
    switch (type)
    {
    case 1:
        c.b0 = c.b2 = (1.0f - cosW) * g * 0.5f;
        c.b1 = (1.0f - cosW) * g;
        break;
    case 2:
        c.b0 = c.b2 = (1.0f + cosW) * g * 0.5f;
        c.b1 = -(1.0f + cosW) * g;
        break;
    case 3:
        c.b0 = alpha * g;
        c.b1 = 0.0f;
        c.b2 = -alpha * g;
        break;
    case 4:
        c.b0 = c.b2 = g;
        c.b1 = -2.0f * cosW * g;
        break;
    case 5:
        c.b0 = (1.0f - alpha) * g;
        c.b1 = -2.0f * cosW * g;
        c.b2 = (1.0f + alpha) * g;
        break;
    case 6:
    {
        // a is the square root of the linear gain, so gainDb = 40 gives a = 10.
        const float a = std::pow(10.0f, gainDb / 40.0f);
        const float gp = 1.0f / (1.0f + alpha / a);
        c.b0 = (1.0f + alpha * a) * gp;
        c.b1 = c.a1 = -2.0f * cosW * gp;
        c.b2 = (1.0f - alpha * a) * gp;
        c.a2 = (1.0f - alpha / a) * gp;
        break;
    }
    case 7:
    {
        const float a = std::pow(10.0f, gainDb / 40.0f);
        const float beta = 2.0f * std::sqrt(a) * alpha;
        const float d = 1.0f / ((a + 1.0f) + (a - 1.0f) * cosW + beta);
        c.b0 = a * ((a + 1.0f) - (a - 1.0f) * cosW + beta) * d;
        c.b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * cosW) * d;
        c.b2 = a * ((a + 1.0f) - (a - 1.0f) * cosW - beta) * d;
        c.a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * cosW) * d;
        c.a2 = ((a + 1.0f) + (a - 1.0f) * cosW - beta) * d;
        break;
    }
    case 8:
    {
        const float a = std::pow(10.0f, gainDb / 40.0f);
        const float beta = 2.0f * std::sqrt(a) * alpha;
        const float d = 1.0f / ((a + 1.0f) - (a - 1.0f) * cosW + beta);
        c.b0 = a * ((a + 1.0f) + (a - 1.0f) * cosW + beta) * d;
        c.b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * cosW) * d;
        c.b2 = a * ((a + 1.0f) + (a - 1.0f) * cosW - beta) * d;
        c.a1 = 2.0f * ((a - 1.0f) - (a + 1.0f) * cosW) * d;
        c.a2 = ((a + 1.0f) - (a - 1.0f) * cosW - beta) * d;
        break;
    }
    default:
        // An unknown type gets b0 = 1 and the rest 0, which passes the input unchanged.
        c = cDspBiquadCoefficients{};
        break;
    }
    return c;
}

void cDspBiquadFilter::setCoefficients(unsigned type, float frequency, float q,
                                       float gainDb) noexcept
{
    m_target = design(type, normalise(frequency), q, gainDb);
    // The glide starts from wherever the running coefficients are now. For example, b0 moving from
    // 1 to 0.25 steps by -0.75/512 per sample, and a call made mid-glide restarts the count at
    // 512.
    const float n = static_cast<float>(kRampSamples);
    m_inc.b0 = (m_target.b0 - m_cur.b0) / n;
    m_inc.b1 = (m_target.b1 - m_cur.b1) / n;
    m_inc.b2 = (m_target.b2 - m_cur.b2) / n;
    m_inc.a1 = (m_target.a1 - m_cur.a1) / n;
    m_inc.a2 = (m_target.a2 - m_cur.a2) / n;
    m_rampCount = kRampSamples;
}

// Drops the signal and any glide, snapping the running coefficients to the target.
void cDspBiquadFilter::reset() noexcept
{
    m_s1 = m_s2 = 0.0f;
    m_rampCount = 0;
    m_cur = m_target;
}

void cDspBiquadFilter::copyCoefficients(const cDspBiquadFilter& other) noexcept
{
    m_target = other.m_target;
    m_cur = other.m_cur;
    m_inc = other.m_inc;
    m_rampCount = other.m_rampCount;
}

float cDspBiquadFilter::bandwidthToQNormalised(float octaves, float x) noexcept
{
    const double w = 3.14159265358979323846 * static_cast<double>(x);
    const double s = std::sin(w);
    // w / sin w tends to 1 at 0 Hz; at the half rate it grows without bound and Q tends to 0.
    const double ratio = w > 0.0 ? w / s : 1.0;
    // One octave at x near 0 gives a ratio of 1, sinh(0.3466) = 0.3536 and a Q of about 1.414.
    const double q = 1.0 / (2.0 * std::sinh(std::log(2.0) / 2.0 * octaves * ratio));
    return static_cast<float>(q);
}

float cDspBiquadFilter::resonanceToQ(float db) noexcept
{
    // A negative dB keeps a at 0, which gives Q of about 0.707, as 0 dB does; about 6.02 dB (g =
    // 2) gives a = 3.464 and Q of about 1.93.
    double a = 0.0;
    if (db >= 0.0f)
    {
        const double g = std::pow(10.0, db / 20.0);
        a = 4.0 * std::sqrt(1.0 - 1.0 / (g * g));
    }
    return static_cast<float>(1.0 / std::sqrt((4.0 - a) / 2.0));
}
