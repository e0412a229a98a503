#include "instruments/layers/cPluginComponentOffNoise.h"

#include "instruments/layers/cPluginZonePlayer.h"

void cPluginComponentOffNoise::noteOff(int key, int velocity)
{
    // A note-off can arrive for a key the note-on never reached (key-shifted out of range).
    if (static_cast<unsigned>(key) > 127u)
        return;
    cPluginZonePlayer::playOneShot(m_owner, key, velocity, kZoneLayer, "Plugin Component OffNoise Voice ON: %d(%d)");
}
