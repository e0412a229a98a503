#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <sched.h>

#include "core/synth/cSynth.h"
#include "effects/insert/cEfxBlock.h"
#include "effects/modules/cDspEffectEfxArray.h"
#include "instruments/dsp/cDspBufferArena.h"
#include "instruments/kinds/cPluginStock.h"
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
