/*
 * Plays the organ hum through its owner. start asks the owner for voices on m_key in the hum layer
 * and keeps them in a list, and stop releases that list. Each of the three lines gets a gain of
 * (level/127)² × 2. setLevel changes the gains of the kept voices while they sound, releases them
 * at level 0, and starts them if the hum is meant to be on and nothing is sounding.
 */
#include "organs/tonewheel/cHumNoise.h"

#include "core/runtime/cLog.h"
#include "core/runtime/cResidentReserve.h"
#include "core/synth/cSynthVoice.h"
#include "organs/tonewheel/cPluginCommonToneWheel.h"

cHumNoise::cHumNoise()
{
    // Reserves space up front because startVoices stops adding once the kept list is at capacity;
    // keeping voices therefore never allocates.
    reserveResident(m_voices, cToneWheel::kMaxVoices);
}

void cHumNoise::start() noexcept
{
    if (m_owner == nullptr)
        return;
    const float l = static_cast<float>(m_level) / 127.0f;
    // Level 64 gives 0.504² × 2 ≈ 0.508 on each line.
    const float x = l * l * 2.0f;
    m_voices.clear();
    if (m_owner->startVoices(m_key, 127, cPluginCommonToneWheel::kHumLayer, 0, x, x, x,
                             cPluginCommonToneWheel::kVoiceOwn, &m_voices) > 0)
        cLog::getInstance().log(1, "Plugin Component Organ Hum Noise On");
}

void cHumNoise::releaseVoices() noexcept
{
    if (m_owner != nullptr)
        m_owner->releaseVoices(m_voices, m_key);
    m_voices.clear();
    cLog::getInstance().log(1, "Plugin Component Organ Hum Noise Off.");
}

void cHumNoise::stop() noexcept
{
    releaseVoices();
}

void cHumNoise::setLevel(int v) noexcept
{
    const int level = v < 0 ? 0 : (v > 127 ? 127 : v);
    // An unchanged level returns at once, with no gain writes and no log line.
    if (level == m_level)
        return;
    m_level = level;
    if (!m_voices.empty())
    {
        if (v > 0)
        {
            const float l = static_cast<float>(m_level) / 127.0f;
            const float x = l * l * 2.0f;
            for (const cToneWheelVoice& voice : m_voices)
            {
                // A voice whose serial no longer matches has been reused for another note since it
                // was kept, so its gains are left alone.
                if (voice.voice->getSerial() != voice.id)
                    continue;
                voice.voice->applyLineGains(x, x, x);
            }
            cLog::getInstance().log(1, "Plugin Component Organ Hum Noise Volume.");
        }
        else
            releaseVoices();
    }
    else if (v > 0 && m_on)
        start();
}
