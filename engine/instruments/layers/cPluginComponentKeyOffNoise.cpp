/*
 * Plays a key-up noise for each note-off on keys 0–127, at a velocity made from the strike
 * velocity saved at note-on and the release velocity. It is scaled by a gain from the spoken-note
 * tracker. Noises are skipped within kQuietMilliseconds of the last one that actually started, or
 * while the found control reads 0.
 */
#include "instruments/layers/cPluginComponentKeyOffNoise.h"

#include <algorithm>

#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginLayerVoices.h"
#include "instruments/layers/cPluginZonePlayer.h"

cPluginComponentKeyOffNoise::cPluginComponentKeyOffNoise(float spoken) : m_spokenShare(spoken)
{
    m_started.reserve(cPluginLayerVoices::kCapacity);
}

void cPluginComponentKeyOffNoise::attach(cPluginBase* owner)
{
    m_owner = owner;
    m_spoken.clear();
    // The quiet window starts at attach, so a note-off within 49 ms of attaching plays no noise.
    m_lastNoiseTime = owner != nullptr ? owner->getClockMilliseconds() : 0;
    m_control = owner != nullptr ? owner->findComponentControl(kControlKind) : -1;
}

void cPluginComponentKeyOffNoise::noteOn(int key, int velocity)
{
    if (static_cast<unsigned>(key) > 127u)
        return;
    m_strikeVelocity[key] = static_cast<uint8_t>(std::clamp(velocity, 0, 127));
    m_spoken.take(m_owner, this, key);
}

void cPluginComponentKeyOffNoise::noteOff(int key, int velocity)
{
    // A note-off can arrive for a key the note-on never reached (key-shifted out of range).
    if (static_cast<unsigned>(key) > 127u)
        return;
    // The key's spoken state is finished before any early return, so each note-off consumes it
    // even when no noise plays.
    const float gain = m_spoken.finish(key, false, m_spokenShare);
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;
    const int32_t now = m_owner->getClockMilliseconds();
    // Unsigned subtraction keeps the gap right across clock wraparound: last 2147483600 and now
    // -2147483600 give 96.
    const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(m_lastNoiseTime));
    // A gap of 49 ms or less is quiet, so noises are at least 50 ms apart.
    if (elapsed <= kQuietMilliseconds)
        return;
    // A negative control means no control was found, and the noise is never switched off by one.
    if (m_control >= 0 && m_owner->getController(m_control) == 0)
        return;
    const int noise = cPluginZonePlayer::releaseNoiseVelocity(m_strikeVelocity[key], velocity);
    m_started.clear();
    if (cPluginLayerVoices::start(m_owner, key, noise, kZoneLayer, cPluginZonePlayer::kDisableSustain, m_started) > 0)
    {
        cPluginSpokenNotes::soften(m_started, gain);
        // The time moves only when a voice started, so a key with no zone does not silence the
        // keys after it.
        m_lastNoiseTime = now;
        cLog::getInstance().log(1, "Plugin Component KeyOffNoise Voice ON: %d(%d) at %.3f", key, noise,
                                static_cast<double>(gain));
    }
    // No voice references are kept between note-offs.
    m_started.clear();
}
