/*
 * Checks the biquad filter, its static variant, the LR4 filter and the crossover. It runs sines
 * through them and compares the measured gain with a double-precision cookbook response. It also
 * pins down the 512-sample coefficient glide, clamping at extreme frequency, Q and NaN input, and
 * the bandwidth and resonance conversions to Q. The static_asserts require the per-sample and
 * coefficient calls to be noexcept at compile time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "instruments/dsp/cDspBiquadFilter.h"
#include "instruments/dsp/cDspBiquadFilterStatic.h"
#include "instruments/dsp/cDspCrossover.h"
#include "instruments/dsp/cDspLR4Filter.h"
#include "support/AudioMeasure.h"

#include <utility>

static_assert(noexcept(std::declval<cDspBiquadFilter&>().process(0.0f)));
static_assert(noexcept(std::declval<cDspBiquadFilter&>().setCoefficients(1, 0.0f, 0.0f, 0.0f)));
static_assert(noexcept(std::declval<cDspBiquadFilterStatic&>().process(0.0f)));
static_assert(noexcept(std::declval<cDspLR4Filter&>().process(0.0f)));

namespace
{
// Each filter is compared with responses computed at this rate, so the comparisons only hold if
// the filters run at 48 kHz without being told.
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// The Audio EQ Cookbook response, written out independently in double precision.
double cookbookMagnitude(int type, double f0, double q, double gainDb, double f)
{
    // Types 1–8 follow the kResponses names: low-pass, high-pass, band-pass, notch, all-pass,
    // peaking, low shelf and high shelf. Any other type keeps unity coefficients and gives a
    // magnitude of 1.
    const double w0 = 2.0 * kPi * f0 / kRate;
    const double cw = std::cos(w0), sw = std::sin(w0);
    const double alpha = sw / (2.0 * q);
    // Half the gain in dB as an amplitude ratio, as the cookbook uses for peaking and shelves; for
    // example, 9 dB gives A = 10^0.225 ≈ 1.68.
    const double A = std::pow(10.0, gainDb / 40.0);
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (type)
    {
    case 1: b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = b0; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; break;
    case 2: b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = b0; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; break;
    case 3: b0 = alpha; b1 = 0; b2 = -alpha; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; break;
    case 4: b0 = 1; b1 = -2 * cw; b2 = 1; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; break;
    case 5: b0 = 1 - alpha; b1 = -2 * cw; b2 = 1 + alpha; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha; break;
    case 6:
        b0 = 1 + alpha * A; b1 = -2 * cw; b2 = 1 - alpha * A;
        a0 = 1 + alpha / A; a1 = -2 * cw; a2 = 1 - alpha / A;
        break;
    case 7:
    {
        const double s = 2 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1) - (A - 1) * cw + s); b1 = 2 * A * ((A - 1) - (A + 1) * cw);
        b2 = A * ((A + 1) - (A - 1) * cw - s); a0 = (A + 1) + (A - 1) * cw + s;
        a1 = -2 * ((A - 1) + (A + 1) * cw); a2 = (A + 1) + (A - 1) * cw - s;
        break;
    }
    case 8:
    {
        const double s = 2 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1) + (A - 1) * cw + s); b1 = -2 * A * ((A - 1) + (A + 1) * cw);
        b2 = A * ((A + 1) + (A - 1) * cw - s); a0 = (A + 1) - (A - 1) * cw + s;
        a1 = 2 * ((A - 1) - (A + 1) * cw); a2 = (A + 1) - (A - 1) * cw - s;
        break;
    }
    default: break;
    }
    // z1 is z^-1 on the unit circle at f. The ratio of the two polynomials is taken without
    // dividing by a0 first, since that scaling cancels in the ratio.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / kRate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}

// Gain of a sine of frequency f through the filter, measured after the ramp and transients.
template <typename Filter>
double measureGain(Filter& filter, double f)
{
    // Half a second of the tone is run and dropped so the glide (512 samples) and transients are
    // over. The next second is measured, and dividing by the input's own tone magnitude cancels
    // any scale inside toneMagnitude.
    const int settle = 24000, measure = 48000;
    std::vector<float> in(measure), out(measure);
    for (int i = 0; i < settle + measure; ++i)
    {
        const float x = static_cast<float>(std::sin(2.0 * kPi * f * i / kRate));
        const float y = filter.process(x);
        if (i >= settle)
        {
            in[static_cast<size_t>(i - settle)] = x;
            out[static_cast<size_t>(i - settle)] = y;
        }
    }
    return audio::toneMagnitude(out.data(), out.size(), f, kRate)
           / audio::toneMagnitude(in.data(), in.size(), f, kRate);
}

struct ResponseCase
{
    const char* name;
    int type;
    float f0, q, gainDb;
};

// Each case is checked at 0.25, 0.7, 1, 1.4 and 4 times its f0, covering pass band, corner and
// stop band.
const ResponseCase kResponses[] = {
    {"low-pass", 1, 1000.0f, 0.707f, 0.0f},
    {"low-pass resonant", 1, 2000.0f, 4.0f, 0.0f},
    {"high-pass", 2, 500.0f, 0.707f, 0.0f},
    {"band-pass", 3, 1500.0f, 2.0f, 0.0f},
    {"notch", 4, 3000.0f, 1.0f, 0.0f},
    {"all-pass", 5, 800.0f, 0.7f, 0.0f},
    {"peaking boost", 6, 1000.0f, 1.5f, 9.0f},
    {"peaking cut", 6, 4000.0f, 0.8f, -12.0f},
    {"low shelf", 7, 300.0f, 0.707f, 6.0f},
    {"high shelf", 8, 5000.0f, 0.707f, -8.0f},
};

// 10^(0.1/20) ≈ 1.0116, hence the 0.0116 factor. For an expected gain of 0.01 the relative bound
// is 0.000116, so the 0.002 floor takes over.
void expectGainNear(double measured, double expected, const std::string& what)
{
    // 0.1 dB, or an absolute floor for deep stop bands.
    EXPECT_NEAR(measured, expected, std::max(expected * 0.0116, 0.002)) << what;
}
}

TEST(cDspBiquadFilter, ResponsesFollowTheCookbook)
{
    for (const ResponseCase& c : kResponses)
    {
        for (double ratio : {0.25, 0.7, 1.0, 1.4, 4.0})
        {
            const double f = c.f0 * ratio;
            cDspBiquadFilter ramped;
            ramped.setCoefficients(static_cast<unsigned>(c.type), c.f0, c.q, c.gainDb);
            cDspBiquadFilterStatic once;
            once.setCoefficients(static_cast<unsigned>(c.type), c.f0, c.q, c.gainDb);
            const double expected = cookbookMagnitude(c.type, c.f0, c.q, c.gainDb, f);
            const std::string what = std::string(c.name) + " at " + std::to_string(f) + " Hz";
            expectGainNear(measureGain(ramped, f), expected, what);
            expectGainNear(measureGain(once, f), expected, what + " (static)");
        }
    }
}

// The current b0 starts at 1.0 and moves a 512th of the distance to the target per processed
// sample. After 511 samples it is close to the target but not on it, and the 512th sample lands
// exactly on it, leaving a ramp count of 0.
TEST(cDspBiquadFilter, CoefficientChangesGlideOver512Samples)
{
    cDspBiquadFilter filter;
    filter.setCoefficients(6, 1000.0f, 1.0f, 12.0f);
    const float target = filter.getTarget().b0;
    ASSERT_NE(target, 1.0f);
    const float step = (target - 1.0f) / 512.0f;
    for (int i = 1; i < 512; ++i)
    {
        filter.process(0.0f);
        ASSERT_NEAR(filter.getCurrent().b0, 1.0f + step * static_cast<float>(i), 1e-4f) << i;
        ASSERT_NE(filter.getCurrent().b0, target) << i;
    }
    filter.process(0.0f);
    EXPECT_EQ(filter.getCurrent().b0, target);
    EXPECT_EQ(filter.getRampCount(), 0);

    // A second change restarts from where the glide stands.
    filter.setCoefficients(1, 1000.0f, 0.707f, 0.0f);
    for (int i = 0; i < 100; ++i)
        filter.process(0.0f);
    cDspBiquadFilter copy;
    copy.copyCoefficients(filter);
    EXPECT_EQ(copy.getCurrent().b0, filter.getCurrent().b0);
    EXPECT_EQ(copy.getRampCount(), 412);
    // Type 9 has no response of its own and glides to pass-through: b0 = 1 and a1 = 0.
    filter.setCoefficients(9, 1000.0f, 0.707f, 0.0f);
    for (int i = 0; i < 512; ++i)
        filter.process(0.0f);
    EXPECT_EQ(filter.getCurrent().b0, 1.0f);
    EXPECT_EQ(filter.getCurrent().a1, 0.0f);
    // Pass-through after the glide.
    EXPECT_EQ(filter.process(0.37f), 0.37f);
}

TEST(cDspBiquadFilter, EdgesOfFrequencyAndQ)
{
    cDspBiquadFilter filter;
    // 30 kHz is above the 24 kHz Nyquist limit. After reset the current values must already equal
    // these clamped targets rather than a glide start.
    filter.setCoefficients(1, 30000.0f, 0.707f, 0.0f);
    filter.reset();
    const cDspBiquadCoefficients& c = filter.getCurrent();
    EXPECT_EQ(c.b0, 1.0f);
    EXPECT_EQ(c.b1, 2.0f);
    EXPECT_EQ(c.b2, 1.0f);
    EXPECT_EQ(c.a1, 2.0f);
    EXPECT_EQ(c.a2, 1.0f);

    // A Q of 0.0001 and 0.01 give the same b0, so every Q at or below 0.01 yields one filter.
    cDspBiquadFilterStatic tiny, floor;
    tiny.setCoefficients(3, 1000.0f, 0.0001f, 0.0f);
    floor.setCoefficients(3, 1000.0f, 0.01f, 0.0f);
    EXPECT_EQ(tiny.getCoefficients().b0, floor.getCoefficients().b0);

    // NaN frequency stays inside the tables and yields a finite filter.
    cDspBiquadFilterStatic odd;
    odd.setCoefficients(2, std::nanf(""), 0.7f, 0.0f);
    EXPECT_TRUE(std::isfinite(odd.getCoefficients().b0));
}

// Octave bandwidth N maps to Q = sqrt(2^N)/(2^N − 1): 1 octave gives 1.414/1 and 2 octaves give
// 2/3.
TEST(cDspBiquadFilter, BandwidthAndResonanceToQ)
{
    cDspBiquadFilter filter;
    // One octave at a low frequency: the classic Q = 1.414.
    EXPECT_NEAR(filter.bandwidthToQ(1.0f, 100.0f), 1.4142, 2e-3);
    EXPECT_NEAR(filter.bandwidthToQ(2.0f, 100.0f), 0.6667, 2e-3);
    EXPECT_TRUE(std::isfinite(filter.bandwidthToQ(1.0f, 0.0f)));
    EXPECT_NEAR(cDspBiquadFilter::resonanceToQ(0.0f), 0.70711f, 1e-5f);
    EXPECT_NEAR(cDspBiquadFilter::resonanceToQ(-6.0f), 0.70711f, 1e-5f);
    // Resonance up to 0 dB gives the Butterworth 0.70711. For 6 dB, g ≈ 1.995 and the formula
    // gives Q ≈ 1.93.
    const double g = std::pow(10.0, 6.0 / 20.0);
    EXPECT_NEAR(cDspBiquadFilter::resonanceToQ(6.0f),
                1.0 / std::sqrt((4.0 - 4.0 * std::sqrt(1.0 - 1.0 / (g * g))) / 2.0), 1e-4);
}

// The LR4 response must equal a Butterworth second-order response squared. Mode 0 is low, mode 1
// is high, and mode 2 must return its input unchanged.
TEST(cDspLR4Filter, FourthOrderButterworthSquared)
{
    for (double f : {250.0, 1000.0, 4000.0})
    {
        cDspLR4Filter low, high;
        low.setFrequency(0, 1000.0f);
        high.setFrequency(1, 1000.0f);
        const double lp = cookbookMagnitude(1, 1000.0, 1.0 / 1.414, 0.0, f);
        const double hp = cookbookMagnitude(2, 1000.0, 1.0 / 1.414, 0.0, f);
        expectGainNear(measureGain(low, f), lp * lp, "LR4 low at " + std::to_string(f));
        expectGainNear(measureGain(high, f), hp * hp, "LR4 high at " + std::to_string(f));
    }
    cDspLR4Filter thru;
    thru.setFrequency(2, 1000.0f);
    EXPECT_EQ(thru.process(0.25f), 0.25f);
    EXPECT_EQ(thru.process(-0.5f), -0.5f);
}

TEST(cDspCrossover, SplitsIntoLowAndHighBands)
{
    // Adapter giving measureGain the single-output process it calls, with one band of the split
    // picked by wantLow.
    struct Split
    {
        cDspCrossover x;
        bool wantLow;
        float process(float in)
        {
            float low, high;
            x.process(in, low, high);
            return wantLow ? low : high;
        }
    };
    Split low{cDspCrossover(), true}, high{cDspCrossover(), false};
    low.x.setFrequency(800.0f);
    high.x.setFrequency(800.0f);
    // At 800 Hz the low band keeps 80 Hz within 1% and passes under 2% at 8 kHz. The high band
    // keeps 8 kHz within 1% and passes under 0.1% at 80 Hz.
    EXPECT_NEAR(measureGain(low, 80.0), 1.0, 0.01);
    EXPECT_LT(measureGain(low, 8000.0), 0.02);
    EXPECT_NEAR(measureGain(high, 8000.0), 1.0, 0.01);
    EXPECT_LT(measureGain(high, 80.0), 0.001);

    cDspCrossover c;
    // The half rate follows the set sample rate: 96 kHz gives 48 kHz.
    c.setSampleRate(96000.0f);
    EXPECT_EQ(c.getHalfRate(), 48000.0f);
}
