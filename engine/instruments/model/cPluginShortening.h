#pragma once

#include <cstdint>

#include "instruments/model/cPluginCurve.h"

// Turns the time between two events on the same key into a value 1..127: a quickly repeated
// key gives a high value, a slow one a low value.
class cPluginShortening
{
public:
    static constexpr int kKeyCount = 128;

    cPluginShortening();
    virtual ~cPluginShortening() = default;

    // Times are the engine clock's milliseconds at the event.
    void stamp(int key, int32_t now) noexcept;
    // Measures from the key's last stamp and re-stamps it; 0 for a key outside 0..127.
    int update(int key, int32_t now) noexcept;
    int getShortening(float milliseconds) const noexcept;
    void resetStamps() noexcept;

private:
    int32_t m_stamps[kKeyCount] = {};
    // A key never stamped has been silent for ever, whenever the engine clock started.
    bool m_stamped[kKeyCount] = {};
    cPluginCurve m_curve;
};
