#include "plugin/AudioThreadWake.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include <juce_events/juce_events.h>

AudioThreadWake::AudioThreadWake(Handler handlerToUse)
    : handler(std::move(handlerToUse)), anchor(std::make_shared<Anchor>())
{
    anchor->owner = this;
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    descriptor = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (descriptor < 0)
        return;
    constexpr long kPeriodNs = kPeriodMs * 1000000L;
    const itimerspec period { { 0, kPeriodNs }, { 0, kPeriodNs } };
    if (::timerfd_settime(descriptor, 0, &period, nullptr) != 0)
    {
        ::close(descriptor);
        descriptor = -1;
        return;
    }
    juce::LinuxEventLoop::registerFdCallback(descriptor, [shared = anchor](int) {
        const std::lock_guard<std::recursive_mutex> guard(shared->lock);
        if (shared->owner != nullptr)
            shared->owner->drain();
    });
    watched = true;
}

AudioThreadWake::~AudioThreadWake()
{
    stop();
    if (descriptor >= 0)
        ::close(descriptor);
}

void AudioThreadWake::stop()
{
    {
        // Waits for a drain under way on the message thread.
        const std::lock_guard<std::recursive_mutex> guard(anchor->lock);
        anchor->owner = nullptr;
    }
    if (std::exchange(watched, false))
        juce::LinuxEventLoop::unregisterFdCallback(descriptor);
}

void AudioThreadWake::raise(uint32_t news) noexcept
{
    if (news != 0)
        pending.fetch_or(news);
}

void AudioThreadWake::drain()
{
    drainingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (descriptor >= 0)
    {
        // Takes the ticks so far: the descriptor reads again at the next one.
        uint64_t ticks = 0;
        [[maybe_unused]] const auto read = ::read(descriptor, &ticks, sizeof(ticks));
    }
    const std::lock_guard<std::recursive_mutex> guard(anchor->lock);
    // A plain load first: a tick with nothing to tell writes nothing the audio thread reads.
    if (anchor->owner == nullptr || pending.load(std::memory_order_relaxed) == 0)
        return;
    const uint32_t news = pending.exchange(0);
    if (news == 0)
        return;
    ++deliveries;
    if (handler)
        handler(news);
}
