/*
 * Converts bank units to DSP values with closed formulas; each pow- or sine-based conversion keeps
 * its own static cXConversionCache, so repeated inputs skip the maths and inputs of different
 * conversions never share entries. Out-of-range inputs are cut off before the cache is asked, and
 * the two name lookups index fixed tables by type number.
 */
#include "bank/model/cXConveter.h"

#include <cmath>

#include "bank/model/cXConversionCache.h"

namespace
{
constexpr double kHalfPi = 1.5707963267948966;

const char* const kSoundComponentTypeNames[cXConveter::kSoundComponentTypeCount] = {
    "Standard",
    "Piano",
    "Key Off Noise",
    "Pedal On",
    "Pedal Off",
    "Staccato",
    "Hammer Noise",
    "Vessaro",
    "Organ",
    "Mute",
    "Ep Off Noise",
    "Sounf Off Noise",
    "Resonance",
    "No Sound",
    "Under Sound (Tolvane)",
    "Off Noise",
    "Metronome",
    "Organ Click Off",
    "Organ Click On",
    "Organ Percussion",
    "Classic Organ Stop",
    "Classic Off Noise",
    "Classic Organ Stop Fast",
    "Tone Wheel",
    "Solo Legato",
    "Solo Staccato",
    "Hum Noise",
    "Burst Noise On",
    "Burst Noise Off",
    "Leslie Noise",
    "Reed",
    "Solo On Noise",
    "Solo Off Noise",
    "Synth Bass",
    "Synth Bass On Noise",
};

const char* const kPresetPluginTypeNames[cXConveter::kPresetPluginTypeCount] = {
    "Standard",
    "Piano",
    "Elettric Piano",
    "Organ",
    "Harpsichord",
    "Hammond",
    "Metronome",
    "Classic Organ",
    "Tone Wheel Organ",
    "Solo",
    "Vox Continental Organ",
    "Farfisa Compact Deluxe (I-1968)",
    "Pipe Organ",
    "Reserved Organ 1",
    "Reserved Organ 2",
    "Accordion",
    "Synth Bass",
    "Mute",
    "Test",
};

const char* const kUndefinedName = "Undefined";

// Shared by both pan gains: the float negation or copy of the pan first, the rest in double,
// the sine in float.
float panSine(float panFromLeft) noexcept
{
    // Maps -500..500 onto 0..pi/2: pan 0 gives sin(pi/4), about 0.7071, the equal-power centre.
    const double x = (static_cast<double>(panFromLeft) + 500.0) / 1000.0 * kHalfPi;
    return std::sin(static_cast<float>(x));
}
} // namespace

float cXConveter::timecentsToSeconds(int32_t timecents) noexcept
{
    // -32768 and below skip the cache and give exactly 0; otherwise the result is 2^(t/1200), so
    // 1200 gives 2 s and 0 gives 1 s.
    if (timecents < -32767)
        return 0.0f;
    static cXConversionCache<> cache;
    return cache.get(timecents, [](int32_t t) { return std::pow(2.0f, static_cast<float>(t) / 1200.0f); });
}

float cXConveter::centibelsToGain(int32_t centibels) noexcept
{
    static cXConversionCache<> cache;
    // 10^(c/-200): 200 cB gives 0.1, 0 cB gives 1.
    return cache.get(centibels, [](int32_t c) { return std::pow(10.0f, static_cast<float>(c) / -200.0f); });
}

float cXConveter::permilleToLevel(int32_t permille) noexcept
{
    if (permille <= 0)
        return 1.0f;
    if (permille >= 1000)
        return 0.0f;
    // Linear in between: 250 gives 0.75.
    return static_cast<float>(1.0 - permille * 0.001);
}

float cXConveter::panToLeftGain(int32_t pan) noexcept
{
    if (pan > 499)
        return 0.0f;
    if (pan < -499)
        return 1.0f;
    // Left gain at pan p equals right gain at -p, so both share the right gain's cache and pan 0
    // gives each side 0.7071.
    return panToRightGain(-pan);
}

float cXConveter::panToRightGain(int32_t pan) noexcept
{
    // The limits are tested before the cache, so 500 and beyond give exactly 1 or 0 and only
    // -499..499 reach panSine.
    if (pan < -499)
        return 0.0f;
    if (pan > 499)
        return 1.0f;
    static cXConversionCache<> cache;
    return cache.get(pan, [](int32_t p) { return panSine(static_cast<float>(p)); });
}

float cXConveter::keyCentsToHz(int32_t cents) noexcept
{
    // Subtract in 64 bits: a bank or modulator sum near the 32-bit limit must not overflow.
    const float relative = static_cast<float>(static_cast<int64_t>(cents) - 6900);
    // 6900 gives 440 Hz; 8100, one octave up, gives 880 Hz.
    return 440.0f * std::pow(2.0f, relative / 1200.0f);
}

float cXConveter::absoluteCentsToHz(int32_t cents) noexcept
{
    static cXConversionCache<> cache;
    return cache.get(cents, [](int32_t c) {
        const float power = std::pow(2.0f, static_cast<float>(c) / 1200.0f);
        // 8.176 * 2^(c/1200): 6900 gives about 440 Hz, matching keyCentsToHz at 6900.
        return static_cast<float>(8.176 * static_cast<double>(power));
    });
}

const char* cXConveter::getSoundComponentTypeName(unsigned type) noexcept
{
    // A negative int passed in arrives as a huge unsigned number and so also reads Undefined.
    return type < kSoundComponentTypeCount ? kSoundComponentTypeNames[type] : kUndefinedName;
}

const char* cXConveter::getPresetPluginTypeName(unsigned type) noexcept
{
    return type < kPresetPluginTypeCount ? kPresetPluginTypeNames[type] : kUndefinedName;
}
