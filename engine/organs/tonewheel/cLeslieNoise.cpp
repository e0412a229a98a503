#include "organs/tonewheel/cLeslieNoise.h"

#include "core/runtime/cLog.h"
#include "core/runtime/cResidentReserve.h"
#include "core/synth/cSynthVoice.h"
#include "organs/tonewheel/cPluginCommonToneWheel.h"

cLeslieNoise::cLeslieNoise()
{
    reserveResident(m_voices, cToneWheel::kMaxVoices);
}

void cLeslieNoise::update() noexcept
{
    const bool fast = m_switch != 0 && m_brake != 1 && m_speed == 1;
    if (fast)
    {
        // A loop already running is not restarted, so repeated updates while fast do not stack
        // voices.
        if (m_fastLoopOn)
            return;
        m_fastLoopOn = true;
        startFastLoop();
    }
    else if (m_fastLoopOn)
    {
        m_fastLoopOn = false;
        stopFastLoop();
        // The slow noise plays only on leaving fast. A rotor that never ran fast makes no slow
        // noise.
        playSlow();
    }
}

void cLeslieNoise::startFastLoop() noexcept
{
    if (m_owner == nullptr)
        return;
    const float l = static_cast<float>(m_level) / 127.0f;
    // Level 64 gives (64/127)² ≈ 0.254.
    const float x = l * l;
    m_voices.clear();
    if (m_owner->startVoices(m_fastKey, 127, cPluginCommonToneWheel::kRotorLayer, 1, x, x, 0.0f,
                             cPluginCommonToneWheel::kVoiceOwn, &m_voices) > 0)
        cLog::getInstance().log(1, "Plugin Component Leslie Noise FastLoop On");
}

void cLeslieNoise::stopFastLoop() noexcept
{
    if (m_owner != nullptr)
        m_owner->releaseVoices(m_voices, m_fastKey);
    m_voices.clear();
    cLog::getInstance().log(1, "Plugin Component Leslie Noise FastLoop Off.");
}

void cLeslieNoise::playSlow() noexcept
{
    if (m_owner == nullptr)
        return;
    const float l = static_cast<float>(m_level) / 127.0f;
    const float x = l * l;
    // The slow voices are not kept, so they cannot be released or re-gained later. The damper
    // reset and kVoiceOwn flags go through to startVoices.
    const int started = m_owner->startVoices(m_slowKey, 127, cPluginCommonToneWheel::kRotorLayer, 1, x, x, 0.0f,
                                             cPluginCommonToneWheel::kVoiceResetDamper | cPluginCommonToneWheel::kVoiceOwn,
                                             nullptr);
    // Logs one line per voice started.
    for (int i = 0; i < started; ++i)
        cLog::getInstance().log(1, "Plugin Component Leslie Noise Slow On.");
}

void cLeslieNoise::setLevel(int v) noexcept
{
    m_level = v < 0 ? 0 : (v > 127 ? 127 : v);
    const float l = static_cast<float>(m_level) / 127.0f;
    const float x = l * l;
    // Only the kept fast-loop voices are re-gained. A slow noise already playing keeps the gains
    // it started with.
    for (const cToneWheelVoice& voice : m_voices)
    {
        if (voice.voice->getSerial() != voice.id)
            continue;
        voice.voice->applyLineGains(x, x, 0.0f);
    }
    cLog::getInstance().log(1, "Plugin Component Leslie Noise FastLoop Volume.");
}
