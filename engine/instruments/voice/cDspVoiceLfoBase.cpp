/*
 * Implements the tick that all shapes share and each shape's own advance. A shape's process first
 * lets passDelay hold it at 0 for the delay's ticks. It then computes its raw value, most shapes
 * by moving m_phase by m_step and wrapping or reflecting it, and hands that value to finishTick
 * for polarity, fade-in and storing. Steps are fixed in setFrequency from m_halfRate, so they
 * follow the rate the shape had at that moment.
 */
#include "instruments/voice/cDspVoiceLfoBase.h"

#include "core/runtime/EngineConfig.h"

#include <cmath>

cDspVoiceLfoShape::cDspVoiceLfoShape() noexcept : cDspVoiceLfoBase(g_engineSampleRate) {}

void cDspVoiceLfoShape::setDelay(float seconds) noexcept
{
    m_delayTicks = voiceTicks(static_cast<double>(seconds) * m_rate);
}

void cDspVoiceLfoShape::setFadeIn(float seconds) noexcept
{
    const uint32_t n = voiceTicks(static_cast<double>(seconds) * m_rate);
    // A zero-tick fade gives a step of 1, so the first tick is at full level. With 4 ticks, the
    // first four values are scaled by 0.25, 0.5, 0.75 and 1.
    m_fadeStep = n == 0 ? 1.0f : 1.0f / static_cast<float>(n);
}

float cDspVoiceLfoShape::limitFrequency(float hz) const noexcept
{
    if (!(hz > 0.0f))
        return 0.0f;
    return hz < m_halfRate ? hz : m_halfRate;
}

void cDspVoiceLfoShape::resetCommon() noexcept
{
    m_phase = 0.0f;
    m_delayCounter = 0;
    m_fadeProgress = 0.0f;
}

bool cDspVoiceLfoShape::passDelay(float* out) noexcept
{
    // The counter stops at the delay, so it cannot wrap round into a second delay.
    if (m_delayCounter < m_delayTicks)
    {
        ++m_delayCounter;
        *out = 0.0f;
        return false;
    }
    return true;
}

void cDspVoiceLfoShape::finishTick(float v, bool applyPolarity, float* out) noexcept
{
    if (applyPolarity && !m_bipolar)
        v = v * 0.5f + 0.5f;
    if (m_fadeProgress < 1.0f)
    {
        m_fadeProgress += m_fadeStep;
        // Rounding can carry the sum just past 1. That tick is clamped and left unscaled, as at
        // full level.
        if (m_fadeProgress > 1.0f)
            m_fadeProgress = 1.0f;
        else
            v *= m_fadeProgress;
    }
    m_value = v;
    *out = v;
}

void cDspVoiceLfoTRI::setFrequency(float hz) noexcept
{
    // The triangle walks from -1 to 1 and back, four units a cycle, so the step is 4f/rate. At 1
    // Hz and a rate of 100, that gives 0.04 and 100 ticks a cycle.
    m_step = 2.0f * limitFrequency(hz) / m_halfRate;
}

void cDspVoiceLfoTRI::reset() noexcept
{
    resetCommon();
    m_direction = m_step;
}

void cDspVoiceLfoTRI::process(float* out) noexcept
{
    if (!passDelay(out))
        return;
    m_phase += m_direction;
    if (m_phase > 1.0f)
    {
        m_direction = -m_step;
        m_phase = 2.0f - m_phase;
    }
    else if (m_phase < -1.0f)
    {
        m_direction = m_step;
        m_phase = -2.0f - m_phase;
    }
    finishTick(m_phase, true, out);
}

void cDspVoiceLfoSAW::setFrequency(float hz) noexcept
{
    m_step = limitFrequency(hz) / m_halfRate;
}

void cDspVoiceLfoSAW::process(float* out) noexcept
{
    if (!passDelay(out))
        return;
    m_phase += m_step;
    if (m_phase > 1.0f)
        m_phase -= 2.0f;
    finishTick(m_phase, true, out);
}

void cDspVoiceLfoSQUARE::setFrequency(float hz) noexcept
{
    m_step = limitFrequency(hz) / m_halfRate;
}

void cDspVoiceLfoSQUARE::process(float* out) noexcept
{
    if (!passDelay(out))
        return;
    m_phase += m_step;
    if (m_phase > 1.0f)
        m_phase -= 2.0f;
    // High for the upper half of the phase. The low level already follows polarity, so finishTick
    // is told not to remap it.
    const float v = m_phase >= 0.0f ? 1.0f : (m_bipolar ? -1.0f : 0.0f);
    finishTick(v, false, out);
}

void cDspVoiceLfoSINEF::setFrequency(float hz) noexcept
{
    m_step = limitFrequency(hz) / m_halfRate;
}

void cDspVoiceLfoSINEF::process(float* out) noexcept
{
    if (!passDelay(out))
        return;
    m_phase += m_step;
    if (m_phase > 0.5f)
    {
        m_phase -= 1.0f;
        ++m_halfCycles;
    }
    const float x = m_phase;
    float v;
    if (x >= 0.0f)
    {
        // Over x from -0.5 to 0.5 this sweeps from -1 to 1. The 0.225 term is zero at p = 0 and ±1
        // and bends the parabola toward a sine: x = 0.25 gives 0.7078 against 0.7071.
        const float p = x * (4.0f - 4.0f * x);
        v = p + 0.225f * (p * p - p);
    }
    else
    {
        const float p = x * (4.0f + 4.0f * x);
        v = p - 0.225f * (p * p + p);
    }
    if (m_halfCycles & 1u)
        v = -v;
    finishTick(v, true, out);
}

void cDspVoiceLfoSINE::setFrequency(float hz) noexcept
{
    m_step = static_cast<float>(static_cast<double>(limitFrequency(hz) / m_halfRate) * M_PI);
}

void cDspVoiceLfoSINE::process(float* out) noexcept
{
    if (!passDelay(out))
        return;
    m_phase += m_step;
    if (static_cast<double>(m_phase) > 2.0 * M_PI)
        m_phase = static_cast<float>(static_cast<double>(m_phase) - 2.0 * M_PI);
    finishTick(std::sin(m_phase), true, out);
}

void cDspVoiceLfoNOISE::process(float* out) noexcept
{
    if (!passDelay(out))
        return;
    // Multiplying by 16807 mod 2^32 keeps the seed odd, so it never reaches 0. reset leaves the
    // seed alone. The result is read as signed and scaled by 2^-31, giving -1 up to just below 1.
    m_seed *= 16807u;
    const float v = static_cast<float>(static_cast<int32_t>(m_seed)) * (1.0f / 2147483648.0f);
    finishTick(v, true, out);
}
