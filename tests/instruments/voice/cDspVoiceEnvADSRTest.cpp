#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "instruments/voice/cDspVoice.h"
#include "instruments/voice/cDspVoiceEnvADSR.h"
#include "instruments/voice/cDspVoiceModEnvADSR.h"
#include "support/AudioMeasure.h"
#include "support/VoiceFixture.h"

TEST(cDspVoiceEnvADSR, SectionsActForTheirLengthAndHandOverTheTickAfter)
{
    cDspVoiceEnvADSR env;
    env.m_attack.m_length = 3;
    env.m_hold.m_length = 2;
    env.m_decay.m_length = 0;
    env.m_decay.m_target = 0.5f;
    env.m_sustain.m_length = 0xFFFFFFFFu;
    env.start();
    EXPECT_EQ(env.getSectionIndex(), cDspVoiceEnvADSR::kAttack);
    EXPECT_NEAR(env.tick(), 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(env.tick(), 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(env.tick(), 1.0f, 1e-6f);
    EXPECT_NEAR(env.tick(), 1.0f, 1e-6f); // hand-over tick
    EXPECT_EQ(env.getSectionIndex(), cDspVoiceEnvADSR::kHold);
    env.tick();
    env.tick();
    EXPECT_EQ(env.getSectionIndex(), cDspVoiceEnvADSR::kHold);
    EXPECT_NEAR(env.tick(), 0.5f, 1e-6f); // hold done; empty decay jumps to the sustain level
    EXPECT_EQ(env.getSectionIndex(), cDspVoiceEnvADSR::kSustain);
    for (int i = 0; i < 1000; ++i)
        env.tick();
    EXPECT_EQ(env.getSectionIndex(), cDspVoiceEnvADSR::kSustain);

    // Release jump with empty pre-release and release: the value is the release target at once
    // and the envelope stands on its end section, whose value applies from the next tick.
    env.m_release.m_target = 0.0f;
    env.m_end.m_length = 0xFFFFFFFFu;
    env.m_end.m_fixedValue = 0.25f;
    env.jumpToSection(cDspVoiceEnvADSR::kPreRelease);
    EXPECT_TRUE(env.isOnEndSection());
    EXPECT_EQ(env.m_value, 0.0f);
    EXPECT_EQ(env.tick(), 0.25f);
}

TEST(cDspVoiceEnvADSR, ChainsPastTheLastSectionFallToZeroAndStop)
{
    cDspVoiceModEnvADSR env;
    env.m_attack.m_length = 0;
    env.m_decay.m_length = 0;
    env.m_decay.m_target = 0.7f;
    env.m_release.m_length = 0;
    env.m_end.m_length = 0;
    env.start(); // every section is empty: the chain runs onto a filler
    EXPECT_GE(env.getSectionIndex(), 7);
    EXPECT_EQ(env.tick(), 0.0f);

    env.jumpToSection(11);
    env.nextSection();
    EXPECT_EQ(env.m_index, 11);
    env.jumpToSection(12); // out of range: ignored
    EXPECT_EQ(env.m_index, 11);
}

// A rendered voice follows its envelope block by block: a 10-block linear attack, a 20-block
// hold, then after release the exponential release ends the job.
TEST(cDspVoiceEnvADSR, RenderedVoiceFollowsSectionTimingInBlocks)
{
    const std::vector<int16_t> data = voicefix::sine(4800, 32.0); // two periods per block
    cDspVoice job;
    cDspVoiceWg& wg = job.m_generator;
    voicefix::setUp(wg, data, 0, 4800, true, 0, 4800, 1.0, 0.1f);
    wg.m_ampEnv.m_attack.m_length = 10;
    wg.m_ampEnv.m_hold.m_length = 20;
    wg.noteOn();

    std::vector<float> out;
    voicefix::render(wg, false, 60, out);
    std::vector<double> blockRms;
    for (int b = 0; b < 60; ++b)
        blockRms.push_back(audio::rms(out.data() + b * kEngineBlockSize, kEngineBlockSize));
    const double full = blockRms[40];
    EXPECT_NEAR(full, 0.9 / std::sqrt(2.0), 0.02);
    // Block b (0-based) ends the attack tick b+1: value (b+1)/10, ramped in from the block before.
    EXPECT_NEAR(blockRms[4] / full, 0.45, 0.03);
    EXPECT_NEAR(blockRms[10] / full, 1.0, 0.01);
    EXPECT_NEAR(blockRms[30] / full, 1.0, 0.01);

    wg.noteOff();
    out.clear();
    voicefix::render(wg, false, 75, out); // 0.1 s release: 75 ticks, about 100 dB
    EXPECT_LT(audio::rms(out.data() + 70 * kEngineBlockSize, kEngineBlockSize), full * 1e-4);
    EXPECT_LT(audio::rms(out.data() + 37 * kEngineBlockSize, kEngineBlockSize) / full, 0.03);
    EXPECT_GT(audio::rms(out.data() + 37 * kEngineBlockSize, kEngineBlockSize) / full, 0.003);
}
