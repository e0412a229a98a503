/*
 * Each note-on plays one shot of zone layer kZoneLayer for this component's owner and logs it.
 */
#include "instruments/cPluginComponentMetronome.h"

#include "instruments/cPluginZonePlayer.h"

void cPluginComponentMetronome::noteOn(int key, int velocity)
{
    cPluginZonePlayer::playOneShot(m_owner, key, velocity, kZoneLayer, "Plugin Component Metronome Voice ON: %d(%d)");
}
