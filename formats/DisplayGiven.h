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
