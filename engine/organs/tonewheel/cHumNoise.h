#pragma once

#include <vector>

#include "organs/tonewheel/cToneWheel.h"

class cPluginCommonToneWheel;

// The organ's hum: a steady noise (zone layer 26) while any wheel sounds.
class cHumNoise
{
public:
    cHumNoise();
    virtual ~cHumNoise() = default;

    void start() noexcept;
    void stop() noexcept;
    // Control value 0..127 (clamped).
    void setLevel(int value) noexcept;

    int m_key = 36;
    cPluginCommonToneWheel* m_owner = nullptr;
    bool m_on = false;
    int m_level = 64;
    std::vector<cToneWheelVoice> m_voices;

private:
    void releaseVoices() noexcept;
};
