/*
 * Tests cDspVoiceBiquad, whose setCoefficients sets target coefficients that process glides the
 * live ones toward, and cDspVoiceTables, a shared set of lookup tables. measuredGain plays a sine
 * through the snapped filter and measures the settled tone. designGain evaluates the transfer
 * function of the target coefficients directly, so each response case compares the running filter
 * with its design and then with the expected decibels. Further tests cover the glide, the clamping
 * at the frequency edges, the resonance-to-Q mapping, anchor values in the tables, and building
 * the tables from two threads at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "instruments/voice/cDspVoiceBiquad.h"
#include "instruments/voice/cDspVoiceTables.h"
#include "instruments/voice/cDspVoiceWg.h"
#include "support/AudioMeasure.h"

namespace
{
constexpr double kRate = 48000.0;

// Gain of the settled filter for a sine of the given frequency.
double measuredGain(cDspVoiceBiquad& filter, double frequency)
{
    // Snapping first sets the live coefficients to their targets, so the glide plays no part in
    // the measurement.
    filter.snap();
    // At 48 kHz the first 0.1 s (4800 samples) is dropped so transients die out, and the next 0.2
    // s is measured.
    const int settle = 4800, length = 9600;
    std::vector<float> out;
    for (int i = 0; i < settle + length; ++i)
    {
        const float y = filter.process(static_cast<float>(std::sin(2.0 * M_PI * frequency * i / kRate)));
        if (i >= settle)
            out.push_back(y);
    }
    return audio::toneMagnitude(out.data(), out.size(), frequency, kRate);
}

// Magnitude of the cookbook design at the table's quantised frequency.
double designGain(const cDspVoiceBiquad& f, double frequency)
{
    // z is e to the power -jω for the test frequency; the denominator takes a0 as 1, since only a1
    // and a2 are stored.
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * frequency / kRate);
    const std::complex<double> num = static_cast<double>(f.m_targetB0) + static_cast<double>(f.m_targetB1) * z +
                                     static_cast<double>(f.m_targetB2) * z * z;
    const std::complex<double> den = 1.0 + static_cast<double>(f.m_targetA1) * z + static_cast<double>(f.m_targetA2) * z * z;
    return std::abs(num / den);
}
}

TEST(cDspVoiceBiquad, ResponseOfEachTypeMatchesItsDesign)
{
    struct Case
    {
        uint32_t type;
        float q, gainDb;
        double frequency;
        double expectedDb; // at the test frequency, from the filter's definition
    };
    // With every filter set to 1000 Hz, the low-pass passes 100 Hz at 0 dB, is -3 dB at the corner
    // and about -40 dB a decade above it; type 9, not a named type, is expected to pass 3000 Hz at
    // 0 dB.
    const Case cases[] = {
        {cDspVoiceBiquad::kLowPass, 0.7071f, 0.0f, 100.0, 0.0},    {cDspVoiceBiquad::kLowPass, 0.7071f, 0.0f, 1000.0, -3.0},
        {cDspVoiceBiquad::kLowPass, 0.7071f, 0.0f, 10000.0, -40.0}, {cDspVoiceBiquad::kHighPass, 0.7071f, 0.0f, 100.0, -40.0},
        {cDspVoiceBiquad::kHighPass, 0.7071f, 0.0f, 10000.0, 0.0}, {cDspVoiceBiquad::kBandPass, 2.0f, 0.0f, 1000.0, 0.0},
        {cDspVoiceBiquad::kNotch, 2.0f, 0.0f, 1000.0, -60.0},      {cDspVoiceBiquad::kPeaking, 1.0f, 12.0f, 1000.0, 12.0},
        {cDspVoiceBiquad::kLowShelf, 0.7071f, -12.0f, 50.0, -12.0}, {cDspVoiceBiquad::kHighShelf, 0.7071f, 6.0f, 15000.0, 6.0},
        {cDspVoiceBiquad::kAllPass, 0.7071f, 0.0f, 3000.0, 0.0},    {9, 0.7071f, 0.0f, 3000.0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.frequency << " Hz");
        cDspVoiceBiquad filter;
        filter.setCoefficients(c.type, 1000.0f, c.q, c.gainDb);
        const double measured = measuredGain(filter, c.frequency);
        // First the running filter must match its own coefficients within 0.1 dB, whatever the
        // type.
        EXPECT_NEAR(audio::toDecibels(measured), audio::toDecibels(designGain(filter, c.frequency)), 0.1);
        // A notch has its zero on the quantised frequency, not exactly at 1000 Hz: only "deep".
        if (c.expectedDb <= -60.0)
            EXPECT_LT(audio::toDecibels(measured), -25.0);
        else
            EXPECT_NEAR(audio::toDecibels(measured), c.expectedDb, c.expectedDb <= -40.0 ? 4.0 : 0.3);
    }
}

TEST(cDspVoiceBiquad, CoefficientsGlideOver128SamplesAndEdgesUseTableLimits)
{
    cDspVoiceBiquad filter;
    filter.setCoefficients(cDspVoiceBiquad::kLowPass, 2000.0f, 0.7071f, 0.0f);
    filter.snap();
    const float from = filter.m_b0;
    filter.setCoefficients(cDspVoiceBiquad::kLowPass, 200.0f, 0.7071f, 0.0f);
    for (int i = 0; i < 64; ++i)
        filter.process(0.0f);
    // No snap follows the new target, so process glides linearly: after 64 of the 128 samples b0
    // is halfway from the old value to the target.
    EXPECT_NEAR(filter.m_b0, 0.5f * (from + filter.m_targetB0), 1e-6f);
    for (int i = 0; i < 64; ++i)
        filter.process(0.0f);
    EXPECT_NEAR(filter.m_b0, filter.m_targetB0, 1e-6f);
    // After 128 samples b0 sits on the target and the ramp counter has reached 0.
    EXPECT_EQ(filter.m_rampCount, 0);

    // Above the half rate: just below π (entry 8176); Q 0 behaves as 0.01; both stay finite.
    cDspVoiceBiquad high, low;
    high.setCoefficients(cDspVoiceBiquad::kLowPass, 30000.0f, 0.0f, 0.0f);
    cDspVoiceBiquad ref;
    ref.setCoefficients(cDspVoiceBiquad::kLowPass, 23954.0f, 0.01f, 0.0f);
    EXPECT_FLOAT_EQ(high.m_targetA1, ref.m_targetA1);
    EXPECT_FLOAT_EQ(high.m_targetA2, ref.m_targetA2);
    // A 1 Hz high-pass is the low edge; only that its coefficients stay finite is checked.
    low.setCoefficients(cDspVoiceBiquad::kHighPass, 1.0f, 0.7071f, 0.0f);
    EXPECT_TRUE(std::isfinite(low.m_targetB0) && std::isfinite(low.m_targetA2));
}

TEST(cDspVoiceBiquad, ResonanceToQ)
{
    EXPECT_NEAR(cDspVoiceBiquad::resonanceToQ(0.0f), 0.7071f, 1e-4f);
    // Negative resonance is held at the 0 dB value.
    EXPECT_NEAR(cDspVoiceBiquad::resonanceToQ(-3.0f), 0.7071f, 1e-4f);
    EXPECT_NEAR(cDspVoiceBiquad::resonanceToQ(6.0f), 1.9269f, 1e-3f);
    EXPECT_NEAR(cDspVoiceBiquad::resonanceToQ(12.0f), 3.9490f, 1e-3f);
    // The highest bank resonance (96 dB) gives a finite Q and a filter that stays damped.
    const float q = cDspVoiceBiquad::resonanceToQ(96.0f);
    EXPECT_TRUE(std::isfinite(q));
    cDspVoiceBiquad filter;
    filter.setCoefficients(cDspVoiceBiquad::kLowPass, 1000.0f, q, 0.0f);
    // For a complex pole pair, a2 is the squared pole radius, so a2 below 1 keeps the poles inside
    // the unit circle.
    EXPECT_LT(filter.m_targetA2, 1.0f);
}

TEST(cDspVoiceTables, ValuesAtTheirAnchors)
{
    const cDspVoiceTables& t = cDspVoiceTables::get();
    EXPECT_NEAR(t.centsToHz[0], 8.1758f, 1e-3f);
    // centsToHz is indexed by cents, and index 6900 gives exactly 440 Hz.
    EXPECT_EQ(t.centsToHz[6900], 440.0f);
    EXPECT_NEAR(t.centsToHz[13824], 24010.2f, 0.5f);
    // centibelToGain is unity at index 1440, and 200 centibels higher (20 dB) the gain is 10.
    EXPECT_EQ(t.centibelToGain[1440], 1.0f);
    EXPECT_NEAR(t.centibelToGain[1440 + 200], 10.0f, 1e-4f);
    // centsToRatio is 1 at index 12000, and 1200 cents higher the ratio doubles.
    EXPECT_EQ(t.centsToRatio[12000], 1.0);
    EXPECT_EQ(t.centsToRatio[13200], 2.0);
    const float row0[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float row128[4] = {-0.0625f, 0.5625f, 0.5625f, -0.0625f};
    for (int k = 0; k < 4; ++k)
    {
        // Cubic row 0 passes the second tap through unchanged; row 128 weights the inner taps
        // 0.5625 each and the outer taps -0.0625 each, which again sums to 1.
        EXPECT_FLOAT_EQ(t.cubic[0][k], row0[k]);
        EXPECT_FLOAT_EQ(t.cubic[128][k], row128[k]);
    }
    // Every sinc row reproduces a constant signal (weights sum to about 1) and row 0 is P itself.
    for (int row = 0; row < cDspVoiceTables::kSincRows; row += 97)
    {
        float sum = 0.0f;
        for (float w : t.sinc[row])
            sum += w;
        EXPECT_NEAR(sum, 1.0f, 0.01f);
    }
    EXPECT_NEAR(t.sinc[0][3], 1.0f, 1e-6f);
    EXPECT_NEAR(t.sinc[0][0], 0.0f, 1e-6f);
}

// Two engines starting at once both construct voices; neither may see half-built tables.
TEST(cDspVoiceTables, BuiltOnceWhenTwoThreadsStartTogether)
{
    std::vector<double> seen(2, 0.0);
    // Each thread constructs a voice and then sums three table entries; equal sums near the
    // expected total show both threads read the same finished tables.
    auto start = [&seen](int slot) {
        cDspVoiceWg voice;
        const cDspVoiceTables& t = cDspVoiceTables::get();
        seen[slot] = t.centsToRatio[cDspVoiceTables::kRatioSize - 1] + t.centsToHz[13824] + t.sinc[1023][4];
    };
    std::thread a(start, 0), b(start, 1);
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NEAR(seen[0], 1024.0 + 24010.2 + 1.0, 0.5);
}
