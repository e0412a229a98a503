/*
 * Lists the numbered insert-effect types once, in a table built on first use, and derives from it
 * the slot-selectable subset and the text a test shows for each entry. Test names differ from
 * entry to entry but display names need not: types 5 and 19 share one.
 */
#pragma once

// The insert-effect types as the tests name them: number, a name fit for a test name, and the
// effect's display name.
#include <ostream>
#include <string>
#include <vector>

namespace efxtypes
{
struct EffectType
{
    int type;
    const char* testName;
    const char* displayName;
};

inline const std::vector<EffectType>& all()
{
    // Function-local static, so every call returns the same vector and the table is built only
    // once.
    static const std::vector<EffectType> types = {
        { 1, "EpTremolo", "EP.TREMOLO" },          { 2, "Equalizer", "STEREO EQUALIZER" },
        { 3, "Vibrato", "STEREO VIBRATO" },        { 4, "Flanger", "STEREO FLANGER" },
        { 5, "Chorus", "STEREO CHORUS" },          { 6, "Phaser", "STEREO PHASER" },
        { 7, "Reverb", "REVERB" },                 { 8, "Delay", "DELAY" },
        { 9, "CrossDelay", "CROSS DELAY" },        { 10, "TripleTapDelay", "TRIPLE TAP DELAY" },
        { 11, "Rotary", "ROTARY" },                { 12, "Tremolo", "TREMOLO" },
        { 13, "TremoloPan", "TREMOLO-PAN" },       { 14, "Overdrive", "OVERDRIVE" },
        { 15, "Wah", "WAH" },                      { 16, "CutFilter", "CUT FILTER" },
        { 17, "Compressor", "COMPRESSOR" },        { 18, "SerialChorus", "SERIAL CHORUS" },
        { 19, "MultiChorus", "STEREO CHORUS" },    { 20, "RingModulator", "RING MODULATOR" },
        { 21, "PedalReverb", "PEDAL REVERB" },     { 22, "Tremulant", "TREMULANT" },
    };
    return types;
}

// The types an instrument's effect slot accepts (0 to 17).
inline std::vector<EffectType> selectable()
{
    std::vector<EffectType> types;
    // Keeps table order; since numbering starts at 1, this yields types 1 through 17, seventeen
    // entries.
    for (const EffectType& t : all())
        if (t.type <= 17)
            types.push_back(t);
    return types;
}

inline std::string testNameOf(const EffectType& t) { return t.testName; }
// Prints only the test name, the same text testNameOf returns.
inline void PrintTo(const EffectType& t, std::ostream* os) { *os << t.testName; }
}
