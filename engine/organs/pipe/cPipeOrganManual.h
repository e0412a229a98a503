#pragma once

#include "organs/frame/cOrganStopManual.h"

class cPluginCommonPipe;

// One manual (upper, lower or pedal) of the pipe organ: stops from the master manual's bank,
// voices from its channel, routed to the organ module's dry or tremulant line. A stop plays at
// its own volume scaled by the manual's volume (controller 7 of the manual's channel).
class cPipeOrganManual : public cOrganStopManual
{
public:
    cPipeOrganManual() = default;
    ~cPipeOrganManual() override = default;

    // Names the manual, resets volume, registers' state, key times and looks up the stops.
    void setup(cPluginCommonPipe* owner, int index, const char* name);
    // With apply, the sounding stops take the new volume at once.
    void setVolume(int value, bool apply) noexcept;
    int getVolume() const noexcept { return m_volume; }
    int getIndex() const noexcept { return m_index; }

protected:
    cSynthVoice* takeVoice(int layer, bool tremulant) noexcept override;
    int32_t clockMilliseconds() const noexcept override;
    int playVolume(const cOrganStop& stop) const noexcept override { return stop.m_volume * m_volume / 127; }

private:
    cPluginCommonPipe* m_owner = nullptr;
    int m_index = 0;
    int m_volume = 127;
};
