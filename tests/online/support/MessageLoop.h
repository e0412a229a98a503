#pragma once

#include <functional>

#include <juce_events/juce_events.h>

#include "support/Patience.h"

// Runs the message loop until the condition holds or the time is up; true when it held.
inline bool runMessageLoopUntil(const std::function<bool()>& condition, int timeoutMs = testsupport::kPatienceMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return true;
}

// Lets whatever is already queued on the message loop be delivered.
inline void drainMessageLoop(int ms = 100)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}
