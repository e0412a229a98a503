#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/widgets/FrameClock.h"

// JUCE reads the X display connection when its socket has data. A call that waits for the server
// (the shared-memory paint's completion check among them) reads every event that arrived meanwhile
// into libX11's own queue, where the socket no longer announces it: an expose for the area a closed
// menu uncovered then waits for the next input, and the menu's picture stays on screen until the
// mouse moves. At every frame of the windows this looks for such events and has JUCE dispatch them.
class XEventQueueDrain : private juce::AsyncUpdater
{
public:
    XEventQueueDrain();
    ~XEventQueueDrain() override;

    // Events read from the display connection and not yet dispatched; 0 without a display.
    static int countStrandedEvents();

private:
    void handleAsyncUpdate() override;

    FrameClock::Subscription frames;

    JUCE_DECLARE_NON_COPYABLE(XEventQueueDrain)
};
