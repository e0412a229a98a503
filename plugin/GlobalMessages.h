#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <juce_events/juce_events.h>

// The processor's broadcast channel to the editor's components. Delivery always happens on the
// message thread; a post from another thread is queued there.
class GlobalMessages
{
public:
    enum Type : int32_t
    {
        kPresetListChanged = 0,
        kProgramChanged = 1,
        kSettingsChanged = 2,
        // The musician answered the alert that says why there is nothing to play.
        kSoundProblemAnswered = 3
    };

    struct Message
    {
        int32_t type = 0;
        // Reserved; every sender posts 0 and 0.
        int32_t value1 = 0;
        int32_t value2 = 0;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void handleGlobalMessage(const Message& message) = 0;
    };

    GlobalMessages();
    virtual ~GlobalMessages();

    // Any thread. On the message thread the listeners are called before this returns.
    void post(const Message& message);

    // Message thread only.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

private:
    void deliver(const Message& message);

    // Shared with queued deliveries; cleared by the destructor so that a delivery still queued
    // when the bus goes finds nothing to call. The lock covers a destructor that runs on
    // another thread while a queued delivery is under way.
    struct Anchor
    {
        std::recursive_mutex lock;
        GlobalMessages* bus = nullptr;
    };

    std::shared_ptr<Anchor> m_anchor;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(GlobalMessages)
};
