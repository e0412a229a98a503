/*
 * Sets the modulation envelope's defaults, with attack, decay and release each one tick long
 * aiming at 1.0 and the end fixed at 1.0, then attaches all seven sections under their enum
 * indices.
 */
#include "instruments/voice/cDspVoiceModEnvADSR.h"

cDspVoiceModEnvADSR::cDspVoiceModEnvADSR() noexcept
{
    m_attack.m_length = 1;
    m_attack.m_target = 1.0f;
    m_decay.m_length = 1;
    m_decay.m_target = 1.0f;
    m_release.m_length = 1;
    m_release.m_target = 1.0f;
    m_end.m_fixedValue = 1.0f;
    attachSection(kDelay, m_delay);
    attachSection(kAttack, m_attack);
    attachSection(kHold, m_hold);
    attachSection(kDecay, m_decay);
    attachSection(kSustain, m_sustain);
    attachSection(kRelease, m_release);
    attachSection(kEnd, m_end);
}
