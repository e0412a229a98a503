#pragma once
#include <cstdlib>

// Whether the environment names an X display. Without DISPLAY, X clients (JUCE's among them) try
// display ":0", which may be another session's screen: no window is opened then, so that nothing
// connects to a display nobody gave.
inline bool xDisplayGiven()
{
    const char* const display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Whether the display DISPLAY names can be opened: the one decision by which the standalone
// program starts its window and the plug-ins offer and open their editors. While JUCE's own
// connection is open it answers; before, one connection is opened and closed again, and its
// answer kept for as long as DISPLAY names the same display, so that a host may ask often.
// A display that is dead, or a DISPLAY that names nothing, is no display.
bool xDisplayOpens();

// Opens JUCE's connection to that display for windows, when it opens; false when it does not.
// The window-manager atoms JUCE names on every window it makes (WM_PROTOCOLS and its protocols,
// WM_STATE, the window type and state) are made to exist on that display first: without a window
// manager nobody has made them, and JUCE would send requests naming atom 0, which fail.
bool openDisplayForWindows();
