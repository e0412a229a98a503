/*
 * Starts the one-shot zone layer on each note-on through the shared zone player.
 */
#include "instruments/layers/cPluginComponentVessaro.h"

#include "instruments/layers/cPluginZonePlayer.h"

void cPluginComponentVessaro::noteOn(int key, int velocity)
{
    cPluginZonePlayer::playOneShot(m_owner, key, velocity, kZoneLayer, "Plugin Component Vessaro Voice ON: %d(%d)");
}
