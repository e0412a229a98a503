#pragma once

#include "instruments/dsp/cDspBase.h"

// Attack/release level follower: the level rises toward a higher input with the attack
// coefficient and falls toward a lower one with the release coefficient.
class cDspEnvelopeDetector : public cDspBase
{
public:
    cDspEnvelopeDetector() noexcept;
    ~cDspEnvelopeDetector() override;

    cDspEnvelopeDetector(const cDspEnvelopeDetector&) = default;
    cDspEnvelopeDetector& operator=(const cDspEnvelopeDetector&) = default;

    void setAttackTime(float seconds) noexcept { m_attack = timeToCoefficient(seconds); }
    void setReleaseTime(float seconds) noexcept { m_release = timeToCoefficient(seconds); }
    // The engine's time law: settled by 43.8 dB after the time.
    float timeToCoefficient(float seconds) const noexcept;

    // v: a non-negative level the user derives from its input.
    float process(float v) noexcept
    {
        m_level = m_level + (v - m_level) * (v > m_level ? m_attack : m_release);
        return m_level;
    }

    void clear() noexcept { m_level = 0.0f; }

    float getLevel() const noexcept { return m_level; }
    float getAttack() const noexcept { return m_attack; }
    float getRelease() const noexcept { return m_release; }

private:
    float m_attack = 0.0f;
    float m_release = 0.0f;
    float m_level = 0.0f;
};
