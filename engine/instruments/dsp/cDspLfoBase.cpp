/*
 * Sets up frequency and phase for the LFO shapes, plus the sine shape's per-sample step and the
 * noise seed reset.
 */
#include "instruments/dsp/cDspLfoBase.h"


#include <algorithm>
#include <cmath>

namespace
{
constexpr float kPi = 3.14159265358979f;
}

cDspLfoBase::cDspLfoBase() noexcept = default;

cDspLfoBase::~cDspLfoBase() = default;

void cDspLfoShape::setFrequency(float frequency) noexcept
{
    // The generic shape steps by the normalised frequency each sample; the sine steps in radians,
    // pi times that.
    m_step = normalise(frequency);
}

void cDspLfoShape::setPhase(float a) noexcept
{
    // Maps -pi..pi continuously onto an offset of -1..1: a = pi/2 gives 0.5 from either branch,
    // and a = pi gives 1. Below -pi, and NaN, give -1.
    if (!(a >= -kPi)) // also NaN
        m_offset = a > kPi ? 1.0f : -1.0f;
    else if (a > kPi)
        m_offset = 1.0f;
    else if (a > 0.5f * kPi)
        m_offset = 1.0f - 0.5f * std::sin(a);
    else if (a < -0.5f * kPi)
        m_offset = -1.0f - 0.5f * std::sin(a);
    else
        m_offset = 0.5f * std::sin(a);
}

void cDspLfoSine::setFrequency(float frequency) noexcept
{
    m_step = kPi * normalise(frequency);
}

void cDspLfoSine::setPhase(float a) noexcept
{
    // Clamps to -pi..pi; NaN fails the first test and becomes -pi.
    m_offset = (a >= -kPi) ? std::min(a, kPi) : -kPi;
}

void cDspLfoSine::process(float* out) noexcept
{
    m_phase += m_step;
    // One subtraction keeps the phase in range only while each step is at most 2 pi.
    if (m_phase > 2.0f * kPi)
        m_phase -= 2.0f * kPi;
    const float y = std::sin(m_phase + m_offset);
    *out = m_mode == 1 ? 0.5f * y + 0.5f : y;
}

void cDspLfoNoise::reset() noexcept
{
    // A fixed seed: the same input renders the same. Zero would stay zero; any other serves.
    m_seed = kNoiseSeed;
}
