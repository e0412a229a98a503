#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/mixer/cBlockBuffer.h"
#include "core/mixer/cDspBusLine.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"
#include "core/runtime/EngineConfig.h"
#include "effects/modules/cDspEffectClass.h"
#include "effects/modules/cDspEffectClassic.h"

namespace
{
constexpr int kMainLeft = 0;
constexpr int kMainRight = 1;
constexpr int kSend = 2;

// The classic module on a mixer; the dry group plays a constant 0.5 / 0.25, the tremulant group
// a constant 1 on both channels, each when asked.
struct Rig
{
    cDspMixerBuffer mixer;
    cDspMixerLine lines;
    std::unique_ptr<cDspEffect> module{ cDspEffectClass::create(cDspEffectClass::kKindClassic) };
    std::vector<float> left, right, send;

    Rig()
    {
        for (int line = 0; line <= kSend; ++line)
            lines.allocate();
        module->setMixerBuffer(&mixer);
        module->setMixerLine(&lines);
        module->setOutputLine(cDspBusLine(kMainLeft, kMainRight, kSend));
        module->connectLines();
        module->reset();
    }

    void write(int group, float l, float r)
    {
        const cDspBusLine& voice = module->getVoiceLine(group);
        // Adds into the thread-0 buffer of the group's voice line, so both groups can feed the
        // module in the same block.
        float* a = mixer.getThreadLine(voice[0], 0)->beginWrite();
        float* b = mixer.getThreadLine(voice[1], 0)->beginWrite();
        for (int i = 0; i < kEngineBlockSize; ++i)
        {
            a[i] += l;
            b[i] += r;
        }
    }

    void run(double seconds, bool dry, bool tremulant)
    {
        left.clear();
        right.clear();
        send.clear();
        // The block count assumes 48000 samples a second; 0.1 s gives 4800 samples split into
        // whole blocks.
        const int blocks = static_cast<int>(seconds * 48000.0 / kEngineBlockSize);
        for (int b = 0; b < blocks; ++b)
        {
            if (dry)
                write(0, 0.5f, 0.25f);
            if (tremulant)
                write(1, 1.0f, 1.0f);
            module->process(0);
            std::vector<float>* dest[3] = { &left, &right, &send };
            for (int line : { kMainLeft, kMainRight, kSend })
            {
                // takeData empties each output line so the next block starts fresh; a line left
                // unwritten is recorded as silence.
                const float* data = mixer.getLine(line)->takeData();
                for (int i = 0; i < kEngineBlockSize; ++i)
                    dest[line]->push_back(data != nullptr ? data[i] : 0.0f);
            }
        }
    }
};

std::pair<float, float> rangeOf(const std::vector<float>& v, size_t from)
{
    // The range starts at from, which must leave at least one sample.
    const auto mm = std::minmax_element(v.begin() + static_cast<long>(from), v.end());
    return { *mm.first, *mm.second };
}
}

TEST(cDspEffectClassic, DryGroupPassesAndFeedsTheSendAtItsLevel)
{
    struct Case
    {
        int sendValue; // -1: not sent
        double sendGain;
    };
    // The send gain is 0.5 times the square of value over 127, e.g. 64 gives 0.5 times 0.254,
    // about 0.127; no value and 300 both give the full 0.5, and 0 closes the send.
    const Case cases[] = { { -1, 0.5 }, { 127, 0.5 }, { 64, 0.5 * (64.0 / 127) * (64.0 / 127) },
                           { 0, 0.0 }, { 300, 0.5 } };
    for (const Case& c : cases)
    {
        Rig rig;
        EXPECT_EQ(rig.module->getName(), "Classic");
        if (c.sendValue >= 0)
            rig.module->setEffectPrm(3, c.sendValue);
        rig.run(0.1, true, false);
        EXPECT_FLOAT_EQ(rig.left.back(), 0.5f);
        EXPECT_FLOAT_EQ(rig.right.back(), 0.25f);
        // The send carries the sum of both dry channels, 0.5 plus 0.25, times the send gain; for
        // 64 that is about 0.0952.
        EXPECT_NEAR(rig.send.back(), 0.75 * c.sendGain, 1e-6) << "send " << c.sendValue;
    }
}

TEST(cDspEffectClassic, TremulantIdsReachItOnlyWhileItsTypeIsSelected)
{
    struct Case
    {
        int type;
        double swing; // half the peak-to-peak of the tremulant group's level
    };
    // Switched on at 5 Hz and full tremolo when the ids get through: the level swings 0 to 2.
    const Case cases[] = { { 22, 1.0 }, { 5, 0.0 }, { 23, 0.0 }, { -1, 0.0 } };
    for (const Case& c : cases)
    {
        Rig rig;
        // Parameter 0 selects the type; only type 22 lets ids 100 to 103 through to the tremulant.
        rig.module->setEffectPrm(0, c.type);
        for (const auto& prm : { std::pair{ 100, 1 }, { 101, 100 }, { 102, 100 }, { 103, 0 } })
            rig.module->setEffectPrm(prm.first, prm.second);
        rig.run(1.5, true, true);
        // Skips the first 48000 samples, one second, so only the settled part is measured.
        const auto range = rangeOf(rig.left, 48000);
        EXPECT_NEAR(0.5 * (range.second - range.first), c.swing, 0.01) << "type " << c.type;
        // The dry group rides on top unchanged.
        EXPECT_NEAR(0.5 * (range.second + range.first), 1.5, 0.01) << "type " << c.type;
    }
}

TEST(cDspEffectClassic, TakesFourLinesOnceAndGivesThemBack)
{
    cDspMixerLine lines;
    cDspMixerBuffer mixer;
    {
        cDspEffectClassic module;
        module.setMixerBuffer(&mixer);
        module.setMixerLine(&lines);
        module.connectLines();
        const cDspBusLine input = module.getInputLine();
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(lines.isAllocated(input[k])) << k;
        // Only four input lines are used; the fifth slot stays unset.
        EXPECT_EQ(input[4], -1);
        EXPECT_EQ(module.getVoiceLine(0)[0], input[0]);
        EXPECT_EQ(module.getVoiceLine(1)[1], input[3]);
        module.connectLines();
        EXPECT_FALSE(lines.isAllocated(4));
        EXPECT_EQ(module.getName(), "Classic");
        EXPECT_FALSE(module.m_shared); // its creator, the classic organ, marks it shared
    }
    // The module's destructor has returned every line it took.
    for (int line = 0; line < 5; ++line)
        EXPECT_FALSE(lines.isAllocated(line)) << line;
}
