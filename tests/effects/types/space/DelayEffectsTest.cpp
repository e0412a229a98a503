/*
 * Drives the delay, cross delay and triple tap delay through a slot rig. For each type it checks
 * that an impulse yields echoes at set frame offsets with set amplitudes, that a dry-only setting
 * passes the input, that a jump in delay time stays free of clicks, and that the slot's tail time
 * matches a 72 dB decay. The first two types share one parameter layout, and the triple tap delay
 * uses another. Each test sets parameters by id before running.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/types/space/cEfxCrossDelay.h"
#include "effects/types/space/cEfxDelay.h"
#include "effects/types/space/cEfxTripleTapDelay.h"
#include "support/EfxSlotRig.h"

using efxrig::EfxSlotRig;

namespace
{
// One expected output sample: channel 0 is left and 1 is right, with the offset counted from the
// impulse frame.
struct Echo
{
    int channel;
    long offset;   // frames after the impulse
    double amplitude;
};

// The settings are (id, value) pairs applied in order. When leftOnly is set, the impulse goes into
// the left input only.
struct EchoCase
{
    const char* what;
    int type;
    std::vector<std::pair<int, int>> settings;
    bool leftOnly;
    std::vector<Echo> echoes;
};

constexpr long kImpulseAt = 4800;   // after the ramps have settled
}

TEST(DelayEffects, EchoesLandWhereAndAsLoudAsTheSettingsSay)
{
    // At 48 kHz: 100 ms = 4800 frames. Delay ids: 0 L, 1 R, 2 feedback (2 %), 3 wet, 4 dry;
    // triple tap: 0 L, 1 R, 2 C, 3 feedback, 4..6 levels L R C, 7 wet, 8 dry.
    const EchoCase cases[] = {
        { "delay", cEfxDelay::kType, { { 0, 100 }, { 1, 250 }, { 2, 24 }, { 3, 100 }, { 4, 0 } }, false,
          { { 0, 0, 0.0 }, { 0, 4800, 1.0 }, { 0, 9600, 0.48 }, { 0, 14400, 0.2304 }, { 1, 12000, 1.0 },
            { 1, 24000, 0.48 } } },
        { "delay, negative feedback", cEfxDelay::kType, { { 0, 100 }, { 2, -24 }, { 3, 100 }, { 4, 0 } }, false,
          { { 0, 4800, 1.0 }, { 0, 9600, -0.48 }, { 0, 14400, 0.2304 } } },
        { "delay 0 is one sample, 1500 is one second", cEfxDelay::kType,
          { { 0, 0 }, { 1, 1500 }, { 2, 0 }, { 3, 50 }, { 4, 100 } }, false,
          { { 0, 0, 1.0 }, { 0, 1, 0.5 }, { 0, 2, 0.0 }, { 1, 0, 1.0 }, { 1, 48000, 0.5 } } },
        { "cross delay bounces from side to side", cEfxCrossDelay::kType,
          { { 0, 100 }, { 1, 250 }, { 2, 24 }, { 3, 100 }, { 4, 0 } }, true,
          { { 1, 4800, 1.0 }, { 0, 4800, 0.0 }, { 0, 16800, 0.48 }, { 1, 16800, 0.0 }, { 1, 21600, 0.2304 } } },
        { "triple tap: the centre carries the sum", cEfxTripleTapDelay::kType,
          { { 0, 100 }, { 1, 200 }, { 2, 300 }, { 3, 0 }, { 4, 50 }, { 5, 100 }, { 6, 100 }, { 7, 100 }, { 8, 0 } },
          false, { { 0, 4800, 0.5 }, { 1, 9600, 1.0 }, { 0, 14400, 2.0 }, { 1, 14400, 2.0 }, { 0, 9600, 0.0 } } },
        { "triple tap feedback repeats each line", cEfxTripleTapDelay::kType,
          { { 0, 100 }, { 1, 200 }, { 2, 300 }, { 3, 48 }, { 6, 0 }, { 7, 100 }, { 8, 0 } }, true,
          { { 0, 4800, 0.5 }, { 0, 9600, 0.48 }, { 1, 9600, 0.0 }, { 0, 14400, 0.4608 } } },
    };
    for (const EchoCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        EfxSlotRig rig(c.type);
        for (const auto& [id, value] : c.settings)
            rig.set(id, value);
        // 49000 frames after the impulse cover the one-second (48000-frame) echo.
        const efxrig::Stereo out = rig.run(efxrig::impulse(kImpulseAt, c.leftOnly), kImpulseAt + 49000);
        for (const Echo& e : c.echoes)
        {
            const std::vector<float>& ch = e.channel == 0 ? out.left : out.right;
            EXPECT_NEAR(ch[static_cast<size_t>(kImpulseAt + e.offset)], e.amplitude, 1e-4)
                << "channel " << e.channel << " at +" << e.offset;
        }
        // Nothing sounds before the impulse.
        for (size_t i = 0; i < static_cast<size_t>(kImpulseAt); ++i)
            ASSERT_EQ(out.left[i] + out.right[i], 0.0f) << i;
    }
}

TEST(DelayEffects, DryOnlyPassesTheInputAndDelayChangesGlideWithoutClicks)
{
    for (int type : { 8, 9, 10 })
    {
        SCOPED_TRACE(type);
        // Type 10 takes wet and dry at ids 7 and 8, the triple-tap layout. The other two types use
        // 3 and 4.
        const int wet = type == 10 ? 7 : 3;
        const int dry = type == 10 ? 8 : 4;
        EfxSlotRig rig(type);
        rig.set(wet, 0);
        const efxrig::Source tone = efxrig::sine(440.0, rig.rate(), 0.25);
        const efxrig::Stereo passed = rig.run(tone, 9600);
        // From frame 4800 on, with wet at 0, the output must match the tone sample for sample
        // within 1e-6.
        for (size_t i = 4800; i < passed.left.size(); ++i)
            ASSERT_NEAR(passed.left[i], tone(0, static_cast<long>(i)), 1e-6) << i;

        // Now only the echo: a jump of the delay time crossfades between the two taps.
        rig.set(wet, 100);
        rig.set(dry, 0);
        // Feedback is zeroed, at id 3 for type 10 and id 2 otherwise, so only the single echo
        // sounds.
        rig.set(type == 10 ? 3 : 2, 0);
        efxrig::Stereo out = rig.run(tone, rig.frames(1.2));
        const size_t from = out.left.size();
        // Jumping the left delay to 137 ms must not raise the largest step between samples beyond
        // the tone's own largest step. The allowance is 5 %, or 3.05 times that step for type 10.
        rig.set(0, 137);
        rig.runInto(tone, rig.frames(0.5), out);
        double inputStep = 0.0;
        double outputStep = 0.0;
        for (size_t i = from; i < out.left.size(); ++i)
        {
            inputStep = std::fmax(inputStep, std::fabs(tone(0, static_cast<long>(i)) - tone(0, static_cast<long>(i - 1))));
            outputStep = std::fmax(outputStep, std::fabs(out.left[i] - out.left[i - 1]));
        }
        EXPECT_LE(outputStep, inputStep * (type == 10 ? 3.05 : 1.05));
    }
}

TEST(DelayEffects, TailCoversTheRepeatsFallingBy72Decibels)
{
    struct Case
    {
        int type;
        std::vector<std::pair<int, int>> settings;
        float seconds;
    };
    // The tail is the longest delay × 72 dB divided by the dB lost per repeat. Feedback 12 gives
    // 0.24, which is 20·log10(0.24) ≈ −12.3958 dB. Feedback 0 counts as a 0.02 gain (33.9794 dB),
    // and −60 gives 0.96 (0.35458 dB). For the cross delay, the 0.375 s is half the sum of its 500
    // ms and 250 ms delays.
    const Case cases[] = {
        { cEfxDelay::kType, { { 0, 500 }, { 1, 250 }, { 2, 12 } }, 0.5f * 72.0f / 12.3958f },
        { cEfxDelay::kType, { { 0, 500 }, { 1, 250 }, { 2, 0 } }, 0.5f * 72.0f / 33.9794f },
        { cEfxDelay::kType, { { 0, 100 }, { 1, 900 }, { 2, -60 } }, 0.9f * 72.0f / 0.35458f },
        { cEfxCrossDelay::kType, { { 0, 500 }, { 1, 250 }, { 2, 12 } }, 0.375f * 72.0f / 12.3958f },
        { cEfxTripleTapDelay::kType, { { 0, 100 }, { 1, 200 }, { 2, 700 }, { 3, 12 } }, 0.7f * 72.0f / 12.3958f },
    };
    for (const Case& c : cases)
    {
        EfxSlotRig rig(static_cast<int>(c.type));
        for (const auto& [id, value] : c.settings)
            rig.set(id, value);
        // The tolerance is 0.2 % of the expected tail.
        EXPECT_NEAR(rig.slot().getTailTime(), c.seconds, 0.002f * c.seconds) << c.type;
    }
}
