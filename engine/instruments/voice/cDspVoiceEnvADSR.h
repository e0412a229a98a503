#pragma once

#include "instruments/voice/cDspVoiceEnvelope.h"

// The amplitude envelope: delay, linear attack, hold, exponential decay to the sustain level,
// sustain, and at note off pre-release, exponential release and the end section.
class cDspVoiceEnvADSR : public cDspVoiceEnvelope
{
public:
    enum Section
    {
        kDelay = 0,
        kAttack = 1,
        kHold = 2,
        kDecay = 3,
        kSustain = 4,
        kPreRelease = 5,
        kRelease = 6,
        kEnd = 7
    };

    cDspVoiceEnvADSR() noexcept;

    bool isOnEndSection() const noexcept { return m_current == &m_end; }

    cDspVoiceEnvStatic m_delay;
    cDspVoiceEnvLinear m_attack;
    cDspVoiceEnvStatic m_hold;
    cDspVoiceEnvExponetial m_decay;
    cDspVoiceEnvStatic m_sustain;
    cDspVoiceEnvStatic m_preRelease;
    cDspVoiceEnvExponetial m_release;
    cDspVoiceEnvFixed m_end;
};
