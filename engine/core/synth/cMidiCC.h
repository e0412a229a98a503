#pragma once

#include <cstdint>

// The 128 controller values of one MIDI channel, each 0 to 127.
class cMidiCC
{
public:
    static constexpr int kControllerCount = 128;

    cMidiCC();
    virtual ~cMidiCC() = default;

    // 0 for a number outside 0..127, so readers never index past the block.
    int getController(int controller) const
    {
        return controller >= 0 && controller < kControllerCount ? m_controllers[controller] : 0;
    }
    const uint8_t* getControllers() const { return m_controllers; }

protected:
    uint8_t m_controllers[kControllerCount];
};
