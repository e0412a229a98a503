#include "instruments/layers/cPluginComponentOffNoise.h"

#include <algorithm>

#include "instruments/layers/cPluginZonePlayer.h"

void cPluginComponentOffNoise::noteOn(int key, int velocity)
{
    if (static_cast<unsigned>(key) <= 127u)
        m_strikeVelocity[key] = static_cast<uint8_t>(std::clamp(velocity, 0, 127));
}

void cPluginComponentOffNoise::noteOff(int key, int velocity)
{
    // A note-off can arrive for a key the note-on never reached (key-shifted out of range).
    if (static_cast<unsigned>(key) > 127u)
        return;
    cPluginZonePlayer::playOneShot(m_owner, key, cPluginZonePlayer::releaseNoiseVelocity(m_strikeVelocity[key], velocity),
                                   kZoneLayer, "Plugin Component OffNoise Voice ON: %d(%d)");
}
