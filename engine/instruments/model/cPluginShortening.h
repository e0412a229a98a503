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

    void stamp(int key) noexcept;
    // Measures from the key's last stamp and re-stamps it; 0 for a key outside 0..127.
    int update(int key) noexcept;
    int getShortening(float milliseconds) const noexcept;
    void resetStamps() noexcept;

private:
    int32_t m_stamps[kKeyCount] = {};
    cPluginCurve m_curve;
};
