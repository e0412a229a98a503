/*
 * Fills the static tables once and then raises the built flag. initTables is the guarded entry
 * point, and build does the work behind a function-local static.
 */
#include "instruments/dsp/cDspTable.h"

#include <cmath>

std::atomic<bool> cDspTable::s_built{false};
float cDspTable::s_sine[kSineSteps + 1];
float cDspTable::s_cosine[kSineSteps + 1];
float cDspTable::s_cubic[kCubicSteps + 1][4];
float cDspTable::s_pole[kPoleSteps + 1];

cDspTable::cDspTable() = default;
cDspTable::~cDspTable() = default;

bool cDspTable::build() noexcept
{
    const double pi = 3.14159265358979323846;
    // Entries 0..8191 cover angles from 0 up to just below pi.
    for (int i = 0; i < kSineSteps; ++i)
    {
        const float angle = static_cast<float>(pi * i / kSineSteps);
        s_sine[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
        s_cosine[i] = static_cast<float>(std::cos(static_cast<double>(angle)));
    }
    // The final entry is set exactly to sin pi = 0 and cos pi = -1, so the end has no rounding
    // error.
    s_sine[kSineSteps] = 0.0f;
    s_cosine[kSineSteps] = -1.0f;

    // Weights for the four points before, at, after and two after the fraction. At t 0.5 they are
    // -0.0625, 0.5625, 0.5625, -0.0625, summing to 1.
    for (int i = 0; i < kCubicSteps; ++i)
    {
        const double t = static_cast<double>(i) / kCubicSteps;
        const double t2 = t * t;
        const double t3 = t2 * t;
        s_cubic[i][0] = static_cast<float>(-0.5 * t + t2 - 0.5 * t3);
        s_cubic[i][1] = static_cast<float>(1.0 - 2.5 * t2 + 1.5 * t3);
        s_cubic[i][2] = static_cast<float>(0.5 * t + 2.0 * t2 - 1.5 * t3);
        s_cubic[i][3] = static_cast<float>(-0.5 * t2 + 0.5 * t3);
    }
    // Row 256 means t 1, which is fully the next point.
    s_cubic[kCubicSteps][0] = 0.0f;
    s_cubic[kCubicSteps][1] = 0.0f;
    s_cubic[kCubicSteps][2] = 1.0f;
    s_cubic[kCubicSteps][3] = 0.0f;

    // This loop includes i = 16384, which gives exp(-pi), about 0.0432.
    for (int i = 0; i <= kPoleSteps; ++i)
        s_pole[i] = static_cast<float>(std::exp(-pi * i / kPoleSteps));

    // Published last: a reader that sees the flag sees every entry.
    s_built.store(true, std::memory_order_release);
    return true;
}

void cDspTable::initTables() noexcept
{
    if (s_built.load(std::memory_order_acquire))
        return;
    // A function-local static is initialised exactly once; concurrent first callers wait for it.
    static const bool built = build();
    (void)built;
}
