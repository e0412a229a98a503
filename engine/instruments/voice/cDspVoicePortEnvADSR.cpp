/*
 * Sets the portamento envelope's start and end to 1.0 and gives it a one-tick glide to 1.0, then
 * attaches the three sections.
 */
#include "instruments/voice/cDspVoicePortEnvADSR.h"

cDspVoicePortEnvADSR::cDspVoicePortEnvADSR() noexcept
{
    m_start.m_fixedValue = 1.0f;
    m_glide.m_length = 1;
    m_glide.m_target = 1.0f;
    m_end.m_fixedValue = 1.0f;
    attachSection(kStart, m_start);
    attachSection(kGlide, m_glide);
    attachSection(kEnd, m_end);
}
