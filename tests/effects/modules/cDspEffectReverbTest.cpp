#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "core/mixer/cBlockBuffer.h"
#include "core/mixer/cDspBusLine.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"
#include "effects/modules/cDspEffectReverb.h"
#include "support/AudioMeasure.h"

namespace
{
constexpr int kMainLeft = 0;
constexpr int kMainRight = 1;
constexpr int kSpare = 5;
constexpr int kReverbInput = 8;
constexpr double kRate = 48000.0;

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// The reverb wired as the block processor wires it, fed through its input line.
struct ReverbRig
{
    cDspMixerBuffer mixer;
    cDspMixerLine lines;
    // Declared last, so it is destroyed before the mixer and lines it was given pointers to.
    cDspEffectReverb reverb;

    ReverbRig()
    {
        reverb.setMixerBuffer(&mixer);
        reverb.setMixerLine(&lines);
        reverb.setOutputLine(cDspBusLine(kMainLeft, kMainRight, kSpare));
        reverb.connectLines();
        reverb.setInputLine(cDspBusLine(kReverbInput, kSpare, kSpare));
    }

    // Renders whole blocks; the input is given per sample (missing samples are silence, and a
    // block with no input leaves the line unfilled).
    Stereo render(const std::vector<float>& input, int blocks)
    {
        Stereo out;
        for (int b = 0; b < blocks; ++b)
        {
            const size_t first = static_cast<size_t>(b) * kEngineBlockSize;
            // A block that starts past the end of the input leaves the input line unwritten. For
            // an impulse, only block 0 writes, and only its first sample.
            if (first < input.size())
            {
                float* data = mixer.getThreadLine(kReverbInput, 0)->beginWrite();
                for (size_t i = 0; i < kEngineBlockSize && first + i < input.size(); ++i)
                    data[i] = input[first + i];
            }
            // EXPECT rather than ASSERT, so a nonzero return fails the test but rendering goes on.
            EXPECT_EQ(reverb.process(0), 0);
            for (int line : { kMainLeft, kMainRight })
            {
                // A null from takeData means the reverb left that main line unfilled, and it is
                // recorded as a block of zeros.
                const float* data = mixer.getLine(line)->takeData();
                std::vector<float>& dest = line == kMainLeft ? out.left : out.right;
                for (int i = 0; i < kEngineBlockSize; ++i)
                    dest.push_back(data != nullptr ? data[i] : 0.0f);
            }
        }
        return out;
    }

    Stereo impulse(int blocks) { return render({ 1.0f }, blocks); }
};

int blocksFor(double seconds)
{
    // Truncates and adds one, so the render always covers at least the given time, and one block
    // more when the time divides evenly into blocks.
    return static_cast<int>(seconds * kRate / kEngineBlockSize) + 1;
}

double windowRms(const std::vector<float>& v, double from, double to)
{
    // Seconds become sample indices by truncation, so 0.05 to 0.1 s reads samples 2400 to 4799.
    // The caller must keep `to` within the vector.
    const size_t a = static_cast<size_t>(from * kRate);
    const size_t b = static_cast<size_t>(to * kRate);
    return audio::rms(v.data() + a, b - a);
}
}

TEST(cDspEffectReverb, DefaultsFollowTheParameterLaws)
{
    // The expected defaults below are only checked at 48 kHz; at any other rate the test stops
    // here.
    ASSERT_EQ(g_engineSampleRate, 48000.0f);
    cDspEffectReverb reverb;
    EXPECT_EQ(reverb.getName(), "Reverb");
    EXPECT_NEAR(reverb.getLevel(), 0.47244f, 1e-5f);
    EXPECT_NEAR(reverb.getDamping(), 0.23622f, 1e-5f);
    EXPECT_NEAR(reverb.getRoomSize(), 0.79921f, 1e-5f);
    EXPECT_FLOAT_EQ(reverb.getWidth(), 1.0f);
    EXPECT_NEAR(reverb.getInputGain(), 0.031496f, 1e-6f);
    EXPECT_FLOAT_EQ(reverb.getSwitch(), 1.0f);
    EXPECT_NEAR(reverb.getWet1(), 0.47244f, 1e-5f);
    EXPECT_FLOAT_EQ(reverb.getWet2(), 0.0f);
}

TEST(cDspEffectReverb, ParametersClampAndMap)
{
    struct Case
    {
        int id;
        int value;
        // A pointer to a const getter, so each case can read whichever value its id sets.
        float (cDspEffectReverb::*getter)() const noexcept;
        float expected;
    };
    // Values are clamped to 0 to 127 before mapping. Level 500 reads as 127 and gives 2.0, while
    // input gain 128 gives the same 1.0 as 127. For the switch, any value above 0 is on.
    const Case cases[] = {
        { 0, 127, &cDspEffectReverb::getLevel, 2.0f },
        { 0, 500, &cDspEffectReverb::getLevel, 2.0f },
        { 0, -9, &cDspEffectReverb::getLevel, 0.0f },
        { 1, 127, &cDspEffectReverb::getDamping, 0.5f },
        { 1, 1000, &cDspEffectReverb::getDamping, 0.5f },
        { 2, 0, &cDspEffectReverb::getRoomSize, 0.7f },
        { 2, 127, &cDspEffectReverb::getRoomSize, 0.98f },
        { 2, -1, &cDspEffectReverb::getRoomSize, 0.7f },
        { 3, 0, &cDspEffectReverb::getWidth, 0.0f },
        { 3, 200, &cDspEffectReverb::getWidth, 1.0f },
        { 5, 127, &cDspEffectReverb::getInputGain, 1.0f },
        { 5, 128, &cDspEffectReverb::getInputGain, 1.0f },
        { 6, 0, &cDspEffectReverb::getSwitch, 0.0f },
        { 6, -5, &cDspEffectReverb::getSwitch, 0.0f },
        { 6, 1, &cDspEffectReverb::getSwitch, 1.0f },
        { 6, 127, &cDspEffectReverb::getSwitch, 1.0f },
        { 6, 1000, &cDspEffectReverb::getSwitch, 1.0f },
    };
    for (const Case& c : cases)
    {
        cDspEffectReverb reverb;
        // Every case starts with the switch off, so the switch cases at 1 and above show a change
        // from 0 and not just the default of 1.
        reverb.setEffectPrm(6, 0);
        reverb.setEffectPrm(c.id, c.value);
        EXPECT_NEAR((reverb.*c.getter)(), c.expected, 1e-6f) << c.id << "=" << c.value;
    }
}

TEST(cDspEffectReverb, WidthSplitsTheWetGains)
{
    cDspEffectReverb reverb;
    // At level 2.0, width 0 splits the level evenly (1.0 and 1.0), while full width puts it all in
    // wet1 (2.0 and 0.0). Switching off zeroes both.
    reverb.setEffectPrm(0, 127);
    reverb.setEffectPrm(3, 0);
    EXPECT_FLOAT_EQ(reverb.getWet1(), 1.0f);
    EXPECT_FLOAT_EQ(reverb.getWet2(), 1.0f);
    reverb.setEffectPrm(3, 127);
    EXPECT_FLOAT_EQ(reverb.getWet1(), 2.0f);
    EXPECT_FLOAT_EQ(reverb.getWet2(), 0.0f);
    reverb.setEffectPrm(6, 0);
    EXPECT_FLOAT_EQ(reverb.getWet1(), 0.0f);
    EXPECT_FLOAT_EQ(reverb.getWet2(), 0.0f);

    // Unknown ids change nothing.
    cDspEffectReverb other;
    // Ids 0 to 6 are the known parameters, so 7 is the first unknown one above them.
    for (int id : { -1, 7, 16, 100 })
        other.setEffectPrm(id, 127);
    EXPECT_NEAR(other.getLevel(), 0.47244f, 1e-5f);
    EXPECT_FLOAT_EQ(other.getSwitch(), 1.0f);
    EXPECT_NEAR(other.getInputGain(), 0.031496f, 1e-6f);
}

TEST(cDspEffectReverb, TankLengthsScaleWithTheRate)
{
    struct Case
    {
        float rate;
        int left0, right0, leftLast, allPassLeft0, allPassRight3;
    };
    // The lengths at other rates are the 44.1 kHz lengths scaled by rate/44100 and truncated. For
    // example, 1116 × 48000/44100 = 1214.7 gives 1214, and 248 × 96000/44100 = 539.9 gives 539.
    const Case cases[] = {
        { 44100.0f, 1116, 1139, 1617, 556, 248 },
        { 48000.0f, 1214, 1239, 1760, 605, 269 },
        { 96000.0f, 2429, 2479, 3520, 1210, 539 },
    };
    // The global rate is saved and restored because the other tests expect 48 kHz. The EXPECTs in
    // the loop don't abort, so the restore always runs.
    const float saved = g_engineSampleRate;
    for (const Case& c : cases)
    {
        g_engineSampleRate = c.rate;
        // Each reverb is constructed only after the global rate has been set for its case.
        cDspEffectReverb reverb;
        EXPECT_EQ(reverb.getCombDelaySamples(0, 0), c.left0) << c.rate;
        EXPECT_EQ(reverb.getCombDelaySamples(1, 0), c.right0) << c.rate;
        EXPECT_EQ(reverb.getCombDelaySamples(0, 7), c.leftLast) << c.rate;
        EXPECT_EQ(reverb.getAllPassDelaySamples(0, 0), c.allPassLeft0) << c.rate;
        EXPECT_EQ(reverb.getAllPassDelaySamples(1, 3), c.allPassRight3) << c.rate;
    }
    g_engineSampleRate = saved;
}

TEST(cDspEffectReverb, PreDelayIsHeardAsTheOnsetOfTheImpulseResponse)
{
    // The onset with no pre-delay is the shortest left comb; the pre-delay adds to it, less the
    // block the send arrives late.
    ReverbRig reference;
    reference.reverb.setEffectPrm(4, 0);
    reference.reverb.reset();
    // With no pre-delay, the first nonzero output sample is at 1214, the length of the first left
    // comb at 48 kHz.
    const size_t onset0 = audio::firstAbove(reference.impulse(40).left.data(), 40 * kEngineBlockSize, 0.0);
    EXPECT_EQ(onset0, 1214u);

    for (int value : { 1, 30, 64, 127 })
    {
        ReverbRig rig;
        rig.reverb.setEffectPrm(4, value);
        rig.reverb.reset();
        const Stereo out = rig.impulse(120);
        const size_t onset = audio::firstAbove(out.left.data(), out.left.size(), 0.0);
        // Full pre-delay is 0.1 s at value 127, less one 64-sample block, clamped at zero. Value
        // 30 gives 0.1 × 30/127 × 48000 − 64 ≈ 1070 samples. Value 1 gives about 38 − 64, so 0.
        // The tolerance is two samples.
        double expected = (0.1 * value / 127.0 - 64.0 / kRate) * kRate;
        if (expected < 0.0)
            expected = 0.0;
        EXPECT_NEAR(static_cast<double>(onset - onset0), expected, 2.0) << "value " << value;
    }
}

TEST(cDspEffectReverb, OutputScalesWithLevelAndInputGain)
{
    struct Case
    {
        int id;
        int low;
        int high;
        double ratio;
    };
    // The output should scale linearly with the parameter value, so doubling level from 30 to 60
    // doubles the RMS. The check allows a relative error of 0.1 %.
    const Case cases[] = {
        { 0, 30, 60, 2.0 }, { 0, 40, 127, 127.0 / 40.0 }, { 5, 4, 8, 2.0 }, { 5, 10, 127, 12.7 },
    };
    const int blocks = blocksFor(0.5);
    for (const Case& c : cases)
    {
        ReverbRig a;
        ReverbRig b;
        a.reverb.setEffectPrm(c.id, c.low);
        b.reverb.setEffectPrm(c.id, c.high);
        a.reverb.reset();
        b.reverb.reset();
        const Stereo quiet = a.impulse(blocks);
        const Stereo loud = b.impulse(blocks);
        ASSERT_GT(audio::rms(quiet.left), 0.0);
        EXPECT_NEAR(audio::rms(loud.left) / audio::rms(quiet.left), c.ratio, c.ratio * 1e-3) << c.id;
        EXPECT_NEAR(audio::rms(loud.right) / audio::rms(quiet.right), c.ratio, c.ratio * 1e-3) << c.id;
    }

    ReverbRig silent;
    // Level 0 must give exact zeros, not just a quiet tail.
    silent.reverb.setEffectPrm(0, 0);
    silent.reverb.reset();
    const Stereo out = silent.impulse(blocks);
    EXPECT_EQ(audio::peak(out.left), 0.0);
    EXPECT_EQ(audio::peak(out.right), 0.0);
}

TEST(cDspEffectReverb, SwitchOffSilencesTheOutputAndOnBringsTheTailBack)
{
    ReverbRig off;
    off.reverb.setEffectPrm(6, 0);
    off.reverb.reset();
    const Stereo silent = off.impulse(blocksFor(0.5));
    EXPECT_EQ(audio::peak(silent.left), 0.0);
    EXPECT_EQ(audio::peak(silent.right), 0.0);

    // Switched off inside the tail: the wet gains fade out within about 0.05 s while the tank
    // keeps ringing, so switching on again brings the tail back.
    ReverbRig rig;
    rig.reverb.setEffectPrm(0, 127);
    rig.reverb.reset();
    const Stereo before = rig.impulse(blocksFor(0.1));
    const double level = windowRms(before.left, 0.05, 0.1);
    ASSERT_GT(level, 0.0);
    // Switched off mid-tail with no reset. Each render starts its own time axis, so the windows
    // from 0.06 s measure after the fade, while the tank keeps its energy for the switch back on.
    rig.reverb.setEffectPrm(6, 0);
    const Stereo faded = rig.render({}, blocksFor(0.1));
    EXPECT_LT(windowRms(faded.left, 0.06, 0.1), level * 1e-3);
    rig.reverb.setEffectPrm(6, 1);
    const Stereo back = rig.render({}, blocksFor(0.1));
    EXPECT_GT(windowRms(back.left, 0.06, 0.1), level * 0.05);
}

TEST(cDspEffectReverb, TailDecaysAfterTheInputStops)
{
    ReverbRig rig;
    rig.reverb.reset();
    // A burst of noise-like input, then an unfilled input line.
    std::vector<float> burst(static_cast<size_t>(0.1 * kRate));
    uint32_t seed = 12345;
    for (float& s : burst)
    {
        // A linear congruential generator. The top 24 bits divided by 2^23, minus 1, give a value
        // in [-1, 1).
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    const Stereo out = rig.render(burst, blocksFor(2.0));
    double previous = windowRms(out.left, 0.1, 0.35);
    ASSERT_GT(previous, 1e-4);
    const double first = previous;
    // The windows start at 0.35, 0.6, … 1.6 s. Each must be quieter than the one before, and the
    // last, ending at 1.85 s, must be 60 dB below the 0.1 to 0.35 s window.
    for (double t = 0.35; t < 1.8; t += 0.25)
    {
        const double now = windowRms(out.left, t, t + 0.25);
        EXPECT_LT(now, previous) << "window at " << t;
        previous = now;
    }
    EXPECT_LT(audio::toDecibels(previous / first), -60.0);
    EXPECT_GT(audio::rms(out.right), 0.0);
}

TEST(cDspEffectReverb, NoWidthGivesTheSameSignalOnBothSides)
{
    ReverbRig mono;
    mono.reverb.setEffectPrm(3, 0);
    mono.reverb.reset();
    const Stereo m = mono.impulse(blocksFor(0.3));
    ASSERT_GT(audio::rms(m.left), 0.0);
    for (size_t i = 0; i < m.left.size(); ++i)
        ASSERT_FLOAT_EQ(m.left[i], m.right[i]) << i;

    ReverbRig wide;
    wide.reverb.reset();
    const Stereo w = wide.impulse(blocksFor(0.3));
    std::vector<float> difference(w.left.size());
    for (size_t i = 0; i < w.left.size(); ++i)
        difference[i] = w.left[i] - w.right[i];
    // At the default full width, the sides must differ by at least a tenth of the left side's RMS.
    EXPECT_GT(audio::rms(difference), 0.1 * audio::rms(w.left));
}

TEST(cDspEffectReverb, AddsIntoTheMainLinesAndConsumesItsInput)
{
    ReverbRig rig;
    rig.reverb.reset();
    // The main line is prefilled so the test can see that the reverb adds to it rather than
    // overwriting. The first echo comes long after this block, so left stays exactly 0.25 and the
    // unwritten right line comes back filled with zeros.
    float* main = rig.mixer.getThreadLine(kMainLeft, 0)->beginWrite();
    for (int i = 0; i < kEngineBlockSize; ++i)
        main[i] = 0.25f;
    rig.mixer.getThreadLine(kReverbInput, 0)->beginWrite()[0] = 1.0f;
    ASSERT_EQ(rig.reverb.process(0), 0);
    // The input line is consumed by process and left unfilled.
    EXPECT_FALSE(rig.mixer.getLine(kReverbInput)->isFilled());
    ASSERT_TRUE(rig.mixer.getLine(kMainLeft)->isFilled());
    ASSERT_TRUE(rig.mixer.getLine(kMainRight)->isFilled());
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        EXPECT_EQ(rig.mixer.getLine(kMainLeft)->getData()[i], 0.25f) << "no dry path";
        EXPECT_EQ(rig.mixer.getLine(kMainRight)->getData()[i], 0.0f);
    }
}

// After a long silence the tank stops running; what it renders meanwhile and when input comes
// back matches a reverb kept busy by an input far below hearing (-400 dB) to within -100 dB,
// through level and width changes that keep the wet gains ramping and settled in turn.
TEST(cDspEffectReverb, IdlingThroughSilenceChangesNothingAudible)
{
    ReverbRig idle;
    ReverbRig busy;
    idle.reverb.reset();
    busy.reverb.reset();
    uint32_t seed = 99;
    auto burst = [&seed](std::vector<float>& v, size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            v[i] = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
    };
    const int blocks = blocksFor(16.0);
    std::vector<float> input(static_cast<size_t>(blocks) * kEngineBlockSize, 0.0f);
    // Bursts at 0 to 0.2 s and 12 to 12.3 s, with exact silence in between that the idle reverb
    // may rest through.
    burst(input, 0, static_cast<size_t>(0.2 * kRate));
    burst(input, static_cast<size_t>(12.0 * kRate), static_cast<size_t>(0.3 * kRate));
    std::vector<float> nudged = input;
    for (float& s : nudged)
        s = s == 0.0f ? 1.0e-20f : s;

    Stereo a, b;
    const int step = blocksFor(2.0);
    // Rendering goes in 2 s rounds. Before each round, both rigs get the same level (alternating
    // 30 and 90) and width (127 every third round, else 40). The last round is cut to the end of
    // the input.
    for (int done = 0, round = 0; done < blocks; done += step, ++round)
    {
        for (ReverbRig* rig : { &idle, &busy })
        {
            rig->reverb.setEffectPrm(cDspEffectReverb::kPrmLevel, round % 2 == 0 ? 30 : 90);
            rig->reverb.setEffectPrm(cDspEffectReverb::kPrmWidth, round % 3 == 0 ? 127 : 40);
        }
        const size_t from = static_cast<size_t>(done) * kEngineBlockSize;
        const size_t to = std::min(input.size(), from + static_cast<size_t>(step) * kEngineBlockSize);
        const int n = static_cast<int>((to - from) / kEngineBlockSize);
        // Each round's input starts at index 0 of a fresh vector, matching render's per-block
        // indexing.
        const Stereo x = idle.render(std::vector<float>(input.begin() + from, input.begin() + to), n);
        const Stereo y = busy.render(std::vector<float>(nudged.begin() + from, nudged.begin() + to), n);
        a.left.insert(a.left.end(), x.left.begin(), x.left.end());
        a.right.insert(a.right.end(), x.right.begin(), x.right.end());
        b.left.insert(b.left.end(), y.left.begin(), y.left.end());
        b.right.insert(b.right.end(), y.right.begin(), y.right.end());
    }

    ASSERT_GT(windowRms(a.left, 12.0, 12.5), 1e-3);
    // The long silence did idle the tank: nothing at all comes out before the second burst.
    EXPECT_EQ(windowRms(a.left, 10.0, 11.9), 0.0);
    for (const auto& [x, y] : { std::pair{ &a.left, &b.left }, std::pair{ &a.right, &b.right } })
    {
        double worst = 0.0;
        for (size_t i = 0; i < x->size(); ++i)
            worst = std::max(worst, static_cast<double>(std::fabs((*x)[i] - (*y)[i])));
        EXPECT_LT(audio::toDecibels(worst), -100.0);
    }
}

TEST(cDspEffectReverb, EmptiedTankRestsUntilSomethingIsSent)
{
    ReverbRig rig;
    rig.reverb.reset();
    // A freshly reset reverb rests, and ten blocks with an unfilled input line keep it resting
    // with silent output.
    EXPECT_TRUE(rig.reverb.isResting());
    const Stereo silent = rig.render({}, 10);
    EXPECT_TRUE(rig.reverb.isResting());
    EXPECT_EQ(audio::peak(silent.left), 0.0);

    const Stereo sent = rig.impulse(blocksFor(0.2));
    EXPECT_FALSE(rig.reverb.isResting());
    EXPECT_GT(audio::rms(sent.left), 0.0);
}
