#pragma once

#include <cstdint>
#include <string>

class cXModulatorSourceGet;

// One input of a modulator: what it reads (kind) and how the raw value is shaped
// (curve, polarity, direction) into a normalised value.
class cXModulatorSource
{
public:
    enum CurveType : int32_t { kLinear = 0, kConcave = 1, kConvex = 2, kSwitch = 3 };
    enum Polarity : int32_t { kUnipolar = 0, kBipolar = 1 };
    enum Direction : int32_t { kPositive = 0, kNegative = 1 };

    enum Kind : int32_t
    {
        kNone = 0,
        kVelocity = 2,
        kKeyNumber = 3,
        kPolyPressure = 10,
        kChannelPressure = 13,
        kPitchBender = 14,
        kPitchBenderSensitivity = 16,
        kZoneVelocity = 18,
        kShortening = 19,
        kPluginVolume = 20,
        kInvalid = 127,
        kControlChange = 128  // + controller number 0..127
    };

    static constexpr int kCurveTableSize = 128;

    cXModulatorSource() noexcept;
    cXModulatorSource(int32_t curveType, int32_t polarity, int32_t direction, int32_t kind) noexcept;
    cXModulatorSource(const cXModulatorSource&) noexcept = default;
    cXModulatorSource& operator=(const cXModulatorSource&) noexcept = default;
    virtual ~cXModulatorSource() = default;

    // The shaped value; kind 0 is 1.0 and an unknown kind 0.0, neither reads the getter.
    float getValue(cXModulatorSourceGet& getter) const noexcept;
    // Whether the kind is fixed for the life of a note (None, velocities, key, shortening).
    bool isNoteOnSource() const noexcept;
    std::string getSourceName() const;
    const char* getCurveName() const noexcept;

    bool operator==(const cXModulatorSource& other) const noexcept
    {
        return m_curveType == other.m_curveType && m_polarity == other.m_polarity
               && m_direction == other.m_direction && m_kind == other.m_kind;
    }
    bool operator!=(const cXModulatorSource& other) const noexcept { return !(*this == other); }

    // The two shared curve tables (filled before the first source exists).
    static const float* getConcaveTable() noexcept;
    static const float* getConvexTable() noexcept;

    int32_t m_curveType;
    int32_t m_polarity;
    int32_t m_direction;
    int32_t m_kind;
};
