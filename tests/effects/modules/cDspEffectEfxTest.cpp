#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <memory>
#include <utility>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/mixer/cBlockBuffer.h"
#include "core/mixer/cDspBusLine.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"
#include "effects/modules/cDspEffectClass.h"
#include "effects/modules/cDspEffectEfx.h"
#include "effects/modules/cDspEffectEfxArray.h"
#include "effects/insert/cEfxBlock.h"
#include "support/AudioMeasure.h"

// Every allocation and release in this program is counted, so a test can show that rendering
// does neither. Kept out of line so the compiler pairs no inlined malloc with a free.
static std::atomic<long> g_heapCalls{ 0 };

#if defined(__GNUC__)
#define Q7R_TEST_NOINLINE __attribute__((noinline))
#else
#define Q7R_TEST_NOINLINE
#endif

Q7R_TEST_NOINLINE void* operator new(std::size_t size)
{
    ++g_heapCalls;
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

Q7R_TEST_NOINLINE void operator delete(void* p) noexcept
{
    if (p != nullptr)
        ++g_heapCalls;
    std::free(p);
}

Q7R_TEST_NOINLINE void operator delete(void* p, std::size_t) noexcept
{
    if (p != nullptr)
        ++g_heapCalls;
    std::free(p);
}

namespace
{
constexpr int kMainLeft = 0;
constexpr int kMainRight = 1;
constexpr int kSend = 2;
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr float kLeftAmp = 0.5f;
constexpr float kRightAmp = 0.25f;

float sine(long n)
{
    return static_cast<float>(std::sin(2.0 * kPi * 440.0 * static_cast<double>(n) / kRate));
}

struct Capture
{
    std::vector<float> inLeft, inRight, left, right, send;
};

// A voice writing one block of a sine (left and right at their own amplitudes) into lines.
void playVoice(cDspMixerBuffer& mixer, const cDspBusLine& voice, long start)
{
    float* l = mixer.getThreadLine(voice[0], 0)->beginWrite();
    float* r = mixer.getThreadLine(voice[1], 0)->beginWrite();
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        l[i] += kLeftAmp * sine(start + i);
        r[i] += kRightAmp * sine(start + i);
    }
}

void appendInput(Capture& c, long start, bool playing)
{
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        c.inLeft.push_back(playing ? kLeftAmp * sine(start + i) : 0.0f);
        c.inRight.push_back(playing ? kRightAmp * sine(start + i) : 0.0f);
    }
}

// A module driven directly on a mixer, with main left, main right and the send on lines 0 to 2.
struct Rig
{
    cDspMixerBuffer mixer;
    cDspMixerLine lines;
    std::unique_ptr<cDspEffect> module;
    long sample = 0;

    explicit Rig(unsigned kind) : module(cDspEffectClass::create(kind))
    {
        for (int line = 0; line <= kSend; ++line)
            lines.allocate();
        module->setMixerBuffer(&mixer);
        module->setMixerLine(&lines);
        module->setOutputLine(cDspBusLine(kMainLeft, kMainRight, kSend));
        module->connectLines();
        module->reset();
    }

    // With `nudged`, silent blocks still write their lines, with a value far below hearing: the
    // slots then never find their input silent and never rest.
    int run(Capture& c, int blocks, bool playing = true, bool nudged = false)
    {
        int finished = 0;
        for (int b = 0; b < blocks; ++b)
        {
            if (playing)
                playVoice(mixer, module->getVoiceLine(0), sample);
            else if (nudged)
                for (int k = 0; k < 2; ++k)
                    std::fill_n(mixer.getThreadLine(module->getVoiceLine(0)[k], 0)->beginWrite(), kEngineBlockSize,
                                1.0e-20f);
            appendInput(c, sample, playing);
            finished = module->process(0);
            std::vector<float>* dest[3] = { &c.left, &c.right, &c.send };
            for (int line : { kMainLeft, kMainRight, kSend })
            {
                const float* data = mixer.getLine(line)->takeData();
                for (int i = 0; i < kEngineBlockSize; ++i)
                    dest[line]->push_back(data != nullptr ? data[i] : 0.0f);
            }
            sample += kEngineBlockSize;
        }
        return finished;
    }
};

std::vector<float> tail(const std::vector<float>& v, size_t count)
{
    return std::vector<float>(v.end() - static_cast<long>(count), v.end());
}

double gain(const std::vector<float>& out, const std::vector<float>& in, size_t count = 640)
{
    return audio::rms(tail(out, count)) / audio::rms(tail(in, count));
}

double sendGain(const Capture& c, size_t count = 640)
{
    std::vector<float> sum(c.inLeft.size());
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = c.inLeft[i] + c.inRight[i];
    return gain(c.send, sum, count);
}

double maxStep(const std::vector<float>& v, size_t from)
{
    double step = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < v.size(); ++i)
        step = std::max(step, std::fabs(static_cast<double>(v[i]) - v[i - 1]));
    return step;
}

double squared(int value)
{
    const double x = std::clamp(value, 0, 127) / 127.0;
    return x * x;
}

// What a slot holds, to see which slot an id reached.
struct SlotState
{
    int type;
    bool on;
    float output;
    float send;
    int cached;
    bool operator==(const SlotState& o) const
    {
        return type == o.type && on == o.on && output == o.output && send == o.send && cached == o.cached;
    }
};

SlotState stateOf(const cEfxBlock& b)
{
    return { b.getType(), b.getSwitch(), b.getOutputLevel(), b.getSendLevel(), b.getCachedPrmCount() };
}
}

TEST(cDspEffectEfx, OutputAndSendLevelsFollowTheirLaws)
{
    struct Case
    {
        unsigned kind;
        std::vector<std::pair<int, int>> prms;
        double mainGain;
        double sendGain;
    };
    const Case cases[] = {
        { 1, {}, 1.0, 0.0 },
        { 1, { { 2, 64 }, { 3, 127 } }, squared(64), 0.5 },
        { 1, { { 2, 0 }, { 3, 90 } }, 0.0, 0.5 * squared(90) },
        { 1, { { 2, 300 }, { 3, -4 } }, 1.0, 0.0 },
        { 2, {}, 1.0, 0.0 },
        { 2, { { 2, 100 }, { 202, 64 }, { 402, 127 } }, squared(100) * squared(64), 0.0 },
        // Only the last slot feeds the send, after the first slots' output levels.
        { 2, { { 3, 127 }, { 203, 127 } }, 1.0, 0.0 },
        { 2, { { 2, 64 }, { 403, 127 } }, squared(64), 0.5 * squared(64) },
    };
    for (const Case& c : cases)
    {
        Rig rig(c.kind);
        Capture cap;
        rig.run(cap, 5);
        for (const auto& prm : c.prms)
            rig.module->setEffectPrm(prm.first, prm.second);
        rig.run(cap, 40);
        const std::string label = rig.module->getName() + " case " + std::to_string(&c - cases);
        EXPECT_NEAR(gain(cap.left, cap.inLeft), c.mainGain, 1e-3) << label;
        EXPECT_NEAR(gain(cap.right, cap.inRight), c.mainGain, 1e-3) << label;
        EXPECT_NEAR(sendGain(cap), c.sendGain, 1e-3) << label;
    }
}

TEST(cDspEffectEfx, IdsReachTheirSlotAndOthersAreIgnored)
{
    Rig array(2);
    Rig single(1);
    auto* efx = static_cast<cDspEffectEfxArray*>(array.module.get());
    auto* one = static_cast<cDspEffectEfx*>(single.module.get());
    Capture cap;
    array.run(cap, 1);
    single.run(cap, 1);

    struct Case
    {
        int id;
        int value;
        int slot;   // -1: no slot may change
    };
    // Effect parameters are seen in the slot's cache while a type change is pending there.
    for (int slot = 0; slot < 3; ++slot)
        array.module->setEffectPrm(slot * 200, 9);
    one->setEffectPrm(0, 9);
    const Case cases[] = {
        { 1, 0, 0 },   { 201, 0, 1 },  { 401, 0, 2 },  { 2, 64, 0 },    { 202, 64, 1 },
        { 402, 64, 2 }, { 3, 64, 0 },   { 203, 64, 1 }, { 403, 64, 2 },  { 100, 5, 0 },
        { 199, 5, 0 },  { 300, 5, 1 },  { 599, 5, 2 },  { 4, 1, -1 },    { 99, 1, -1 },
        { 204, 1, -1 }, { 250, 1, -1 }, { 299, 1, -1 }, { 404, 1, -1 },  { 499, 1, -1 },
        { 600, 1, -1 }, { 1000, 1, -1 }, { -1, 1, -1 }, { -200, 1, -1 },
    };
    for (const Case& c : cases)
    {
        SlotState before[3];
        for (int k = 0; k < 3; ++k)
            before[k] = stateOf(efx->getBlock(k));
        array.module->setEffectPrm(c.id, c.value);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(stateOf(efx->getBlock(k)) == before[k], k != c.slot) << "id " << c.id << " slot " << k;

        // The single-slot module has only the first column.
        const SlotState mine = stateOf(one->getBlock());
        one->setEffectPrm(c.id, c.value);
        const bool first = c.slot == 0;
        EXPECT_EQ(stateOf(one->getBlock()) == mine, !first) << "single, id " << c.id;
    }

    // Types: 0 to 17 select, anything else selects the pass-through type 0.
    const std::pair<int, int> types[] = { { 17, 17 }, { 18, 0 }, { 5, 5 }, { 22, 0 }, { 6, 6 }, { -3, 0 }, { 127, 0 } };
    for (const auto& t : types)
    {
        array.module->setEffectPrm(400, t.first);
        EXPECT_EQ(efx->getBlock(2).getType(), t.second) << t.first;
    }
    array.module->setEffectPrm(201, 1);
    EXPECT_TRUE(efx->getBlock(1).getSwitch());
    array.module->setEffectPrm(201, -5);
    EXPECT_FALSE(efx->getBlock(1).getSwitch());
}

TEST(cDspEffectEfx, NamesShowTheEffectsInTheChain)
{
    Rig single(1);
    Rig array(2);
    EXPECT_EQ(single.module->getName(), "EFX:THRU");
    EXPECT_EQ(array.module->getName(), "EFX-ARRAY:THRU->THRU->THRU");
    array.module->setEffectPrm(200, 21);
    EXPECT_EQ(array.module->getName(), "EFX-ARRAY:THRU->THRU->THRU");
    EXPECT_EQ(array.module->getTailTime(), 0.0f);

    const cDspBusLine voice = array.module->getVoiceLine(0);
    array.module->connectLines();
    EXPECT_EQ(array.module->getVoiceLine(0)[0], voice[0]) << "a second connect takes no new lines";
    EXPECT_EQ(array.module->getVoiceLine(1)[1], voice[1]);
    EXPECT_EQ(array.module->getInputLine()[0], voice[0]);
    array.module.reset();
    EXPECT_FALSE(array.lines.isAllocated(voice[0]));
    EXPECT_FALSE(array.lines.isAllocated(voice[1]));
}

TEST(cDspEffectEfx, TypeChangeInTheChainCrossfadesWithoutClicks)
{
    Rig rig(2);
    auto* efx = static_cast<cDspEffectEfxArray*>(rig.module.get());
    Capture cap;
    rig.run(cap, 10);
    const size_t change = cap.left.size();
    rig.module->setEffectPrm(200, 8);
    int blocks = 0;
    while (efx->getBlock(1).isTypeChangePending() && blocks < 100)
    {
        rig.run(cap, 1);
        ++blocks;
    }
    // The old effect fades out over 22 ms before the new one is built into the chain.
    EXPECT_EQ(blocks, 19);
    rig.run(cap, 40);
    EXPECT_NEAR(gain(cap.left, cap.inLeft), 1.0, 1e-3);
    const double ownStep = maxStep(cap.inLeft, 1);
    EXPECT_LE(maxStep(cap.left, change - 64), ownStep * 1.1);
}

TEST(cDspEffectEfx, StoppedModuleLeavesTheEngineOnlyAfterItsOutputFadedOut)
{
    cAudioProcessorThread engine;
    engine.setMasterJoins(true);
    engine.startThreads();
    cDspEffect* module = cDspEffectClass::create(2);
    engine.postAddEffect(module);
    engine.postSetReverbParameter(6, 0);   // keep the master reverb out of the measurement
    engine.postSetParameter(module, 402, 100);
    engine.postSetParameter(module, 403, 127);
    engine.commitMessages();
    const cDspBusLine voice = module->getVoiceLine(0);
    const int reverbInput = engine.getReverb()->getInputLine()[0];

    Capture cap;
    long sample = 0;
    auto renderBlock = [&](bool playing) {
        if (playing)
            playVoice(engine.getMixerBuffer(), voice, sample);
        appendInput(cap, sample, playing);
        float l[kEngineBlockSize];
        float r[kEngineBlockSize];
        float* outputs[2] = { l, r };
        engine.render(outputs, kEngineBlockSize);
        cap.left.insert(cap.left.end(), l, l + kEngineBlockSize);
        cap.right.insert(cap.right.end(), r, r + kEngineBlockSize);
        // This block's send waits on the reverb's input line for the next block.
        cBlockBuffer* send = engine.getMixerBuffer().getLine(reverbInput);
        for (int i = 0; i < kEngineBlockSize; ++i)
            cap.send.push_back(send->isFilled() ? send->getData()[i] : 0.0f);
        sample += kEngineBlockSize;
    };

    for (int b = 0; b < 50; ++b)
        renderBlock(true);
    EXPECT_EQ(engine.getEffectsJobCount(), 2);
    EXPECT_NEAR(gain(cap.left, cap.inLeft), squared(100), 1e-3);
    EXPECT_NEAR(gain(cap.right, cap.inRight), squared(100), 1e-3);
    EXPECT_NEAR(sendGain(cap), 0.5, 1e-3);

    // Switching the middle slot off passes the signal on unchanged.
    engine.postSetParameter(module, 201, 0);
    engine.commitMessages();
    for (int b = 0; b < 50; ++b)
        renderBlock(true);
    EXPECT_NEAR(gain(cap.left, cap.inLeft), squared(100), 1e-3);

    // Released while playing: it keeps sounding until the voices stop.
    engine.postReleaseEffect(module);
    engine.commitMessages();
    for (int b = 0; b < 100; ++b)
        renderBlock(true);
    EXPECT_EQ(engine.getEffectsJobCount(), 2);
    EXPECT_NEAR(gain(cap.left, cap.inLeft), squared(100), 1e-3);

    // Then, its voices silent, the slots fade out over 0.3 s and it goes.
    int blocks = 0;
    while (engine.getEffectsJobCount() == 2 && blocks < 2000)
    {
        renderBlock(false);
        ++blocks;
    }
    const double seconds = blocks * kEngineBlockSize / kRate;
    EXPECT_GT(seconds, 0.28);
    EXPECT_LT(seconds, 0.4);
    EXPECT_FALSE(engine.getMixerLine().isAllocated(voice[0]));
    EXPECT_FALSE(engine.getMixerLine().isAllocated(voice[1]));
    engine.stopThreads();
}

// A released module whose effect still rings when its voices end (a delay at its longest
// feedback, whose echoes would take minutes to die away) fades that out with its slots and goes:
// its instrument was replaced, and what it played goes with it.
TEST(cDspEffectEfx, AReleasedModuleFadesOutTheEchoesItsEffectStillRings)
{
    cAudioProcessorThread engine;
    engine.setMasterJoins(true);
    engine.startThreads();
    cDspEffect* module = cDspEffectClass::create(2);
    engine.postAddEffect(module);
    engine.postSetReverbParameter(6, 0);
    engine.postSetParameter(module, 0, 8);     // slot 1: the Delay
    engine.postSetParameter(module, 102, 48);  // at its longest feedback
    engine.commitMessages();
    const cDspBusLine voice = module->getVoiceLine(0);
    long sample = 0;
    const auto renderBlock = [&](bool playing) {
        if (playing)
            playVoice(engine.getMixerBuffer(), voice, sample);
        sample += kEngineBlockSize;
        float l[kEngineBlockSize];
        float r[kEngineBlockSize];
        float* outputs[2] = { l, r };
        engine.render(outputs, kEngineBlockSize);
        return std::max(audio::peak(l, kEngineBlockSize), audio::peak(r, kEngineBlockSize));
    };
    for (int b = 0; b < 200; ++b)
        renderBlock(true);
    // Two seconds after the voices stopped the echoes still ring: the delay keeps them.
    double ringing = 0.0;
    for (int b = 0; b < 1500; ++b)
        ringing = std::max(ringing, renderBlock(false));
    ASSERT_GT(audio::toDecibels(ringing), -20.0) << "the delay rings";

    engine.postReleaseEffect(module);
    engine.commitMessages();
    int blocks = 0;
    double after = 0.0;
    while (engine.getEffectsJobCount() == 2 && blocks < 2000)
    {
        after = renderBlock(false);
        ++blocks;
    }
    const double seconds = blocks * kEngineBlockSize / kRate;
    EXPECT_LT(seconds, 0.4) << "the module rings on";
    EXPECT_LT(after, 1e-6);
    EXPECT_EQ(0.0, renderBlock(false));
    engine.stopThreads();
}

TEST(cDspEffectEfx, RenderingNeitherAllocatesNorFreesEvenWhenATypeChangeCompletes)
{
    Rig rig(2);
    Capture cap;
    cap.inLeft.reserve(100000);
    cap.inRight.reserve(100000);
    cap.left.reserve(100000);
    cap.right.reserve(100000);
    cap.send.reserve(100000);
    rig.run(cap, 5);
    long during = 0;
    for (int change = 0; change < 4; ++change)
    {
        // Parameters arrive between blocks; only the blocks themselves are counted.
        rig.module->setEffectPrm(200 * (change % 3), 3 + change);
        rig.module->setEffectPrm(100 + 200 * (change % 3), 1);
        for (int b = 0; b < 30; ++b)
        {
            const long before = g_heapCalls.load();
            rig.run(cap, 1);
            during += g_heapCalls.load() - before;
        }
    }
    EXPECT_EQ(during, 0);
    auto* efx = static_cast<cDspEffectEfxArray*>(rig.module.get());
    EXPECT_EQ(efx->getBlock(0).getType(), 6);
    EXPECT_FALSE(efx->getBlock(0).isTypeChangePending());
}

TEST(cDspEffectEfx, SilentChainRestsAndSoundsTheSameWhenInputComesBack)
{
    struct Case
    {
        const char* name;
        int types[3];
        bool rests;
    };
    // Pass-through, filters and a reverb rest once their tails died out; a chorus keeps
    // running, so its LFO is where it would have been when the next note comes.
    const Case cases[] = {
        { "pass-through", { 0, 0, 0 }, true },
        { "equaliser, overdrive", { 2, 14, 0 }, true },
        { "reverb", { 7, 0, 0 }, true },
        { "chorus", { 5, 0, 0 }, false },
    };
    constexpr double kSilence = 8.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig resting(2), busy(2);
        Capture a, b;
        bool restedBeforeTheNote = false;
        bool everRested = false;
        for (auto* rig : { &resting, &busy })
        {
            // Every slot gets the send level, as an instrument sets controller 91; only the
            // last one has a send line.
            for (int slot = 0; slot < 3; ++slot)
            {
                rig->module->setEffectPrm(slot * cDspEffectEfxArray::kSlotIdStride, c.types[slot]);
                rig->module->setEffectPrm(slot * cDspEffectEfxArray::kSlotIdStride + 3, 90);
            }
        }
        const int burst = static_cast<int>(0.3 * kRate / kEngineBlockSize);
        const int silence = static_cast<int>(kSilence * kRate / kEngineBlockSize);
        resting.run(a, burst);
        busy.run(b, burst);
        for (int block = 0; block < silence; ++block)
        {
            resting.run(a, 1, false);
            busy.run(b, 1, false, true);
            everRested = everRested || resting.module->isResting();
        }
        restedBeforeTheNote = resting.module->isResting();
        EXPECT_FALSE(busy.module->isResting());
        // A note after the long silence, and its tail.
        resting.run(a, burst);
        busy.run(b, burst);
        EXPECT_FALSE(resting.module->isResting());
        resting.run(a, silence / 4, false);
        busy.run(b, silence / 4, false, true);

        EXPECT_EQ(restedBeforeTheNote, c.rests);
        EXPECT_EQ(everRested, c.rests);
        ASSERT_EQ(a.left.size(), b.left.size());
        double worst = 0.0;
        for (const auto& [x, y] : { std::pair{ &a.left, &b.left }, std::pair{ &a.right, &b.right },
                                    std::pair{ &a.send, &b.send } })
            for (size_t i = 0; i < x->size(); ++i)
                worst = std::max(worst, static_cast<double>(std::fabs((*x)[i] - (*y)[i])));
        EXPECT_LT(worst, 1e-6);
        const size_t noteStart = static_cast<size_t>(burst + silence) * kEngineBlockSize;
        EXPECT_GT(audio::rms(a.left.data() + noteStart, static_cast<size_t>(burst) * kEngineBlockSize), 0.1);
    }
}

TEST(cDspEffectEfx, LevelsSetBeforeTheFirstBlockHoldFromItsFirstSample)
{
    // As an instrument starts its module: added (reset), then given its preset's values, then
    // the first note's block. A ramp from the defaults would let that note through at full
    // level and into the reverb at the default send.
    for (unsigned kind : { 1u, 2u })
    {
        Rig rig(kind);
        const int last = kind == 2 ? 2 * cDspEffectEfxArray::kSlotIdStride : 0;
        rig.module->setEffectPrm(last + 2, 64);
        rig.module->setEffectPrm(last + 3, 90);
        Capture cap;
        rig.run(cap, 1);
        for (size_t i = 1; i < cap.left.size(); ++i)
        {
            EXPECT_NEAR(cap.left[i], squared(64) * cap.inLeft[i], 1e-6) << "kind " << kind << " sample " << i;
            EXPECT_NEAR(cap.send[i], 0.5 * squared(90) * (cap.inLeft[i] + cap.inRight[i]), 1e-6)
                << "kind " << kind << " sample " << i;
        }
    }
}

TEST(cDspEffectEfx, SlotsThatOnlyCopyHandTheirInputOnBitForBit)
{
    // Pass-through slots at unit gain hand the input on instead of copying it; a slot at another
    // level in between copies. Either way the chain gives the per-sample path's very bits.
    const std::vector<std::pair<int, int>> chains[] = {
        { { 0, 0 }, { 200, 0 }, { 400, 0 }, { 403, 90 } },
        { { 0, 0 }, { 202, 100 }, { 400, 2 }, { 403, 90 } },
        { { 2, 64 }, { 200, 0 }, { 400, 0 } },
    };
    for (const auto& chain : chains)
    {
        Rig handing(2), copying(2);
        static_cast<cDspEffectEfxArray*>(copying.module.get())->setSteadyPaths(false);
        for (Rig* rig : { &handing, &copying })
            for (const auto& [id, value] : chain)
                rig->module->setEffectPrm(id, value);
        Capture a, b;
        handing.run(a, 30);
        copying.run(b, 30);
        handing.run(a, 10, false);
        copying.run(b, 10, false);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
        EXPECT_EQ(a.send, b.send);
        EXPECT_GT(audio::rms(a.left), 0.01);
    }
}
