// The display and libX11's functions are JUCE's own (it loads the library at run time).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/widgets/XEventQueueDrain.h"

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

XEventQueueDrain::XEventQueueDrain()
    : frames([this] {
          // Dispatching is left to the message loop: an event may close a window.
          if (countStrandedEvents() > 0)
              triggerAsyncUpdate();
      })
{
}

XEventQueueDrain::~XEventQueueDrain()
{
    cancelPendingUpdate();
}

int XEventQueueDrain::countStrandedEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return 0;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued(display, QueuedAlready);
#else
    return 0;
#endif
}

void XEventQueueDrain::handleAsyncUpdate()
{
#if JUCE_LINUX || JUCE_BSD
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    // JUCE's handler for the connection takes every queued event, as when the socket has data.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(juce::X11Symbols::getInstance()->xConnectionNumber(display));
    // What they paint (an exposure reaches the window, not a component, and asks for nothing) is
    // painted at the next frame.
    FrameClock::get().askFrame();
#endif
}
