#pragma once

// Gives the system back what a freed instance's memory the C library keeps. Its allocator holds
// freed room in its heaps and in each thread's arena for later use and returns little of it by
// itself (an instance's large blocks come from the heap once a freed one has raised its
// threshold for mapping blocks of their own), so a host that removes instances while others play
// would otherwise keep most of their memory for the life of its process.
//
// The return walks every heap of the process and releases each free stretch with a call of its
// own, and every such call makes each core that runs the process's threads drop its address
// translations: a real-time thread that renders meanwhile (another instance playing) is held up
// by each one it meets, and a burst of them (hundreds, after an instance) stalled its blocks. So
// the host's thread only notes the free and returns; a thread of the plug-in's own ("Memory")
// makes the return once a burst of frees has ended (kQuietMs without another), below the
// host's threads but not at the idle class: the return holds each heap's lock while it walks it,
// and a thread the system may starve must not keep the host's allocations waiting on that lock.
// It sleeps while there is nothing to give back, and is named "Memory due" from a free until its
// return is made ("Memory" otherwise), which tools and tests may read.
//
// Even so the walk slowed a playing instance's blocks (its worst and 99th percentile about twice
// as long on a loaded machine), with no page fault and no preemption to show for it: the caches,
// the memory bus and the translation drops it costs the other cores. So the return also waits
// until no instance of the plug-in in the process (of this module or of another format's loaded
// beside it) has sounded for kSilentMs (each audio thread notes a block that sounds, see
// ProcessSounding.h), looking every kLookMs while a return is due and never otherwise. The
// silence waited for is a stopped transport's, not a rest's: a note's tail fades for most of a
// second, and a rest within a song (a bar at a slow tempo, a held pause) lasts a second or two
// more; a return started there (over a hundred ms, at worst several) met the next notes. If the
// sound never stops the memory stays with the process: a dropout in a take is lost work, a few
// tens of MB held until the next stop of the transport (which comes often) or the next pause
// between songs cost nothing a musician hears.
#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "plugin/ProcessExit.h"
#include "plugin/ProcessSounding.h"

namespace q7r
{
class FreedMemory
{
public:
    // How long after a free the return waits for another.
    static constexpr int kQuietMs = 200;
    // How long no instance must have sounded before it (longer than a rest within a song, see
    // above), and how often that is looked at.
    static constexpr int kSilentMs = 3000;
    static constexpr int kLookMs = 50;
    // Below the host's threads, well above the idle class (see above).
    static constexpr int kNice = 10;
    static constexpr const char* kIdleName = "Memory";
    static constexpr const char* kDueName = "Memory due";

    // Held where no destructor ever runs: a child a host makes by fork() inherits this object,
    // its waiting thread's place in the condition variable among it, but not the thread, and the
    // exit() it may call would wait for ever to destroy that condition variable or join that
    // thread. The thread is stopped by the plug-ins' exit handler instead, which does so only in
    // the process that made it (at its exit, or as the module is unloaded).
    static FreedMemory& get()
    {
        alignas(FreedMemory) static unsigned char storage[sizeof(FreedMemory)];
        static FreedMemory* const memory = new (storage) FreedMemory;
        return *memory;
    }

    // Any thread but an audio thread, right after an instance is deleted.
    void freed()
    {
#if defined(__GLIBC__)
        const std::lock_guard<std::mutex> lock(m_lock);
        // Once the exit handler has run, a thread started would outlive it.
        if (m_stopped || processExit::isEnding())
            return;
        m_pending = true;
        m_lastFree = Clock::now();
        if (!m_thread.joinable())
        {
            m_thread = std::thread([this] { run(); });
            m_madeIn = ::getpid();
            processExit::addStopper([] { get().stop(); });
            // A module without the processor arms no exit handler: this one stops the thread at
            // exit or as the module is unloaded all the same, in the making process alone.
            std::atexit([] {
                if (::getpid() == get().m_madeIn)
                    get().stop();
            });
        }
        pthread_setname_np(m_thread.native_handle(), kDueName);
        m_wake.notify_all();
#endif
    }

    // The process that made the thread ends, or the module is unloaded (the exit handler, never
    // in a forked child): a return under way finishes first.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_stopped = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    using Clock = std::chrono::steady_clock;

    FreedMemory() = default;

    void run()
    {
#if defined(__GLIBC__)
        // Linux: this thread alone.
        setpriority(PRIO_PROCESS, 0, kNice);
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;)
        {
            m_wake.wait(lock, [this] { return m_pending || m_stopped; });
            if (m_stopped)
                return;
            // Every free of the burst first.
            while (!m_stopped && Clock::now() - m_lastFree < std::chrono::milliseconds(kQuietMs))
                m_wake.wait_until(lock, m_lastFree + std::chrono::milliseconds(kQuietMs));
            if (m_stopped)
                return;
            // Then a silence of every instance, still with kQuietMs after the last free.
            m_sounding.take();
            auto silentSince = Clock::now();
            while (!m_stopped
                   && (Clock::now() - silentSince < std::chrono::milliseconds(kSilentMs)
                       || Clock::now() - m_lastFree < std::chrono::milliseconds(kQuietMs)))
            {
                m_wake.wait_for(lock, std::chrono::milliseconds(kLookMs));
                if (m_sounding.take())
                    silentSince = Clock::now();
            }
            if (m_stopped)
                return;
            m_pending = false;
            lock.unlock();
            malloc_trim(0);
            lock.lock();
            if (!m_pending)
                pthread_setname_np(pthread_self(), kIdleName);
        }
#endif
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_pending = false;
    bool m_stopped = false;
    Clock::time_point m_lastFree;
    processSounding::Watch m_sounding;
#if defined(__GLIBC__)
    pid_t m_madeIn = 0;
#endif
};

// Called on the host's thread right after an instance is deleted, never on an audio thread.
inline void giveFreedMemoryBack() noexcept
{
    try
    {
        FreedMemory::get().freed();
    }
    catch (...)
    {
        // No thread could be made: the memory stays for later use, as the C library keeps it.
    }
}
}
