#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// Hands news from the audio thread to the message thread without a lock, a heap call, a wait or
// a system call. The audio thread only raises bits in one preallocated word. The message thread
// looks at the word at a steady pace a musician does not notice in the editor (kPeriodMs): a
// timer descriptor that its run loop watches (the standalone program's, the LV2 plug-in's
// message thread, the CLAP host's descriptors, timer or callbacks, a test's dispatch loop) ticks,
// and the drain takes the bits and gives them to the handler. An instrument with nothing to tell
// costs the message thread one look per tick; the handler runs only when there is news.
//
// Every wake of the process shares one tick (plug-in instances in one host cost one timer
// between them), and the tick also hands the engine's "Tones" thread what audio threads noted
// for it, so that thread may sleep long while nothing happens. Once a second has passed without
// news, with no editor attending, the tick slows to kRestingPeriodMs: silent instances wake
// their host's threads a few times a second, however many the process holds. The first news
// after a rest is taken within that period, and the pace comes back with it.
class AudioThreadWake
{
public:
    using Handler = std::function<void(uint32_t news)>;

    // How often the message thread looks for news, and how often while it rests.
    static constexpr int kPeriodMs = 20;
    static constexpr int kRestingPeriodMs = 500;
    // How long a tick goes without news before it rests.
    static constexpr int kRestAfterMs = 1000;

    // Message thread (or the thread that builds the owner). With no message manager there is
    // no run loop to tick: raises are kept until drain is called.
    explicit AudioThreadWake(Handler handler);
    // Leaves the shared tick; a tick still pending finds nobody.
    ~AudioThreadWake();

    // Any thread, once the audio thread no longer raises: no drain runs the handler from now on
    // (the owner calls it as its destruction starts, before the handler's world goes).
    void stop();

    // Any thread, real-time safe: one atomic or, nothing else.
    void raise(uint32_t news) noexcept;

    // Message thread: hands the news raised since the last drain to the handler, if any, and
    // tells whether there was any. The run loop calls it on each tick; tests without a running
    // loop may call it themselves.
    bool drain();

    // Message thread: something that shows news at once (an open editor) attends (true) or no
    // longer does (false). While any attends, the shared tick keeps its full pace.
    void attend(bool now);

    // Whether a run loop ticks it (a message manager existed when it was made).
    bool isWatched() const noexcept { return watched; }
    // Wakes on the shared tick.
    static int getTickedCount();
    // The shared tick's period now (ms), 0 when no tick runs. Any thread; inline, so that a
    // wrapper built without the processor (a test's instrument) reads it too.
    static int getTickPeriodMs() noexcept { return tickPeriodMs.load(std::memory_order_relaxed); }
    // The process ends (processExit), its message thread stopped: the tick's descriptor is
    // closed and no wake drains or joins it from now on.
    static void closeTick();
    // Whether the calling thread is the one that made the wake or last drained it: there news
    // needs no hand-over (an offline render, a test's blocks). Real-time safe.
    bool isDrainingThread() const noexcept { return drainingThread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    // How many drains found news: a coalesced flood costs one.
    int getDeliveries() const noexcept { return deliveries; }

private:
    class Tick;
    static inline std::atomic<int> tickPeriodMs { 0 };

    Handler handler;
    std::atomic<uint32_t> pending { 0 };
    bool watched = false;
    int deliveries = 0;
    std::atomic<int> attending { 0 };
    std::atomic<std::thread::id> drainingThread { std::this_thread::get_id() };
    static_assert(std::atomic<std::thread::id>::is_always_lock_free, "read on the audio thread");

    AudioThreadWake(const AudioThreadWake&) = delete;
    AudioThreadWake& operator=(const AudioThreadWake&) = delete;
};
