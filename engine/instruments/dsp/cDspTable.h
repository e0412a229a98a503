#pragma once

#include <atomic>

// Process-wide lookup tables of the DSP blocks: sine and cosine of pi i / 8192, Catmull-Rom
// weights in 256 fractional steps, and the one-pole table exp(-pi i / 16384). Built once, as the
// first engine starts (or on a first use before that), and then only read. Several engines (plug-in instances) may start on different
// threads at once, so the build is a thread-safe one-time initialisation and the built flag is
// published only after every entry is written.
class cDspTable
{
public:
    static constexpr int kSineSteps = 8192;  // sine and cosine hold kSineSteps + 1 entries
    static constexpr int kPoleSteps = 16384; // pole table holds kPoleSteps + 1 entries
    static constexpr int kCubicSteps = 256;  // Catmull-Rom table holds kCubicSteps + 1 rows

    cDspTable();
    ~cDspTable();

    // Returns at once when built; otherwise builds (other callers wait for the one build).
    static void initTables() noexcept;
    static bool isBuilt() noexcept { return s_built.load(std::memory_order_acquire); }

    // Raw tables (valid after initTables).
    static const float* getSineTable() noexcept { return s_sine; }
    static const float* getCosineTable() noexcept { return s_cosine; }
    static const float* getPoleTable() noexcept { return s_pole; }
    static const float* getCubicRow(int row) noexcept { return s_cubic[row]; }

    // Lookups by normalised value; each builds the tables if needed and keeps its index inside
    // the table whatever the argument.
    // sin and cos of pi x, x in 0..1, at index trunc(x * 8192).
    static void lookupSinCos(float x, float& sinOmega, float& cosOmega) noexcept
    {
        ensureBuilt();
        const int i = index(x, kSineSteps);
        sinOmega = s_sine[i];
        cosOmega = s_cosine[i];
    }

    // exp(-pi x), x in 0..1, at index trunc(x * 16384).
    static float lookupPole(float x) noexcept
    {
        ensureBuilt();
        return s_pole[index(x, kPoleSteps)];
    }

    // The Catmull-Rom weights for a fraction t in 0..1, row trunc(t * 256).
    static const float* lookupCubicRow(float t) noexcept
    {
        ensureBuilt();
        return s_cubic[index(t, kCubicSteps)];
    }

private:
    static void ensureBuilt() noexcept
    {
        if (!s_built.load(std::memory_order_acquire))
            initTables();
    }

    static int index(float x, int steps) noexcept
    {
        if (!(x > 0.0f)) // also NaN
            return 0;
        if (x >= 1.0f)
            return steps;
        return static_cast<int>(x * static_cast<float>(steps));
    }

    static bool build() noexcept;

    static std::atomic<bool> s_built;
    static float s_sine[kSineSteps + 1];
    static float s_cosine[kSineSteps + 1];
    static float s_cubic[kCubicSteps + 1][4];
    static float s_pole[kPoleSteps + 1];
};
