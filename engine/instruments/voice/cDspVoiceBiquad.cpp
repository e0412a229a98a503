/*
 * Computes the coefficients of a second-order voice filter in low-pass, high-pass, band-pass,
 * notch, all-pass, peaking and shelving forms, using a shared sine/cosine table. It then sets up a
 * glide from the current coefficients to the new ones over kRampLength samples. setCoefficients
 * maps the frequency to a table index, derives alpha from Q, and normalises by a0. It then stores
 * rounded per-sample steps together with the start values. resonanceToQ converts a resonance in dB
 * into the Q it takes.
 */
#include "instruments/voice/cDspVoiceBiquad.h"

#include "core/runtime/EngineConfig.h"

#include <cmath>

namespace
{
constexpr int kTrigSteps = 8192;

// sin and cos of i·π/8192, built once for the process on first use (thread-safe).
struct cVoiceFilterTrig
{
    float sine[kTrigSteps + 1];
    float cosine[kTrigSteps + 1];

    cVoiceFilterTrig() noexcept
    {
        for (int i = 0; i < kTrigSteps; ++i)
        {
            // The loop fills indices 0..8191. The endpoints are then set exactly, including index
            // 8192, which the loop never reaches.
            const float angle = static_cast<float>(static_cast<double>(i) * M_PI / kTrigSteps);
            sine[i] = std::sin(angle);
            cosine[i] = std::cos(angle);
        }
        sine[0] = 0.0f;
        cosine[0] = 1.0f;
        sine[kTrigSteps] = 0.0f;
        cosine[kTrigSteps] = -1.0f;
    }
};

const cVoiceFilterTrig& filterTrig() noexcept
{
    // The table is built on the first call. buildTables and the constructor call this function so
    // that later coefficient changes only read it.
    static const cVoiceFilterTrig trig;
    return trig;
}

// The step rounded to 17 significant bits: times any k up to the ramp length (at most eight
// bits) it stays exact in a float. Rounds half away from zero on the magnitude's bits.
float glideStep(float step) noexcept
{
    uint32_t bits;
    __builtin_memcpy(&bits, &step, sizeof bits);
    // An all-ones exponent marks infinity or NaN.
    if ((bits & 0x7F800000u) == 0x7F800000u)
        return step; // infinite or NaN: left alone
    // Adding 0x40 and then clearing the low seven mantissa bits leaves 16 stored bits plus the
    // implicit one. A carry can run into the exponent, which rounds the value up to the next power
    // of two.
    bits = (bits + 0x40u) & ~0x7Fu;
    __builtin_memcpy(&step, &bits, sizeof bits);
    return step;
}
}

void cDspVoiceBiquad::buildTables() noexcept
{
    filterTrig();
}

cDspVoiceBiquad::cDspVoiceBiquad() noexcept : cDspVoiceRate(g_engineSampleRate)
{
    filterTrig();
    setCoefficients(kPassThrough, 0.0f, 0.0f, 0.0f);
    snap();
}

void cDspVoiceBiquad::setCoefficients(uint32_t type, float frequency, float q, float gainDb) noexcept
{
    // The frequency is capped at m_halfRate, so d is at most 1. Example: an m_halfRate of 24000
    // and a frequency of 1200 give d = 0.05 and index 409.
    const float limited = frequency < m_halfRate ? frequency : m_halfRate;
    const float d = limited / m_halfRate;
    int e;
    // Indices are kept within 6..8176, away from 0 and 8192 where the sine is zero. A NaN, tiny or
    // negative frequency takes the low end.
    if (d < 0.0008f || d != d)
        e = 6;
    else if (d > 0.99812f)
        e = 8176;
    else
        e = static_cast<int>(d * kTrigSteps);
    const cVoiceFilterTrig& trig = filterTrig();
    const float sinW = trig.sine[e];
    const float cosW = trig.cosine[e];
    // A Q below 0.01, or a NaN Q, is taken as 0.01, which keeps alpha finite.
    const float twoQ = q < 0.01f || q != q ? 0.02f : 2.0f * q;
    const float alpha = sinW / twoQ;

    // A type without a case keeps b0 = a0 = 1 and every other coefficient at 0, so its output
    // equals its input.
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
    switch (type)
    {
    case kLowPass:
        b0 = (1.0f - cosW) * 0.5f;
        b1 = 1.0f - cosW;
        b2 = b0;
        a0 = 1.0f + alpha;
        a1 = -2.0f * cosW;
        a2 = 1.0f - alpha;
        break;
    case kHighPass:
        b0 = (1.0f + cosW) * 0.5f;
        b1 = -(1.0f + cosW);
        b2 = b0;
        a0 = 1.0f + alpha;
        a1 = -2.0f * cosW;
        a2 = 1.0f - alpha;
        break;
    case kBandPass:
        b0 = alpha;
        b1 = 0.0f;
        b2 = -alpha;
        a0 = 1.0f + alpha;
        a1 = -2.0f * cosW;
        a2 = 1.0f - alpha;
        break;
    case kNotch:
        b0 = 1.0f;
        b1 = -2.0f * cosW;
        b2 = 1.0f;
        a0 = 1.0f + alpha;
        a1 = -2.0f * cosW;
        a2 = 1.0f - alpha;
        break;
    case kAllPass:
        b0 = 1.0f - alpha;
        b1 = -2.0f * cosW;
        b2 = 1.0f + alpha;
        a0 = 1.0f + alpha;
        a1 = -2.0f * cosW;
        a2 = 1.0f - alpha;
        break;
    case kPeaking:
    {
        // A is the square root of the linear amplitude gain: 6 dB gives A ≈ 1.413.
        const float A = std::pow(10.0f, gainDb / 40.0f);
        b0 = 1.0f + alpha * A;
        b1 = -2.0f * cosW;
        b2 = 1.0f - alpha * A;
        a0 = 1.0f + alpha / A;
        a1 = -2.0f * cosW;
        a2 = 1.0f - alpha / A;
        break;
    }
    case kLowShelf:
    {
        const float A = std::pow(10.0f, gainDb / 40.0f);
        const float s = 2.0f * std::sqrt(A) * alpha;
        b0 = A * ((A + 1.0f) - (A - 1.0f) * cosW + s);
        b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cosW);
        b2 = A * ((A + 1.0f) - (A - 1.0f) * cosW - s);
        a0 = (A + 1.0f) + (A - 1.0f) * cosW + s;
        a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cosW);
        a2 = (A + 1.0f) + (A - 1.0f) * cosW - s;
        break;
    }
    case kHighShelf:
    {
        const float A = std::pow(10.0f, gainDb / 40.0f);
        const float s = 2.0f * std::sqrt(A) * alpha;
        b0 = A * ((A + 1.0f) + (A - 1.0f) * cosW + s);
        b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cosW);
        b2 = A * ((A + 1.0f) + (A - 1.0f) * cosW - s);
        a0 = (A + 1.0f) - (A - 1.0f) * cosW + s;
        a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cosW);
        a2 = (A + 1.0f) - (A - 1.0f) * cosW - s;
        break;
    }
    default:
        break;
    }

    // Every coefficient is divided by a0, so the stored form has a0 equal to 1.
    m_targetB0 = b0 / a0;
    m_targetB1 = b1 / a0;
    m_targetB2 = b2 / a0;
    m_targetA1 = a1 / a0;
    m_targetA2 = a2 / a0;
    const float inv = 1.0f / kRampLength;
    // Steps are measured from the current coefficients, so a change made during a glide starts
    // from the point that glide has reached.
    m_stepB0 = glideStep((m_targetB0 - m_b0) * inv);
    m_stepB1 = glideStep((m_targetB1 - m_b1) * inv);
    m_stepB2 = glideStep((m_targetB2 - m_b2) * inv);
    m_stepA1 = glideStep((m_targetA1 - m_a1) * inv);
    m_stepA2 = glideStep((m_targetA2 - m_a2) * inv);
    m_startB0 = m_b0;
    m_startB1 = m_b1;
    m_startB2 = m_b2;
    m_startA1 = m_a1;
    m_startA2 = m_a2;
    m_rampCount = kRampLength;
}

float cDspVoiceBiquad::resonanceToQ(float db) noexcept
{
    // Negative and NaN values fail this test and give 1/√2. A value of 0 dB gives the same result
    // through the formula below, so the mapping is continuous there. Example: 6.02 dB gives g ≈ 2,
    // then 16 − 4 = 12, √12 ≈ 3.464, (4 − 3.464)/2 ≈ 0.268, and Q ≈ 1/√0.268 ≈ 1.93.
    if (!(db >= 0.0f))
        return static_cast<float>(1.0 / std::sqrt(2.0));
    // Worked in double: in single precision 16/g² vanishes against 16 above about 72 dB,
    // which would give an infinite Q and an undamped filter. Far beyond any bank's range the
    // gain is held at 200 dB for the same reason.
    const double g = std::pow(10.0, static_cast<double>(db < 200.0f ? db : 200.0f) / 20.0);
    return static_cast<float>(1.0 / std::sqrt((4.0 - std::sqrt(16.0 - 16.0 / (g * g))) / 2.0));
}
