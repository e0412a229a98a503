#pragma once

#include <functional>

#include <juce_events/juce_events.h>

// Carries a parameter change to the message thread: a call there runs the action at once, a call
// from any other thread (host automation) runs it later on the message thread. Several calls
// before delivery run it once; the action reads the parameters' present values, so none is lost.
class MessageThreadRelay : private juce::AsyncUpdater
{
public:
    explicit MessageThreadRelay(std::function<void()> messageThreadAction) : action(std::move(messageThreadAction)) {}
    ~MessageThreadRelay() override { cancelPendingUpdate(); }

    void post()
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            cancelPendingUpdate();
            action();
        }
        else
        {
            triggerAsyncUpdate();
        }
    }

private:
    void handleAsyncUpdate() override { action(); }

    std::function<void()> action;

    JUCE_DECLARE_NON_COPYABLE(MessageThreadRelay)
};
