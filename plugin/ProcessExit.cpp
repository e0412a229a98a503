#include "plugin/ProcessExit.h"

#include <atomic>
#include <cstdlib>

#include "instruments/kinds/cPluginStock.h"
#include "plugin/AudioThreadWake.h"
#include "plugin/PluginProcessor.h"

namespace processExit
{
namespace
{
// Where the host freed every instance first (or unloads the module, which runs the handlers it
// registered), there is nothing left to stop.
void atProcessEnd()
{
    if (detail::ending().exchange(true))
        return;
    // The message thread first: the shared tick and whatever else it runs stop with it.
    std::atomic<Stop>* slots = detail::stoppers();
    for (int i = 0; i < detail::kStopperRoom; ++i)
        if (const Stop stop = slots[i].load(std::memory_order_acquire))
            stop();
    AudioPluginAudioProcessor::stopThreadsOfLiveProcessors();
    AudioThreadWake::closeTick();
    cPluginStock::stopThreads();
}
}

void arm()
{
    // Exit handlers run in the reverse order they were registered, each static object's
    // destructor among them: registered again, the handler comes before the objects made since.
    if (!isEnding())
        std::atexit(atProcessEnd);
}
}
