/*
 * Exercises the module base class that mixer effects derive from, three concrete modules and the
 * kind factory. Engine gives each test a mixer buffer and line allocator, wire points a module at
 * fixed line numbers, play writes a block into an input line, and process runs one block,
 * returning 1 once the module is finished. The lifecycle traced is running, then stop, then
 * stopping while inputs sound, then a tail countdown once they are silent, then finished. Other
 * tests check that modules take a line pair of their own on connect and give it back on delete,
 * and that a job list drops a stopped module.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "core/mixer/cBlockBuffer.h"
#include "core/mixer/cDspBusLine.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"
#include "core/runtime/cMcJobList.h"
#include "core/runtime/cMcThreadMaster.h"
#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspEffectClass.h"
#include "effects/modules/cDspEffectEfx.h"
#include "effects/modules/cDspEffectEfxArray.h"
#include "effects/modules/cDspEffectMetronomeV.h"
#include "effects/modules/cDspEffectThru.h"

namespace
{
// Fixed line numbers for the main bus (left, right, send) and for a module's stereo input; Engine
// takes indices 0 through kInRight at construction, so these count as allocated.
constexpr int kMainLeft = 0;
constexpr int kMainRight = 1;
constexpr int kSend = 2;
constexpr int kInLeft = 10;
constexpr int kInRight = 11;

// A module with a chosen tail that counts its renders; stands for any subclass.
class cTailEffect : public cDspEffect
{
public:
    explicit cTailEffect(float tail) : m_tail(tail) {}
    // Counts every call and takes the data from the first two inputs, emptying them as a real
    // module consumes its input, so a block written by play does not stay in the line for later
    // blocks.
    void render(cBlockBuffer** inputs, cBlockBuffer**) noexcept override
    {
        ++renders;
        for (int k = 0; k < 2; ++k)
            if (inputs[k] != nullptr)
                inputs[k]->takeData();
    }
    void reset() noexcept override {}
    void connectLines() noexcept override {}
    void setEffectPrm(int, int) noexcept override {}
    // The tail the base class counts down after stop; the stop test sets it to zero, negative,
    // tiny and very long values.
    float getTailTime() const noexcept override { return m_tail; }

    // Public so tests can check whether the base class ever called render.
    int renders = 0;

private:
    float m_tail;
};

// Minimal mixer context: one buffer holding the line data and one allocator that modules draw
// their own line pairs from.
struct Engine
{
    cDspMixerBuffer mixer;
    cDspMixerLine lines;

    // The fixed lines used here are taken, as the block processor takes its own.
    Engine()
    {
        for (int line = 0; line <= kInRight; ++line)
            lines.allocate();
    }

    // Output goes to the main pair plus the send line, and input is read from the given pair with
    // no third line; passing -1 for both leaves the input empty, which the connect tests use to
    // make a module take a pair of its own.
    void wire(cDspEffect& effect, int inLeft = kInLeft, int inRight = kInRight)
    {
        effect.setMixerBuffer(&mixer);
        effect.setMixerLine(&lines);
        effect.setOutputLine(cDspBusLine(kMainLeft, kMainRight, kSend));
        effect.setInputLine(cDspBusLine(inLeft, inRight, -1));
    }

    // A voice writing one block into a line.
    void play(int line, float value)
    {
        // Adds value to every one of the kEngineBlockSize samples in thread 0's buffer of the
        // line.
        float* data = mixer.getThreadLine(line, 0)->beginWrite();
        for (int i = 0; i < kEngineBlockSize; ++i)
            data[i] += value;
    }
};

// Blocks run after stop (inputs silent from then on) until process reports finished.
int blocksUntilFinished(cDspEffect& effect, int limit)
{
    // Counts from 1, so a return of 2 means the second process call reported finished; -1 means it
    // did not finish within limit blocks.
    for (int block = 1; block <= limit; ++block)
        if (effect.process(0) == 1)
            return block;
    return -1;
}
}

// A module left without lines (the mixer had none to give) renders nothing; it keeps its place
// in the list until its owner stops it, which still refers to it (and an organ's voices live in
// it), and then leaves at once: it has no tail to play.
TEST(cDspEffect, UnwiredModuleRendersNothingAndLeavesOnlyOnceStopped)
{
    Engine engine;
    struct Case
    {
        bool mixer;
        cDspBusLine output;
        cDspBusLine input;
    };
    // Each case leaves out one piece of wiring: the mixer buffer, the right input, the left input,
    // the send output or the main left output. No case sets the line allocator.
    const Case cases[] = {
        { false, cDspBusLine(0, 1, 2), cDspBusLine(kInLeft, kInRight, -1) },
        { true, cDspBusLine(0, 1, 2), cDspBusLine(kInLeft, -1, -1) },
        { true, cDspBusLine(0, 1, 2), cDspBusLine(-1, kInRight, -1) },
        { true, cDspBusLine(0, 1, -1), cDspBusLine(kInLeft, kInRight, -1) },
        { true, cDspBusLine(-1, 1, 2), cDspBusLine(kInLeft, kInRight, -1) },
    };
    for (const Case& c : cases)
    {
        cTailEffect effect(1.0f);
        if (c.mixer)
            effect.setMixerBuffer(&engine.mixer);
        effect.setOutputLine(c.output);
        effect.setInputLine(c.input);
        // An unwired module still returns 0 while running, so it stays in its list.
        for (int block = 0; block < 10; ++block)
            ASSERT_EQ(effect.process(0), 0);
        // Although its tail is one second, it reports finished on the first block after stop, and
        // render was never called.
        effect.stop();
        EXPECT_EQ(effect.process(0), 1);
        EXPECT_EQ(effect.renders, 0);
    }
}

TEST(cDspEffect, RunningModuleNeverFinishesEvenWhenSilent)
{
    Engine engine;
    cTailEffect effect(0.0f);
    engine.wire(effect);
    // Zero tail and no input, yet a module that was never stopped keeps returning 0 and renders
    // every block: silence alone never ends it.
    EXPECT_EQ(effect.firstRun(0), 0);
    for (int block = 0; block < 100; ++block)
        ASSERT_EQ(effect.process(0), 0);
    EXPECT_EQ(effect.renders, 100);
    EXPECT_EQ(effect.getState(), cDspEffect::kStateRunning);
}

TEST(cDspEffect, StoppedModuleFinishesAfterItsTail)
{
    // At 48000 Hz a second is 750 blocks; the module finishes in the block after the tail.
    struct Case
    {
        float tail;
        int blocks;
    };
    // Pairs of tail seconds and expected blocks. Zero, negative and 0.001 s (48 samples, under one
    // block) all give 2: one silent block to enter the tail and one to finish. One second gives
    // 750 + 1. For 500 s the expected 90001 is 120 seconds of blocks plus one, so the tail is
    // capped there.
    const Case cases[] = { { 0.0f, 2 }, { -3.0f, 2 }, { 1.0f, 751 }, { 500.0f, 90001 }, { 0.001f, 2 } };
    ASSERT_EQ(g_engineSampleRate, 48000.0f);
    for (const Case& c : cases)
    {
        Engine engine;
        cTailEffect effect(c.tail);
        engine.wire(effect);
        // One block of sound before stop; render consumes it, so every block after stop is silent.
        engine.play(kInLeft, 0.5f);
        ASSERT_EQ(effect.process(0), 0);
        // stop returns the state it found.
        EXPECT_EQ(effect.stop(), cDspEffect::kStateRunning);
        EXPECT_EQ(effect.stop(), cDspEffect::kStateStopping) << "a second stop changes nothing";
        EXPECT_EQ(blocksUntilFinished(effect, 100000), c.blocks) << "tail " << c.tail;
        EXPECT_TRUE(effect.isFinished());
        EXPECT_EQ(effect.getState(), cDspEffect::kStateFinished);
    }
}

TEST(cDspEffect, TailWaitsForSilenceAndSoundDuringItDoesNotRestartIt)
{
    Engine engine;
    cTailEffect effect(1.0f);
    engine.wire(effect);
    effect.stop();
    // While voices still sound the module keeps stopping.
    for (int block = 0; block < 10; ++block)
    {
        engine.play(kInRight, 0.25f);
        ASSERT_EQ(effect.process(0), 0);
        ASSERT_EQ(effect.getState(), cDspEffect::kStateStopping);
    }
    // The first silent block after the sounding ones moves the module from stopping to tail.
    ASSERT_EQ(effect.process(0), 0);
    ASSERT_EQ(effect.getState(), cDspEffect::kStateTail);
    // Sound inside the tail: the countdown keeps running.
    int finishedAt = -1;
    for (int block = 1; block <= 800 && finishedAt < 0; ++block)
    {
        if (block % 3 == 0)
            engine.play(kInLeft, 0.1f);
        if (effect.process(0) == 1)
            finishedAt = block;
    }
    // 750 is one second of blocks, counted from the block after the tail began, despite the sound
    // every third block.
    EXPECT_EQ(finishedAt, 750);
}

TEST(cDspEffect, SilenceBeforeStopCountsTowardsTheTail)
{
    Engine engine;
    cTailEffect effect(1.0f);
    engine.wire(effect);
    // A thousand silent blocks while running, more than the 750 of a one-second tail, so after
    // stop it finishes in 2 blocks, as a zero tail would.
    for (int block = 0; block < 1000; ++block)
        effect.process(0);
    effect.stop();
    EXPECT_EQ(blocksUntilFinished(effect, 10), 2);
}

TEST(cDspEffect, WiringAndVoiceLines)
{
    cTailEffect effect(0.0f);
    EXPECT_EQ(effect.getName(), "Effect");
    // A module starts unshared.
    EXPECT_FALSE(effect.m_shared);
    // Only indices 0 and 1 take a voice line: the set at index 2 is ignored, as the all -1 reads
    // for 2, -1 and 99 show.
    effect.setVoiceLine(cDspBusLine(4, 5, -1), 1);
    effect.setVoiceLine(cDspBusLine(7, 7, 7), 2);
    EXPECT_EQ(effect.getVoiceLine(0)[0], -1);
    EXPECT_EQ(effect.getVoiceLine(1)[0], 4);
    EXPECT_EQ(effect.getVoiceLine(1)[1], 5);
    for (int index : { 2, -1, 99 })
        for (int k = 0; k < cDspBusLine::kLineCount; ++k)
            EXPECT_EQ(effect.getVoiceLine(index)[k], -1);
    // Sets the line for both voice indices at once.
    effect.setVoiceLines(cDspBusLine(8, 9, -1));
    EXPECT_EQ(effect.getVoiceLine(0)[1], 9);
    EXPECT_EQ(effect.getVoiceLine(1)[0], 8);
}

// The modules that mix their voices on a pair of lines of their own give the pair back when
// they are deleted; one never connected gives back nothing.
TEST(cDspEffect, OwnLinePairIsGivenBackOnDelete)
{
    Engine engine;
    std::unique_ptr<cDspEffect> modules[] = { std::make_unique<cDspEffectThru>(), std::make_unique<cDspEffectEfx>(),
                                              std::make_unique<cDspEffectEfxArray>() };
    for (std::unique_ptr<cDspEffect>& module : modules)
    {
        const std::string name = module->getName();
        engine.wire(*module, -1, -1);
        module->connectLines();
        const cDspBusLine own = module->getVoiceLine(0);
        ASSERT_TRUE(engine.lines.isAllocated(own[0]) && engine.lines.isAllocated(own[1])) << name;
        module.reset();
        EXPECT_FALSE(engine.lines.isAllocated(own[0])) << name;
        EXPECT_FALSE(engine.lines.isAllocated(own[1])) << name;
    }

    // An Efx that was wired but never connected: deleting it must release none of the lines it was
    // only given, fixed main and input lines included.
    auto idle = std::make_unique<cDspEffectEfx>();
    engine.wire(*idle);
    idle.reset();
    for (int line : { kMainLeft, kMainRight, kSend, kInLeft, kInRight })
        EXPECT_TRUE(engine.lines.isAllocated(line)) << line;
}

// With one line left a module that needs a pair keeps none: it could not play, and the line it
// held would starve the next module. Its voices get no lines either (they end at once).
TEST(cDspEffect, ModuleThatFindsTooFewLinesKeepsNone)
{
    Engine engine;
    std::vector<int> taken;
    // allocate returns a negative number once no line is free, so this loop takes every line.
    for (int line = engine.lines.allocate(); line >= 0; line = engine.lines.allocate())
        taken.push_back(line);
    const int last = taken.back();
    // Exactly one line is free from here on.
    engine.lines.release(last);

    cDspEffectThru module;
    engine.wire(module, -1, -1);
    module.connectAllLinesOrNone();
    EXPECT_FALSE(engine.lines.isAllocated(last));
    EXPECT_EQ(-1, module.getVoiceLine(0)[0]);
    EXPECT_EQ(-1, module.getVoiceLine(1)[1]);
    EXPECT_EQ(0, module.process(0)) << "it stays until stopped";

    // Freeing one more line leaves two free, and the next module takes both.
    engine.lines.release(taken.front());
    cDspEffectThru next;
    engine.wire(next, -1, -1);
    next.connectAllLinesOrNone();
    EXPECT_TRUE(engine.lines.isAllocated(last));
    EXPECT_TRUE(engine.lines.isAllocated(taken.front()));
}

TEST(cDspEffectClass, KindsCreateTheirModules)
{
    struct Case
    {
        unsigned kind;
        const char* name;
    };
    // Kind 0 and the unknown kinds 9 and UINT_MAX all give a thru module. Kind 3 gives the
    // metronome, which reports the base name Effect, as the cast below confirms.
    const Case cases[] = { { 0, "Thru" }, { 3, "Effect" }, { 9, "Thru" }, { UINT_MAX, "Thru" } };
    for (const Case& c : cases)
    {
        std::unique_ptr<cDspEffect> effect(cDspEffectClass::create(c.kind));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getName(), c.name) << c.kind;
    }
    std::unique_ptr<cDspEffect> metronome(cDspEffectClass::create(3));
    EXPECT_NE(dynamic_cast<cDspEffectMetronomeV*>(metronome.get()), nullptr);
}

TEST(cDspEffectThru, CopiesVoiceLinesOntoTheMainBus)
{
    Engine engine;
    auto* thru = new cDspEffectThru();
    engine.wire(*thru, -1, -1);
    // Input cleared, so connectLines gives the thru its own pair, shared by both voice indices and
    // the input line.
    thru->setInputLine(cDspBusLine());
    thru->connectLines();
    const cDspBusLine voice = thru->getVoiceLine(0);
    ASSERT_NE(voice[0], -1);
    ASSERT_NE(voice[1], -1);
    EXPECT_EQ(thru->getVoiceLine(1)[0], voice[0]);
    EXPECT_EQ(thru->getInputLine()[1], voice[1]);
    thru->connectLines();
    EXPECT_EQ(thru->getVoiceLine(0)[0], voice[0]) << "a second connect takes no new lines";
    thru->reset();

    // Voices on two threads: the module mixes them before reading.
    float* left = engine.mixer.getThreadLine(voice[0], 0)->beginWrite();
    // Thread 2 of the same left line, so the module must sum two threads: at sample 10, left out
    // is 0.1 + 0.5 = 0.6.
    float* left2 = engine.mixer.getThreadLine(voice[0], 2)->beginWrite();
    float* right = engine.mixer.getThreadLine(voice[1], 0)->beginWrite();
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        left[i] = 0.01f * static_cast<float>(i);
        left2[i] = 0.5f;
        right[i] = -0.02f * static_cast<float>(i);
    }
    // Another module already wrote into the main right line this block.
    float* mainRight = engine.mixer.getThreadLine(kMainRight, 0)->beginWrite();
    for (int i = 0; i < kEngineBlockSize; ++i)
        mainRight[i] = 1.0f;

    ASSERT_EQ(thru->process(0), 0);
    cBlockBuffer* outL = engine.mixer.getThreadLine(kMainLeft, 0);
    cBlockBuffer* outR = engine.mixer.getThreadLine(kMainRight, 0);
    ASSERT_TRUE(outL->isFilled());
    ASSERT_TRUE(outR->isFilled());
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        EXPECT_FLOAT_EQ(outL->getData()[i], 0.01f * static_cast<float>(i) + 0.5f);
        EXPECT_FLOAT_EQ(outR->getData()[i], 1.0f - 0.02f * static_cast<float>(i));
    }
    EXPECT_FALSE(engine.mixer.getThreadLine(kSend, 0)->isFilled()) << "the send is not touched";
    EXPECT_FALSE(engine.mixer.getLine(voice[0])->isFilled()) << "the input is consumed";

    // A block without voices: the outputs are zeroed and marked written, nothing added.
    for (int line : { kMainLeft, kMainRight })
    {
        cBlockBuffer* out = engine.mixer.getThreadLine(line, 0);
        out->setFilled(false);
        for (int i = 0; i < kEngineBlockSize; ++i)
            out->getData()[i] = 7.0f;
    }
    ASSERT_EQ(thru->process(0), 0);
    for (int line : { kMainLeft, kMainRight })
    {
        cBlockBuffer* out = engine.mixer.getThreadLine(line, 0);
        EXPECT_TRUE(out->isFilled());
        for (int i = 0; i < kEngineBlockSize; ++i)
            ASSERT_EQ(out->getData()[i], 0.0f);
    }

    thru->stop();
    // Zero tail and silent inputs: finished on the second block after stop.
    EXPECT_EQ(blocksUntilFinished(*thru, 10), 2);
    delete thru;
    // Deleting the thru released both lines of its pair.
    EXPECT_FALSE(engine.lines.isAllocated(voice[0]));
    EXPECT_FALSE(engine.lines.isAllocated(voice[1]));
}

TEST(cDspEffectMetronomeV, UsesTheAuxLinesAndLeavesTheListOnceStopped)
{
    Engine engine;
    cMcJobList effects;
    effects.setName("Effects");
    effects.setOwner();
    cMcThreadMaster master;
    master.setMasterJoins(true);

    auto* metronome = new cDspEffectMetronomeV();
    engine.wire(*metronome);
    // The aux line supplies the voice pair (6, 7) and the input's third line (5) in place of a
    // pair of its own.
    metronome->setAuxLine(cDspBusLine(6, 7, 5));
    metronome->connectLines();
    EXPECT_EQ(metronome->getVoiceLine(0)[0], 6);
    EXPECT_EQ(metronome->getVoiceLine(1)[1], 7);
    EXPECT_EQ(metronome->getInputLine()[2], 5);
    ASSERT_EQ(effects.add(metronome), 0);
    metronome->reset();

    for (int block = 0; block < 5; ++block)
    {
        engine.play(6, 0.3f);
        // Each pass resets the list counters and runs the list on this thread; the count stays 1
        // while the metronome runs.
        effects.resetCounters();
        master.processOnCaller(&effects);
        ASSERT_EQ(effects.getCount(), 1);
    }
    EXPECT_FALSE(engine.mixer.getThreadLine(kMainLeft, 0)->isFilled()) << "the main bus is untouched";
    EXPECT_FALSE(engine.mixer.getThreadLine(kMainRight, 0)->isFilled());

    // Stopped with no tail to play, it leaves the list in the very next pass, so the count falls
    // to 0.
    metronome->stop();
    effects.resetCounters();
    master.processOnCaller(&effects);
    EXPECT_EQ(effects.getCount(), 0);
}
