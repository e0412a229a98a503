#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

// The catalogue of velocity curves (21 built in, 3 user slots in XML files) and the arithmetic
// that turns a nine-point curve into the 128-entry velocity map.
class cVelocityCompander
{
public:
    static constexpr int kPointCount = 9;
    static constexpr int kBuiltInCount = 21;
    static constexpr int kCurveCount = 24;
    static constexpr int kFirstUser = 21;
    static constexpr int kLastUser = 23;

    enum Result
    {
        kOk = 0,
        kWriteFailed = -1,
        kNoDocument = 255,
        kWrongRoot = 254
    };

    // Point i (0 to 7) is the output at input 16·i; p[8] the output at input 128.
    struct Curve
    {
        uint8_t p[kPointCount] = {};
    };

    cVelocityCompander();
    virtual ~cVelocityCompander();

    // Names of indexes 0 to 23; empty for any other.
    juce::String getName(int index) const;
    // 0 to 20 the table, 21 to 23 the user file (linear when it cannot be read), otherwise linear.
    void getCurve(int index, Curve& curve) const;

    // Audio thread: no allocation, fixed 128 steps. Every entry lies in 1 to 127.
    static void buildTable(const Curve& curve, uint8_t* map) noexcept;
    // One entry of the map of the curve; 128 and above count as 127.
    static uint8_t mapVelocity(const Curve& curve, uint8_t velocity) noexcept;
    static void setLinear(Curve& curve) noexcept;

    // Full path of the slot's file in the user Velocity Curve folder ("unknow.xml" for an index
    // that is no user slot).
    juce::String getUserFileName(int index) const;
    // 0, 255 or 254; the curve is linear except for the points the file validly holds.
    int loadFile(const juce::String& path, Curve& curve) const;
    // 0 written, -1 not written (an existing file stays as it was).
    int saveFile(const juce::String& path, const Curve& curve) const;
    // -1 for an index outside 21 to 23.
    int saveUserCurve(int index, const Curve& curve) const;
};
