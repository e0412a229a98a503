// The display and libX11's functions are JUCE's own (it loads the library at run time).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/widgets/ScreenWatch.h"

#include "ui/ProcessShared.h"
#include "ui/widgets/FrameClock.h"
#include "ui/widgets/XConnectionGuard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

struct ScreenWatch::Connection
{
    Connection()
    {
#if JUCE_LINUX || JUCE_BSD
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        const char* name = std::getenv("DISPLAY");
        if (system == nullptr || system->getDisplay() == nullptr || name == nullptr || *name == '\0')
            return;
        auto* x11 = juce::X11Symbols::getInstance();
        display = x11->xOpenDisplay(name);
        if (display == nullptr)
            return;
        root = x11->xRootWindow(display, x11->xDefaultScreen(display));
        workArea = x11->xInternAtom(display, "_NET_WORKAREA", False);
        // The root's size follows the screens; a window manager moves the work area after it.
        x11->xSelectInput(display, root, StructureNotifyMask | PropertyChangeMask);
        x11->xFlush(display);
        fd = x11->xConnectionNumber(display);
        juce::LinuxEventLoop::registerFdCallback(fd, [this](int) { read(); });
        // Its server going away must not end the host: the connection then stops listening (its
        // descriptor would read as ready for ever) and hears nothing more.
        xguard::watch(display, [this] { juce::LinuxEventLoop::unregisterFdCallback(fd); });
#endif
    }

    ~Connection()
    {
#if JUCE_LINUX || JUCE_BSD
        if (display == nullptr)
            return;
        juce::LinuxEventLoop::unregisterFdCallback(fd);
        juce::X11Symbols::getInstance()->xCloseDisplay(display);
        xguard::forget(display);
#endif
    }

#if JUCE_LINUX || JUCE_BSD
    void read()
    {
        auto* x11 = juce::X11Symbols::getInstance();
        bool changed = false;
        while (x11->xPending(display) > 0)
        {
            XEvent event;
            x11->xNextEvent(display, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == root)
                changed = true;
            else if (event.type == PropertyNotify && event.xproperty.atom == workArea)
                changed = true;
        }
        if (!changed)
            return;
        FrameClock::refreshDisplays();
        // A copy: an action may close a window, and its watch with it.
        const auto current = watches;
        for (auto* watch : current)
            if (std::find(watches.begin(), watches.end(), watch) != watches.end() && watch->action)
                watch->action();
    }

    ::Display* display = nullptr;
    ::Window root = 0;
    Atom workArea = None;
    int fd = -1;
#endif
    std::vector<ScreenWatch*> watches;
};

ScreenWatch::ScreenWatch(std::function<void()> onScreensChanged)
    : connection(ProcessShared<Connection>::get([] { return std::make_shared<Connection>(); })),
      action(std::move(onScreensChanged))
{
    connection->watches.push_back(this);
}

ScreenWatch::~ScreenWatch()
{
    auto& watches = connection->watches;
    watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
}
