#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

#include "plugin/cEfxTable.h"

// The 24 ambience types behind "Reverb Type", and the value texts of the effect parameters: one
// formatter and one parser per format code. Constant data and pure functions; the host calls
// the text conversions from its own threads.
class cReverbMacro
{
public:
    static constexpr int kCount = 24;

    // The five values go to "revLevel", "revDamp", "revSize", "revWidth" and "revPredelay".
    struct Macro
    {
        const char* name;
        int16_t level;
        int16_t damping;
        int16_t size;
        int16_t width;
        int16_t predelay;
    };

    virtual ~cReverbMacro();

    // The macro of the index clamped to 0 to 23.
    static const Macro& getName(int index);

    // Text of a value for a format code 0 to 23; any other code prints the number.
    static juce::String formatValue(int value, int format);
    // Value of a typed text; not clamped, the receiving parameter clamps.
    static int parseValue(const juce::String& text, int format);
    // round(number × 1000) when the text holds a k or K, otherwise the leading integer.
    static int parseNumber(const juce::String& text);
    static juce::String formatParameterValue(const cEfxTable::Param& param, int value);
    // Whether a format code gives each value a name from a list (a mode, a filter type, a
    // frequency or ratio of a fixed set, Off/On): hosts list such parameters by those names.
    static bool namesEachValue(int format);
    // The unit that every text of a format code ends in ("Hz", "dB", "%", "ms", "deg"); empty
    // for the codes whose texts have none or mix units (a list of "Hz" and "kHz" entries).
    static const char* formatUnit(int format);
};
