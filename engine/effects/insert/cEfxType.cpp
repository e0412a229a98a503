/*
 * Holds the fixed parameter tables of every insert-effect type, turns them once into cEfxPrm
 * descriptors, and builds effects by type number. Each PrmRow table lists one type's parameters in
 * id order. kTypeRows maps a type number to its table, and DescriptorTables copies those rows into
 * one array of descriptors per type. build picks the concrete class through a switch and hands it
 * to make, which places it in an arena when one is given and has room, and on the heap otherwise.
 * destroy later undoes either case by asking the arena whether it owns the pointer.
 */
#include "effects/insert/cEfxType.h"

#include <array>
#include <cstddef>
#include <new>

#include "effects/types/cEfxThru.h"
#include "instruments/dsp/cDspBufferArena.h"
#include "effects/types/modulation/cEfxChorus.h"
#include "effects/types/modulation/cEfxEpTremolo.h"
#include "effects/types/modulation/cEfxFlanger.h"
#include "effects/types/modulation/cEfxMultiChorus.h"
#include "effects/types/modulation/cEfxPhaser.h"
#include "effects/types/modulation/cEfxRingModulator.h"
#include "effects/types/modulation/cEfxRotary.h"
#include "effects/types/modulation/cEfxSerialChorus.h"
#include "effects/types/modulation/cEfxTremolo.h"
#include "effects/types/modulation/cEfxTremoloPan.h"
#include "effects/types/modulation/cEfxTremulant.h"
#include "effects/types/modulation/cEfxVibrato.h"
#include "effects/types/space/cEfxCrossDelay.h"
#include "effects/types/space/cEfxDelay.h"
#include "effects/types/space/cEfxPedalReverb.h"
#include "effects/types/space/cEfxReverb.h"
#include "effects/types/space/cEfxTripleTapDelay.h"
#include "effects/types/tone/cEfxCompressor.h"
#include "effects/types/tone/cEfxCutFilter.h"
#include "effects/types/tone/cEfxEqualizer.h"
#include "effects/types/tone/cEfxOverdrive.h"
#include "effects/types/tone/cEfxWah.h"

namespace
{
// One parameter: display name, inclusive range and default. The row's position in its table
// becomes the parameter's id.
struct PrmRow
{
    const char* name;
    int minimum;
    int maximum;
    int defaultValue;
};

constexpr PrmRow kEpTremolo[] = {
    { "Speed", 2, 250, 41 },
    { "Intensity", 0, 100, 33 },
};

// Rows go band by band: ids 0 and 1 are the low band's frequency and gain, 2 and 3 the high
// band's, then 4 to 6 and 7 to 9 are the two mid bands with their Q.
constexpr PrmRow kEqualizer[] = {
    { "Low Frequency", -2, 7, 3 },   { "Low Gain", -12, 12, 0 },
    { "High Frequency", -2, 7, 3 },  { "High Gain", -12, 12, 0 },
    { "Mid1 Frequency", -2, 20, 8 }, { "Mid1 Gain", -12, 12, 0 },
    { "Mid1 Q", 0, 6, 3 },           { "Mid2 Frequency", -2, 20, 16 },
    { "Mid2 Gain", -12, 12, 0 },     { "Mid2 Q", 0, 6, 3 },
};

constexpr PrmRow kVibrato[] = {
    { "Rate", 2, 250, 87 },
    { "Intensity", 0, 100, 16 },
};

constexpr PrmRow kFlanger[] = {
    { "Rate", 2, 250, 3 },     { "Intensity", 0, 100, 50 }, { "Feedback", -48, 48, 33 },
    { "Balance", 0, 100, 50 }, { "Pre-Delay", 0, 100, 0 },  { "Phase", 0, 18, 9 },
};

constexpr PrmRow kChorus[] = {
    { "Rate", 2, 250, 12 },    { "Intensity", 0, 100, 25 }, { "Feedback", -48, 48, 0 },
    { "Balance", 0, 100, 50 }, { "Pre-Delay", 0, 100, 7 },  { "Phase", 0, 18, 18 },
};

constexpr PrmRow kPhaser[] = {
    { "Rate", 2, 250, 33 },
    { "Intensity", 0, 100, 75 },
    { "Feedback", -48, 48, 12 },
    { "Phase", 0, 18, 9 },
};

// The pedal reverb's table repeats these five rows as its ids 0 to 4 and adds five more after
// them.
constexpr PrmRow kReverb[] = {
    { "Reverb Level", 0, 127, 25 }, { "Damp", 0, 127, 51 },     { "Room Size", 0, 127, 64 },
    { "Width", 0, 127, 127 },       { "Pre-Delay", 0, 100, 0 },
};

// The cross delay's table holds the same five rows, differing only in the Delay R default (250
// instead of 500).
constexpr PrmRow kDelay[] = {
    { "Delay L", 0, 1000, 500 }, { "Delay R", 0, 1000, 500 }, { "Feedback", -48, 48, 12 },
    { "Wet", 0, 100, 50 },       { "Dry", 0, 100, 100 },
};

constexpr PrmRow kCrossDelay[] = {
    { "Delay L", 0, 1000, 500 }, { "Delay R", 0, 1000, 250 }, { "Feedback", -48, 48, 12 },
    { "Wet", 0, 100, 50 },       { "Dry", 0, 100, 100 },
};

constexpr PrmRow kTripleTapDelay[] = {
    { "Delay L", 0, 1000, 500 }, { "Delay R", 0, 1000, 125 }, { "Delay C", 0, 1000, 250 },
    { "Feedback", -48, 48, 10 }, { "Level L", 0, 100, 50 },   { "Level R", 0, 100, 50 },
    { "Level C", 0, 100, 100 },  { "Wet", 0, 100, 75 },       { "Dry", 0, 100, 100 },
};

constexpr PrmRow kRotary[] = {
    { "Speed", 0, 1, 0 },
    { "Brake", 0, 1, 0 },
    { "Vibrato Switch", 0, 1, 0 },
    { "Vibrato Type", 0, 5, 5 },
};

constexpr PrmRow kTremolo[] = {
    { "Speed", 2, 250, 108 },
    { "Intensity", 0, 100, 50 },
};

constexpr PrmRow kTremoloPan[] = {
    { "Speed", 2, 250, 80 },
    { "Intensity", 0, 100, 75 },
    { "Phase", 0, 18, 9 },
};

constexpr PrmRow kOverdrive[] = {
    { "K-Drive", 1, 100, 61 },      { "Tone", 1, 100, 60 },     { "Level", 0, 100, 100 },
    { "Low Frequency", 0, 7, 3 },   { "Low Gain", -12, 12, 0 }, { "High Frequency", 0, 7, 3 },
    { "High Gain", -12, 12, 0 },
};

// At 13 rows this is the longest table, which sets kMaxPrmCount below.
constexpr PrmRow kWah[] = {
    { "Mode", 0, 2, 0 },
    { "Manual", 0, 127, 127 },
    { "Type", 0, 3, 2 },
    { "Low Freq", 1, 100, 5 },
    { "High Freq", 1, 100, 25 },
    { "Low Q", 5, 100, 33 },
    { "High Q", 5, 100, 33 },
    { "Lfo Rate", 2, 250, 20 },
    { "Lfo Curve", 0, 1, 0 },
    { "Balance", 0, 100, 100 },
    { "Env Threshold", -40, 0, -22 },
    { "Env Attack Time", 0, 250, 24 },
    { "Env Release Time", 0, 1000, 710 },
};

constexpr PrmRow kCutFilter[] = {
    { "Manual", 0, 127, 127 }, { "Slope", 0, 1, 0 },   { "Type", 0, 3, 0 },
    { "Low Freq", 1, 100, 5 }, { "High Freq", 1, 100, 25 }, { "Low Q", 5, 100, 33 },
    { "High Q", 5, 100, 33 },
};

constexpr PrmRow kCompressor[] = {
    { "Threshold", -40, 0, -12 },     { "Ratio", 0, 16, 6 },          { "Knee Width", 0, 10, 0 },
    { "Attack Time", 0, 250, 10 },    { "Release Time", 0, 1000, 100 }, { "Makeup", -24, 24, 0 },
    { "Stereo Link", 0, 1, 1 },
};

// The serial and the multi chorus share one table.
constexpr PrmRow kDualChorus[] = {
    { "Rate1", 2, 250, 12 },       { "Intensity1", 0, 100, 25 }, { "Feedback1", -48, 48, 0 },
    { "Pre-Delay1", 0, 100, 7 },   { "Phase1", 0, 18, 18 },      { "Rate2", 2, 250, 12 },
    { "Intensity2", 0, 100, 25 },  { "Feedback2", -48, 48, 0 },  { "Pre-Delay2", 0, 100, 7 },
    { "Phase2", 0, 18, 18 },       { "Balance", 0, 100, 50 },
};

constexpr PrmRow kRingModulator[] = {
    { "Speed", 2, 250, 33 },
    { "Intensity", 0, 100, 50 },
};

constexpr PrmRow kPedalReverb[] = {
    { "Reverb Level", 0, 127, 25 }, { "Damp", 0, 127, 51 },       { "Room Size", 0, 127, 64 },
    { "Width", 0, 127, 127 },       { "Pre-Delay", 0, 100, 0 },   { "Dry", 0, 127, 127 },
    { "Gain", 0, 127, 4 },          { "HP Frequency", 0, 127, 12 }, { "Pedal Switch", 0, 1, 0 },
    { "Pedal Level", 0, 127, 0 },
};

constexpr PrmRow kTremulant[] = {
    { "Switch", 0, 1, 0 },
    { "Speed", 2, 250, 140 },
    { "Tremolo Intensity", 0, 100, 25 },
    { "Vibrato Intensity", 0, 100, 1 },
};

// One type's table as a pointer and a row count. { nullptr, 0 } stands for a type without
// parameters, so every loop over it runs zero times.
struct TypeRows
{
    const PrmRow* rows;
    int count;
};

// Takes the table by array reference so N is deduced from its definition, and a row added to a
// table changes its count without a second edit.
template <size_t N>
constexpr TypeRows rowsOf(const PrmRow (&rows)[N])
{
    return { rows, static_cast<int>(N) };
}

// Indexed by type number and sized by kTypeCount. An extra entry fails to compile, while a short
// list would leave the remaining types as { nullptr, 0 }. Entries 18 and 19 point at the same
// table.
constexpr TypeRows kTypeRows[cEfxType::kTypeCount] = {
    { nullptr, 0 },            // 0 THRU
    rowsOf(kEpTremolo),        // 1 EP.TREMOLO
    rowsOf(kEqualizer),        // 2 STEREO EQUALIZER
    rowsOf(kVibrato),          // 3 STEREO VIBRATO
    rowsOf(kFlanger),          // 4 STEREO FLANGER
    rowsOf(kChorus),           // 5 STEREO CHORUS
    rowsOf(kPhaser),           // 6 STEREO PHASER
    rowsOf(kReverb),           // 7 REVERB
    rowsOf(kDelay),            // 8 DELAY
    rowsOf(kCrossDelay),       // 9 CROSS DELAY
    rowsOf(kTripleTapDelay),   // 10 TRIPLE TAP DELAY
    rowsOf(kRotary),           // 11 ROTARY
    rowsOf(kTremolo),          // 12 TREMOLO
    rowsOf(kTremoloPan),       // 13 TREMOLO-PAN
    rowsOf(kOverdrive),        // 14 OVERDRIVE
    rowsOf(kWah),              // 15 WAH
    rowsOf(kCutFilter),        // 16 CUT FILTER
    rowsOf(kCompressor),       // 17 COMPRESSOR
    rowsOf(kDualChorus),       // 18 SERIAL CHORUS
    rowsOf(kDualChorus),       // 19 STEREO CHORUS (multi)
    rowsOf(kRingModulator),    // 20 RING MODULATOR
    rowsOf(kPedalReverb),      // 21 PEDAL REVERB
    rowsOf(kTremulant),        // 22 TREMULANT
};

// Must be at least the longest table's row count (the wah's 13). The constructor below writes
// prms[t][i] for each row without checking i against this size.
constexpr int kMaxPrmCount = 13;

// The descriptors of every type, built together once.
struct DescriptorTables
{
    // Entries past a type's row count stay default-constructed (zero range, empty name), and
    // getPrm never hands them out.
    std::array<std::array<cEfxPrm, kMaxPrmCount>, cEfxType::kTypeCount> prms;

    // Runs once, on the first call to descriptorTables. Each descriptor gets its row index as id
    // and 0 as extra, and init also starts its value at the default.
    DescriptorTables()
    {
        for (unsigned t = 0; t < cEfxType::kTypeCount; ++t)
            for (int i = 0; i < kTypeRows[t].count; ++i)
            {
                const PrmRow& row = kTypeRows[t].rows[i];
                prms[t][static_cast<size_t>(i)].init(i, row.minimum, row.maximum, row.defaultValue, row.name, 0);
            }
    }
};

// A function-local static: C++ builds it once, on the first call, even when several threads call
// at once, and keeps it until exit.
const DescriptorTables& descriptorTables()
{
    static const DescriptorTables tables;
    return tables;
}

// Built as the library loads: a host's first change to a type's parameter reads them on its
// audio thread, where building them (and registering their destructor) would allocate.
[[maybe_unused]] const bool g_descriptorsBuilt = (descriptorTables(), true);

// In the arena when it has room, else on the heap; cEfxType::destroy tells the two apart.
template <typename T>
cEfx* make(cDspBufferArena* arena)
{
    // No arena, or an arena whose allocate yields null for lack of room, both fall through to the
    // heap. Placement new constructs T in the arena's bytes.
    if (arena != nullptr)
        if (void* p = arena->allocate(sizeof(T), alignof(T)))
            return new (p) T();
    return new T();
}

}

cEfxType::~cEfxType() = default;

// A number that matches no case lands on the default and gives the pass-through effect. The effect
// is only constructed here; initialising it is the caller's job.
cEfx* cEfxType::build(unsigned type, cDspBufferArena* arena)
{
    switch (type)
    {
    case cEfxEpTremolo::kType:
        return make<cEfxEpTremolo>(arena);
    case cEfxVibrato::kType:
        return make<cEfxVibrato>(arena);
    case cEfxFlanger::kType:
        return make<cEfxFlanger>(arena);
    case cEfxChorus::kType:
        return make<cEfxChorus>(arena);
    case cEfxPhaser::kType:
        return make<cEfxPhaser>(arena);
    case cEfxTremolo::kType:
        return make<cEfxTremolo>(arena);
    case cEfxTremoloPan::kType:
        return make<cEfxTremoloPan>(arena);
    case cEfxSerialChorus::kType:
        return make<cEfxSerialChorus>(arena);
    case cEfxMultiChorus::kType:
        return make<cEfxMultiChorus>(arena);
    case cEfxRingModulator::kType:
        return make<cEfxRingModulator>(arena);
    case cEfxTremulant::kType:
        return make<cEfxTremulant>(arena);
    case cEfxEqualizer::kType:
        return make<cEfxEqualizer>(arena);
    case cEfxReverb::kType:
        return make<cEfxReverb>(arena);
    case cEfxDelay::kType:
        return make<cEfxDelay>(arena);
    case cEfxCrossDelay::kType:
        return make<cEfxCrossDelay>(arena);
    case cEfxTripleTapDelay::kType:
        return make<cEfxTripleTapDelay>(arena);
    case cEfxRotary::kType:
        return make<cEfxRotary>(arena);
    case cEfxOverdrive::kType:
        return make<cEfxOverdrive>(arena);
    case cEfxWah::kType:
        return make<cEfxWah>(arena);
    case cEfxCutFilter::kType:
        return make<cEfxCutFilter>(arena);
    case cEfxCompressor::kType:
        return make<cEfxCompressor>(arena);
    case cEfxPedalReverb::kType:
        return make<cEfxPedalReverb>(arena);
    default:
        return make<cEfxThru>(arena);
    }
}

cEfx* cEfxType::create(unsigned type)
{
    return build(type, nullptr);
}

// Because make falls back to new when the arena is full, the result may live in either place,
// which is why destroy asks the arena.
cEfx* cEfxType::create(unsigned type, cDspBufferArena& arena)
{
    return build(type, &arena);
}

// For storage the arena owns, only the destructor runs, since delete would hand arena bytes to the
// heap. Anything else came from new and is deleted. Null returns at once, so passing an already
// cleared pointer does nothing.
void cEfxType::destroy(cEfx* effect, cDspBufferArena& arena) noexcept
{
    if (effect == nullptr)
        return;
    if (arena.owns(effect))
        effect->~cEfx();
    else
        delete effect;
}

// type is unsigned, so a negative number converted to it becomes a large value and fails the range
// check. Example: types 18 and 19 both answer 11, from the shared dual-chorus table.
int cEfxType::getPrmCount(unsigned type)
{
    if (type >= kTypeCount)
        return 0;
    return kTypeRows[type].count;
}

// The index is checked against the type's row count rather than kMaxPrmCount, so the unused tail
// of a type's array is never returned. For example, getPrm(15, 12) gives the wah's Env Release
// Time and getPrm(15, 13) gives null. The pointer stays valid for the life of the process.
const cEfxPrm* cEfxType::getPrm(unsigned type, int index)
{
    if (type >= kTypeCount || index < 0 || index >= kTypeRows[type].count)
        return nullptr;
    return &descriptorTables().prms[type][static_cast<size_t>(index)];
}
