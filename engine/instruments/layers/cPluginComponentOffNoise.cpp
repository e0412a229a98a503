/*
 * Plays a release noise on each note-off of keys 0–127, with no time limit between noises. Its
 * velocity comes from the saved strike velocity and the release velocity. Its started voices are
 * then softened by the gain the spoken-note tracker gives for the key.
 */
#include "instruments/layers/cPluginComponentOffNoise.h"

#include <algorithm>

#include "core/runtime/cLog.h"
#include "instruments/layers/cPluginZonePlayer.h"

cPluginComponentOffNoise::cPluginComponentOffNoise()
{
    m_started.reserve(cPluginLayerVoices::kCapacity);
}

void cPluginComponentOffNoise::attach(cPluginBase* owner)
{
    m_owner = owner;
    m_spoken.clear();
}

void cPluginComponentOffNoise::noteOn(int key, int velocity)
{
    if (static_cast<unsigned>(key) > 127u)
        return;
    // Clamped so that the velocity fits the 8-bit table.
    m_strikeVelocity[key] = static_cast<uint8_t>(std::clamp(velocity, 0, 127));
    m_spoken.take(m_owner, this, key);
}

void cPluginComponentOffNoise::noteOff(int key, int velocity)
{
    // A note-off can arrive for a key the note-on never reached (key-shifted out of range).
    if (static_cast<unsigned>(key) > 127u)
        return;
    // Finished before playing, so the key's spoken state is consumed even if no zone plays.
    const float gain = m_spoken.finish(key, true);
    const int noise = cPluginZonePlayer::releaseNoiseVelocity(m_strikeVelocity[key], velocity);
    m_started.clear();
    // With no voice started, the gain is not applied and nothing is logged.
    if (cPluginZonePlayer::play(m_owner, key, noise, kZoneLayer, cPluginZonePlayer::kDisableSustain, &m_started) == 0)
        return;
    cPluginSpokenNotes::soften(m_started, gain);
    m_started.clear();
    cLog::getInstance().log(1, "Plugin Component OffNoise Voice ON: %d(%d) at %.3f", key, noise, static_cast<double>(gain));
}
