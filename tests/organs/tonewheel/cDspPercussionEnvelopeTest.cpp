#include <gtest/gtest.h>

#include <cmath>

#include "organs/tonewheel/cDspPercussionEnvelope.h"

namespace
{
// Samples spent in the current section, counting the extra sample of the change.
int samplesIn(cDspPercussionEnvelope& e, int section)
{
    int n = 0;
    while (e.getSectionIndex() == section && n < 1000000)
    {
        e.process();
        ++n;
    }
    return n;
}
}

// At 48 kHz: a 431-sample attack to within 60 dB of 1, then a 70560-sample decay (20640 when
// fast) to within 100 dB of 0; each change of section costs one sample.
TEST(cDspPercussionEnvelope, AttackAndDecayLastTheirTimes)
{
    for (bool fast : { false, true })
    {
        SCOPED_TRACE(fast ? "fast" : "slow");
        cDspPercussionEnvelope e;
        e.setSampleRate(48000.0f);
        e.idle();
        EXPECT_EQ(e.process(), 0.0f);
        if (fast)
            e.setDecayTime(cDspPercussionEnvelope::kFastDecay);
        e.trigger();
        EXPECT_EQ(samplesIn(e, 1), 432);
        EXPECT_NEAR(e.getValue(), 1.0f, 0.0011f);
        EXPECT_EQ(samplesIn(e, 2), fast ? 20641 : 70561);
        EXPECT_LT(e.getValue(), 2e-5f);
        EXPECT_EQ(e.getSectionIndex(), 3);
        for (int i = 0; i < 1000; ++i)
            EXPECT_EQ(e.process(), 0.0f);
    }
}

// A trigger during the decay restarts the attack from the level reached; a new decay time
// shortens the running decay from now on.
TEST(cDspPercussionEnvelope, RetriggerStartsFromTheCurrentLevel)
{
    cDspPercussionEnvelope e;
    e.setSampleRate(48000.0f);
    e.idle();
    e.trigger();
    while (e.getSectionIndex() != 2 || e.getValue() > 0.3f)
        e.process();
    const float level = e.getValue();
    e.trigger();
    EXPECT_GT(e.process(), level);
    EXPECT_LT(e.getValue(), level + 0.1f);

    samplesIn(e, 1);
    for (int i = 0; i < 4800; ++i)
        e.process();
    e.setDecayTime(cDspPercussionEnvelope::kFastDecay);
    EXPECT_EQ(samplesIn(e, 2), 20641);
}
