/*
 * Plays one shot of zone layer 16 for each note-on, with nothing kept per key.
 */
#include "instruments/layers/cPluginComponentMetronome.h"

#include "instruments/layers/cPluginZonePlayer.h"

void cPluginComponentMetronome::noteOn(int key, int velocity)
{
    cPluginZonePlayer::playOneShot(m_owner, key, velocity, kZoneLayer, "Plugin Component Metronome Voice ON: %d(%d)");
}
