/*
 * Tests the first-order filter, DC cut, state-variable filter, phaser stage and swept VCFs by
 * driving them with sine tones and comparing the steady-state gain with closed-form values.
 * measureGain feeds any per-sample callable and returns the ratio of output to input tone
 * magnitude at one frequency. firstOrderMagnitude gives the reference for a one-pole, one-zero
 * design whose coefficients the first test derives by hand from the pole formulas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "instruments/dsp/cDspDCCut.h"
#include "instruments/dsp/cDspFirstOrderFilter.h"
#include "instruments/dsp/cDspPhaserStage.h"
#include "instruments/dsp/cDspStateVarFilter.h"
#include "instruments/dsp/cDspVcf.h"
#include "instruments/dsp/cDspVcf2.h"
#include "support/AudioMeasure.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// Evaluates |(b0 + b1 z^-1) / (1 + a1 z^-1)| on the unit circle. Example: at f = 0, z1 = 1, so the
// low-pass with b0 = b1 = (1 - p) / 2 and a1 = -p gives (1 - p) / (1 - p) = 1.
double firstOrderMagnitude(double b0, double b1, double a1, double f)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / kRate);
    return std::abs((b0 + b1 * z1) / (1.0 + a1 * z1));
}

template <typename Process>
double measureGain(Process&& process, double f)
{
    // The first 24000 samples (half a second) are discarded so transients and coefficient ramps
    // have died out. Dividing by the input's magnitude over the same window cancels the
    // measurement's own scaling.
    const int settle = 24000, measure = 48000;
    std::vector<float> in(measure), out(measure);
    for (int i = 0; i < settle + measure; ++i)
    {
        const float x = static_cast<float>(std::sin(2.0 * kPi * f * i / kRate));
        const float y = process(x);
        if (i >= settle)
        {
            in[static_cast<size_t>(i - settle)] = x;
            out[static_cast<size_t>(i - settle)] = y;
        }
    }
    return audio::toneMagnitude(out.data(), out.size(), f, kRate)
           / audio::toneMagnitude(in.data(), in.size(), f, kRate);
}
}

TEST(cDspFirstOrderFilter, ResponsesFollowTheirPoleFormulas)
{
    struct Case
    {
        const char* name;
        unsigned type;
        float f0, gainDb;
    };
    const Case cases[] = {
        {"low-pass", 1, 1000.0f, 0.0f},  {"high-pass", 2, 300.0f, 0.0f},
        {"all-pass", 3, 2000.0f, 0.0f},  {"low shelf boost", 4, 500.0f, 9.0f},
        {"low shelf cut", 4, 500.0f, -9.0f}, {"high shelf boost", 5, 3000.0f, 6.0f},
        {"high shelf cut", 5, 3000.0f, -6.0f},
    };
    for (const Case& c : cases)
    {
        // The design written out with exp() in place of the table.
        const double x = c.f0 / 24000.0;
        // 24000 is half the 48 kHz rate. Example: f0 = 1000 gives x ≈ 0.0417 and p ≈ 0.877.
        const double p = std::exp(-kPi * x);
        const double g = std::pow(10.0, std::fabs(c.gainDb) / 20.0);
        // v is clamped at 1, so a shelf corner pushed past the half rate keeps its pole at
        // exp(-pi) ≈ 0.043.
        auto pole = [](double v) { return std::exp(-kPi * std::min(v, 1.0)); };
        double b0 = 1, b1 = 0, a1 = 0;
        switch (c.type)
        {
        case 1: b0 = b1 = (1 - p) / 2; a1 = -p; break;
        case 2: b0 = (1 + p) / 2; b1 = -b0; a1 = -p; break;
        case 3: b0 = -p; b1 = 1; a1 = -p; break;
        case 4:
        {
            // A cut swaps the zero and the pole of the boost, which inverts the response. b0 = (1
            // + q) / (1 + z) makes the gain exactly 1 at the half rate, where z^-1 = -1.
            const double z = c.gainDb >= 0 ? p : pole(x / g), q = c.gainDb >= 0 ? pole(x / g) : p;
            b0 = (1 + q) / (1 + z); b1 = -z * b0; a1 = -q;
            break;
        }
        default:
        {
            // Here b0 = (1 - q) / (1 - z) normalizes the gain to 1 at 0 Hz instead.
            const double z = c.gainDb >= 0 ? p : pole(x * g), q = c.gainDb >= 0 ? pole(x * g) : p;
            b0 = (1 - q) / (1 - z); b1 = -z * b0; a1 = -q;
            break;
        }
        }
        // Checks below the corner, at it and at three times it. The 1.2% tolerance is relative to
        // the expected magnitude.
        for (double f : {c.f0 * 0.2, c.f0 * 1.0, c.f0 * 3.0})
        {
            cDspFirstOrderFilter filter;
            filter.setCoefficients(c.type, c.f0, c.gainDb);
            const double expected = firstOrderMagnitude(b0, b1, a1, f);
            EXPECT_NEAR(measureGain([&](float v) { return filter.process(v); }, f), expected,
                        expected * 0.012)
                << c.name << " at " << f;
        }
    }
}

TEST(cDspFirstOrderFilter, ShelvesReachTheirGainAndStayFinite)
{
    // High shelf: 1 at 0 Hz, the boost at the top. Low shelf: 1 at the half rate.
    cDspFirstOrderFilter high;
    // At 15 kHz the boost is near its full 12 dB (about 3.98 linear), hence the wide absolute
    // tolerance.
    high.setCoefficients(5, 200.0f, 12.0f);
    EXPECT_NEAR(measureGain([&](float v) { return high.process(v); }, 15000.0),
                std::pow(10.0, 12.0 / 20.0), 0.25);
    cDspFirstOrderFilter low;
    low.setCoefficients(4, 1000.0f, -12.0f);
    EXPECT_NEAR(measureGain([&](float v) { return low.process(v); }, 20.0),
                std::pow(10.0, -12.0 / 20.0), 0.02);

    // 0 Hz would divide by zero; a huge boost pushes the pole past the table.
    for (float f : {0.0f, 20000.0f})
    {
        cDspFirstOrderFilter edge;
        // With 40 dB, g = 100. At 20 kHz, x * g ≈ 83, far past 1.
        edge.setCoefficients(5, f, 40.0f);
        edge.reset();
        EXPECT_TRUE(std::isfinite(edge.getB0()) && std::isfinite(edge.getB1())) << f;
    }
}

TEST(cDspFirstOrderFilter, RampAndDirectSetters)
{
    cDspFirstOrderFilter filter;
    filter.setCoefficients(1, 1000.0f, 0.0f);
    // setCoefficients does not take effect at once; process steps b0 toward the target. Checking
    // after 63 and then 64 calls pins the length of that ramp.
    for (int i = 0; i < 63; ++i)
        filter.process(0.0f);
    EXPECT_NE(filter.getB0(), 1.0f);
    const float before = filter.getB0();
    filter.process(0.0f);
    EXPECT_NE(filter.getB0(), before); // the 64th step lands on the target

    cDspFirstOrderFilter gained;
    // Type 0 is expected to pass the input scaled by the extra gain: 10^(-6/20) ≈ 0.501. reset
    // applies the coefficients without the ramp, so the very first sample shows it.
    gained.setCoefficientsWithGain(0, 1000.0f, 0.0f, -6.0f);
    gained.reset();
    EXPECT_NEAR(gained.process(1.0f), std::pow(10.0f, -6.0f / 20.0f), 1e-6f);

    // Direct setters act at once.
    cDspFirstOrderFilter direct;
    direct.setLowPassNormalized(0.5f);
    // The argument is a fraction of the half rate. 0.5 gives p ≈ 0.208 and b0 ≈ 0.396.
    const float p = std::exp(-3.14159265f * 0.5f);
    EXPECT_NEAR(direct.getB0(), (1.0f - p) / 2.0f, 1e-6f);
    direct.setPassThrough();
    EXPECT_EQ(direct.process(0.3f), 0.3f);
}

TEST(cDspDCCut, RemovesOffsetKeepsAudio)
{
    cDspDCCut cut;
    cut.setFrequency(30.0f);
    float y = 0.0f;
    for (int i = 0; i < 48000; ++i)
        y = cut.process(0.5f);
    EXPECT_LT(std::fabs(y), 1e-4f);
    cut.clear();
    EXPECT_NEAR(measureGain([&](float v) { return cut.process(v); }, 1000.0), 1.0, 0.002);
}

TEST(cDspStateVarFilter, OutputsAndCoefficientEdges)
{
    auto make = [](int type) {
        cDspStateVarFilter f;
        f.setFrequency(1000.0f, 0.707f);
        f.setType(type);
        return f;
    };
    cDspStateVarFilter low = make(0), high = make(1), band = make(2), notch = make(4), odd = make(9);
    EXPECT_NEAR(measureGain([&](float v) { return low.process(v); }, 50.0), 1.0, 0.01);
    EXPECT_LT(measureGain([&](float v) { return low.process(v); }, 10000.0), 0.02);
    EXPECT_NEAR(measureGain([&](float v) { return high.process(v); }, 4000.0), 1.0, 0.1);
    EXPECT_LT(measureGain([&](float v) { return high.process(v); }, 50.0), 0.01);
    EXPECT_LT(measureGain([&](float v) { return notch.process(v); }, 1000.0), 0.05);
    const double bandPeak = measureGain([&](float v) { return band.process(v); }, 1000.0);
    // Type 9 is not one of the built types; the test expects it to give the band-pass output.
    EXPECT_NEAR(measureGain([&](float v) { return odd.process(v); }, 1000.0), bandPeak, 1e-6);

    cDspStateVarFilter edge;
    // Damping is held between 0.05 and 2 - F. Near the half rate F ≈ 1.99383, so the Q of 5 is
    // overridden by 2 - F ≈ 0.00617. Q = 100 hits the 0.05 floor, and Q = 0.1 hits the 2 - F
    // ceiling.
    edge.setFrequency(0.99f * 24000.0f, 5.0f);
    EXPECT_NEAR(edge.getF(), 1.9938346f, 1e-6f);
    EXPECT_NEAR(edge.getDamping(), 0.0061653852f, 1e-6f);
    edge.setFrequency(1000.0f, 100.0f);
    EXPECT_FLOAT_EQ(edge.getDamping(), 0.05f);
    edge.setFrequency(1000.0f, 0.1f);
    EXPECT_FLOAT_EQ(edge.getDamping(), 2.0f - edge.getF());
    cDspStateVarFilter copy;
    copy.copyCoefficients(edge);
    EXPECT_EQ(copy.getF(), edge.getF());
}

TEST(cDspPhaserStage, AllPassAtAnySweep)
{
    for (float sweep : {0.0f, 0.5f, 1.0f})
    {
        cDspPhaserStage stage;
        stage.setSweepRange(200.0f, 4000.0f);
        // An all-pass stage must keep unit gain (within 0.5%) at any sweep position.
        EXPECT_NEAR(measureGain([&](float v) { return stage.process(v, sweep); }, 700.0), 1.0, 0.005);
    }
    cDspPhaserStage wide;
    // The range is clamped and normalized to the half rate: -10 Hz becomes 0, 30 kHz becomes 0.98,
    // and the range is high minus low.
    wide.setSweepRange(-10.0f, 30000.0f);
    EXPECT_EQ(wide.getLow(), 0.0f);
    EXPECT_EQ(wide.getHigh(), 0.98f);
    EXPECT_EQ(wide.getRange(), 0.98f);
}

TEST(cDspVcf, SweepMovesTheCutoff)
{
    // At sweep 0 the pole sits at the low frequency, at 1 at the high one.
    cDspVcf vcf;
    vcf.setSweepRange(300.0f, 6000.0f);
    const double closed = measureGain([&](float v) { return vcf.process(v, 0.0f); }, 3000.0);
    vcf.reset();
    const double open = measureGain([&](float v) { return vcf.process(v, 1.0f); }, 3000.0);
    const double pLow = std::exp(-kPi * 300.0 / 24000.0);
    // At sweep 0 the response matches a plain one-pole low-pass at 300 Hz (b0 = 1 - p, no zero).
    EXPECT_NEAR(closed, firstOrderMagnitude(1.0 - pLow, 0.0, -pLow, 3000.0), 0.01);
    EXPECT_GT(open, closed * 3.0);

    cDspVcf2 two;
    two.setSweepRange(300.0f, 6000.0f);
    const double closed2 = measureGain([&](float v) { return two.process(v, 0.0f); }, 3000.0);
    // The two-stage VCF gives the square of the single stage's gain, as two identical stages in
    // series would.
    EXPECT_NEAR(closed2, closed * closed, 0.01);
    EXPECT_EQ(two.getLfo().getMode(), 1);
}
