#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bank/model/cXZoneIterator.h"
#include "bank/model/cXfont.h"
#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoiceFactory.h"
#include "support/AudioMeasure.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"
#include "support/VoiceChannel.h"

namespace
{
constexpr int kVoices = cSynthVoiceFactory::kVoiceCount;
constexpr int kBlock = kEngineBlockSize;

// Pool states are set by hand: busy or free, level, age, killed.
void setBusy(cSynthVoice* voice, float level, int32_t age, bool killed = false)
{
    voice->getVoiceJob().m_finished = false;
    voice->getVoiceJob().m_generator.m_level = level;
    voice->getVoiceJob().m_renderedSamples = age;
    voice->getVoiceJob().m_generator.m_gate = killed ? 0.0f : 1.0f;
}

void setFree(cSynthVoice* voice)
{
    voice->getVoiceJob().m_finished = true;
}

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Information lines switched on for one scope, to read the pool's "KILL(F)" lines.
struct InfoLog
{
    InfoLog()
    {
        cLog::getInstance().setLevel(1, true);
        testing::internal::CaptureStderr();
    }
    std::string take()
    {
        cLog::getInstance().setLevel(1, false);
        return testing::internal::GetCapturedStderr();
    }
};
}

TEST(cSynthVoiceFactory, BuildsTwoSetsOfFreeVoices)
{
    cSynthVoiceFactory pool;
    std::set<const cSynthVoice*> all;
    for (int i = 0; i < kVoices; ++i)
    {
        ASSERT_NE(pool.getVoice(i), nullptr);
        EXPECT_FALSE(pool.getVoice(i)->isBusy());
        all.insert(pool.m_activeTable[i]);
        all.insert(pool.m_spareTable[i]);
    }
    EXPECT_EQ(all.size(), 2u * kVoices);
    EXPECT_EQ(pool.getVoice(-1), nullptr);
    EXPECT_EQ(pool.getVoice(kVoices), nullptr);
}

// A free voice, round-robin from the cursor; else the quietest voice at least 24000 samples old;
// else (after one "KILL(F): RETRY!") the quietest of any age; a killed voice counts as level
// 1.0 and age 0; levels of 10 or more (or not numbers) are never compared in, and when nothing
// else is left the voice at the cursor goes, so the search always ends.
TEST(cSynthVoiceFactory, AllocationFollowsThePoolState)
{
    struct Slot
    {
        int index;
        float level;
        int32_t age;
        bool killed = false;
        bool free = false;
    };
    struct Row
    {
        const char* what;
        int cursor;
        float level; // every other voice: busy with this level and age
        int32_t age;
        std::vector<Slot> slots;
        int expected;
        bool steal;
        int retries;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        { "first free voice after the cursor", 10, 0.5f, 30000, { { 5, 0, 0, false, true }, { 12, 0, 0, false, true } }, 12, false, 0 },
        { "free voice before the cursor, found after wrapping", 300, 0.5f, 30000, { { 5, 0, 0, false, true } }, 5, false, 0 },
        { "quietest old voice, though a young one is quieter", 0, 0.5f, 30000, { { 7, 0.1f, 30000 }, { 3, 0.01f, 1000 } }, 7, true, 0 },
        { "24000 samples is old enough", 0, 0.1f, 23999, { { 15, 0.3f, 24000 } }, 15, true, 0 },
        { "all young: the quietest of any age", 0, 0.5f, 1000, { { 200, 0.2f, 10 }, { 100, 0.3f, 5 } }, 200, true, 1 },
        { "equally quiet: the first after the cursor", 50, 0.5f, 30000, {}, 50, true, 0 },
        { "killed voice is not taken while an old one is left", 0, 2.0f, 30000, { { 9, 0.0f, 30000, true }, { 20, 1.5f, 30000 } }, 20, true, 0 },
        { "killed voice competes with level 1 in the second pass", 0, 2.0f, 100, { { 9, 0.0f, 100, true } }, 9, true, 1 },
        { "nothing below level 10: the voice at the cursor", 30, 12.0f, 30000, { { 4, nan, 30000 } }, 30, true, 1 },
        { "not a number is never the quietest", 0, 12.0f, 30000, { { 4, nan, 30000 }, { 8, 9.0f, 30000 } }, 8, true, 0 },
    };
    for (const Row& r : rows)
    {
        cSynthVoiceFactory pool;
        for (int i = 0; i < kVoices; ++i)
            setBusy(pool.getVoice(i), r.level, r.age);
        for (const Slot& s : r.slots)
        {
            if (s.free)
                setFree(pool.getVoice(s.index));
            else
                setBusy(pool.getVoice(s.index), s.level, s.age, s.killed);
        }
        pool.m_cursor = r.cursor;
        cSynthVoice* expected = pool.getVoice(r.expected);

        InfoLog log;
        cSynthVoice* got = pool.allocateVoice();
        const std::string lines = log.take();

        ASSERT_NE(got, nullptr) << r.what;
        EXPECT_EQ(countOf(lines, "KILL(F): RETRY!"), static_cast<size_t>(r.retries)) << r.what;
        if (!r.steal)
        {
            EXPECT_EQ(got, expected) << r.what;
            EXPECT_EQ(pool.getSpareCursor(), 0) << r.what;
            EXPECT_EQ(countOf(lines, "KILL(F):"), 0u) << r.what;
            continue;
        }
        // The victim is killed and parked; a fresh voice from the spare table takes its slot.
        EXPECT_NE(got, expected) << r.what;
        EXPECT_TRUE(expected->isKilled()) << r.what;
        EXPECT_EQ(pool.m_spareTable[0], expected) << r.what;
        EXPECT_EQ(pool.getSpareCursor(), 1) << r.what;
        EXPECT_EQ(pool.getVoice(r.expected), got) << r.what;
        EXPECT_FALSE(got->isBusy()) << r.what;
        EXPECT_EQ(countOf(lines, "KILL(F):") - countOf(lines, "KILL(F): RETRY!"), 1u) << r.what;
    }
}

// A burst of notes that fills the pool before any render: what has rendered goes first, however
// loud; then the earliest started of the unheard notes, so the last ones struck stay.
TEST(cSynthVoiceFactory, ABurstStealsItsEarliestUnheardNoteLast)
{
    cSynthVoiceFactory pool;
    for (int i = 0; i < kVoices; ++i)
    {
        setBusy(pool.getVoice(i), 0.5f, 0);
        pool.getVoice(i)->m_serial = 1000u + static_cast<uint32_t>((i + 100) % kVoices);
    }
    setBusy(pool.getVoice(5), 0.9f, kBlock);
    cSynthVoice* rendered = pool.getVoice(5);
    cSynthVoice* latest = pool.allocateVoice();
    EXPECT_TRUE(rendered->isKilled());
    setBusy(latest, 0.5f, 0);
    latest->m_serial = 5000u;

    cSynthVoice* earliest = pool.getVoice(220);
    pool.allocateVoice();
    EXPECT_TRUE(earliest->isKilled());
    EXPECT_FALSE(pool.getVoice(221)->isKilled());

    // The serial counter wraps: a start just after the wrap is later than one just before.
    cSynthVoiceFactory wrapped;
    for (int i = 0; i < kVoices; ++i)
    {
        setBusy(wrapped.getVoice(i), 0.5f, 0);
        wrapped.getVoice(i)->m_serial = static_cast<uint32_t>(i);
    }
    wrapped.getVoice(7)->m_serial = 0xfffffff0u;
    cSynthVoice* beforeWrap = wrapped.getVoice(7);
    wrapped.allocateVoice();
    EXPECT_TRUE(beforeWrap->isKilled());
}

// Stolen voices come back 320 steals later; every voice stays in exactly one table.
TEST(cSynthVoiceFactory, StolenVoicesReturnAfterAFullRotation)
{
    cSynthVoiceFactory pool;
    for (int i = 0; i < kVoices; ++i)
        setBusy(pool.getVoice(i), 0.5f, 30000);
    std::vector<cSynthVoice*> victims;
    for (int n = 0; n < 2 * kVoices + 5; ++n)
    {
        const int slot = pool.getCursor();
        cSynthVoice* victim = pool.getVoice(slot);
        cSynthVoice* got = pool.allocateVoice();
        ASSERT_EQ(pool.getVoice(slot), got) << n;
        victims.push_back(victim);
        if (n >= kVoices)
        {
            EXPECT_EQ(got, victims[static_cast<size_t>(n - kVoices)]) << n;
        }
        setBusy(got, 0.5f, 30000);
    }
    std::set<const cSynthVoice*> all;
    for (int i = 0; i < kVoices; ++i)
    {
        all.insert(pool.m_activeTable[i]);
        all.insert(pool.m_spareTable[i]);
    }
    EXPECT_EQ(all.size(), 2u * kVoices);

    // retireVoice refuses a slot that does not hold the voice, and a slot outside the table.
    cSynthVoice* stranger = pool.m_spareTable[0];
    EXPECT_EQ(pool.retireVoice(3, stranger), pool.getVoice(3));
    EXPECT_EQ(pool.retireVoice(kVoices, stranger), stranger);
    EXPECT_EQ(pool.m_spareTable[0], stranger);
}

namespace
{
std::vector<uint8_t> loopBank()
{
    sf2::Sf2Writer w;
    w.addSample("Sine", sf2::Sf2Writer::sine(480.0, 48000.0, 9600, 0.01f), 48000, 4800, 9600, 60);
    const int instrument = w.addInstrument("Loop");
    w.instrumentZone(instrument).gen(sf2::SampleModes, 1).sample(0);
    const int preset = w.addPreset("Loop", 0, 0);
    w.presetZone(preset).instrument(instrument);
    return w.bytes();
}
}

// 320 notes sounding for more than half a second: the 321st takes the quietest of them (the one
// played softest), whose job then ends silently while the new note sounds; the other 319 play on.
TEST(cSynthVoiceFactory, The321stNoteStealsTheQuietestSoundingVoice)
{
    const std::string path = sf2::tempPath("pool_fixture.sf2");
    ASSERT_TRUE(sf2::writeFile(path, loopBank()));
    cXfont bank;
    ASSERT_EQ(bank.load(path), 0);
    const cXPreset* preset = bank.findPreset(cXProgram(0, 0, 0));
    ASSERT_NE(preset, nullptr);

    // The pool outlives the block processor, whose job list still holds the voice jobs.
    auto pool = std::make_unique<cSynthVoiceFactory>();
    cAudioProcessorThread audio;
    audio.setMasterJoins(true);
    audio.startThreads();
    voicefix::Channel channel(&audio);

    auto play = [&](int key, int velocity) {
        cSynthVoice* voice = pool->allocateVoice();
        voice->attach(&channel);
        voice->setBusLine(audio.getMasterBus());
        cXZoneIterator it(preset, key, velocity, 0);
        EXPECT_TRUE(it.first());
        voice->noteOn(key, velocity, it);
        audio.commitMessages();
        return voice;
    };
    auto render = [&](int blocks) {
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b)
        {
            float l[kBlock], r[kBlock];
            float* outputs[2] = { l, r };
            audio.render(outputs, kBlock);
            left.insert(left.end(), l, l + kBlock);
        }
        return left;
    };

    constexpr int kSoftest = 137;
    std::set<cSynthVoice*> started;
    for (int n = 0; n < kVoices; ++n)
        started.insert(play(30 + n % 60, n == kSoftest ? 20 : 100 - n % 7));
    EXPECT_EQ(started.size(), static_cast<size_t>(kVoices)) << "every note got a free voice";
    EXPECT_EQ(pool->getSpareCursor(), 0);
    render(380); // 24320 samples
    EXPECT_EQ(audio.getPolyphonyJobCount(), kVoices);

    cSynthVoice* softest = pool->getVoice(kSoftest);
    const uint32_t softestSerial = softest->getSerial();
    cSynthVoice* fresh = play(90, 100);
    EXPECT_EQ(started.count(fresh), 0u) << "a voice from the spare set";
    EXPECT_EQ(pool->getVoice(kSoftest), fresh);
    EXPECT_TRUE(softest->isKilled());
    EXPECT_EQ(softest->getSerial(), softestSerial) << "the victim keeps its serial";
    EXPECT_NE(fresh->getSerial(), softestSerial);

    // The victim's old holder may still release it (its serial has not changed): that reaches
    // only the silent victim, never the note that took its slot.
    softest->noteOff(0, 0);
    audio.commitMessages();
    render(2);
    EXPECT_FALSE(softest->isBusy());
    EXPECT_TRUE(fresh->isBusy());
    EXPECT_EQ(audio.getPolyphonyJobCount(), kVoices);
    int sounding = 0;
    for (int i = 0; i < kVoices; ++i)
        sounding += pool->getVoice(i)->isBusy() ? 1 : 0;
    EXPECT_EQ(sounding, kVoices);
    audio.stopThreads();
}

// A pool that keeps its copy of the voices' state between renders chooses exactly as one that
// reads every voice for every note: two engines play the same bursts (notes into a full pool,
// more steals than voices between two renders, kills and releases in between); one pool follows
// the render clock, the other does not. They must take the same slots and sound the same.
TEST(cSynthVoiceFactory, FollowingTheRenderClockChangesNoChoice)
{
    const std::string path = sf2::tempPath("pool_clock_fixture.sf2");
    ASSERT_TRUE(sf2::writeFile(path, loopBank()));
    cXfont bank;
    ASSERT_EQ(bank.load(path), 0);
    std::remove(path.c_str());
    const cXPreset* preset = bank.findPreset(cXProgram(0, 0, 0));
    ASSERT_NE(preset, nullptr);

    struct Rig
    {
        std::unique_ptr<cSynthVoiceFactory> pool = std::make_unique<cSynthVoiceFactory>();
        cAudioProcessorThread audio;
        voicefix::Channel channel { &audio };
        std::vector<int> slots;
        std::vector<float> out;
    };
    Rig copied, direct;
    copied.pool->setRenderClock(copied.audio.getVoiceRenderClock());
    // All jobs on the calling thread, in list order: the two mixes add up alike.
    copied.audio.setMasterJoins(true);
    direct.audio.setMasterJoins(true);

    uint32_t random = 12345;
    auto next = [&random](int range) {
        random = random * 1664525u + 1013904223u;
        return static_cast<int>((random >> 8) % static_cast<uint32_t>(range));
    };
    auto burst = [&](int notes) {
        for (int n = 0; n < notes; ++n)
        {
            const int key = 30 + next(60);
            const int velocity = 1 + next(127);
            const bool killOne = next(40) == 0;
            const int killSlot = next(kVoices);
            const bool release = next(3) == 0;
            for (Rig* rig : { &copied, &direct })
            {
                if (killOne)
                    rig->pool->getVoice(killSlot)->kill();
                cSynthVoice* voice = rig->pool->allocateVoice();
                int slot = 0;
                while (slot < kVoices && rig->pool->getVoice(slot) != voice)
                    ++slot;
                rig->slots.push_back(slot);
                voice->attach(&rig->channel);
                voice->setBusLine(rig->audio.getMasterBus());
                cXZoneIterator it(preset, key, velocity, 0);
                if (it.first())
                    voice->noteOn(key, velocity, it);
                if (release)
                    voice->noteOff(key, 0);
                rig->audio.commitMessages();
            }
        }
    };
    auto render = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
            for (Rig* rig : { &copied, &direct })
            {
                float l[kBlock], r[kBlock];
                float* outputs[2] = { l, r };
                rig->audio.render(outputs, kBlock);
                rig->out.insert(rig->out.end(), l, l + kBlock);
            }
    };

    burst(kVoices);
    render(400);
    burst(200);
    render(3);
    burst(700);
    render(10);
    for (int round = 0; round < 30; ++round)
    {
        burst(1 + next(12));
        render(1 + next(40));
    }

    EXPECT_EQ(copied.slots, direct.slots);
    ASSERT_EQ(copied.out.size(), direct.out.size());
    EXPECT_TRUE(copied.out == direct.out) << "the outputs differ";
    EXPECT_GT(audio::peak(copied.out), 0.0);
}
