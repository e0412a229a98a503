#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <dirent.h>
#include <sched.h>

#include "core/runtime/EngineConfig.h"
#include "core/synth/cSynth.h"
#include "effects/insert/cEfxBlock.h"
#include "effects/modules/cDspEffectEfxArray.h"
#include "instruments/dsp/cDspBufferArena.h"
#include "instruments/kinds/cPluginStock.h"
#include "instruments/model/cPluginInterface.h"
#include "support/EngineHarness.h"

namespace
{
// The kernel's id of this process's thread with the name, or 0.
int threadNamed(const std::string& name)
{
    int found = 0;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (const dirent* entry = readdir(tasks))
        {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            if (std::getline(comm, line) && line == name)
                found = std::atoi(entry->d_name);
        }
        closedir(tasks);
    }
    return found;
}
}

// A tone change wakes the stock's thread to build the next instrument, which takes milliseconds
// for an organ: it must not preempt an audio thread of ordinary priority on its core, and it
// keeps the room that insert slots borrow for large effects on the audio thread.
TEST(cPluginStock, ItsThreadYieldsToTheAudioThreadAndKeepsLargeEffectRoomStocked)
{
    harness::EngineHarness h;
    ASSERT_TRUE(h.synth().getPluginStock()->waitUntilStocked(5000));
    const int tid = threadNamed("Tones");
    ASSERT_NE(tid, 0);
    EXPECT_EQ(sched_getscheduler(tid), SCHED_BATCH);

    const std::size_t largest = cEfxBlock::getLargestEffectBytes();
    const int wanted = 2 * 2 * cDspEffectEfxArray::kSlotCount;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (cDspBufferArena::getStocked(largest) < wanted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(cDspBufferArena::getStocked(largest), wanted);
}

namespace
{
int threadsNamed(const std::string& name)
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (const dirent* entry = readdir(tasks))
        {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            if (std::getline(comm, line) && line == name)
                ++count;
        }
        closedir(tasks);
    }
    return count;
}

// Waits a little for a thread to carry its name.
int threadsNamedSoon(const std::string& name, int expected)
{
    for (int i = 0; i < 1000 && threadsNamed(name) != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return threadsNamed(name);
}

struct Retired
{
    explicit Retired(int& deleted) : count(deleted) {}
    ~Retired() { ++count; }
    int& count;
};
}

// Engines of one process at one rate (plug-in instances in one host) share the ready instruments
// and the thread that builds them: what one takes is gone for the other until it is made again.
// Each engine's retired objects are still deleted, also after another engine left; an engine at
// another rate has instruments and a thread of its own.
TEST(cPluginStock, EnginesAtOneRateShareTheirReadyInstruments)
{
    constexpr unsigned kStandard = 0;
    const int threadsBefore = threadsNamed("Tones");
    auto first = std::make_unique<cPluginStock>();
    cPluginStock second;
    EXPECT_EQ(2, second.getSharingCount());
    EXPECT_EQ(threadsBefore + 1, threadsNamedSoon("Tones", threadsBefore + 1));

    first->want(kStandard, 0);
    ASSERT_TRUE(first->waitUntilStocked(5000));
    EXPECT_TRUE(second.isReady(kStandard, 0)) << "one engine's wants are made for both";
    second.hold(true);
    std::unique_ptr<cPluginInterface> taken[cPluginStock::kDepth];
    for (auto& plugin : taken)
    {
        plugin.reset(first->take(kStandard, 0));
        EXPECT_NE(nullptr, plugin);
    }
    EXPECT_FALSE(second.isReady(kStandard, 0));
    EXPECT_EQ(nullptr, second.take(kStandard, 0));
    second.hold(false);
    ASSERT_TRUE(first->waitUntilStocked(5000));
    EXPECT_TRUE(second.isReady(kStandard, 0));

    int deleted = 0;
    const auto retire = [&deleted](cPluginStock& stock) {
        cRetireQueue::release(&stock.getRetireQueue(), new Retired(deleted));
    };
    retire(*first);
    retire(second);
    ASSERT_TRUE(second.waitUntilStocked(5000));
    ASSERT_TRUE(first->waitUntilStocked(5000));
    EXPECT_EQ(2, deleted);
    first.reset();
    EXPECT_EQ(1, second.getSharingCount());
    retire(second);
    ASSERT_TRUE(second.waitUntilStocked(5000));
    EXPECT_EQ(3, deleted);

    const float rate = g_engineSampleRate;
    g_engineSampleRate = rate == 44100.0f ? 48000.0f : 44100.0f;
    {
        cPluginStock other;
        EXPECT_EQ(1, other.getSharingCount());
        EXPECT_EQ(threadsBefore + 2, threadsNamedSoon("Tones", threadsBefore + 2));
        EXPECT_EQ(1, second.getSharingCount());
    }
    g_engineSampleRate = rate;
}
