#pragma once
#include <cstdlib>
#include <functional>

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
// connection is open to that display it answers; otherwise one connection is opened and closed
// again, and its answer kept for as long as DISPLAY names the same display (and no connection to
// it broke), so that a host may ask often. A display that is dead, or a DISPLAY that names
// nothing, is no display.
bool xDisplayOpens();

// Opens JUCE's connection to that display for windows, when it opens; false when it does not.
// The window-manager atoms JUCE names on every window it makes (WM_PROTOCOLS and its protocols,
// WM_STATE, the window type and state) are made to exist on that display first: without a window
// manager nobody has made them, and JUCE would send requests naming atom 0, which fail.
bool openDisplayForWindows();

// The plug-ins' editors: opens JUCE's connection to the display DISPLAY names now, as
// openDisplayForWindows does, guarded so that the server going away never ends the host (its
// editors then close: EditorOnDisplay). JUCE keeps one connection for the whole process: where it
// was opened to another display than DISPLAY names now, or its server went away, it is opened
// again once no editor of the process is left on it; while one is, a new editor is refused (false).
// A server gone away unnoticed (nothing read the connection since) is found first: its editors
// close then, and one whose host has yet to close it still holds the connection (logged).
bool openDisplayForEditor();

// Held by each plug-in editor on JUCE's connection, from its making to its deletion. When the
// connection's server goes away, every window of the process has left the screen already, and
// each holder's action runs (on the message thread): the wrapper tells its host that its editor
// closed.
class EditorOnDisplay
{
public:
    explicit EditorOnDisplay(std::function<void()> onDisplayLost);
    ~EditorOnDisplay();

    EditorOnDisplay(const EditorOnDisplay&) = delete;
    EditorOnDisplay& operator=(const EditorOnDisplay&) = delete;

private:
    friend struct EditorsOnDisplay;
    std::function<void()> action;
};
