/*
 * Holds the process-wide generator table: constant rows indexed by generator id become
 * cXGeneratorInfo objects inside one function-local static, built during static initialisation and
 * only read afterwards. getInfo sends any unknown id to row 0, clampAmount limits a 64-bit sum to
 * a row's range, and a second constant array maps bank generator numbers to the ids that
 * modulators drive.
 */
#include "bank/model/cXGeneratorInfo.h"

#include <algorithm>
#include <new>

namespace
{
// The timecents value that timecentsToSeconds turns into exactly 0 seconds; time rows use it as
// default and minimum.
constexpr int32_t kNoTime = -32768;

struct GeneratorRow
{
    int32_t defaultAmount;
    int32_t minimum;
    int32_t maximum;
    const char* name;
};

// Row position is the generator id: row 14 holds the data for id 14. Row 0 has range 0..0, so
// clamping with it yields 0.
constexpr GeneratorRow kRows[cXGeneratorInfo::kGeneratorCount] = {
    { 0, 0, 0, "Undef Generator" },
    { 0, 0, 2147483647, "Start Address Offset" },
    { 0, 0, 2147483647, "End Address Offset" },
    { 0, 0, 2147483647, "Start Loop Address" },
    { 0, 0, 2147483647, "End Loop Address" },
    { 0, 0, 2, "Sample Play Mode" },
    { -1, -1, 127, "Play Key Number" },
    { -1, -1, 127, "Play Key Velocity" },
    { -1, -1, 127, "Sample Root Key Number" },
    { 0, 0, 127, "Exclusive Play Class" },
    { 0, 0, 1440, "Attenuation" },
    { 0, -120, 120, "Coarse Tune" },
    { 0, -99, 99, "Fine Tune" },
    { 1, 0, 8, "Filter Type" },
    { 13824, 1500, 13824, "Filter Cufoff" },
    { 0, 0, 960, "Filter Resonace" },
    { kNoTime, kNoTime, 10000, "Amp Envelope Delay Time" },
    { -11950, kNoTime, 10000, "Amp Envelope Attack Time" },
    { kNoTime, kNoTime, 10000, "Amp Envelope Hold Time" },
    { kNoTime, kNoTime, 10000, "Amp Envelope Decay Time" },
    { 0, 0, 1440, "Amp Envelope Sustain Attenuation" },
    { kNoTime, kNoTime, 10000, "Amp Envelope Pre-Release Time" },
    { kNoTime, kNoTime, 10000, "Amp Envelope Release Time" },
    { 0, -500, 500, "Panpot" },
    { 0, -1200, 1200, "Key Number to Amp Envelope Hold Time" },
    { 0, -1200, 1200, "Key Number to Amp Envelope Decay Time" },
    { 0, 0, 1000, "Chorus send level" },
    { 0, 0, 1000, "Reverb send level" },
    { 0, 0, 16, "Sound Component Type" },
    { 0, 0, 30, "Preset Plugin Type" },
    { kNoTime, kNoTime, 10000, "Mod Envelope Delay Time" },
    { kNoTime, kNoTime, 10000, "Mod Envelope Attack Time" },
    { kNoTime, kNoTime, 10000, "Mod Envelope Hold Time" },
    { kNoTime, kNoTime, 10000, "Mod Envelope Decay Time" },
    { 0, 0, 1000, "Mod Envelope Sustain Attenuation" },
    { kNoTime, kNoTime, 10000, "Mod Envelope Release Time" },
    { 0, -12000, 12000, "Mod Envelope To Filter Cuftoff" },
    { 0, -1200, 1200, "Key Number to Mod Envelope Hold Time" },
    { 0, -1200, 1200, "Key Number to Mod Envelope Decay Time" },
    { 0, 0, 5, "Mod LFO Type" },
    { 1, 0, 1, "Mod LFO Polarity" },
    { kNoTime, kNoTime, 10000, "Mod LFO Delay Time" },
    { 0, -16000, 4500, "Mod LFO Frequency" },
    { 0, -12000, 12000, "Mod LFO to Filter Cutoff" },
    { 0, 0, 5, "Vib LFO Type" },
    { 1, 0, 1, "Vib LFO Polarity" },
    { kNoTime, kNoTime, 10000, "Vib LFO Delay Time" },
    { 0, -16000, 4500, "Vib LFO Frequency" },
    { 0, -12000, 12000, "Mod LFO to Pitch" },
    { 0, -12000, 12000, "Vib LFO to Pitch" },
    { 0, -12000, 12000, "Mod Emvelope to Pitch" },
    { 0, -960, 960, "Mod LFO to Volume" },
    { kNoTime, kNoTime, 10000, "Start Delay Time" },
    { 0, -9999, 9999, "Extended Fine Tune" },
    { 1, 0, 1, "Rx Tuning" },
    { 0, 0, 1000, "Mod Envelope Attack Attenuation" },
    { 1000, 0, 1000, "Mod Envelope Release Attenuation" },
    { kNoTime, kNoTime, 10000, "Mod LFO Attack Time" },
    { kNoTime, kNoTime, 10000, "Vib LFO Attack Time" },
    { kNoTime, kNoTime, 10000, "Portamento Time" },
    { 0, -9999, 9999, "Random Tune" },
    { 0, 0, 30, "Preset Plugin Sub" },
};

// Bank generator number (SoundFont 2 order 0..60, own numbers 61..74) -> generator id of a
// modulator destination; 0 = none.
constexpr int32_t kModulatorDestinations[cXGeneratorInfo::kBankGeneratorCount] = {
    1, 2, 3, 4, 1,          // 0..4
    48, 49, 50, 14, 15,     // 5..9
    43, 36, 2, 51, 0,       // 10..14
    26, 27, 23, 0, 0,       // 15..19
    0, 41, 42, 46, 47,      // 20..24
    30, 31, 32, 33, 34,     // 25..29
    35, 37, 38, 16, 17,     // 30..34
    18, 19, 20, 22, 24,     // 35..39
    25, 0, 0, 0, 0,         // 40..44
    3, 0, 0, 10, 0,         // 45..49
    4, 11, 12, 0, 0,        // 50..54
    0, 0, 0, 0, 0,          // 55..59
    0, 0, 0, 0,             // 60..63
    52, 53, 54, 13, 55, 56, // 64..69
    57, 58, 59, 60, 61,     // 70..74
};

// The rows live in one function-local array, so the table is complete whichever static
// initialiser asks first (thread-safe one-time construction).
struct GeneratorTable
{
    // Raw aligned bytes, because the rows need constructor arguments and cannot be copied, so each
    // is built in place from its kRows entry.
    alignas(cXGeneratorInfo) unsigned char storage[sizeof(cXGeneratorInfo) * cXGeneratorInfo::kGeneratorCount];

    GeneratorTable()
    {
        for (int32_t id = 0; id < cXGeneratorInfo::kGeneratorCount; ++id)
        {
            const GeneratorRow& r = kRows[id];
            // Placement new; the matching destructor calls run in reverse order in
            // ~GeneratorTable.
            new (row(id)) cXGeneratorInfo(id, r.defaultAmount, r.minimum, r.maximum, r.name);
        }
    }

    ~GeneratorTable()
    {
        // Reverse of construction order, as a built-in array would do.
        for (int32_t id = cXGeneratorInfo::kGeneratorCount - 1; id >= 0; --id)
            row(id)->~cXGeneratorInfo();
    }

    cXGeneratorInfo* row(int32_t id) noexcept
    {
        // Rows sit back to back, so id n is the nth object after the start.
        return reinterpret_cast<cXGeneratorInfo*>(storage) + id;
    }
};

GeneratorTable& table()
{
    // Constructed once, on the first call, even when several threads call at the same time (C++11
    // local static rule).
    static GeneratorTable instance;
    return instance;
}

// Builds the table before main, so that the audio thread never pays for its first use.
[[maybe_unused]] const bool g_generatorTableBuilt = (initGeneratorInfoTable(), true);
} // namespace

void initGeneratorInfoTable()
{
    // Calling table() forces construction; later calls return at once.
    table();
}

cXGeneratorInfo::cXGeneratorInfo(int32_t id, int32_t defaultAmount, int32_t minimum,
                                 int32_t maximum, const char* name) noexcept
    : m_id(id), m_default(defaultAmount), m_minimum(minimum), m_maximum(maximum), m_name(name)
{
}

const cXGeneratorInfo& cXGeneratorInfo::getInfo(int32_t id) noexcept
{
    // An id of -1 or 62 returns row 0, whose name, default 0 and 0..0 range stand for any unknown
    // id.
    return *table().row(isValidId(id) ? id : 0);
}

int32_t cXGeneratorInfo::getModulatorDestination(int32_t bankGenerator) noexcept
{
    // The unsigned cast rejects negatives in the same comparison; several numbers share a
    // destination, e.g. 0 and 4 both give id 1, and 48 gives id 10.
    if (static_cast<uint32_t>(bankGenerator) >= static_cast<uint32_t>(kBankGeneratorCount))
        return 0;
    return kModulatorDestinations[bankGenerator];
}

int32_t cXGeneratorInfo::clampAmount(int64_t amount) const noexcept
{
    // For id 14 an amount of 20000 becomes 13824; for a time row -40000 becomes -32768. The 64-bit
    // argument can take an unsaturated sum of two amounts.
    return static_cast<int32_t>(std::clamp<int64_t>(amount, m_minimum, m_maximum));
}
