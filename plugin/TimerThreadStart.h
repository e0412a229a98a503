#pragma once

// JUCE's timer thread ("JUCE Timer") wakes ten times a second for the life of the process once
// it has started, whether any timer runs or not, and JUCE 7.0.5 starts it from the message
// thread as soon as the first timer is made: the parameter tree makes one in its constructor
// (which the processor stops at once). A plug-in instance with no editor needs no timer, so the
// plug-ins make JUCE's timer list before JUCE's message manager exists: the thread's start
// request then finds no queue and is dropped, timers are only listed, and the thread starts when
// an editor (or anything else that needs timers to fire) asks for it. The standalone program
// starts it as JUCE does.
#include <juce_events/juce_events.h>

namespace timerThreadStart
{
// Before the plug-in's JUCE is initialised (a format's instance entry, any thread): a message
// manager already there means the thread is made already, or will be as JUCE makes it.
inline void leaveUnstarted() noexcept
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        return;
    struct Listed final : juce::Timer
    {
        void timerCallback() override {}
    } listed;
    listed.startTimer(60000);
    listed.stopTimer();
}

// Message thread, where timers are about to be needed (an editor is made): starts the thread if
// it waits (JUCE calls the timers already due meanwhile; none is while the thread waits).
inline void start()
{
    juce::Timer::callPendingTimersSynchronously();
}
}
