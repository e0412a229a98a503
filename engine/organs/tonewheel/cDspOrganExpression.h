#pragma once

#include "instruments/dsp/cDspBiquadFilterStatic.h"
#include "instruments/dsp/cDspFade.h"

// The expression pedal: a direct gain and, in mode 1, a loudness-compensated path (bass and
// treble only) that carries the pedal's lower travel.
class cDspOrganExpression
{
public:
    cDspOrganExpression() noexcept;
    virtual ~cDspOrganExpression() = default;

    // Rebuilds filters and ramps at the rate; the settings stay.
    void setSampleRate(float rate) noexcept;

    // Values clamped to 0..127 (mode 0..1); the gains follow.
    void setExpression(int value) noexcept;
    void setMinimum(int value) noexcept;
    void setMode(int value) noexcept;
    void reset() noexcept;
    // Forgets the filters' state; the gains stay where they are.
    void clearSound() noexcept
    {
        m_lowFilter.reset();
        m_highFilter.reset();
    }
    float process(float m) noexcept
    {
        const float lo = m_lowFilter.process(m);
        const float hi = m_highFilter.process(m);
        const float d = m_direct.tick();
        const float f = m_filtered.tick();
        return f * (lo + hi) + d * m;
    }

    bool isSteady() const noexcept { return m_direct.isSteady() && m_filtered.isSteady(); }

    // The targets for mode, expression and minimum.
    static void targets(int mode, int expression, int minimum, float& direct, float& filtered) noexcept;
    float getDirectTarget() const noexcept { return m_direct.getTarget(); }
    float getFilteredTarget() const noexcept { return m_filtered.getTarget(); }

private:
    void update() noexcept;

    int m_mode = 0;
    int m_expression = 127;
    int m_minimum = 26;
    cDspBiquadFilterStatic m_lowFilter;
    cDspBiquadFilterStatic m_highFilter;
    cDspFade m_filtered;
    cDspFade m_direct;
};
