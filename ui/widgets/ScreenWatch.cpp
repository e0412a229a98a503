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

namespace
{
// The width of the editor's design, which its menus scale from with it.
constexpr double kDesignWidth = 800.0;
}

struct ScreenWatch::Connection final : private juce::AsyncUpdater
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
        currentDesktop = x11->xInternAtom(display, "_NET_CURRENT_DESKTOP", False);
        windowState = x11->xInternAtom(display, "_NET_WM_STATE", False);
        frameExtents = x11->xInternAtom(display, "_NET_FRAME_EXTENTS", False);
        maximisedAcross = x11->xInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        maximisedDown = x11->xInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        fullScreen = x11->xInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        windowManagerCheck = x11->xInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        // The root's size follows the screens; a window manager moves the work area after it.
        x11->xSelectInput(display, root, StructureNotifyMask | PropertyChangeMask);
        x11->xFlush(display);
        fd = x11->xConnectionNumber(display);
        juce::LinuxEventLoop::registerFdCallback(fd, [this](int) { read(); });
        // Its server going away must not end the host: the connection then stops listening (its
        // descriptor would read as ready for ever) and hears nothing more.
        xguard::watch(display, [this] { juce::LinuxEventLoop::unregisterFdCallback(fd); });
        // Before the first window is placed on what JUCE read at its start.
        keepToWorkArea();
        readQueuedLater();
#endif
    }

    ~Connection() override
    {
        cancelPendingUpdate();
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
        bool changed = false, stateChanged = false;
        while (x11->xPending(display) > 0)
        {
            XEvent event;
            x11->xNextEvent(display, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == root)
                changed = true;
            else if (event.type == PropertyNotify && event.xproperty.window == root
                     && (event.xproperty.atom == workArea || event.xproperty.atom == currentDesktop))
                changed = true;
            else if (event.type == PropertyNotify && event.xproperty.window != root
                     && (event.xproperty.atom == windowState || event.xproperty.atom == frameExtents))
                stateChanged = true;
        }
        if (!changed && !stateChanged)
            return readQueuedLater();
        if (changed)
        {
            FrameClock::refreshDisplays();
            keepToWorkArea();
        }
        // A copy: an action may close a window, and its watch with it.
        const auto current = watches;
        for (auto* watch : current)
            if (std::find(watches.begin(), watches.end(), watch) != watches.end() && watch->action)
                watch->action();
        readQueuedLater();
    }

    // Any request that waits for the server's answer reads the events that came before it into
    // Xlib's queue, where the connection's descriptor no longer shows them: they are read on the
    // next pass of the message loop, or a work area change would wait for whatever came next.
    void readQueuedLater()
    {
        if (!xguard::isLost(display) && juce::X11Symbols::getInstance()->xEventsQueued(display, QueuedAlready) > 0)
            triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override
    {
        if (!xguard::isLost(display))
            read();
    }

    // The work area of the current desktop as the window manager publishes it (_NET_WORKAREA),
    // in the screen's pixels; empty when none is published.
    juce::Rectangle<int> readWorkArea() const
    {
        long desktop = 0;
        {
            juce::XWindowSystemUtilities::GetXProperty current(display, root, currentDesktop, 0, 1, false, XA_CARDINAL);
            if (current.success && current.actualType == XA_CARDINAL && current.actualFormat == 32 && current.numItems == 1)
                desktop = reinterpret_cast<const long*>(current.data)[0];
        }
        if (desktop < 0 || desktop > 1024)
            desktop = 0;
        juce::XWindowSystemUtilities::GetXProperty area(display, root, workArea, desktop * 4, 4, false, XA_CARDINAL);
        if (!area.success || area.actualType != XA_CARDINAL || area.actualFormat != 32 || area.numItems != 4)
            return {};
        const long* v = reinterpret_cast<const long*>(area.data);
        for (int i = 0; i < 4; ++i)
            if (v[i] < 0 || v[i] > 1 << 20)
                return {};
        return { int(v[0]), int(v[1]), int(v[2]), int(v[3]) };
    }

    // JUCE takes the screens from RandR where the server has it, each whole, and never the room a
    // window manager keeps for its panels and margins: each screen's usable area becomes its part
    // of the work area (without RandR JUCE takes the work area itself as the screen).
    void keepToWorkArea() const
    {
        const auto area = readWorkArea();
        if (area.isEmpty())
            return;
        auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
        // JUCE gives a lone screen no physical origin, though its area (without RandR, the work
        // area) may lie off the screen's corner: its windows would be placed and limited as if
        // that area began at the corner. A lone screen's mapping only scales.
        if (displays.displays.size() == 1)
        {
            auto& only = displays.displays.getReference(0);
            only.topLeftPhysical = (only.totalArea.getTopLeft().toDouble() * only.scale).roundToInt();
        }
        for (auto& screen : displays.displays)
        {
            const auto usable = screen.userArea.getIntersection(displays.physicalToLogical(area, &screen));
            if (!usable.isEmpty())
                screen.userArea = usable;
            // JUCE's menus keep to the screen less its safe insets, not to its usable area: the
            // insets become the room the work area leaves at each side, and a guard. A menu scales
            // with the editor it drops from: JUCE divides the area by that scale to the whole
            // pixels around it, and multiplies the menu's corner and size back each rounded, so a
            // menu held to an edge (its chosen item kept over the list) may reach past it by the
            // scale and a pixel. The editor is at most the screen's width across.
            const auto& whole = screen.totalArea;
            const auto& user = screen.userArea;
            const int guard = 1 + static_cast<int>(std::ceil(whole.getWidth() / kDesignWidth));
            screen.safeAreaInsets = { juce::jmax(0, user.getY() - whole.getY()) + guard,
                                      juce::jmax(0, user.getX() - whole.getX()) + guard,
                                      juce::jmax(0, whole.getBottom() - user.getBottom()) + guard,
                                      juce::jmax(0, whole.getRight() - user.getRight()) + guard };
        }
    }

    ScreenWatch::WindowState stateOf(::Window window) const
    {
        ScreenWatch::WindowState state;
        // With no window manager running nobody acts on the state a window asks for (the program
        // asks for maximised itself at a start that was quit maximised): the window is as it lies.
        juce::XWindowSystemUtilities::GetXProperty manager(display, root, windowManagerCheck, 0, 1, false, XA_WINDOW);
        if (!manager.success || manager.actualType != XA_WINDOW || manager.numItems == 0)
            return state;
        juce::XWindowSystemUtilities::GetXProperty property(display, window, windowState, 0, 64, false, XA_ATOM);
        if (!property.success || property.actualType != XA_ATOM || property.actualFormat != 32)
            return state;
        const auto* atoms = reinterpret_cast<const unsigned long*>(property.data);
        bool across = false, down = false;
        for (unsigned long i = 0; i < property.numItems; ++i)
        {
            across = across || atoms[i] == maximisedAcross;
            down = down || atoms[i] == maximisedDown;
            state.fullScreen = state.fullScreen || atoms[i] == fullScreen;
        }
        // Maximised one way only, the window keeps a place and size of its own the other way.
        state.maximised = across && down;
        return state;
    }

    ::Display* display = nullptr;
    ::Window root = 0;
    Atom workArea = None;
    Atom currentDesktop = None;
    Atom windowState = None, frameExtents = None, maximisedAcross = None, maximisedDown = None, fullScreen = None;
    Atom windowManagerCheck = None;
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

ScreenWatch::WindowState ScreenWatch::stateOf(const juce::ComponentPeer& window) const
{
#if JUCE_LINUX || JUCE_BSD
    if (connection->display != nullptr && !xguard::isLost(connection->display))
    {
        const auto state = connection->stateOf(::Window(reinterpret_cast<juce::pointer_sized_uint>(window.getNativeHandle())));
        connection->readQueuedLater();
        return state;
    }
#endif
    juce::ignoreUnused(window);
    return {};
}

ScreenWatch::Place ScreenWatch::placeOf(const juce::ComponentPeer& window) const
{
    Place place;
#if JUCE_LINUX || JUCE_BSD
    if (connection->display == nullptr || xguard::isLost(connection->display))
        return place;
    auto* x11 = juce::X11Symbols::getInstance();
    const auto handle = ::Window(reinterpret_cast<juce::pointer_sized_uint>(window.getNativeHandle()));
    ::Window parent = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (x11->xGetGeometry(connection->display, handle, &parent, &x, &y, &width, &height, &border, &depth) == 0
        || x11->xTranslateCoordinates(connection->display, handle, connection->root, 0, 0, &x, &y, &child) == 0)
    {
        connection->readQueuedLater();
        return place;
    }
    place = { x, y, int(width), int(height) };
    connection->readQueuedLater();
#endif
    juce::ignoreUnused(window);
    return place;
}

ScreenWatch::Frame ScreenWatch::frameOf(const juce::ComponentPeer& window) const
{
    Frame frame;
#if JUCE_LINUX || JUCE_BSD
    if (connection->display == nullptr || xguard::isLost(connection->display))
        return frame;
    const auto handle = ::Window(reinterpret_cast<juce::pointer_sized_uint>(window.getNativeHandle()));
    juce::XWindowSystemUtilities::GetXProperty extents(connection->display, handle, connection->frameExtents, 0, 4, false,
                                                       XA_CARDINAL);
    if (extents.success && extents.actualType == XA_CARDINAL && extents.actualFormat == 32 && extents.numItems == 4)
    {
        const long* v = reinterpret_cast<const long*>(extents.data);
        const auto side = [](long value) { return int(juce::jlimit(0L, 1L << 16, value)); };
        frame = { side(v[0]), side(v[1]), side(v[2]), side(v[3]) };
    }
    connection->readQueuedLater();
#endif
    juce::ignoreUnused(window);
    return frame;
}

void ScreenWatch::watchWindow(const juce::ComponentPeer& window)
{
#if JUCE_LINUX || JUCE_BSD
    if (connection->display == nullptr || xguard::isLost(connection->display))
        return;
    auto* x11 = juce::X11Symbols::getInstance();
    x11->xSelectInput(connection->display, ::Window(reinterpret_cast<juce::pointer_sized_uint>(window.getNativeHandle())),
                      PropertyChangeMask);
    x11->xFlush(connection->display);
#endif
    juce::ignoreUnused(window);
}

void ScreenWatch::showMaximised(const juce::ComponentPeer& window)
{
#if JUCE_LINUX || JUCE_BSD
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const unsigned long states[] = { x11->xInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                                     x11->xInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False) };
    x11->xChangeProperty(display, ::Window(reinterpret_cast<juce::pointer_sized_uint>(window.getNativeHandle())),
                         x11->xInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
                         reinterpret_cast<const unsigned char*>(states), 2);
    x11->xFlush(display);
#endif
    juce::ignoreUnused(window);
}

ScreenWatch::~ScreenWatch()
{
    auto& watches = connection->watches;
    watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
}
