#pragma once

#include <vector>

#include "organs/tonewheel/cToneWheel.h"

class cPluginCommonToneWheel;

// The rotary speaker's mechanical noise (zone layer 29): a loop while the rotor runs fast and
// one slow noise when it leaves fast.
class cLeslieNoise
{
public:
    cLeslieNoise();
    virtual ~cLeslieNoise() = default;

    // After the switch, speed or brake changed.
    void update() noexcept;
    void startFastLoop() noexcept;
    void stopFastLoop() noexcept;
    void playSlow() noexcept;
    // Control value, clamped to 0..127.
    void setLevel(int value) noexcept;

    cPluginCommonToneWheel* m_owner = nullptr;
    bool m_fastLoopOn = false;
    std::vector<cToneWheelVoice> m_voices;
    int m_fastKey = 61;
    int m_slowKey = 60;
    int m_switch = 0;
    int m_speed = 0;
    int m_brake = 0;
    int m_level = 64;
};
