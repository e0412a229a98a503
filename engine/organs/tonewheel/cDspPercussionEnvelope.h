#pragma once

#include "organs/tonewheel/cDspEnvelope.h"

// The percussion's burst: idle at 0, a 9 ms exponential attack to 1, an exponential decay to 0
// (1.47 s, or 0.43 s when fast), then 0 until the next trigger.
class cDspPercussionEnvelope : public cDspEnvelope
{
public:
    static constexpr float kAttackTime = 0.009f;
    static constexpr float kSlowDecay = 1.47f;
    static constexpr float kFastDecay = 0.43f;

    cDspPercussionEnvelope() noexcept;
    ~cDspPercussionEnvelope() override = default;

    // A running decay continues from its level with the new time.
    void setDecayTime(float seconds) noexcept { m_decay.setTime(seconds); }
    const cDspEnvelopeExponetial& getAttack() const noexcept { return m_attack; }
    const cDspEnvelopeExponetial& getDecay() const noexcept { return m_decay; }

private:
    cDspEnvelopeConstant m_idle;
    cDspEnvelopeExponetial m_attack;
    cDspEnvelopeExponetial m_decay;
    cDspEnvelopeConstant m_end;
};
