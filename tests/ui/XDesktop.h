#pragma once

// Bare Xvfb has no window manager, so the atoms JUCE's windows use do not exist and JUCE, which
// only looks them up, would send None. A desktop always has them: create them before the first
// JUCE of the process talks to the display.
#include <X11/Xlib.h>

namespace xdesktop
{
inline void internWindowManagerAtoms(Display* display)
{
    for (const char* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom(display, atom, False);
    XSync(display, False);
}
}
