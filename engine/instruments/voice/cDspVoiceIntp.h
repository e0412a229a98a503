#pragma once

#include "instruments/voice/cDspVoiceRate.h"

// One-pole smoother: each tick moves the current value a fixed share of the way to its goal;
// `setTime` chooses the share so that the distance shrinks by `m_range` dB over the time.
class cDspVoiceIntp : public cDspVoiceRate
{
public:
    cDspVoiceIntp() noexcept;

    void setTime(float seconds) noexcept;
    void jumpToTarget() noexcept { m_current = m_target; }
    float process(float goal) noexcept
    {
        m_current += (goal - m_current) * m_coefficient;
        return m_current;
    }

    float m_target = 0.0f;
    float m_current = 0.0f;
    float m_coefficient = 0.0f;
    float m_range = 43.8f;
};
