#pragma once

#include <functional>
#include <memory>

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

    struct Connection;

private:
    std::shared_ptr<Connection> connection;
    std::function<void()> action;

    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;
};
