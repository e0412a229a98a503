/*
 * Runs three checks on every insert effect type from efxtypes::all, each instantiated as its own
 * named test through testNameOf. The factory must build an effect whose name matches the list.
 * Parameters forced past their ranges before sound and changed during it must keep every output
 * sample finite and under 1000 at three sample rates. After one warm-up block, processing and
 * setting each parameter to its minimum, maximum and default must make no heap calls, counted
 * through g_heapCalls while g_counting is set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/mixer/cBlockBuffer.h"
#include "effects/insert/cEfx.h"
#include "effects/insert/cEfxPrm.h"
#include "effects/insert/cEfxType.h"
#include "support/EffectTypeList.h"
#include "support/EfxSlotRig.h"
#include "support/HeapCallCounter.h"

using efxrig::EfxSlotRig;
using efxtypes::EffectType;

namespace
{
using Settings = std::vector<std::pair<int, int>>;

// Reads descriptors by index, from 0 up to the type's parameter count.
std::vector<const cEfxPrm*> prmsOf(int type)
{
    std::vector<const cEfxPrm*> prms;
    for (int i = 0; i < cEfxType::getPrmCount(static_cast<unsigned>(type)); ++i)
        prms.push_back(cEfxType::getPrm(static_cast<unsigned>(type), i));
    return prms;
}

// Loud, wide-band and different on the two sides: white noise with a full-scale click now
// and then.
efxrig::Source harshInput()
{
    // Hashes frame and channel together, so the two sides differ and a given frame always gives
    // the same value; the 32-bit result is scaled to about -1 to 1. Every 9000th frame, frame 0
    // included, is 1.0 instead.
    return [](int channel, long frame) {
        uint32_t x = static_cast<uint32_t>(frame) * 2654435761u + static_cast<uint32_t>(channel) * 40503u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        const float noise = static_cast<float>(x) / 2147483648.0f - 1.0f;
        return frame % 9000 == 0 ? 1.0f : noise;
    };
}

// Every parameter at its lowest or highest value, pushed past the range so the clamps work.
Settings allAt(int type, bool high)
{
    Settings settings;
    for (const cEfxPrm* p : prmsOf(type))
        settings.emplace_back(p->getId(), high ? p->getMax() + 1000 : p->getMin() - 1000);
    return settings;
}

class EffectType_ : public ::testing::TestWithParam<EffectType>
{
};
}

TEST_P(EffectType_, CreatesItsOwnEffect)
{
    const EffectType& t = GetParam();
    std::unique_ptr<cEfx> effect(cEfxType::create(static_cast<unsigned>(t.type)));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->getName(), t.displayName);
}

TEST_P(EffectType_, EveryExtremeStaysFiniteAndBoundedAtEveryRate)
{
    const EffectType& t = GetParam();
    // Each case pairs settings before and after the change: all low then all high, and the
    // reverse, then two more per parameter, giving 2 + 2 × the parameter count.
    std::vector<std::pair<Settings, Settings>> cases = { { allAt(t.type, false), allAt(t.type, true) },
                                                         { allAt(t.type, true), allAt(t.type, false) } };
    // Each parameter alone at either end, then flipped to the other end while sound runs.
    for (const cEfxPrm* p : prmsOf(t.type))
    {
        cases.push_back({ { { p->getId(), p->getMin() - 1000 } }, { { p->getId(), p->getMax() + 1000 } } });
        cases.push_back({ { { p->getId(), p->getMax() + 1000 } }, { { p->getId(), p->getMin() - 1000 } } });
    }
    for (float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        for (size_t k = 0; k < cases.size(); ++k)
        {
            SCOPED_TRACE(testing::Message() << t.testName << " at " << rate << " Hz, case " << k);
            EfxSlotRig rig(t.type, rate);
            for (const auto& [id, value] : cases[k].first)
                rig.set(id, value);
            // 0.15 s under the first settings, 0.15 s after the change, then 0.1 s of silence so
            // the tail is checked too; runInto appends to out.
            efxrig::Stereo out = rig.run(harshInput(), rig.frames(0.15));
            for (const auto& [id, value] : cases[k].second)
                rig.set(id, value);
            rig.runInto(harshInput(), rig.frames(0.15), out);
            rig.runInto(efxrig::silence(), rig.frames(0.1), out);
            for (const std::vector<float>* side : { &out.left, &out.right })
                for (size_t i = 0; i < side->size(); ++i)
                    ASSERT_TRUE(std::isfinite((*side)[i]) && std::fabs((*side)[i]) < 1000.0f)
                        << "frame " << i << ": " << (*side)[i];
        }
    }
}

TEST_P(EffectType_, ProcessingAndParameterChangesNeitherAllocateNorFree)
{
    const EffectType& t = GetParam();
    EfxSlotRig rig(t.type);
    cBlockBuffer in[2];
    cBlockBuffer out[2];
    cBlockBuffer* ins[2] = { &in[0], &in[1] };
    // Only the two main outputs are given; the third is null.
    cBlockBuffer* outs[3] = { &out[0], &out[1], nullptr };
    const efxrig::Source source = harshInput();
    auto block = [&](long b) {
        for (int c = 0; c < 2; ++c)
        {
            float* data = in[c].beginWrite();
            for (int i = 0; i < kEngineBlockSize; ++i)
                data[i] = source(c, b * kEngineBlockSize + i);
        }
        rig.slot().process(ins, outs);
    };
    // This block runs before counting starts, so allocations made on first use are not counted.
    block(0);

    const std::vector<const cEfxPrm*> prms = prmsOf(t.type);
    g_heapCalls = 0;
    g_counting = true;
    long b = 1;
    // Each parameter at minimum, maximum and default for 20 blocks each, then 200 more blocks with
    // nothing changing.
    for (const cEfxPrm* p : prms)
    {
        for (int value : { p->getMin(), p->getMax(), p->getDefault() })
        {
            rig.slot().setPrm(p->getId(), value);
            for (int n = 0; n < 20; ++n)
                block(b++);
        }
    }
    for (int n = 0; n < 200; ++n)
        block(b++);
    g_counting = false;
    EXPECT_EQ(g_heapCalls.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, EffectType_, ::testing::ValuesIn(efxtypes::all()),
                         [](const testing::TestParamInfo<EffectType>& info) { return efxtypes::testNameOf(info.param); });
