/*
 * Checks the equalizer, cut filter and wah through the steady-sine gain that efxrig::gainDb
 * measures, and also checks their static tables and their timing. expectGains runs a list of
 * GainCase entries, each on its own rig, so no case inherits filter state from another. The
 * remaining tests call the effect classes directly through init, setPrm and getters. They also
 * measure LFO rate and depth, envelope gating and the gate's hysteresis on rendered output.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "effects/types/tone/cEfxCutFilter.h"
#include "effects/types/tone/cEfxEqualizer.h"
#include "effects/types/tone/cEfxWah.h"
#include "support/AudioMeasure.h"
#include "support/EfxSlotRig.h"

using efxrig::EfxSlotRig;

namespace
{
using Settings = std::vector<std::pair<int, int>>;

// Holds one gain check: a trace label, id/value pairs applied in order, the sine frequency in Hz,
// and the expected gain in dB with its tolerance.
struct GainCase
{
    const char* what;
    Settings settings;
    double frequency;
    double expectedDb;
    double toleranceDb;
};

// Each case builds a fresh slot, applies its settings and measures a steady sine's gain.
void expectGains(int type, const std::vector<GainCase>& cases)
{
    for (const GainCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.what << " at " << c.frequency << " Hz");
        EfxSlotRig rig(type);
        // Pairs are applied in list order, so a later value for an id wins. Some cases depend on
        // the order, such as setting the wah's manual before switching its mode.
        for (const auto& [id, value] : c.settings)
            rig.set(id, value);
        EXPECT_NEAR(efxrig::gainDb(rig, c.frequency), c.expectedDb, c.toleranceDb);
    }
}
}

// For the +12 dB low shelf at 150 Hz, 30 Hz gets the full 12 dB, 150 Hz half of it, and 5 kHz
// none. In the clamp case, 40 dB of mid-1 gain must read as +12 at the 1 kHz centre that value 16
// selects.
TEST(cEfxEqualizer, BandsShapeTheSpectrumAsTheirTablesSay)
{
    // Ids: 0 low freq, 1 low gain, 2 high freq, 3 high gain, 4..6 mid 1, 7..9 mid 2. A shelf
    // gives half its gain at its corner; a peaking band its full gain at its centre.
    expectGains(cEfxEqualizer::kType, {
        { "flat", {}, 60.0, 0.0, 0.05 },
        { "flat", {}, 1000.0, 0.0, 0.05 },
        { "flat", {}, 12000.0, 0.0, 0.05 },
        { "low shelf +12 at 150 Hz", { { 1, 12 } }, 30.0, 12.0, 1.0 },
        { "low shelf +12 at 150 Hz", { { 1, 12 } }, 150.0, 6.0, 1.0 },
        { "low shelf +12 at 150 Hz", { { 1, 12 } }, 5000.0, 0.0, 0.3 },
        { "low shelf -12 at 40 Hz", { { 0, -2 }, { 1, -12 } }, 40.0, -6.0, 1.0 },
        { "low shelf -12 at 400 Hz", { { 0, 7 }, { 1, -12 } }, 400.0, -6.0, 1.0 },
        { "high shelf +12 at 2 kHz", { { 3, 12 } }, 2000.0, 6.0, 1.0 },
        { "high shelf +12 at 2 kHz", { { 3, 12 } }, 16000.0, 12.0, 1.0 },
        { "high shelf +12 at 2 kHz", { { 3, 12 } }, 100.0, 0.0, 0.3 },
        { "high shelf -12 at 8 kHz", { { 2, 7 }, { 3, -12 } }, 8000.0, -6.0, 1.0 },
        { "mid 1 +12 at 4 kHz, Q 12", { { 4, 20 }, { 5, 12 }, { 6, 6 } }, 4000.0, 12.0, 0.5 },
        { "mid 1 +12 at 4 kHz, Q 12", { { 4, 20 }, { 5, 12 }, { 6, 6 } }, 2000.0, 0.0, 1.0 },
        { "mid 1 +12 at 1.5 kHz", { { 4, 17 }, { 5, 12 } }, 1500.0, 12.0, 0.5 },
        { "mid 2 -12 at 1 kHz, Q 2", { { 8, -12 } }, 1000.0, -12.0, 0.5 },
        { "mid 2 -12 at 1 kHz, Q 0.5", { { 8, -12 }, { 9, 0 } }, 250.0, -3.0, 2.0 },
        { "mid 2 -12 at 100 Hz", { { 7, -2 }, { 8, -12 } }, 100.0, -12.0, 0.5 },
        { "gains beyond the range are clamped", { { 5, 40 }, { 4, 16 } }, 1000.0, 12.0, 0.5 },
    });
}

TEST(cEfxEqualizer, TablesMapParameterValues)
{
    const struct
    {
        // Every table function has the float(int) signature, so one list covers all four.
        float (*map)(int);
        int value;
        float expected;
    } cases[] = {
        { cEfxEqualizer::lowFrequencyOf, -2, 40.0f },    { cEfxEqualizer::lowFrequencyOf, 3, 150.0f },
        { cEfxEqualizer::lowFrequencyOf, 7, 400.0f },    { cEfxEqualizer::highFrequencyOf, 3, 2000.0f },
        { cEfxEqualizer::midFrequencyOf, 16, 1000.0f },  { cEfxEqualizer::midFrequencyOf, 17, 1500.0f },
        { cEfxEqualizer::midFrequencyOf, 20, 4000.0f },  { cEfxEqualizer::midFrequencyOf, 8, 600.0f },
        { cEfxEqualizer::midQOf, 0, 0.5f },              { cEfxEqualizer::midQOf, 6, 12.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.map(c.value), c.expected) << c.value;
}

// 4 kHz lies three octaves above the 500 Hz cutoff, so one stage expects −36 dB. Two stages expect
// −72 dB, with the peak doubled to 20.8. The peak in dB is 20·log10(Q): Q 3.3 gives 10.4 and Q 10
// gives 20. For manual 64 the numbers fit position (64/127)^4 ≈ 0.0645 and cutoff 500 + 0.0645 ×
// 2000 ≈ 629 Hz.
TEST(cEfxCutFilter, ManualSweepsCutoffAndSlopeSteepens)
{
    // A state-variable low-pass at Q 3.3 peaks about 10.4 dB at its cutoff and falls 12 dB an
    // octave above it (24 with the second stage).
    expectGains(cEfxCutFilter::kType, {
        { "manual 0: 500 Hz", { { 0, 0 } }, 100.0, 0.0, 0.6 },
        { "manual 0: 500 Hz", { { 0, 0 } }, 500.0, 10.4, 1.5 },
        { "manual 0: 500 Hz", { { 0, 0 } }, 4000.0, -36.0, 4.0 },
        { "manual 0, two stages", { { 0, 0 }, { 1, 1 } }, 4000.0, -72.0, 8.0 },
        { "manual 0, two stages", { { 0, 0 }, { 1, 1 } }, 500.0, 20.8, 3.0 },
        { "manual 127: 2500 Hz", {}, 2500.0, 10.4, 1.5 },
        { "manual 127: 2500 Hz", {}, 300.0, 0.0, 0.6 },
        { "controller 200 acts as manual 127", { { 0, 0 }, { 99, 200 } }, 2500.0, 10.4, 1.5 },
        { "manual 64 sits near the low end", { { 0, 64 } }, 629.0, 10.4, 1.5 },
        { "high-pass", { { 0, 0 }, { 2, 1 } }, 60.0, -36.0, 4.0 },
        { "high-pass", { { 0, 0 }, { 2, 1 } }, 5000.0, 0.0, 0.6 },
        { "band-pass", { { 0, 0 }, { 2, 2 } }, 500.0, 10.4, 1.5 },
        { "band-pass", { { 0, 0 }, { 2, 2 } }, 5000.0, -19.9, 1.5 },
        { "low freq 1 kHz, Q 10", { { 0, 0 }, { 3, 10 }, { 5, 100 } }, 1000.0, 20.0, 1.5 },
        { "high freq below low: 127 sweeps down", { { 4, 2 } }, 200.0, 10.4, 1.5 },
    });
}

TEST(cEfxCutFilter, IgnoresUnknownIdsAndGlidesManualChanges)
{
    cEfxCutFilter filter;
    filter.init();
    // Ids 7 and 98 must change nothing, so the position target stays at its default of 1.0.
    filter.setPrm(7, 0);
    filter.setPrm(98, 0);
    EXPECT_FLOAT_EQ(filter.getPositionTarget(), 1.0f);
    filter.setPrm(0, 64);
    // The expected value matches (64/127)^4 ≈ 0.0645.
    EXPECT_NEAR(filter.getPositionTarget(), 0.0645f, 1e-4);
    filter.setPrm(3, 0);
    // Value 0 on id 3 is expected to read back as a 100 Hz low frequency, and 500 on id 6 as a
    // high Q of 10.
    filter.setPrm(6, 500);
    EXPECT_FLOAT_EQ(filter.getRange().getLowFrequency(), 100.0f);
    EXPECT_FLOAT_EQ(filter.getRange().getHighQ(), 10.0f);

    // A jump of the knob from one end to the other moves the cutoff within about 18 ms.
    EfxSlotRig rig(cEfxCutFilter::kType);
    rig.set(0, 0);
    // Half a second of silence at manual 0 lets the filter settle at the low end before the jump.
    rig.run(efxrig::silence(), rig.frames(0.05));
    rig.set(0, 127);
    const efxrig::Stereo out = rig.run(efxrig::sine(2500.0, rig.rate(), 0.25), rig.frames(0.1));
    const size_t ms = static_cast<size_t>(rig.rate() / 1000.0);
    // During the first 2 ms the 2500 Hz tone is still off the peak: its RMS stays under 1.2 times
    // the dry RMS of 0.177.
    EXPECT_LT(audio::rms(out.left.data(), 2 * ms), 0.25 * 0.7071 * 1.2) << "the cutoff has not arrived";
    // By 60 to 90 ms the RMS must exceed 2.5 times the dry RMS, about +8 dB, which shows the
    // cutoff has reached 2500 Hz.
    EXPECT_GT(audio::rms(out.left.data() + 60 * ms, 30 * ms), 0.25 * 0.7071 * 2.5) << "the cutoff has arrived";
}

TEST(cEfxWah, ManualModeHoldsTheBandAndBalanceMixesDry)
{
    // Band-pass peaks (about +10.4 dB at Q 3.3) where the pedal puts them.
    expectGains(cEfxWah::kType, {
        { "pedal down", { { 0, 1 }, { 1, 0 } }, 500.0, 10.4, 1.5 },
        { "pedal down", { { 0, 1 }, { 1, 0 } }, 2500.0, -13.6, 1.5 },
        { "pedal up", { { 0, 1 }, { 1, 127 } }, 2500.0, 10.4, 1.5 },
        { "pedal up", { { 0, 1 }, { 1, 127 } }, 500.0, -13.6, 1.5 },
        { "pedal half: position 0.254", { { 0, 1 }, { 1, 64 } }, 1008.0, 10.4, 1.5 },
        { "manual in LFO mode waits for mode 1", { { 1, 0 }, { 0, 1 }, { 99, 127 } }, 2500.0, 10.4, 1.5 },
        { "balance 0: dry only", { { 0, 1 }, { 9, 0 } }, 700.0, 0.0, 0.05 },
        { "mode 5 acts as envelope: a closed gate holds the low end", { { 0, 5 }, { 10, 0 } }, 500.0, 10.4, 1.5 },
    });
}

TEST(cEfxWah, LfoSweepsAtItsRateAndEnvelopeFollowsTheGate)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> settings;
        double rateHz;
    };
    const Case lfoCases[] = {
        { "default 1 Hz", {}, 1.0 },
        { "rate 60: 3 Hz", { { 7, 60 } }, 3.0 },
        { "rate 60, squared curve", { { 7, 60 }, { 8, 1 } }, 3.0 },
    };
    for (const Case& c : lfoCases)
    {
        SCOPED_TRACE(c.what);
        EfxSlotRig rig(cEfxWah::kType);
        for (const auto& [id, value] : c.settings)
            rig.set(id, value);
        const efxrig::Stereo out = rig.run(efxrig::sine(500.0, rig.rate(), 0.25), rig.frames(4.0));
        // The modulation rate must be within 10 % of the expected rate, and the depth must exceed
        // 12 dB, over a 4 s render.
        EXPECT_NEAR(efxrig::modulationHz(out.left, rig.rate()), c.rateHz, 0.1 * c.rateHz);
        EXPECT_GT(efxrig::modulationDepthDb(out.left, rig.rate()), 12.0);
    }

    // Touch wah: a quiet note stays at the low end, a loud one opens the gate and sweeps up,
    // which takes a 500 Hz tone out of the band. A threshold of 0 dB never opens.
    const struct
    {
        int threshold;
        double amplitude;
        bool opens;
    } envelopeCases[] = { { -22, 0.01, false }, { -22, 0.5, true }, { 0, 0.5, false }, { -40, 0.01, true } };
    for (const auto& c : envelopeCases)
    {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " amplitude " << c.amplitude);
        EfxSlotRig rig(cEfxWah::kType);
        rig.set(0, 2);
        rig.set(10, c.threshold);
        const efxrig::Stereo out = rig.run(efxrig::sine(500.0, rig.rate(), c.amplitude), rig.frames(0.6));
        const size_t tail = static_cast<size_t>(rig.frames(0.2));
        // Gives the tail RMS over the dry sine's RMS, in dB. A closed gate keeps the band on 500
        // Hz at about +10.4 dB, while an open one sweeps away and drops the gain below 0. For
        // example, −22 dB is 0.079: amplitude 0.01 reads 0.014 and stays shut, while 0.5 reads
        // 0.707 and opens. Threshold 0 needs a reading above 1, so 0.707 never opens it.
        const double gain = audio::toDecibels(audio::rms(out.left.data() + out.left.size() - tail, tail)
                                              / (c.amplitude * 0.70711));
        if (c.opens)
            EXPECT_LT(gain, 0.0);
        else
            EXPECT_NEAR(gain, 10.4, 1.5);
    }
}

TEST(cEfxWah, GateHasSixDecibelsOfHysteresis)
{
    // threshold -20 dB (0.1): the detector reads a sine's peak x 1.414.
    EfxSlotRig rig(cEfxWah::kType);
    rig.set(0, 2);
    rig.set(10, -20);
    rig.set(11, 0);
    rig.set(12, 50);
    // The rig is shared across calls, so the gate state carries from one level to the next and the
    // call order decides each result. Each call renders 0.5 s and measures its last 0.1 s.
    auto levelAt = [&](double amplitude) {
        const efxrig::Stereo out = rig.run(efxrig::sine(500.0, rig.rate(), amplitude), rig.frames(0.5));
        const size_t tail = static_cast<size_t>(rig.frames(0.1));
        return audio::toDecibels(audio::rms(out.left.data() + out.left.size() - tail, tail) / (amplitude * 0.70711));
    };
    const double closed = levelAt(0.05);   // 0.0707 < 0.1
    const double opened = levelAt(0.1);    // 0.141 > 0.1
    const double held = levelAt(0.05);     // 0.0707 > 0.05: stays open
    const double shut = levelAt(0.02);     // 0.028 < 0.05
    EXPECT_NEAR(closed, 10.4, 1.5);
    EXPECT_LT(opened, 0.0);
    EXPECT_LT(held, 0.0);
    EXPECT_NEAR(shut, 10.4, 1.5);
}
