/*
 * Answers piano string facts from fixed tables. keyStrings maps a key range to a string section
 * and string count. kDamperThreshold gives each section the pedal value at which its dampers lift.
 * kDamperLevels, built at compile time, buckets a pedal value into six levels.
 */
#include "instruments/model/cPianoStrings.h"

#include <cstdint>

namespace
{
struct KeyStrings
{
    int8_t section;
    int8_t strings;
};

constexpr KeyStrings keyStrings(int key) noexcept
{
    // Keys up to 28 have one string and keys 29..33 two; from key 34 on every key has three
    // strings, in sections 2 to 5.
    if (key <= 28)
        return { 0, 1 };
    if (key <= 33)
        return { 1, 2 };
    if (key <= 39)
        return { 2, 3 };
    if (key <= 65)
        return { 3, 3 };
    if (key <= 91)
        return { 4, 3 };
    return { 5, 3 };
}

constexpr int kDamperThreshold[cPianoStrings::kSectionCount] = { 18, 39, 49, 49, 24, 0 };
constexpr int kOffKeyboardThreshold = 64;

struct DamperLevels
{
    int16_t level[128];
    constexpr DamperLevels() : level{}
    {
        for (int v = 0; v < 128; ++v)
            level[v] = static_cast<int16_t>(v < 18 ? 0 : v < 24 ? 1 : v < 39 ? 2 : v < 49 ? 3 : v < 64 ? 4 : 5);
    }
};
constexpr DamperLevels kDamperLevels;

bool onKeyboard(int key) noexcept
{
    return key >= cPianoStrings::kLowestKey && key <= cPianoStrings::kHighestKey;
}
}

int cPianoStrings::getStringSection(int key) noexcept
{
    return onKeyboard(key) ? keyStrings(key).section : kSectionCount;
}

int cPianoStrings::getStringCount(int key) noexcept
{
    return onKeyboard(key) ? keyStrings(key).strings : 0;
}

bool cPianoStrings::isAboveDamperThreshold(int key, int value) noexcept
{
    const int threshold = onKeyboard(key) ? kDamperThreshold[keyStrings(key).section] : kOffKeyboardThreshold;
    // A threshold of 0 (section 5, keys 92 and up) counts any value as above.
    return threshold == 0 || value >= threshold;
}

int cPianoStrings::getDamperLevel(int value) noexcept
{
    if (value < 0)
        value = 0;
    if (value > 127)
        value = 127;
    return kDamperLevels.level[value];
}
