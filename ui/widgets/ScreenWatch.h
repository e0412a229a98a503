#pragma once

#include <functional>
#include <memory>

namespace juce
{
class ComponentPeer;
}

// Tells its owner when the screens change: a monitor plugged in or unplugged, a resolution
// switched, the desktop's work area moved. JUCE reads the screens once on Linux and never again;
// one connection of the process to the display (open while any watch lives) hears the root
// window's changes, brings JUCE's list of displays up to date and then calls every watch's action,
// on the message thread. Each screen's usable area is kept to the work area the window manager
// publishes, from the first watch on, with or without RandR. Only where JUCE's own connection is
// open.
class ScreenWatch
{
public:
    explicit ScreenWatch(std::function<void()> onScreensChanged);
    ~ScreenWatch();

    // What the window manager made of a window of the program (_NET_WM_STATE): maximised (in
    // either direction) or full screen. Both false where it says nothing.
    struct WindowState
    {
        bool maximised = false, fullScreen = false;
    };
    WindowState stateOf(const juce::ComponentPeer& window) const;
    // Where a window of the program lies on the screen as the display has it now, in the screen's
    // pixels (the program hears of a change later); empty where that is not known.
    struct Place
    {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Place placeOf(const juce::ComponentPeer& window) const;
    // The frame the window manager put round a window of the program (_NET_FRAME_EXTENTS): left,
    // right, top, bottom in the screen's pixels; all 0 where it says nothing.
    struct Frame
    {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    Frame frameOf(const juce::ComponentPeer& window) const;
    // The action runs too when the window manager maximises, restores, makes full screen or frames
    // this window of the program's own (not a host's: the watch must not outlive it).
    void watchWindow(const juce::ComponentPeer& window);
    // Asks the window manager to show a window of the program maximised from the start: before the
    // window shows, which is when a window manager reads what the window asks for.
    static void showMaximised(const juce::ComponentPeer& window);

    struct Connection;

private:
    std::shared_ptr<Connection> connection;
    std::function<void()> action;

    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;
};
