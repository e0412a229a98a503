#include "plugin/AudioThreadWake.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <juce_events/juce_events.h>

#include "instruments/kinds/cPluginStock.h"
#include "plugin/ProcessExit.h"

// The one timer descriptor of the process and the wakes it drains. Made with the first wake of
// a run loop and closed with the last, so an unloaded plug-in leaves no callback behind. The
// lock covers a wake made or destroyed on another thread while the message thread drains.
// It ticks at the full pace while there is news, and rests after a quiet second.
class AudioThreadWake::Tick
{
public:
    static Tick& get()
    {
        static Tick tick;
        return tick;
    }

    bool join(AudioThreadWake* wake)
    {
        const std::lock_guard<std::recursive_mutex> guard(lock);
        if (processExit::isEnding() || (descriptor < 0 && !open()))
            return false;
        wakes.push_back(wake);
        // A new instance has its start to tell.
        pace(kPeriodMs);
        return true;
    }

    // Any thread: back to the full pace now (an editor came to attend).
    void hurry()
    {
        const std::lock_guard<std::recursive_mutex> guard(lock);
        if (descriptor >= 0)
            pace(kPeriodMs);
    }


    void leave(AudioThreadWake* wake)
    {
        const std::lock_guard<std::recursive_mutex> guard(lock);
        wakes.erase(std::remove(wakes.begin(), wakes.end(), wake), wakes.end());
        if (wakes.empty() && descriptor >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback(descriptor);
            ::close(descriptor);
            descriptor = -1;
            tickPeriodMs.store(0, std::memory_order_relaxed);
        }
    }

    void close()
    {
        const std::lock_guard<std::recursive_mutex> guard(lock);
        wakes.clear();
        if (descriptor >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback(descriptor);
            ::close(descriptor);
            descriptor = -1;
            tickPeriodMs.store(0, std::memory_order_relaxed);
        }
    }

    int count()
    {
        const std::lock_guard<std::recursive_mutex> guard(lock);
        return static_cast<int>(wakes.size());
    }

private:
    bool open()
    {
        descriptor = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (descriptor < 0)
            return false;
        periodMs = 0;
        if (!pace(kPeriodMs))
        {
            ::close(descriptor);
            descriptor = -1;
            return false;
        }
        juce::LinuxEventLoop::registerFdCallback(descriptor, [this](int fd) { tick(fd); });
        return true;
    }

    // Under the lock: ticks every `ms` from now on; the quiet time starts again.
    bool pace(int ms)
    {
        quietMs = 0;
        if (ms == periodMs)
            return true;
        const long ns = ms * 1000000L;
        const itimerspec period { { ns / 1000000000L, ns % 1000000000L }, { ns / 1000000000L, ns % 1000000000L } };
        if (::timerfd_settime(descriptor, 0, &period, nullptr) != 0)
            return false;
        periodMs = ms;
        tickPeriodMs.store(ms, std::memory_order_relaxed);
        return true;
    }

    void tick(int fd)
    {
        // Takes the ticks so far: the descriptor reads again at the next one.
        uint64_t ticks = 0;
        [[maybe_unused]] const auto read = ::read(fd, &ticks, sizeof(ticks));
        bool news = cPluginStock::wakeForNotedWork();
        const std::lock_guard<std::recursive_mutex> guard(lock);
        // By index: a handler may end a wake (the list then shrinks under the walk).
        for (size_t i = 0; i < wakes.size(); ++i)
            news = wakes[i]->drain() || news;
        for (const AudioThreadWake* wake : wakes)
            news = news || wake->attending.load(std::memory_order_relaxed) > 0;
        if (descriptor < 0)
            return;
        if (news)
            pace(kPeriodMs);
        else if ((quietMs += periodMs) >= kRestAfterMs)
            pace(kRestingPeriodMs);
    }

    std::recursive_mutex lock;
    std::vector<AudioThreadWake*> wakes;
    int descriptor = -1;
    int periodMs = 0;
    // How long the tick has gone without news.
    int quietMs = 0;
};

AudioThreadWake::AudioThreadWake(Handler handlerToUse)
    : handler(std::move(handlerToUse))
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        watched = Tick::get().join(this);
}

AudioThreadWake::~AudioThreadWake()
{
    stop();
}

void AudioThreadWake::stop()
{
    // Waits for a drain under way on the message thread.
    if (std::exchange(watched, false))
        Tick::get().leave(this);
    handler = nullptr;
}

void AudioThreadWake::closeTick()
{
    Tick::get().close();
}

int AudioThreadWake::getTickedCount()
{
    return Tick::get().count();
}

void AudioThreadWake::attend(bool now)
{
    if (now)
    {
        attending.fetch_add(1, std::memory_order_relaxed);
        if (watched)
            Tick::get().hurry();
    }
    else
    {
        attending.fetch_sub(1, std::memory_order_relaxed);
    }
}

void AudioThreadWake::raise(uint32_t news) noexcept
{
    if (news != 0)
        pending.fetch_or(news);
}

bool AudioThreadWake::drain()
{
    drainingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // A plain load first: a tick with nothing to tell writes nothing the audio thread reads.
    if (pending.load(std::memory_order_relaxed) == 0)
        return false;
    const uint32_t news = pending.exchange(0);
    if (news == 0)
        return false;
    ++deliveries;
    if (handler)
        handler(news);
    return true;
}
