/*
 * Tests the tone wheel effect module on its own, without an engine: that the factory builds it,
 * how the percussion, expression and rotary parameters set its inner state, and how its input
 * lines reach its three outputs. The Blocks helper writes a sine into one input line, renders one
 * block and measures an output, so the routing tests run the module block by block as the engine
 * would. The parameter tests call setEffectPrm and read the results straight back through the
 * module's getters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/mixer/cBlockBuffer.h"
#include "core/runtime/EngineConfig.h"
#include "effects/modules/cDspEffectClass.h"
#include "organs/rotary/cDspRotarySpeaker3.h"
#include "organs/tonewheel/cDspEffectToneWheel.h"

namespace
{
// Five input lines and three outputs, rendered block by block without an engine.
struct Blocks
{
    cBlockBuffer in[5];
    cBlockBuffer out[3];
    // Every slot past the five inputs and three outputs wired in the constructor stays null;
    // render receives these 32-wide arrays.
    cBlockBuffer* inputs[32] = {};
    cBlockBuffer* outputs[32] = {};
    Blocks()
    {
        for (int i = 0; i < 5; ++i)
            inputs[i] = &in[i];
        for (int i = 0; i < 3; ++i)
            outputs[i] = &out[i];
    }
    // Fills the line with a sine block (or leaves it silent) and renders one block.
    void step(cDspEffectToneWheel& module, int line, double hz, int block)
    {
        // The sample index counts on from block * kEngineBlockSize, so steps with consecutive
        // block numbers form one unbroken sine.
        if (line >= 0)
        {
            float* d = in[line].beginWrite();
            for (int i = 0; i < kEngineBlockSize; ++i)
                d[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * hz * (block * kEngineBlockSize + i) / 48000.0));
        }
        for (cBlockBuffer& o : out)
            o.setFilled(false);
        module.render(inputs, outputs);
    }
    double rms(int output) const
    {
        double s = 0.0;
        for (int i = 0; i < kEngineBlockSize; ++i)
            s += out[output].getData()[i] * out[output].getData()[i];
        // One block's RMS; the 0.5-amplitude input sine passed through unchanged would give about
        // 0.354.
        return std::sqrt(s / kEngineBlockSize);
    }
};
}

TEST(cDspEffectToneWheel, FactoryMakesTheModuleOfKindFour)
{
    // The caller owns the created module and deletes it below.
    cDspEffect* module = cDspEffectClass::create(cDspEffectClass::kKindToneWheel);
    ASSERT_NE(dynamic_cast<cDspEffectToneWheel*>(module), nullptr);
    EXPECT_EQ(module->getName(), "Tone Wheel");
    delete module;
}

// The percussion routing: gate, the per-section compensation and the percussion level follow
// percussion on (1002), soft (1003) and the section (1006).
TEST(cDspEffectToneWheel, PercussionRoutingFollowsOnSoftAndSection)
{
    struct Row
    {
        int on, soft, section;
        float gate, filterA, attenuationB, levelA, levelB, level;
    };
    // Soft alone picks the level (2.1014 soft, 23.7006 normal), even with percussion off. Trace
    // row {1, 0, 0}: on, normal, section A gives gate 1, filter cross-fade A at 1 and level A cut
    // to 0.562.
    const Row rows[] = {
        { 0, 1, 0, 0, 0, 0, 1, 1, 2.1014f },       { 1, 1, 0, 1, 0, 0, 1, 1, 2.1014f },
        { 1, 0, 0, 1, 1, 0, 0.562f, 1, 23.7006f }, { 1, 0, 1, 1, 0, 1, 1, 0.562f, 23.7006f },
        { 0, 0, 1, 0, 0, 0, 1, 0.562f, 23.7006f },
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.on) + std::to_string(r.soft) + std::to_string(r.section));
        cDspEffectToneWheel module;
        // Soft and section are set before on, so each row checks the state after all three have
        // been applied.
        module.setEffectPrm(1003, r.soft);
        module.setEffectPrm(1006, r.section);
        module.setEffectPrm(1002, r.on);
        EXPECT_EQ(module.getGate(), r.gate);
        EXPECT_EQ(module.getFilterCrossfadeA().getTarget(), r.filterA);
        EXPECT_EQ(module.getAttenuationB().getTarget(), r.attenuationB);
        EXPECT_EQ(module.getLevelA().getTarget(), r.levelA);
        EXPECT_EQ(module.getLevelB().getTarget(), r.levelB);
        EXPECT_EQ(module.getPercussionLevel(), r.level);
    }
}

TEST(cDspEffectToneWheel, ExpressionGainsFollowModeMinimumAndPedal)
{
    struct Row
    {
        int mode, expression, minimum;
        float direct, filtered;
    };
    // Mode 0 squares the pedal's share, so expression 0 with minimum 26 gives (26/127)^2, about
    // 0.042. In mode 1 the filtered gain reaches 0.25 at 13 and 1 at 26, and direct has taken over
    // by 127.
    const Row rows[] = {
        { 0, 0, 26, (26.0f / 127) * (26.0f / 127), 0 }, { 0, 127, 26, 1, 0 },  { 1, 13, 0, 0, 0.25f },
        { 1, 26, 0, 0, 1 },                              { 1, 127, 0, 1, 0 },   { 1, 0, 127, 1, 0 },
    };
    for (const Row& r : rows)
    {
        float direct, filtered;
        cDspOrganExpression::targets(r.mode, r.expression, r.minimum, direct, filtered);
        EXPECT_NEAR(direct, r.direct, 1e-5f) << r.mode << " " << r.expression << " " << r.minimum;
        EXPECT_NEAR(filtered, r.filtered, 1e-5f) << r.mode << " " << r.expression << " " << r.minimum;
    }
    cDspEffectToneWheel module;
    module.setEffectPrm(1012, 5); // held to mode 1
    module.setEffectPrm(1011, -4); // minimum 0
    // With mode 1 and minimum 0 forced by the clamped values above, pedal 13 must give the table's
    // 0.25.
    module.setEffectPrm(1010, 13);
    EXPECT_NEAR(module.getExpression().getFilteredTarget(), 0.25f, 1e-5f);
}

// Percussion sounds once per arming: 1001 = 1 twice strikes once; 1001 = 0 re-arms.
TEST(cDspEffectToneWheel, PercussionStrikesOncePerArming)
{
    cDspEffectToneWheel module;
    module.reset();
    module.setEffectPrm(1001, 1);
    // Arming starts the attack (section 1). Twenty silent blocks are enough to reach the decay
    // (section 2).
    EXPECT_EQ(module.getEnvelope().getSectionIndex(), 1);
    Blocks blocks;
    for (int b = 0; b < 20; ++b)
        blocks.step(module, -1, 0, b);
    ASSERT_EQ(module.getEnvelope().getSectionIndex(), 2);
    // A second 1 with no 0 in between does not strike again.
    module.setEffectPrm(1001, 1);
    EXPECT_EQ(module.getEnvelope().getSectionIndex(), 2);
    module.setEffectPrm(1001, 0);
    module.setEffectPrm(1001, 1);
    EXPECT_EQ(module.getEnvelope().getSectionIndex(), 1);

    // 5 selects the fast decay of 20640 samples and 0 the slow one of 70560. Sending the same
    // value twice leaves the length as it is.
    module.setEffectPrm(1004, 5);
    EXPECT_EQ(module.getEnvelope().getDecay().getLength(), 20640u);
    module.setEffectPrm(1004, 5);
    EXPECT_EQ(module.getEnvelope().getDecay().getLength(), 20640u);
    module.setEffectPrm(1004, 0);
    EXPECT_EQ(module.getEnvelope().getDecay().getLength(), 70560u);
}

// With percussion off the percussion line adds nothing; on, it sounds while the envelope runs.
// The post lines reach left and right unchanged and half their sum reaches the send.
TEST(cDspEffectToneWheel, LinesReachTheOutputsAsRouted)
{
    Blocks blocks;
    {
        cDspEffectToneWheel module;
        module.reset();
        module.setEffectPrm(1001, 1);
        for (int b = 0; b < 10; ++b)
            blocks.step(module, cDspEffectToneWheel::kLinePercussion, 1000.0, b);
        // The envelope was struck, but percussion (1002) is still off, so the line adds nothing.
        EXPECT_EQ(blocks.rms(0), 0.0);
        module.setEffectPrm(1002, 1);
        // Switching percussion on does not strike; 1001 must drop to 0 and rise again to re-arm.
        module.setEffectPrm(1001, 0);
        module.setEffectPrm(1001, 1);
        for (int b = 10; b < 20; ++b)
            blocks.step(module, cDspEffectToneWheel::kLinePercussion, 1000.0, b);
        EXPECT_GT(blocks.rms(0), 0.1);
    }
    {
        cDspEffectToneWheel module;
        module.reset();
        module.setEffectPrm(1014, 127);
        blocks.step(module, cDspEffectToneWheel::kLinePostLeft, 1000.0, 3);
        for (int i = 0; i < kEngineBlockSize; ++i)
        {
            const float x = blocks.in[cDspEffectToneWheel::kLinePostLeft].getData()[i];
            // Post left passes to output 0 unchanged, output 1 stays silent, and output 2, the
            // send, gets half of it.
            EXPECT_FLOAT_EQ(blocks.out[0].getData()[i], x);
            EXPECT_FLOAT_EQ(blocks.out[1].getData()[i], 0.0f);
            EXPECT_FLOAT_EQ(blocks.out[2].getData()[i], 0.5f * x);
        }
    }
}

TEST(cDspEffectToneWheel, RotaryKindSwapsTheCabinetKeepingItsSettings)
{
    cDspEffectToneWheel module;
    module.setEffectPrm(1016, 1); // fast
    module.setEffectPrm(1018, 90);
    // The settings are stored first; value 2 maps to rotary kind 1.
    module.setEffectPrm(1026, 2);
    EXPECT_EQ(module.getRotaryKind(), 1);
    module.setEffectPrm(1026, 0);
    EXPECT_EQ(module.getRotaryKind(), 0);
    // Kind 0 puts in a cDspRotarySpeaker3, which must take over the fast switch and the slow horn
    // speed stored above.
    ASSERT_NE(dynamic_cast<const cDspRotarySpeaker3*>(&module.getSpeaker()), nullptr);
    // The speeds are held per second, so times 60 gives RPM.
    EXPECT_FLOAT_EQ(module.getSpeaker().getHornTarget() * 60.0f, 411.0f); // the stored 411 RPM, replayed
    EXPECT_FLOAT_EQ(module.getSpeaker().getHornSlowSpeed() * 60.0f, 90.0f);
}
