#pragma once

#include <cstdint>

// What a manual's key-state keeper asks of its manual: the channel's controllers, and the key
// changes the organ must hear.
class cPluginManualVirtualKeyboardDelegate
{
public:
    virtual ~cPluginManualVirtualKeyboardDelegate() = default;
    // 128 seven-bit controller values by controller number, or null when there is no channel.
    virtual const uint8_t* getControlValues() = 0;
    virtual void onVirtualKeyOn(int key, int velocity) = 0;
    virtual void onVirtualKeyOff(int key, int velocity) = 0;
};
