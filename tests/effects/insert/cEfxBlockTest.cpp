#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "core/mixer/cBlockBuffer.h"
#include "effects/insert/cEfx.h"
#include "effects/insert/cEfxBlock.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// What happened to one effect the slot built; kept after the slot deleted the effect.
struct EffectRecord
{
    int type = 0;
    int firstBlock = -1;   // rig blocks of the first and the last process call
    int lastBlock = -1;
    int clears = 0;
    std::vector<std::pair<int, int>> prms;
};

// An effect whose sound tells the types apart: type 1 inverts, type 2 halves, others pass.
class cGainEfx : public cEfx
{
public:
    cGainEfx(EffectRecord& record, const int& block) : m_record(record), m_block(block)
    {
        setName("GAIN");
    }

    void init() override {}
    void clear() noexcept override { ++m_record.clears; }
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override
    {
        if (m_record.firstBlock < 0)
            m_record.firstBlock = m_block;
        m_record.lastBlock = m_block;
        const float gain = m_record.type == 1 ? -1.0f : m_record.type == 2 ? 0.5f : 1.0f;
        for (int i = 0; i < count; ++i)
        {
            outLeft[i] = inLeft[i] * gain;
            outRight[i] = inRight[i] * gain;
        }
    }
    void setPrm(int id, int value) noexcept override { m_record.prms.emplace_back(id, value); }
    float getTailTime() const noexcept override { return 0.25f * static_cast<float>(m_record.type); }

private:
    EffectRecord& m_record;
    const int& m_block;
};

// A slot that builds the gain effect, driven block by block with a generated stereo input.
class cTestSlot : public cEfxBlock
{
public:
    std::deque<EffectRecord> records;
    int block = 0;

    EffectRecord* latest(int type)
    {
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if (it->type == type)
                return &*it;
        return nullptr;
    }

protected:
    cEfx* newEffect(int type) override
    {
        records.emplace_back();
        records.back().type = type;
        return new cGainEfx(records.back(), block);
    }
};

struct Rendered
{
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> send;
    std::vector<float> input;
};

float sine(long n, double frequency = 440.0, double amplitude = 0.5)
{
    return static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency * static_cast<double>(n) / kRate));
}

class Rig
{
public:
    cBlockBuffer in[2];
    cBlockBuffer out[3];
    long sample = 0;

    // One block of a sine (silence when amplitude is 0) through the slot; the outputs are read
    // and consumed as the engine's next reader would.
    void runBlock(cTestSlot& slot, Rendered& r, double amplitude)
    {
        if (amplitude != 0.0)
        {
            float* l = in[0].beginWrite();
            float* rr = in[1].beginWrite();
            for (int i = 0; i < kEngineBlockSize; ++i)
            {
                l[i] = sine(sample + i, 440.0, amplitude);
                rr[i] = l[i];
            }
        }
        cBlockBuffer* ins[2] = { &in[0], &in[1] };
        cBlockBuffer* outs[3] = { &out[0], &out[1], &out[2] };
        slot.process(ins, outs);
        ++slot.block;
        std::vector<float>* dest[3] = { &r.left, &r.right, &r.send };
        for (int k = 0; k < 3; ++k)
        {
            const float* data = out[k].takeData();
            for (int i = 0; i < kEngineBlockSize; ++i)
                dest[k]->push_back(data != nullptr ? data[i] : 0.0f);
        }
        for (int i = 0; i < kEngineBlockSize; ++i)
            r.input.push_back(amplitude != 0.0 ? sine(sample + i, 440.0, amplitude) : 0.0f);
        sample += kEngineBlockSize;
    }

    void run(cTestSlot& slot, Rendered& r, int blocks, double amplitude = 0.5)
    {
        for (int b = 0; b < blocks; ++b)
            runBlock(slot, r, amplitude);
    }
};

// The largest sample-to-sample step in a range.
double maxStep(const std::vector<float>& v, size_t from, size_t to)
{
    double step = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < v.size(); ++i)
        step = std::max(step, std::fabs(static_cast<double>(v[i]) - v[i - 1]));
    return step;
}

// Output over input, sample by sample, in the last block before an index.
double gainAt(const Rendered& r, size_t index)
{
    double num = 0.0;
    double den = 0.0;
    for (size_t i = index - kEngineBlockSize; i < index; ++i)
    {
        num += static_cast<double>(r.left[i]) * r.input[i];
        den += static_cast<double>(r.input[i]) * r.input[i];
    }
    return num / den;
}

void startSlot(cTestSlot& slot, int type)
{
    slot.setup();
    slot.setType(type);
    slot.reset();
}
}

TEST(cEfxBlock, SwitchOffCrossfadesToTheDryInputAndBackWithoutClicks)
{
    cTestSlot slot;
    startSlot(slot, 1);
    Rig rig;
    Rendered r;
    rig.run(slot, r, 10);
    EXPECT_NEAR(gainAt(r, r.left.size()), -1.0, 1e-6) << "ramps land on their targets at reset";
    EXPECT_FLOAT_EQ(slot.getTailTime(), 0.25f);

    const size_t off = r.left.size();
    slot.setSwitch(false);
    EXPECT_FLOAT_EQ(slot.getTailTime(), 0.0f);
    rig.run(slot, r, 150);
    const size_t on = r.left.size();
    slot.setSwitch(true);
    rig.run(slot, r, 150);

    // Halfway through the 22 ms fade the output is still on its way; after it, it is there.
    EXPECT_GT(gainAt(r, off + 256), -0.9);
    EXPECT_LT(gainAt(r, off + 256), 0.9);
    EXPECT_NEAR(gainAt(r, off + 2048), 1.0, 0.02);
    EXPECT_NEAR(gainAt(r, on), 1.0, 1e-4) << "bypass: the dry input at the output level";
    EXPECT_NEAR(gainAt(r, on + 2048), -1.0, 0.02);
    EXPECT_NEAR(gainAt(r, r.left.size()), -1.0, 1e-4);

    const double ownStep = maxStep(r.input, 1, r.input.size());
    EXPECT_LE(maxStep(r.left, off - 64, r.left.size()), ownStep * 1.1);
    EXPECT_LE(maxStep(r.right, off - 64, r.right.size()), ownStep * 1.1);
}

TEST(cEfxBlock, TypeChangeFadesTheOldEffectOutBeforeTheNewOneFadesIn)
{
    cTestSlot slot;
    startSlot(slot, 1);
    Rig rig;
    Rendered r;
    rig.run(slot, r, 10);

    const int changeBlock = slot.block;
    const size_t change = r.left.size();
    slot.setType(2);
    EXPECT_TRUE(slot.isTypeChangePending());
    EXPECT_EQ(slot.getType(), 2);
    rig.run(slot, r, 100);

    // The wet ramp (22 ms) falls below 0.005 after 1113 samples: the new effect runs from the
    // block that starts after that, and the old one has not run since.
    EffectRecord* next = slot.latest(2);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->firstBlock - changeBlock, 18);
    EXPECT_FALSE(slot.isTypeChangePending());
    EXPECT_EQ(next->clears, 1) << "a new effect starts cleared";
    EXPECT_EQ(slot.latest(1)->lastBlock, next->firstBlock - 1);

    // During the change the dry path carries the sound: at the swap the output is the input.
    EXPECT_NEAR(gainAt(r, change + 18 * kEngineBlockSize), 1.0, 0.02);
    EXPECT_NEAR(gainAt(r, r.left.size()), 0.5, 1e-4);
    const double ownStep = maxStep(r.input, 1, r.input.size());
    EXPECT_LE(maxStep(r.left, change - 64, r.left.size()), ownStep * 1.1);
}

TEST(cEfxBlock, ParametersDuringATypeChangeReachOnlyTheNewEffectInOrder)
{
    cTestSlot slot;
    startSlot(slot, 1);
    Rig rig;
    Rendered r;
    rig.run(slot, r, 2);

    slot.setPrm(7, 70);
    slot.setType(3);
    slot.setPrm(0, 1);
    slot.setType(2);   // a second change drops what was cached for the first
    EXPECT_EQ(slot.getCachedPrmCount(), 0);
    // Any number of changes waits, as a host's ramp of many parameters sends them: each id keeps
    // its last value, and the values go on in the order of their ids' last changes.
    constexpr int kIds = 40;
    for (int round = 0; round < 20; ++round)
        for (int id = 0; id < kIds; ++id)
            slot.setPrm(id, 100 * round + id);
    slot.setPrm(5, -5);
    slot.setPrm(cEfxBlock::kPrmIdCount, 1); // no effect has such an id
    slot.setPrm(-1, 1);
    EXPECT_EQ(slot.getCachedPrmCount(), kIds);
    slot.setType(2);   // same type: no new fade, cache kept
    EXPECT_EQ(slot.getCachedPrmCount(), kIds);

    EffectRecord* next = slot.latest(2);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->prms.empty()) << "nothing reaches the new effect before it takes over";
    rig.run(slot, r, 30);

    std::vector<std::pair<int, int>> expected;
    for (int id = 0; id < kIds; ++id)
        if (id != 5)
            expected.emplace_back(id, 1900 + id);
    expected.emplace_back(5, -5);
    EXPECT_EQ(next->prms, expected);
    const std::vector<std::pair<int, int>> oldPrms = { { 7, 70 } };
    EXPECT_EQ(slot.latest(1)->prms, oldPrms);
    EXPECT_TRUE(slot.latest(3)->prms.empty());
    EXPECT_EQ(slot.latest(3)->firstBlock, -1) << "a superseded change never sounds";

    slot.setPrm(4, 44);
    EXPECT_EQ(next->prms.back(), std::make_pair(4, 44));
}

TEST(cEfxBlock, FinishingFadesOutOnlyOnceTheOutputHasDecayed)
{
    cTestSlot slot;
    startSlot(slot, 0);
    Rig rig;
    Rendered r;

    // Without the watch a silent slot never terminates; with it, playing sound keeps it alive.
    rig.run(slot, r, 1500, 0.0);
    EXPECT_FALSE(slot.isTerminated());
    slot.startLevelWatch();
    rig.run(slot, r, 750, 0.5);
    EXPECT_FALSE(slot.isTerminated());

    // From the playing level the follower (0.1 s, once per block) falls below -96 dB, then
    // wet and dry fade out over 0.3 s before the slot reports it may go.
    int blocks = 0;
    while (!slot.isTerminated() && blocks < 2000)
    {
        rig.runBlock(slot, r, 0.0);
        ++blocks;
    }
    const double seconds = blocks * kEngineBlockSize / kRate;
    EXPECT_GT(seconds, 0.45);
    EXPECT_LT(seconds, 0.60);
    EXPECT_LT(slot.getLevel(), cEfxBlock::kLevelFloor);
}

TEST(cEfxBlock, OutputModesAddOrOverwriteAndTheSendIsOptional)
{
    for (int mode : { 0, 1 })
    {
        cTestSlot slot;
        slot.setup();
        slot.setOutputMode(mode);
        slot.setReverbSendLevel(1.0f);
        slot.reset();
        cBlockBuffer in[2];
        cBlockBuffer out[3];
        for (cBlockBuffer& b : out)
        {
            float* d = b.beginWrite();
            std::fill(d, d + kEngineBlockSize, 0.25f);
        }
        float* l = in[0].beginWrite();
        float* rr = in[1].beginWrite();
        std::fill(l, l + kEngineBlockSize, 0.5f);
        std::fill(rr, rr + kEngineBlockSize, 0.1f);
        cBlockBuffer* ins[2] = { &in[0], &in[1] };
        cBlockBuffer* outs[3] = { &out[0], &out[1], &out[2] };
        slot.process(ins, outs);
        const float base = mode == 0 ? 0.25f : 0.0f;
        EXPECT_FLOAT_EQ(out[0].getData()[10], base + 0.5f) << mode;
        EXPECT_FLOAT_EQ(out[1].getData()[10], base + 0.1f) << mode;
        EXPECT_FLOAT_EQ(out[2].getData()[10], base + 0.5f * 0.6f) << mode;
        EXPECT_FALSE(in[0].isFilled()) << "the input is consumed";

        // A silent block still overwrites in mode 1.
        cBlockBuffer* noSend[3] = { &out[0], &out[1], nullptr };
        out[0].setFilled(false);
        float* o1 = out[1].beginWrite();
        std::fill(o1, o1 + kEngineBlockSize, 0.25f);
        slot.process(ins, noSend);
        EXPECT_TRUE(out[0].isFilled());
        EXPECT_FLOAT_EQ(out[0].getData()[3], 0.0f) << mode;
        EXPECT_FLOAT_EQ(out[1].getData()[3], base) << mode;
    }
}

namespace
{
// One block of the comparison input: a sine with signed zeros, a silent block now and then,
// optionally an infinite left sample in three blocks, and silence from block 500 on.
bool comparisonInput(int block, int channel, bool withInfinity, float* samples)
{
    if (block >= 500 || block % 50 == 49)
        return false;
    for (int i = 0; i < kEngineBlockSize; ++i)
        samples[i] = sine(static_cast<long>(block) * kEngineBlockSize + i, channel == 0 ? 440.0 : 660.0, 0.4);
    samples[5] = -0.0f;
    samples[6] = 0.0f;
    if (withInfinity && channel == 0 && (block == 60 || block == 120 || block == 300))
        samples[7] = std::numeric_limits<float>::infinity();
    return true;
}

// Runs the same script through a slot with the steady-gain shortcuts and one without, and
// requires identical bits in every output and the same level and end of the slot's life.
// Even after an infinite sample the slot's level falls again once its input is silent, and it finishes.
template <class Slot>
void expectSteadyPathsMatchPerSamplePath(int type, int mode, bool withSend, bool withInfinity)
{
    Slot slots[2];
    slots[1].setSteadyPaths(false);
    cBlockBuffer in[2][2];
    cBlockBuffer out[2][3];
    for (Slot& slot : slots)
    {
        slot.setup();
        slot.setOutputMode(mode);
        slot.setType(type);
        slot.setReverbSendLevel(0.6f);
        slot.reset();
    }
    for (int block = 0; block < 900; ++block)
    {
        for (int s = 0; s < 2; ++s)
        {
            Slot& slot = slots[s];
            switch (block)
            {
            case 30:
                slot.setOutputLevel(0.6f);
                break;
            case 90:
                slot.setSwitch(false);
                break;
            case 180:
                slot.setSwitch(true);
                break;
            case 260:
                slot.setReverbSendLevel(0.9f);
                break;
            case 330:
                slot.setOutputLevel(1.0f);
                break;
            case 500:
                slot.startLevelWatch();
                break;
            default:
                break;
            }
            for (int c = 0; c < 2; ++c)
            {
                float samples[kEngineBlockSize];
                if (comparisonInput(block, c, withInfinity, samples))
                    std::copy(samples, samples + kEngineBlockSize, in[s][c].beginWrite());
            }
            // Outputs already written this block, in every third block, show whether the slot adds.
            for (int k = 0; k < 3; ++k)
            {
                out[s][k].setFilled(false);
                if (block % 3 == 0)
                {
                    float* d = out[s][k].beginWrite();
                    for (int i = 0; i < kEngineBlockSize; ++i)
                        d[i] = 0.01f * static_cast<float>(i - 20);
                }
            }
            cBlockBuffer* ins[2] = { &in[s][0], &in[s][1] };
            cBlockBuffer* outs[3] = { &out[s][0], &out[s][1], withSend ? &out[s][2] : nullptr };
            slot.process(ins, outs);
        }
        for (int k = 0; k < (withSend ? 3 : 2); ++k)
            ASSERT_EQ(std::memcmp(out[0][k].getData(), out[1][k].getData(), sizeof(float) * kEngineBlockSize), 0)
                << "output " << k << " of block " << block;
        const float levels[2] = { slots[0].getLevel(), slots[1].getLevel() };
        ASSERT_EQ(std::memcmp(&levels[0], &levels[1], sizeof(float)), 0) << block;
        ASSERT_EQ(slots[0].isTerminated(), slots[1].isTerminated()) << block;
    }
    EXPECT_TRUE(slots[0].isTerminated()) << "the script runs through to the end of the slot's life";
}

class cRealSlot : public cEfxBlock
{
};
}

// Steady gains take constant-gain loops, and a pass-through slot skips its effect; neither may
// change a bit of the output, whichever way the slot writes.
TEST(cEfxBlock, SteadyGainPathsMatchThePerSamplePathBitForBit)
{
    struct Case
    {
        bool passThrough;
        int mode;
        bool send;
        bool infinity;
    };
    for (const Case c : { Case { true, 0, true, false }, Case { true, 0, false, false }, Case { true, 1, false, false },
                          Case { true, 0, true, true }, Case { false, 0, true, false }, Case { false, 1, false, true } })
    {
        SCOPED_TRACE(testing::Message() << "pass-through " << c.passThrough << ", mode " << c.mode << ", send "
                                        << c.send << ", infinity " << c.infinity);
        if (c.passThrough)
            expectSteadyPathsMatchPerSamplePath<cRealSlot>(0, c.mode, c.send, c.infinity);
        else
            expectSteadyPathsMatchPerSamplePath<cTestSlot>(1, c.mode, c.send, c.infinity);
    }
}
