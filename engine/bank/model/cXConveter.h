#pragma once

#include <cstdint>

// Turns bank units (timecents, centibels, tenths of a percent, pan units, cents) into the
// seconds, gains and frequencies the voice DSP works with, and names the two type numbers
// that connect banks with instruments. Stateless: every operation is static.
class cXConveter
{
public:
    cXConveter() = default;
    virtual ~cXConveter() = default;

    static constexpr unsigned kSoundComponentTypeCount = 35;
    static constexpr unsigned kPresetPluginTypeCount = 19;

    // -32768 (and below) means "no time": exactly 0 seconds.
    static float timecentsToSeconds(int32_t timecents) noexcept;
    static float centibelsToGain(int32_t centibels) noexcept;
    // 0 (or less) is full level, 1000 (or more) silence.
    static float permilleToLevel(int32_t permille) noexcept;
    // Sine/cosine pan law over -500 (left) .. 500 (right); the ends are exact.
    static float panToLeftGain(int32_t pan) noexcept;
    static float panToRightGain(int32_t pan) noexcept;
    // Cents relative to A4 = key 69 = 6900 = 440 Hz.
    static float keyCentsToHz(int32_t cents) noexcept;
    // Absolute cents: 0 = 8.176 Hz.
    static float absoluteCentsToHz(int32_t cents) noexcept;

    // Display names; any number outside the tables reads "Undefined".
    static const char* getSoundComponentTypeName(unsigned type) noexcept;
    static const char* getPresetPluginTypeName(unsigned type) noexcept;
};
