/*
 * Measures the overdrive and compressor effects through EfxSlotRig. For the overdrive it checks
 * the output ceiling, third-harmonic content, the tone and low-shelf settings, and the drive and
 * compensation tables. For the compressor it checks the static gain curve with knee and makeup,
 * attack and release timing, and stereo link. Each case sets parameters by id on a fresh rig and
 * renders a sine or square. It reads peak, tone magnitude or gain only from the end of the output,
 * once the processing has settled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/types/tone/cEfxCompressor.h"
#include "effects/types/tone/cEfxOverdrive.h"
#include "support/AudioMeasure.h"
#include "support/EfxSlotRig.h"

using efxrig::EfxSlotRig;

namespace
{
// Gives the peak of the last frames samples of v. Callers pass fewer frames than the output holds,
// so the window lies in the settled part.
double tailPeak(const std::vector<float>& v, size_t frames)
{
    return audio::peak(v.data() + v.size() - frames, frames);
}
}

TEST(cEfxOverdrive, FullScaleInputPeaksAtTheCompensatedCeilingForEveryDrive)
{
    // A full-scale tone clips to atan(D) x 1/atan(D) = 1 before the level, so the output
    // ceiling is the compensation times the level, whatever the drive. Tone 100 (10 kHz).
    const struct
    {
        int drive;
        int level;
        // The expected output peak is the compensation times level/100. For example, drive 100 at
        // level 50 gives 0.19 × 0.5 = 0.095.
        double ceiling;
    } cases[] = { { 1, 100, 1.0 }, { 21, 100, 0.4 }, { 61, 100, 0.234 }, { 100, 100, 0.19 }, { 100, 50, 0.095 },
                  { 0, 100, 1.0 }, { 150, 100, 0.19 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "drive " << c.drive << " level " << c.level);
        EfxSlotRig rig(cEfxOverdrive::kType);
        // Drives 0 and 150 are expected to behave like 1 and 100, the ends of the table, with
        // ceilings of 1.0 and 0.19.
        rig.set(0, c.drive);
        rig.set(1, 100);
        rig.set(2, c.level);
        const efxrig::Stereo out = rig.run(efxrig::sine(200.0, rig.rate(), 1.0), rig.frames(0.4));
        // Only the last 0.1 s of the 0.4 s render is measured. The bounds allow 0.85 to 1.2 times
        // the ceiling.
        const double p = tailPeak(out.left, static_cast<size_t>(rig.frames(0.1)));
        EXPECT_GT(p, 0.85 * c.ceiling);
        EXPECT_LT(p, 1.2 * c.ceiling);
    }
}

TEST(cEfxOverdrive, DriveAddsHarmonicsToneAndShelvesShapeThem)
{
    // The third harmonic of a 200 Hz tone against its fundamental.
    auto thirdHarmonicDb = [](int drive, int tone) {
        EfxSlotRig rig(cEfxOverdrive::kType);
        rig.set(0, drive);
        rig.set(1, tone);
        const efxrig::Stereo out = rig.run(efxrig::sine(200.0, rig.rate(), 0.5), rig.frames(0.5));
        // Takes the last 0.2 s and returns the 600 Hz magnitude over the 200 Hz magnitude, in dB.
        const size_t n = static_cast<size_t>(rig.frames(0.2));
        const float* tail = out.left.data() + out.left.size() - n;
        return audio::toDecibels(audio::toneMagnitude(tail, n, 600.0, rig.rate())
                                 / audio::toneMagnitude(tail, n, 200.0, rig.rate()));
    };
    const double gentle = thirdHarmonicDb(1, 100);
    const double hard = thirdHarmonicDb(100, 100);
    // Drive 1 keeps the third harmonic below −25 dB, while drive 100 brings it above −12 dB.
    EXPECT_LT(gentle, -25.0);
    EXPECT_GT(hard, -12.0);
    // At drive 100, tone 1 must push the harmonic more than 30 dB below its level at tone 100.
    EXPECT_LT(thirdHarmonicDb(100, 1), hard - 30.0) << "tone 1: a 100 Hz two-stage low-pass";

    // Shelves on the clipped tone: +12 dB low shelf at 400 Hz lifts the 200 Hz fundamental.
    EfxSlotRig flat(cEfxOverdrive::kType);
    EfxSlotRig lifted(cEfxOverdrive::kType);
    lifted.set(3, 9);   // clamped to 7: 400 Hz
    lifted.set(4, 12);
    const double base = efxrig::gainDb(flat, 200.0);
    // The expected lift at 200 Hz is 10 dB ± 2.5. That is short of the full 12 dB, since 200 Hz
    // lies only one octave below the 400 Hz corner.
    EXPECT_NEAR(efxrig::gainDb(lifted, 200.0) - base, 10.0, 2.5);
}

TEST(cEfxOverdrive, LevelZeroSilencesAndTablesMapDrive)
{
    EfxSlotRig rig(cEfxOverdrive::kType);
    rig.set(2, 0);
    const efxrig::Stereo out = rig.run(efxrig::sine(200.0, rig.rate(), 1.0), rig.frames(0.3));
    // With level 0 the settled tail must stay under 1e-6 even for a full-scale input.
    EXPECT_LT(tailPeak(out.left, 4800), 1e-6);

    const struct
    {
        int value;
        float drive;
        float compensation;
    } cases[] = { { 1, 1.0f, 1.0f },    { 11, 3.0f, 0.6f },  { 21, 5.0f, 0.4f },   { 41, 15.0f, 0.275f },
                  { 61, 25.0f, 0.234f }, { 70, 34.0f, 0.21f }, { 89, 66.0f, 0.2f }, { 99, 96.0f, 0.19f },
                  { 100, 100.0f, 0.19f } };
    for (const auto& c : cases)
    {
        // driveOf and compensationOf are static, so they are checked without a rig. Each listed
        // value must match exactly as a float, including in-between values such as 70 and 99.
        EXPECT_FLOAT_EQ(cEfxOverdrive::driveOf(c.value), c.drive) << c.value;
        EXPECT_FLOAT_EQ(cEfxOverdrive::compensationOf(c.value), c.compensation) << c.value;
    }
}

TEST(cEfxCompressor, StaticCurveFollowsThresholdRatioAndKnee)
{
    // A square wave of amplitude A holds the detector at 1.414 A: its level in dB is L.
    struct Case
    {
        const char* what;
        int threshold;
        int ratio;
        int knee;
        double levelDb;
        // With a hard knee the expected gain is −(level − threshold) × (1 − 1/ratio). For example,
        // threshold −12 at 3:1 with level 0 gives −12 × 2/3 = −8 dB. The soft-knee numbers fit a
        // 12 dB wide knee: at its centre 6² / (2 × 12) = 1.5 dB of excess, times 2/3, gives −1 dB.
        double expectedGainDb;
    };
    const Case cases[] = {
        { "below threshold", -12, 6, 0, -24.0, 0.0 },
        { "3:1, 6 dB over", -12, 6, 0, -6.0, -4.0 },
        { "3:1, 12 dB over", -12, 6, 0, 0.0, -8.0 },
        { "40:1", -20, 16, 0, -2.0, -18.0 * 39.0 / 40.0 },
        { "1:1 leaves the level", -40, 0, 0, -3.0, 0.0 },
        { "-3 dB threshold leaves a -3 dB level", -3, 16, 0, -3.0, 0.0 },
        { "soft knee at its centre", -12, 6, 10, -12.0, -(2.0 / 3.0) * 36.0 / 24.0 },
        { "soft knee, above it", -12, 6, 10, -3.0, -6.0 },
        { "soft knee, below it", -12, 6, 10, -19.0, 0.0 },
        { "threshold 0 keeps a hard knee", 0, 6, 10, 3.0, -2.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EfxSlotRig rig(cEfxCompressor::kType);
        rig.set(0, c.threshold);
        rig.set(1, c.ratio);
        rig.set(2, c.knee);
        // Picks the amplitude so the detector's 1.414 × amplitude equals the level. For example,
        // −6 dB gives 0.501 / 1.414 ≈ 0.354.
        const double amplitude = std::pow(10.0, c.levelDb / 20.0) / 1.414;
        const efxrig::Stereo out = rig.run(efxrig::square(50.0, rig.rate(), amplitude), rig.frames(0.5));
        // Every sample of a square wave has magnitude amplitude × gain, so the tail peak over the
        // amplitude is the gain.
        const double gain = audio::toDecibels(tailPeak(out.left, 4800) / amplitude);
        EXPECT_NEAR(gain, c.expectedGainDb, 0.3);
    }

    EfxSlotRig makeup(cEfxCompressor::kType);
    makeup.set(1, 0);
    makeup.set(5, 24);
    const efxrig::Stereo out = makeup.run(efxrig::square(50.0, makeup.rate(), 0.01), makeup.frames(0.1));
    // At ratio 1:1 only the makeup acts. Id 5 at 24 dB is a factor of 10^(24/20) ≈ 15.85.
    EXPECT_NEAR(tailPeak(out.left, 480) / 0.01, 15.85, 0.05);
}

TEST(cEfxCompressor, AttackAndReleaseTimesSetHowFastTheGainMoves)
{
    // After a step between -37 and -3 dB (threshold -30, 3:1), the time until the gain is within
    // 1 dB of where it settles. Rising, the detector must cover 84 % of its way (0.36 of its
    // settling time); falling, 96.6 % (0.67 of it).
    auto settleSeconds = [](int attackMs, int releaseMs, bool rising) {
        EfxSlotRig rig(cEfxCompressor::kType);
        rig.set(0, -30);
        rig.set(3, attackMs);
        rig.set(4, releaseMs);
        const double quiet = 0.01;
        const double loud = 0.5;
        const double first = rising ? quiet : loud;
        const double second = rising ? loud : quiet;
        // The first render holds the first level for 2 s so the detector settles there. The second
        // render then starts from that state, because the rig keeps it between runs.
        rig.run(efxrig::square(50.0, rig.rate(), first), rig.frames(2.0));
        const efxrig::Stereo out = rig.run(efxrig::square(50.0, rig.rate(), second), rig.frames(2.0));
        // The square's last sample gives the settled gain, since all its samples share one
        // magnitude.
        const double settled = std::fabs(out.left.back()) / second;
        // The scan runs backward from the end and stops at the last sample more than 1 dB off the
        // settled gain. The settle time is the frame after that sample.
        for (size_t i = out.left.size(); i-- > 0;)
        {
            if (std::fabs(audio::toDecibels(std::fabs(out.left[i]) / second / settled)) > 1.0)
                return static_cast<double>(i + 1) / rig.rate();
        }
        return 0.0;
    };
    const struct
    {
        int attackMs;
        int releaseMs;
        bool rising;
        // The expected settle time is 0.36 × attack when rising and 0.67 × release when falling.
        // For example, attack 200 ms gives 72 ms and release 400 ms gives 268 ms.
        double seconds;
    } cases[] = { { 50, 100, true, 0.018 }, { 200, 100, true, 0.072 }, { 10, 400, false, 0.268 },
                  { 10, 1000, false, 0.67 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "attack " << c.attackMs << " release " << c.releaseMs);
        const double t = settleSeconds(c.attackMs, c.releaseMs, c.rising);
        // A 15 % tolerance is allowed around each expected time.
        EXPECT_NEAR(t, c.seconds, 0.15 * c.seconds);
    }
    // Attack 0 must settle within 0.5 ms, about 24 frames at 48 kHz.
    EXPECT_LT(settleSeconds(0, 100, true), 0.0005) << "attack 0 follows a rising peak at once";
}

TEST(cEfxCompressor, StereoLinkTurnsBothChannelsDownTogether)
{
    for (int link : { 1, 0 })
    {
        SCOPED_TRACE(link);
        EfxSlotRig rig(cEfxCompressor::kType);
        rig.set(0, -30);
        rig.set(6, link);
        const auto source = [&](int channel, long frame) {
            // Left runs at 0.5 and right at 0.01. The right channel reads 0.01414, about −37 dB,
            // which is below the −30 dB threshold.
            return efxrig::square(50.0, rig.rate(), channel == 0 ? 0.5 : 0.01)(channel, frame);
        };
        const efxrig::Stereo out = rig.run(source, rig.frames(0.5));
        const double rightGain = audio::toDecibels(tailPeak(out.right, 4800) / 0.01);
        // Linked, the quiet right channel takes the loud left channel's gain reduction. Unlinked,
        // it is left untouched at 0 dB.
        if (link == 1)
            EXPECT_NEAR(rightGain, audio::toDecibels(tailPeak(out.left, 4800) / 0.5), 0.01);
        else
            EXPECT_NEAR(rightGain, 0.0, 0.01);
    }
}
