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
        return true;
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
        constexpr long kPeriodNs = kPeriodMs * 1000000L;
        const itimerspec period { { 0, kPeriodNs }, { 0, kPeriodNs } };
        if (::timerfd_settime(descriptor, 0, &period, nullptr) != 0)
        {
            ::close(descriptor);
            descriptor = -1;
            return false;
        }
        juce::LinuxEventLoop::registerFdCallback(descriptor, [this](int fd) { tick(fd); });
        return true;
    }

    void tick(int fd)
    {
        // Takes the ticks so far: the descriptor reads again at the next one.
        uint64_t ticks = 0;
        [[maybe_unused]] const auto read = ::read(fd, &ticks, sizeof(ticks));
        cPluginStock::wakeForNotedWork();
        const std::lock_guard<std::recursive_mutex> guard(lock);
        // By index: a handler may end a wake (the list then shrinks under the walk).
        for (size_t i = 0; i < wakes.size(); ++i)
            wakes[i]->drain();
    }

    std::recursive_mutex lock;
    std::vector<AudioThreadWake*> wakes;
    int descriptor = -1;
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

void AudioThreadWake::raise(uint32_t news) noexcept
{
    if (news != 0)
        pending.fetch_or(news);
}

void AudioThreadWake::drain()
{
    drainingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // A plain load first: a tick with nothing to tell writes nothing the audio thread reads.
    if (pending.load(std::memory_order_relaxed) == 0)
        return;
    const uint32_t news = pending.exchange(0);
    if (news == 0)
        return;
    ++deliveries;
    if (handler)
        handler(news);
}
