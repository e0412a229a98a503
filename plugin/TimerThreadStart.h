#pragma once

// JUCE's timer thread ("JUCE Timer") wakes ten times a second for as long as it runs, whether any
// timer runs or not, and JUCE 7.0.5 starts it from the message thread as soon as the first timer
// is made: the parameter tree makes one in its constructor (which the processor stops at once).
// A plug-in instance with no editor needs no timer, so the plug-ins make JUCE's timer list before
// JUCE's message manager exists: the thread's start request then finds no queue and is dropped,
// timers are only listed, and the thread starts when an editor (or anything else that needs
// timers to fire) asks for it. Once the last editor of the plug-in's copy of JUCE has closed and
// no timer is listed any more, the thread is ended again, so a host that looked at the editor
// once pays afterwards what it paid before. The standalone program starts it as JUCE does and
// keeps it.
#include <juce_events/juce_events.h>

namespace timerThreadStart
{
// Before the plug-in's JUCE is initialised (a format's instance entry, any thread): a message
// manager already there means the thread is made already, or will be as JUCE makes it. Marks
// this copy of JUCE as a plug-in's, whose thread rests while no editor is open.
void leaveUnstarted() noexcept;

// Message thread, where timers are about to be needed (an editor is made): starts the thread if
// it waits (JUCE calls the timers already due meanwhile; none is while the thread waits).
void start();

// Held by each editor for its whole life (its first member, so it goes last; the thread is
// started before the editor is made): while any is held the thread runs; once none is, a
// plug-in's thread is ended as soon as no timer is listed. Message thread.
class EditorHold
{
public:
    EditorHold();
    ~EditorHold();

    EditorHold(const EditorHold&) = delete;
    EditorHold& operator=(const EditorHold&) = delete;
};
}
