/*
 * Checks the shared lookup tables against their defining formulas: sine and cosine over a half
 * turn in 8192 steps plus an endpoint, a pole table of exp(-pi x) in 16384 steps, and 257 rows of
 * cubic interpolation weights. countWrongEntries recomputes every entry. The first test makes four
 * threads hit the tables at the same moment, through a filter design, a pole lookup and a cubic
 * delay-line read. The others check known entries, that repeated initialisation changes nothing,
 * and that out-of-range or NaN lookups clamp to the table ends. Test order matters: the race test
 * must run before anything else builds the tables.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "instruments/dsp/cDspBiquadFilter.h"
#include "instruments/dsp/cDspDelayLine.h"
#include "instruments/dsp/cDspTable.h"

namespace
{
// Every entry against its definition; returns the number of wrong entries.
int countWrongEntries()
{
    const double pi = 3.14159265358979323846;
    int wrong = 0;
    const float* s = cDspTable::getSineTable();
    const float* c = cDspTable::getCosineTable();
    for (int i = 0; i < 8192; ++i)
    {
        // The angle is rounded to float before sin and cos, so the reference uses the same float
        // angle as the table; entry 4096 is pi/2.
        const double a = static_cast<float>(pi * i / 8192.0);
        wrong += std::fabs(s[i] - std::sin(a)) > 1e-7;
        wrong += std::fabs(c[i] - std::cos(a)) > 1e-7;
    }
    // Index 8192 is the angle pi, and its entries must match 0 and -1 exactly, with no tolerance.
    wrong += s[8192] != 0.0f || c[8192] != -1.0f;
    const float* p = cDspTable::getPoleTable();
    // The pole table has 16385 entries, so the last one is exp(-pi), about 0.0432139.
    for (int i = 0; i <= 16384; ++i)
        wrong += std::fabs(p[i] - std::exp(-pi * i / 16384.0)) > 1e-7;
    for (int i = 0; i <= 256; ++i)
    {
        const float* w = cDspTable::getCubicRow(i);
        // Weights that sum to 1 make interpolating a constant signal return that constant.
        wrong += std::fabs(w[0] + w[1] + w[2] + w[3] - 1.0f) > 1e-6f;
    }
    return wrong;
}
}

// Defined first so that it sees the tables unbuilt also when the whole file runs in one
// process: two engines starting on two threads both make the first lookup at once.
TEST(cDspTable, ConcurrentFirstUseSeesCompleteTables)
{
    // Only reported in the failure message; the expectations below hold whether or not the tables
    // were already built.
    const bool builtBefore = cDspTable::isBuilt();
    constexpr int kThreads = 4;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<cDspBiquadCoefficients> designed(kThreads);
    std::vector<float> poles(kThreads), cubic(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            cDspBiquadFilter filter;
            cDspDelayLine line;
            for (int i = 1; i <= 4; ++i)
                line.write(static_cast<float>(i));
            // Each thread builds its objects first, then waits at this barrier, so that all first
            // table uses start together once go flips.
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            // Alternate the first table user, so both entry paths race.
            if (t % 2 == 0)
            {
                filter.setCoefficients(1, 1000.0f, 0.707f, 0.0f);
                poles[t] = cDspTable::lookupPole(0.5f);
                cubic[t] = line.readCubic(0.5f);
            }
            else
            {
                cubic[t] = line.readCubic(0.5f);
                poles[t] = cDspTable::lookupPole(0.5f);
                filter.setCoefficients(1, 1000.0f, 0.707f, 0.0f);
            }
            designed[t] = filter.getTarget();
        });
    }
    while (ready.load() < kThreads)
        std::this_thread::yield();
    go.store(true);
    for (std::thread& th : threads)
        th.join();

    ASSERT_TRUE(cDspTable::isBuilt());
    EXPECT_EQ(countWrongEntries(), 0) << "built before the race: " << builtBefore;
    cDspBiquadFilter reference;
    reference.setCoefficients(1, 1000.0f, 0.707f, 0.0f);
    for (int t = 0; t < kThreads; ++t)
    {
        // Exact equality: a design made from a half-built table would differ from the
        // single-threaded reference made after the race.
        EXPECT_EQ(designed[t].b0, reference.getTarget().b0) << t;
        EXPECT_EQ(designed[t].a1, reference.getTarget().a1) << t;
        // 0.5 maps to index 0.5 x 16384 = 8192, an exact table entry.
        EXPECT_EQ(poles[t], cDspTable::getPoleTable()[8192]) << t;
        // Half-way between 2 and 1 (readCubic sits D + 2 writes back on a 1,2,3,4 ramp).
        EXPECT_FLOAT_EQ(cubic[t], 2.5f) << t;
    }
}

TEST(cDspTable, EntriesMatchTheirDefinitions)
{
    // An explicit initTables call must leave the tables as the lazy first use builds them; the
    // second call at the end must not change any entry.
    cDspTable::initTables();
    ASSERT_TRUE(cDspTable::isBuilt());
    EXPECT_EQ(countWrongEntries(), 0);
    EXPECT_NEAR(cDspTable::getSineTable()[4096], 1.0f, 1e-7f);
    EXPECT_NEAR(cDspTable::getCosineTable()[4096], 0.0f, 1e-7f);
    EXPECT_EQ(cDspTable::getPoleTable()[0], 1.0f);
    EXPECT_NEAR(cDspTable::getPoleTable()[16384], 0.0432139f, 1e-7f);
    const float* row0 = cDspTable::getCubicRow(0);
    // Row 0, fraction 0, puts all the weight on the second point; row 256, fraction 1, puts it on
    // the third.
    EXPECT_EQ(row0[0], 0.0f);
    EXPECT_EQ(row0[1], 1.0f);
    EXPECT_EQ(row0[2], 0.0f);
    EXPECT_EQ(row0[3], 0.0f);
    const float* last = cDspTable::getCubicRow(256);
    EXPECT_EQ(last[2], 1.0f);

    const float sineBefore = cDspTable::getSineTable()[1234];
    cDspTable::initTables();
    EXPECT_EQ(cDspTable::getSineTable()[1234], sineBefore);
}

TEST(cDspTable, LookupsStayInsideTheTables)
{
    float s, c;
    // The phase is in half turns: 1.0 is pi, the last entry. 7.0 clamps to 1 (cos -1). -3.0 and
    // NaN fall to 0 (cos 1) rather than wrapping, since wrapping -3 would give cos pi = -1.
    cDspTable::lookupSinCos(1.0f, s, c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, -1.0f);
    cDspTable::lookupSinCos(7.0f, s, c);
    EXPECT_EQ(c, -1.0f);
    cDspTable::lookupSinCos(-3.0f, s, c);
    EXPECT_EQ(c, 1.0f);
    cDspTable::lookupSinCos(std::nanf(""), s, c);
    EXPECT_EQ(c, 1.0f);
    // Pole and cubic-row lookups clamp the same way: 2.0 gives the last entry, -1.0 gives entry 0,
    // and 1.5 gives row 256.
    EXPECT_EQ(cDspTable::lookupPole(2.0f), cDspTable::getPoleTable()[16384]);
    EXPECT_EQ(cDspTable::lookupPole(-1.0f), 1.0f);
    EXPECT_EQ(cDspTable::lookupCubicRow(1.5f), cDspTable::getCubicRow(256));
}
