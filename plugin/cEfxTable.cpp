/*
 * Holds the constant parameter tables of every effect type and the entry array that ties each
 * type's name to its table, parameter count, panel parameters and pedal parameter. getEntry clamps
 * the type index into the array and returns a reference to static data, so no allocation or
 * locking is involved.
 */
#include "plugin/cEfxTable.h"

namespace
{
using P = cEfxTable::Param;

// Fields follow Param order: minimum, maximum, default, name, format code. Example: Speed runs
// from 2 to 250 with default 41 and is shown with format 3.
const P kEpTremolo[] = { { 2, 250, 41, "Speed", 3 }, { 0, 100, 33, "Intensity", 2 } };

// The Equalizer entry's panel indexes 1 and 3 pick Low Gain and High Gain from this table.
const P kEqualizer[] = {
    { -2, 7, 3, "Low Freq", 4 },    { -12, 12, 0, "Low Gain", 7 },  { -2, 7, 3, "High Freq", 6 },
    { -12, 12, 0, "High Gain", 7 }, { -2, 20, 8, "Mid1 Freq", 5 },  { -12, 12, 0, "Mid1 Gain", 7 },
    { 0, 6, 3, "Mid1 Q", 8 },       { -2, 20, 16, "Mid2 Freq", 5 }, { -12, 12, 0, "Mid2 Gain", 7 },
    { 0, 6, 3, "Mid2 Q", 8 }
};

const P kVibrato[] = { { 2, 250, 87, "Rate", 3 }, { 0, 100, 16, "Intensity", 2 } };

const P kFlanger[] = { { 2, 250, 3, "Rate", 3 },       { 0, 100, 50, "Intensity", 2 },
                       { -48, 48, 33, "Feedback", 10 }, { 0, 100, 50, "Balance", 2 },
                       { 0, 100, 0, "PreDelay", 11 },   { 0, 18, 9, "Phase", 12 } };

const P kChorus[] = { { 2, 250, 12, "Rate", 3 },      { 0, 100, 25, "Intensity", 2 },
                      { -48, 48, 0, "Feedback", 10 }, { 0, 100, 50, "Balance", 2 },
                      { 0, 100, 7, "PreDelay", 11 },  { 0, 18, 18, "Phase", 12 } };

const P kPhaser[] = { { 2, 250, 33, "Rate", 3 },
                      { 0, 100, 75, "Intensity", 2 },
                      { -48, 48, 12, "Feedback", 10 },
                      { 0, 18, 9, "Phase", 12 } };

// The Reverb entry's panel indexes 0 and 2 pick Level and Room Size.
const P kReverb[] = { { 0, 127, 25, "Level", 0 },
                      { 0, 127, 51, "Damping", 0 },
                      { 0, 127, 64, "Room Size", 0 },
                      { 0, 127, 127, "Width", 0 },
                      { 0, 100, 0, "PreDelay", 11 } };

// The Delay entry's panel indexes 2 and 3 pick Feedback and Wet; Cross Delay differs only in the
// default of Delay R.
const P kDelay[] = { { 0, 1000, 500, "Delay L", 11 },
                     { 0, 1000, 500, "Delay R", 11 },
                     { -48, 48, 12, "Feedback", 10 },
                     { 0, 100, 50, "Wet", 2 },
                     { 0, 100, 100, "Dry", 2 } };

const P kCrossDelay[] = { { 0, 1000, 500, "Delay L", 11 },
                          { 0, 1000, 250, "Delay R", 11 },
                          { -48, 48, 12, "Feedback", 10 },
                          { 0, 100, 50, "Wet", 2 },
                          { 0, 100, 100, "Dry", 2 } };

// The TripleTap entry's panel indexes 3 and 7 pick Feedback and Wet.
const P kTripleTapDelay[] = { { 0, 1000, 500, "Delay L", 11 }, { 0, 1000, 125, "Delay R", 11 },
                              { 0, 1000, 250, "Delay C", 11 }, { -48, 48, 10, "Feedback", 10 },
                              { 0, 100, 50, "Level L", 0 },    { 0, 100, 50, "Level R", 0 },
                              { 0, 100, 100, "Level C", 0 },   { 0, 100, 75, "Wet", 2 },
                              { 0, 100, 100, "Dry", 2 } };

// Ranges of 0 to 1 are two-state settings; the entry's panel indexes 0 and 3 pick Speed and
// Vibrato Type.
const P kRotary[] = { { 0, 1, 0, "Speed", 13 },
                      { 0, 1, 0, "Brake", 1 },
                      { 0, 1, 0, "Vibrato Sw", 1 },
                      { 0, 5, 5, "Vibrato Type", 14 } };

const P kTremolo[] = { { 2, 250, 108, "Speed", 3 }, { 0, 100, 50, "Intensity", 2 } };

const P kTremoloPan[] = { { 2, 250, 80, "Speed", 3 }, { 0, 100, 75, "Intensity", 2 }, { 0, 18, 9, "Phase", 12 } };

const P kOverdrive[] = { { 1, 100, 61, "Drive", 0 },    { 1, 100, 60, "Tone", 15 },
                         { 0, 100, 100, "Level", 0 },   { 0, 7, 3, "Low Freq", 4 },
                         { -12, 12, 0, "Low Gain", 7 }, { 0, 7, 3, "High Freq", 6 },
                         { -12, 12, 0, "High Gain", 7 } };

// Thirteen descriptors, the most of any type here, still within kMaxParams. The entry's panel
// indexes 4 and 7 pick High Freq and Lfo Rate, and its expression index 1 picks Manual.
const P kWahWah[] = { { 0, 2, 0, "Mode", 16 },
                      { 0, 127, 127, "Manual", 0 },
                      { 0, 3, 2, "Filter", 18 },
                      { 1, 100, 3, "Low Freq", 17 },
                      { 1, 100, 25, "High Freq", 17 },
                      { 5, 100, 33, "Low Q", 19 },
                      { 5, 100, 33, "High Q", 19 },
                      { 2, 250, 20, "Lfo Rate", 3 },
                      { 0, 1, 0, "Lfo Curve", 20 },
                      { 0, 100, 100, "Balance", 2 },
                      { -40, 0, -22, "Env Threshold", 7 },
                      { 0, 250, 24, "Env Attack", 11 },
                      { 0, 1000, 710, "Env Release", 11 } };

// The entry's panel indexes 0 and 3 pick Manual and Low Freq, and its expression index 0 also
// picks Manual.
const P kCutFilter[] = { { 0, 127, 127, "Manual", 0 },  { 0, 1, 1, "Slope", 21 },
                         { 0, 3, 0, "Type", 18 },       { 1, 100, 3, "Low Freq", 17 },
                         { 1, 100, 80, "High Freq", 17 }, { 5, 100, 10, "Low Q", 19 },
                         { 5, 100, 10, "High Q", 19 } };

const P kCompressor[] = { { -40, 0, -12, "Threshold", 7 },    { 0, 16, 6, "Ratio", 23 },
                          { 0, 10, 0, "Knee Width", 22 },     { 0, 250, 10, "Attack Time", 11 },
                          { 0, 1000, 100, "Release Time", 11 }, { -24, 24, 0, "Makeup", 7 },
                          { 0, 1, 1, "Stereo Link", 1 } };

// Deduces an array's length from its type at compile time, so each entry's count follows its table
// when descriptors are added or removed.
template <int N>
constexpr int countOf(const P (&)[N])
{
    return N;
}

// Expands one table name into the two Entry fields params and paramCount, keeping them in step.
#define Q7R_EFX_PARAMS(table) table, countOf(table)

// Row order is the type numbering. The size is kTypeCount, so a surplus row fails to compile and a
// missing one would be zero-filled.
const cEfxTable::Entry kEntries[cEfxTable::kTypeCount] = {
    { "Thru", nullptr, 0, -1, -1, -1 },
    { "EPTremolo", Q7R_EFX_PARAMS(kEpTremolo), 0, 1, -1 },
    { "Equalizer", Q7R_EFX_PARAMS(kEqualizer), 1, 3, -1 },
    { "Vibrato", Q7R_EFX_PARAMS(kVibrato), 0, 1, -1 },
    { "Flanger", Q7R_EFX_PARAMS(kFlanger), 0, 1, -1 },
    { "Chorus", Q7R_EFX_PARAMS(kChorus), 0, 1, -1 },
    { "Phaser", Q7R_EFX_PARAMS(kPhaser), 0, 1, -1 },
    { "Reverb", Q7R_EFX_PARAMS(kReverb), 0, 2, -1 },
    { "Delay", Q7R_EFX_PARAMS(kDelay), 2, 3, -1 },
    { "Cross Delay", Q7R_EFX_PARAMS(kCrossDelay), 2, 3, -1 },
    { "TripleTap Delay", Q7R_EFX_PARAMS(kTripleTapDelay), 3, 7, -1 },
    { "Rotary", Q7R_EFX_PARAMS(kRotary), 0, 3, -1 },
    { "Tremolo", Q7R_EFX_PARAMS(kTremolo), 0, 1, -1 },
    { "Tremolo Pan", Q7R_EFX_PARAMS(kTremoloPan), 0, 1, -1 },
    { "Overdrive", Q7R_EFX_PARAMS(kOverdrive), 0, 1, -1 },
    { "Wah-Wah", Q7R_EFX_PARAMS(kWahWah), 4, 7, 1 },
    { "Cut Filter", Q7R_EFX_PARAMS(kCutFilter), 0, 3, 0 },
    { "Compressor", Q7R_EFX_PARAMS(kCompressor), 0, 1, -1 },
};

#undef Q7R_EFX_PARAMS
}

cEfxTable::~cEfxTable() {}

// Out-of-range types are clamped, not rejected: -3 returns Thru and 25 returns Compressor, so
// every call gets a valid entry.
const cEfxTable::Entry& cEfxTable::getEntry(int type)
{
    if (type < 0)
        type = 0;
    if (type >= kTypeCount)
        type = kTypeCount - 1;
    return kEntries[type];
}
