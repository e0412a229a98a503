/*
 * Turns a controller's raw value into a float through one of 16 curves, chosen by curve type,
 * polarity and direction. Linear and switch curves are computed directly, while concave and convex
 * curves read two shared tables built once on first use. getValue is the entry point that evaluate
 * calls for each of a modulator's two sources. isNoteOnSource decides which modulators count as
 * note-on and which as realtime.
 */
#include "bank/model/cXModulatorSource.h"

#include <cmath>
#include <cstdio>

#include "bank/model/cXModulatorSourceGet.h"

namespace
{
struct CurveTables
{
    float concave[cXModulatorSource::kCurveTableSize];
    float convex[cXModulatorSource::kCurveTableSize];

    CurveTables()
    {
        constexpr int last = cXModulatorSource::kCurveTableSize - 1;
        // The interior entries mirror each other: convex[i] equals 1 - concave[last - i].
        for (int i = 1; i < last; ++i)
        {
            const double ratio = static_cast<double>(i * i) / 16129.0;
            const float v = static_cast<float>(std::log(ratio) * -0.20833333333333334 / 2.302585092994046);
            concave[last - i] = v;
            convex[i] = 1.0f - v;
        }
        // The ends are set directly; at i = 0 the ratio is 0 and its logarithm has no finite
        // value.
        concave[0] = convex[0] = 0.0f;
        concave[last] = convex[last] = 1.0f;
    }
};

// Built once, thread-safely, by the first source constructed (during static initialisation,
// by the default modulator lists).
const CurveTables& curveTables() noexcept
{
    static const CurveTables tables;
    return tables;
}

// Kinds outside this set read as 0 in getValue.
bool isKnownKind(int32_t kind) noexcept
{
    switch (kind)
    {
    case 0: case 2: case 3: case 10: case 13: case 14: case 16: case 18: case 19: case 20: case 127:
        return true;
    default:
        return kind >= 128 && kind <= 255;
    }
}

const char* const kCurveNames[16] = {
    "linear, unipolar, positive",  "linear, unipolar, negative",
    "linear, bipolar, positive",   "linear, bipolar, negative",
    "concave, unipolar, positive", "concave, unipolar, negative",
    "concave, bipolar, positive",  "concave, bipolar, negative",
    "convex, unipolar, positive",  "convex, unipolar, negative",
    " convex, bipolar, positive",  "convex, bipolar, negative",
    "switch, unipolar, positive",  "switch, unipolar, negative",
    "switch, bipolar, positive",   "switch, bipolar, negative",
};

// The curve index; 64-bit so that odd field values from a bank cannot overflow.
int64_t curveIndex(const cXModulatorSource& s) noexcept
{
    // Example: curve type 2, polarity 0, direction 1 gives index 9.
    return 4 * static_cast<int64_t>(s.m_curveType) + 2 * static_cast<int64_t>(s.m_polarity)
           + static_cast<int64_t>(s.m_direction);
}

// Unipolar table read: below the table 0, above it 1.
float unipolar(const float* table, int32_t x) noexcept
{
    if (x < 0)
        return 0.0f;
    // Raw values above the table saturate to 1.
    if (x > cXModulatorSource::kCurveTableSize - 1)
        return 1.0f;
    return table[x];
}

// Bipolar table read around the centre 64; `rising` selects the positive direction.
float bipolar(const float* table, int32_t v, bool rising) noexcept
{
    constexpr int32_t last = cXModulatorSource::kCurveTableSize - 1;
    const bool upperHalf = v > 64;
    // The distance from 64 is doubled to span the table. For v = 96 with rising set, x is 64 and
    // the result is +table[64]. For v = 32 it is -table[64].
    const int32_t x = upperHalf ? 2 * (v - 64) : 2 * (64 - v);
    const float sign = (upperHalf == rising) ? 1.0f : -1.0f;
    // Distances past the table's last entry give plain plus or minus 1.
    return x > last ? sign : sign * table[x];
}
} // namespace

cXModulatorSource::cXModulatorSource() noexcept : cXModulatorSource(0, 0, 0, 0) {}

cXModulatorSource::cXModulatorSource(int32_t curveType, int32_t polarity, int32_t direction,
                                     int32_t kind) noexcept
    : m_curveType(curveType), m_polarity(polarity), m_direction(direction), m_kind(kind)
{
    // Touching the tables here builds them before any getValue can need them.
    curveTables();
}

const float* cXModulatorSource::getConcaveTable() noexcept
{
    return curveTables().concave;
}

const float* cXModulatorSource::getConvexTable() noexcept
{
    return curveTables().convex;
}

float cXModulatorSource::getValue(cXModulatorSourceGet& getter) const noexcept
{
    // A missing source acts as a neutral factor of 1 in evaluate's product.
    if (m_kind == kNone)
        return 1.0f;
    if (!isKnownKind(m_kind))
        return 0.0f;

    // Example for index 0: a bend value of 8192 gives 8192 / 16384 = 0.5.
    const float divisor = m_kind == kPitchBender ? 16384.0f : 127.0f;
    const int32_t raw = getter.getSourceValue(m_kind);
    const float v = static_cast<float>(raw);

    const int64_t index = curveIndex(*this);
    // Curve fields outside 0..15 return the raw value unscaled.
    if (index < 0 || index > 15)
        return v;

    const CurveTables& t = curveTables();
    switch (index)
    {
    case 0: return v / divisor;
    case 1: return 1.0f - v / divisor;
    case 2: return 2.0f * v / divisor - 1.0f;
    case 3: return 1.0f - 2.0f * v / divisor;
    // Table curves index by the raw value directly; for example, index 5 reads the concave table
    // at 127 - raw.
    case 4: return unipolar(t.concave, raw);
    case 5: return unipolar(t.concave, 127 - raw);
    case 6: return bipolar(t.concave, raw, true);
    case 7: return bipolar(t.concave, raw, false);
    case 8: return unipolar(t.convex, raw);
    case 9: return unipolar(t.convex, 127 - raw);
    case 10: return bipolar(t.convex, raw, true);
    case 11: return bipolar(t.convex, raw, false);
    // Switch curves flip at 64: raw 63 reads 0 and raw 64 reads 1.
    case 12: return raw >= 64 ? 1.0f : 0.0f;
    case 13: return raw <= 63 ? 1.0f : 0.0f;
    case 14: return raw >= 64 ? 1.0f : -1.0f;
    default: return raw <= 63 ? 1.0f : -1.0f;
    }
}

// Used by cXModulatorKey::isNoteOn to split note-on modulators from realtime ones.
bool cXModulatorSource::isNoteOnSource() const noexcept
{
    switch (m_kind)
    {
    case kNone: case kVelocity: case kKeyNumber: case kZoneVelocity: case kShortening:
        return true;
    default:
        return false;
    }
}

std::string cXModulatorSource::getSourceName() const
{
    switch (m_kind)
    {
    case kNone: return "None";
    case kVelocity: return "Velocity";
    case kKeyNumber: return "Key Number";
    case kPolyPressure: return "Polyphonic Key Pressure";
    case kChannelPressure: return "Channel Pressure";
    case kPitchBender: return "Pitch Bender";
    case kPitchBenderSensitivity: return "Pitch Bender Sensitivity";
    case kZoneVelocity: return "Zone Velocity";
    case kShortening: return "Shortening";
    case kPluginVolume: return "Plugin Volume";
    default: break;
    }
    // Kinds 128..255 are named by controller number; kind 135 gives "Control Change 7".
    if (m_kind >= 128 && m_kind <= 255)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "Control Change %d", static_cast<int>(m_kind - 128));
        return name;
    }
    return "invalid source";
}

const char* cXModulatorSource::getCurveName() const noexcept
{
    const int64_t index = curveIndex(*this);
    return (index >= 0 && index <= 15) ? kCurveNames[index] : "invalid curve";
}
