#include "plugin/ProcessExit.h"

#include <atomic>
#include <cstdlib>

#include <unistd.h>

#include "instruments/kinds/cPluginStock.h"
#include "plugin/AudioThreadWake.h"
#include "plugin/PluginProcessor.h"
#include "plugin/userdata/cSettings.h"

namespace processExit
{
namespace
{
// The process whose threads the handler stops: the one that armed it first. A child a host makes
// by fork() inherits the handler but none of those threads (only the thread that forked goes on
// in it), and may call exit(): joining or waiting for a thread it does not have would hang or
// crash it, and a lock another thread held at the fork stays held there for ever. In any process
// but this one the handler touches nothing, and the child ends at once.
std::atomic<pid_t> g_armedIn { 0 };

// Where the host freed every instance first (or unloads the module, which runs the handlers it
// registered), there is nothing left to stop.
void atProcessEnd()
{
    if (::getpid() != g_armedIn.load(std::memory_order_acquire))
        return;
    if (detail::ending().exchange(true))
        return;
    // The message thread first: the shared tick and whatever else it runs stop with it.
    std::atomic<Stop>* slots = detail::stoppers();
    for (int i = 0; i < detail::kStopperRoom; ++i)
        if (const Stop stop = slots[i].load(std::memory_order_acquire))
            stop();
    AudioPluginAudioProcessor::stopThreadsOfLiveProcessors();
    // A settings change an instance closed since (or just now) could keep only on the process's
    // writer, as another program held the kept file's lock, is written before the process ends.
    cSettings::finishKeptWrites();
    AudioThreadWake::closeTick();
    cPluginStock::stopThreads();
}
}

void arm()
{
    // Exit handlers run in the reverse order they were registered, each static object's
    // destructor among them: registered again, the handler comes before the objects made since.
    pid_t unarmed = 0;
    g_armedIn.compare_exchange_strong(unarmed, ::getpid(), std::memory_order_acq_rel);
    if (!isEnding())
        std::atexit(atProcessEnd);
}
}
