#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "organs/tonewheel/cDspScanner.h"
#include "support/AudioMeasure.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr double kTone = 300.0; // low enough for the sweeping low-pass to leave level and phase alone

std::vector<float> run(cDspScanner& s, int samples, int start = 0)
{
    std::vector<float> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        out[static_cast<size_t>(i)] =
            s.process(0.5f * static_cast<float>(std::sin(2.0 * M_PI * kTone * (start + i) / kRate)));
    return out;
}

// Peak pitch deviation in cents: frequencies from rising zero crossings, each averaged over
// four periods.
double deviationCents(const std::vector<float>& y)
{
    std::vector<double> crossings;
    for (size_t i = 1; i < y.size(); ++i)
        if (y[i - 1] < 0.0f && y[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + y[i - 1] / (y[i - 1] - y[i]));
    double lo = 1e9, hi = 0.0;
    for (size_t i = 4; i < crossings.size(); ++i)
    {
        const double f = 4.0 * kRate / (crossings[i] - crossings[i - 4]);
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    return 1200.0 * std::log2(hi / lo) / 2.0;
}

// Swing of the level in dB, from the level of each period.
double envelopeSwingDb(const std::vector<float>& y)
{
    double lo = 1e9, hi = 0.0;
    for (size_t i = 0; i + 160 <= y.size(); i += 160)
    {
        const double r = audio::rms(y.data() + i, 160);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    return 20.0 * std::log10(hi / lo);
}
}

// The vibrato types sweep the pitch by the delay's slope: 3 x 6.8894 Hz x depth at the
// smooth LFO's steepest point, so 10.4, 20.3 and 28.7 cents for depths 0.29, 0.57 and 0.81 ms;
// the level stays nearly put. The chorus types mix the same sweep under the dry signal, so the
// level beats and the pitch moves far less.
TEST(cDspScanner, VibratoAndChorusGiveTheirDepth)
{
    struct Row
    {
        int type;
        double cents;    // vibrato: peak pitch deviation; chorus: at most this
        double minSwing; // chorus: level swing in dB at least
    };
    const Row rows[] = { { 0, 10.4, 0 }, { 2, 20.3, 0 }, { 4, 28.7, 0 }, { 1, 5.0, 0.4 }, { 3, 9.0, 1.2 }, { 5, 12.0, 2.5 } };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("type " + std::to_string(row.type));
        cDspScanner s;
        s.setType(row.type);
        s.reset();
        run(s, 24000);
        const std::vector<float> y = run(s, 96000, 24000);
        if (row.type % 2 == 0)
        {
            EXPECT_NEAR(deviationCents(y), row.cents, 0.1 * row.cents);
            EXPECT_LT(envelopeSwingDb(y), 1.5);
        }
        else
        {
            EXPECT_GT(envelopeSwingDb(y), row.minSwing);
            EXPECT_LT(deviationCents(y), row.cents);
        }
    }
    // Deeper chorus types beat deeper.
    double last = 0.0;
    for (int type : { 1, 3, 5 })
    {
        cDspScanner s;
        s.setType(type);
        s.reset();
        run(s, 24000);
        const double swing = envelopeSwingDb(run(s, 96000, 24000));
        EXPECT_GT(swing, last) << type;
        last = swing;
    }
}

// Outside 0..5 the scanner is a plain delay: no sweep and no dry signal. Only the sweeping
// low-pass still moves the phase a little (a few cents at 300 Hz).
TEST(cDspScanner, OtherTypesGiveAPlainDelay)
{
    for (int type : { 6, -1 })
    {
        cDspScanner s;
        s.setType(type);
        s.reset();
        run(s, 24000);
        const std::vector<float> y = run(s, 48000, 24000);
        EXPECT_LT(deviationCents(y), 4.0) << type;
        EXPECT_EQ(s.getDry().getTarget(), 0.0f);
        EXPECT_EQ(s.getWet().getTarget(), 1.0f);
        EXPECT_EQ(s.getShelfGain(), 0.0f);
    }
}

// A type change moves the sweep through a 0.2 s cross-fade between two taps; the pitch never
// jumps, and a second change waits for the first fade to end.
TEST(cDspScanner, TypeChangesCrossFadeWithoutPitchJumps)
{
    cDspScanner s;
    s.setType(0);
    s.reset();
    // The gains start from 0 after the first reset.
    EXPECT_EQ(s.getDry().getValue(), 0.0f);
    run(s, 24000);
    s.setType(4);
    run(s, 1);
    EXPECT_EQ(s.getTapState(), 2);
    s.setType(2);
    const std::vector<float> fade = run(s, 4800, 24001);
    EXPECT_EQ(s.getTapState(), 2); // still fading to the first change
    std::vector<float> rest = run(s, 48000, 28801);
    EXPECT_EQ(s.getTapState(), 0); // faded back to tap A with the second change
    // No sample-to-sample step larger than a 1 kHz sine of the level can make.
    std::vector<float> all(fade);
    all.insert(all.end(), rest.begin(), rest.end());
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_LT(std::fabs(all[i] - all[i - 1]), 0.12f) << i;
    EXPECT_NEAR(deviationCents(std::vector<float>(rest.end() - 24000, rest.end())), 20.3, 2.0);
}

TEST(cDspScanner, ModulationOffLeavesTheNextTapWithoutSweep)
{
    cDspScanner s;
    s.setType(4);
    s.reset();
    run(s, 24000);
    s.setModulation(false);
    run(s, 24000, 24000);
    EXPECT_LT(deviationCents(run(s, 48000, 48000)), 4.0);
}
