/*
 * Each note-on plays one shot of zone layer kZoneLayer for this component's owner and logs it.
 */
#include "instruments/cPluginComponentVessaro.h"

#include "instruments/cPluginZonePlayer.h"

void cPluginComponentVessaro::noteOn(int key, int velocity)
{
    cPluginZonePlayer::playOneShot(m_owner, key, velocity, kZoneLayer, "Plugin Component Vessaro Voice ON: %d(%d)");
}
