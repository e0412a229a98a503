#pragma once

#include "instruments/dsp/cDspBiquadFilterStatic.h"
#include "instruments/dsp/cDspFade.h"

// A fixed loudness filter (high shelf 220 Hz, -5.6 dB) faded in against the plain signal.
class cDspVolumeFilter
{
public:
    cDspVolumeFilter() noexcept { setSampleRate(m_switch.getSampleRate()); }
    void setSampleRate(float rate) noexcept
    {
        m_filter.setSampleRate(rate);
        m_switch.setSampleRate(rate);
        m_filter.setCoefficients(8, 220.0f, 0.56f, -5.6f);
        m_switch.setTime(0.025f);
        m_switch.setTarget(1.0f);
    }
    virtual ~cDspVolumeFilter() = default;

    // On: the filtered path (ramp target 0); off: the plain one (target 1).
    void setFiltered(bool on) noexcept { m_switch.setTarget(on ? 0.0f : 1.0f); }
    void reset() noexcept
    {
        m_filter.reset();
        m_switch.reset();
        m_switch.setStartValueToTarget();
    }
    // Forgets the filter's state; the switch stays where it is.
    void clearSound() noexcept { m_filter.reset(); }
    bool isSteady() const noexcept { return m_switch.isSteady(); }
    float process(float x) noexcept
    {
        const float filtered = m_filter.process(x);
        const float r = m_switch.tick();
        return 0.53703f * filtered * (1.0f - r) + r * x;
    }

private:
    cDspBiquadFilterStatic m_filter;
    cDspFade m_switch;
};
