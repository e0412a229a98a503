#include "plugin/AudioThreadWake.h"

#include <sys/eventfd.h>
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
    descriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (descriptor < 0)
        return;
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
    if (news == 0)
        return;
    // Only the raise that finds nothing pending writes: the drain that takes the word reads the
    // descriptor first, so a raise after it writes again.
    if (pending.fetch_or(news) != 0 || descriptor < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(descriptor, &one, sizeof(one));
}

void AudioThreadWake::drain()
{
    drainingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (descriptor >= 0)
    {
        uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(descriptor, &count, sizeof(count));
    }
    const std::lock_guard<std::recursive_mutex> guard(anchor->lock);
    if (anchor->owner == nullptr)
        return;
    const uint32_t news = pending.exchange(0);
    if (news == 0)
        return;
    ++deliveries;
    if (handler)
        handler(news);
}
