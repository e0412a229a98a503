/*
 * Builds an expression stage from two fixed filters and two 15 ms gain ramps. The low filter is
 * set at 120 Hz and the high filter at 5500 Hz. Every setter clamps its input and then runs
 * update, which feeds the three settings through the static targets function and hands the two
 * gains to the fades. The fades then move toward those targets sample by sample in the inline
 * process.
 */
#include "organs/tonewheel/cDspOrganExpression.h"

#include <algorithm>

namespace
{
int clamp127(int v) noexcept
{
    return std::clamp(v, 0, 127);
}
}

cDspOrganExpression::cDspOrganExpression() noexcept
{
    // The constructor configures the filters and ramps at the fade's default rate. The starting
    // targets, direct 1 and filtered 0, are what mode 0 gives for the default expression 127.
    setSampleRate(m_direct.getSampleRate());
    m_filtered.setTarget(0.0f);
    m_direct.setTarget(1.0f);
}

void cDspOrganExpression::setSampleRate(float rate) noexcept
{
    m_lowFilter.setSampleRate(rate);
    m_highFilter.setSampleRate(rate);
    m_filtered.setSampleRate(rate);
    m_direct.setSampleRate(rate);
    m_lowFilter.setCoefficients(8, 120.0f, 0.3f, -34.0f);
    m_highFilter.setCoefficients(7, 5500.0f, 0.3f, -34.0f);
    m_filtered.setTime(0.015f);
    m_direct.setTime(0.015f);
}

void cDspOrganExpression::setExpression(int value) noexcept
{
    m_expression = clamp127(value);
    update();
}

void cDspOrganExpression::setMinimum(int value) noexcept
{
    m_minimum = clamp127(value);
    update();
}

void cDspOrganExpression::setMode(int value) noexcept
{
    m_mode = std::clamp(value, 0, 1);
    update();
}

void cDspOrganExpression::reset() noexcept
{
    m_filtered.reset();
    m_direct.reset();
    m_filtered.setStartValueToTarget();
    m_direct.setStartValueToTarget();
    m_lowFilter.reset();
    m_highFilter.reset();
}

void cDspOrganExpression::targets(int mode, int x, int m, float& direct, float& filtered) noexcept
{
    if (mode == 0)
    {
        // Mode 0 moves linearly in integers from the minimum up to 127 and then squares the
        // result. With minimum 26 and expression 0: 26/127 = 0.205, so direct ≈ 0.042.
        const float level = static_cast<float>(m + (127 - m) * x / 127) / 127.0f;
        direct = level * level;
        filtered = 0.0f;
        return;
    }
    if (m >= 26)
    {
        // k maps a minimum of 26..127 onto 0..127. With minimum 26, k = 0 and w = 0.66, which
        // gives the same curve as the pedal-above-26 branch below. Higher minimums shift the
        // weight toward the linear term.
        const int k = (m - 26) * 127 / 101;
        const int l = std::min(127, k + (127 - k) * x / 127);
        const float h = static_cast<float>(l) / 127.0f;
        const float w = (1.0f - static_cast<float>(k) / 127.0f) * 0.66f;
        direct = w * h * h + (1.0f - w) * h;
        filtered = 1.0f - direct;
        return;
    }
    if (x < 26)
    {
        // Below 26 on the pedal, only the filtered path sounds, rising from minimum/26 to 1 at x =
        // 26. With minimum 0 and x = 13: 13/26 = 0.5, so filtered = 0.25.
        const float f = static_cast<float>(std::min(127, m + (26 - m) * x / 26)) / 26.0f;
        direct = 0.0f;
        filtered = f * f;
        return;
    }
    // The travel from 26 to 127 maps onto 0..127, so at x = 26 direct is 0 and filtered is 1,
    // which meets the branch above. At x = 127 direct is 1 and filtered is 0.
    const float h = static_cast<float>(std::min(127, (x - 26) * 127 / 101)) / 127.0f;
    direct = 0.66f * h * h + 0.34f * h;
    filtered = 1.0f - direct;
}

void cDspOrganExpression::update() noexcept
{
    float direct;
    float filtered;
    targets(m_mode, m_expression, m_minimum, direct, filtered);
    m_direct.setTarget(direct);
    m_filtered.setTarget(filtered);
}
