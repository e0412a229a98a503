#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sched.h>

#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "effects/insert/cEfxBlock.h"
#include "effects/modules/cDspEffectEfxArray.h"
#include "instruments/dsp/cDspBufferArena.h"
#include "instruments/kinds/cPluginStock.h"
#include "instruments/model/cPluginInterface.h"
#include "support/EngineHarness.h"
#include "support/LockCallCounter.h"
#include "support/Patience.h"
#include "support/WakeCallCounter.h"

namespace
{
// The kernel's ids of this process's threads with the name.
std::vector<int> threadsNamed(const std::string& name)
{
    std::vector<int> ids;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (const dirent* entry = readdir(tasks))
        {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            if (std::getline(comm, line) && line == name)
                ids.push_back(std::atoi(entry->d_name));
        }
        closedir(tasks);
    }
    return ids;
}
}

// A tone change wakes the stock's thread to build the next instrument, which takes milliseconds
// for an organ: it must not preempt an audio thread of ordinary priority on its core, and it
// keeps the room that insert slots borrow for large effects on the audio thread.
TEST(cPluginStock, ItsThreadYieldsToTheAudioThreadAndKeepsLargeEffectRoomStocked)
{
    harness::EngineHarness h;
    ASSERT_TRUE(h.synth().getPluginStock()->waitUntilStocked(testsupport::kPatienceMs));
    const std::vector<int> tones = threadsNamed("Tones");
    ASSERT_FALSE(tones.empty());
    const int tid = tones.back();
    EXPECT_EQ(sched_getscheduler(tid), SCHED_BATCH);

    const std::size_t largest = cEfxBlock::getLargestEffectBytes();
    const int wanted = 2 * 2 * cDspEffectEfxArray::kSlotCount;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPatienceMs);
    while (cDspBufferArena::getStocked(largest) < wanted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(cDspBufferArena::getStocked(largest), wanted);
}

namespace
{
// Waits for the count of threads with the name, far beyond the moment it takes.
int threadsNamedSoon(const std::string& name, int expected)
{
    for (int i = 0; i < 60000 && static_cast<int>(threadsNamed(name).size()) != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return static_cast<int>(threadsNamed(name).size());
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
    const int threadsBefore = static_cast<int>(threadsNamed("Tones").size());
    auto first = std::make_unique<cPluginStock>();
    cPluginStock second;
    EXPECT_EQ(2, second.getSharingCount());
    EXPECT_EQ(threadsBefore + 1, threadsNamedSoon("Tones", threadsBefore + 1));

    first->want(kStandard, 0);
    ASSERT_TRUE(first->waitUntilStocked(testsupport::kPatienceMs));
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
    ASSERT_TRUE(first->waitUntilStocked(testsupport::kPatienceMs));
    EXPECT_TRUE(second.isReady(kStandard, 0));

    int deleted = 0;
    const auto retire = [&deleted](cPluginStock& stock) {
        cRetireQueue::release(&stock.getRetireQueue(), new Retired(deleted));
    };
    retire(*first);
    retire(second);
    ASSERT_TRUE(second.waitUntilStocked(testsupport::kPatienceMs));
    ASSERT_TRUE(first->waitUntilStocked(testsupport::kPatienceMs));
    EXPECT_EQ(2, deleted);
    first.reset();
    EXPECT_EQ(1, second.getSharingCount());
    retire(second);
    ASSERT_TRUE(second.waitUntilStocked(testsupport::kPatienceMs));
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

namespace
{
// Counts the calls by which the calling thread wakes another while the scope lasts.
class WakeCount
{
public:
    WakeCount()
    {
        g_lockCountedThread.store(std::this_thread::get_id());
        g_wakeCalls.store(0);
        g_lockCounting.store(true);
    }
    ~WakeCount() { stop(); }
    WakeCount(const WakeCount&) = delete;
    WakeCount& operator=(const WakeCount&) = delete;
    long stop()
    {
        g_lockCounting.store(false);
        g_lockCountedThread.store(std::thread::id());
        return g_wakeCalls.load();
    }
};
}

// The audio thread takes ready instruments and retires what it lets go of without a system call:
// a semaphore post that finds the stock's thread asleep is a futex call. That thread finds the
// work by itself and still makes the next instruments and deletes the retired ones; any other
// thread (an offline render, the message thread) wakes it at once.
TEST(cPluginStock, AnAudioThreadTakesAndRetiresWithoutWakingAThreadAndTheStockStillRefills)
{
    constexpr unsigned kStandard = 0;
    constexpr unsigned kPiano = 1;
    const struct
    {
        const char* thread;
        bool realTime;
    } cases[] = { { "audio thread", true }, { "other thread", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.thread);
        cPluginStock stock;
        stock.want(kStandard, 0);
        ASSERT_TRUE(stock.waitUntilStocked(testsupport::kPatienceMs));
        int deleted = 0;
        long wakes = 0;
        {
            const cLog::ScopedRealtime audio(c.realTime);
            WakeCount count;
            for (int i = 0; i < cPluginStock::kDepth; ++i)
            {
                cPluginInterface* plugin = stock.take(kStandard, 0);
                EXPECT_NE(nullptr, plugin);
                cRetireQueue::release(&stock.getRetireQueue(), plugin);
            }
            // A variant nobody wanted yet: taking it asks for it.
            EXPECT_EQ(nullptr, stock.take(kPiano, 0));
            cRetireQueue::release(&stock.getRetireQueue(), new Retired(deleted));
            wakes = count.stop();
        }
        if (c.realTime)
            EXPECT_EQ(0, wakes);
        else
            EXPECT_GT(wakes, 0);
        ASSERT_TRUE(stock.waitUntilStocked(testsupport::kPatienceMs)) << "made again and deleted with nobody woken";
        EXPECT_EQ(1, deleted);
        EXPECT_TRUE(stock.isReady(kPiano, 0));
    }
}

// Played: tone changes with notes on them, the old instruments retired as their notes end, from
// a thread marked real-time as the processor marks its audio callback.
TEST(cPluginStock, ToneChangesPlayedInRealTimeWakeNoThread)
{
    harness::EngineHarness h;
    std::vector<harness::Tone> tones(3);
    for (int i = 0; i < 3; ++i)
    {
        tones[static_cast<size_t>(i)].name = "Tone " + std::to_string(i);
        tones[static_cast<size_t>(i)].program = i;
        tones[static_cast<size_t>(i)].pluginType = i;
    }
    ASSERT_NE(nullptr, h.addBank(harness::writeToneBank("stock-wakes.sf2", tones)));
    harness::Stereo out;
    h.render(4, out);

    const cLog::ScopedRealtime audio;
    WakeCount count;
    for (int change = 0; change < 12; ++change)
    {
        h.programChange(0, change % 3);
        h.noteOn(0, 60, 100);
        h.render(2, out);
        h.noteOff(0, 60);
        h.render(h.blocksFor(0.3), out);
    }
    EXPECT_EQ(0, count.stop());
    EXPECT_EQ(2, h.synth().getChannel(0)->getPluginType()) << "every change was made";
    EXPECT_TRUE(h.synth().getPluginStock()->waitUntilStocked(testsupport::kPatienceMs));
}
