#pragma once

// A process may end with plug-in instances still alive: a script host, a scanner or a host
// leaving on an error returns from main (or calls exit) without freeing them. The threads the
// plug-ins started would then run on while the exit handlers tear down the objects they use, and
// crash the process on its way out. Here every such thread is stopped first, in one handler that
// runs before the module's static objects are destroyed: the formats' own threads (the LV2
// message thread that runs the shared tick, the CLAP ticker), then the live processors' threads
// (their processing suspended first, their bank loaders and engine workers stopped), then the
// threads that build the instruments kept ready; a settings change a close handed to the
// process's writer is waited for, boundedly. Instances stay as they are; nothing is freed.
#include <atomic>

namespace processExit
{
// Arms the handler, to run before every static object made so far is destroyed: a processor arms
// it as it is made and as its engine starts (any thread but an audio thread). Each arming is one
// more entry in the exit list, run once.
void arm();

using Stop = void (*)();

namespace detail
{
// Inline, so that a wrapper built without the processor (a test's instrument) links them too.
inline std::atomic<Stop>* stoppers() noexcept
{
    static std::atomic<Stop> slots[8] = {};
    return slots;
}
constexpr int kStopperRoom = 8;

inline std::atomic<bool>& ending() noexcept
{
    static std::atomic<bool> flag { false };
    return flag;
}
}

// A format's own thread, stopped first when the process ends; at most a few, each added once.
inline void addStopper(Stop stop) noexcept
{
    std::atomic<Stop>* slots = detail::stoppers();
    for (int i = 0; i < detail::kStopperRoom; ++i)
    {
        Stop expected = nullptr;
        if (slots[i].compare_exchange_strong(expected, stop, std::memory_order_acq_rel) || expected == stop)
            return;
    }
}

// Whether the handler has run: a thread must not start from then on.
inline bool isEnding() noexcept
{
    return detail::ending().load(std::memory_order_acquire);
}
}
