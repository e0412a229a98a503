#pragma once

#include "instruments/voice/cDspVoiceEnvelope.h"

// The modulation envelope (pitch and cutoff): delay, linear attack, hold, linear decay,
// sustain, and at note off a linear release and the end section.
class cDspVoiceModEnvADSR : public cDspVoiceEnvelope
{
public:
    enum Section
    {
        kDelay = 0,
        kAttack = 1,
        kHold = 2,
        kDecay = 3,
        kSustain = 4,
        kRelease = 5,
        kEnd = 6
    };

    cDspVoiceModEnvADSR() noexcept;

    cDspVoiceEnvStatic m_delay;
    cDspVoiceEnvLinear m_attack;
    cDspVoiceEnvStatic m_hold;
    cDspVoiceEnvLinear m_decay;
    cDspVoiceEnvStatic m_sustain;
    cDspVoiceEnvLinear m_release;
    cDspVoiceEnvFixed m_end;
};
