/*
 * Sets the smoother's share per tick from a time in seconds.
 */
#include "instruments/voice/cDspVoiceIntp.h"

#include "core/runtime/EngineConfig.h"

cDspVoiceIntp::cDspVoiceIntp() noexcept : cDspVoiceRate(g_engineSampleRate) {}

void cDspVoiceIntp::setTime(float seconds) noexcept
{
    const uint32_t n = voiceTicks(static_cast<double>(seconds) * m_rate);
    // For example, m_range 43.8 and n = 504 give about 1/101.
    m_coefficient = static_cast<float>(1.0 / (static_cast<double>(n) / (m_range / 8.6859) + 1.0));
}
