#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "formats/DisplayGiven.h"

#include "ui/widgets/XConnectionGuard.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace
{
struct Probe
{
    std::mutex lock;
    bool done = false;
    std::string name;
    bool opens = false;
};

Probe& probe()
{
    static Probe p;
    return p;
}

bool probeDisplay(const char* name)
{
    auto* x11 = juce::X11Symbols::getInstance();
    if (!x11->loadAllSymbols())
        return false;
    ::Display* display = x11->xOpenDisplay(name);
    if (display == nullptr)
        return false;
    x11->xCloseDisplay(display);
    return true;
}

// The display a DISPLAY value names, without its default screen: ":1" and ":1.0" are one display.
std::string displayOf(const char* name)
{
    std::string display = name != nullptr ? name : "";
    const auto colon = display.rfind(':');
    const auto dot = display.find('.', colon == std::string::npos ? 0 : colon);
    if (colon != std::string::npos && dot != std::string::npos)
        display.erase(dot);
    return display;
}

::Display* jucesDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

// JUCE's connection as the editors need it now: open, its server there, and to the display
// DISPLAY names.
bool jucesConnectionServes(::Display* display)
{
    return display != nullptr && !xguard::isLost(display)
           && displayOf(DisplayString(display)) == displayOf(std::getenv("DISPLAY"));
}
}

// The editors on JUCE's connection. Message thread only.
struct EditorsOnDisplay
{
    static std::vector<EditorOnDisplay*>& all()
    {
        static std::vector<EditorOnDisplay*> list;
        return list;
    }

    // JUCE's connection broke: its descriptor is no longer watched (it would read as ready for
    // ever), every window of the process leaves the screen (each a call that returns at once now),
    // and each editor's wrapper is told.
    static void connectionLost(::Display* display)
    {
        if (display != jucesDisplay())
            return;
        juce::LinuxEventLoop::unregisterFdCallback(juce::X11Symbols::getInstance()->xConnectionNumber(display));
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer(i))
                peer->getComponent().removeFromDesktop();
        {
            const std::lock_guard<std::mutex> hold(probe().lock);
            probe().done = false;
        }
        // A copy: an action deletes its editor, and the holder with it.
        const auto holders = all();
        for (auto* holder : holders)
            if (std::find(all().begin(), all().end(), holder) != all().end())
                if (const auto action = holder->action)
                    action();
    }
};

EditorOnDisplay::EditorOnDisplay(std::function<void()> onDisplayLost) : action(std::move(onDisplayLost))
{
    EditorsOnDisplay::all().push_back(this);
}

EditorOnDisplay::~EditorOnDisplay()
{
    auto& list = EditorsOnDisplay::all();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool xDisplayOpens()
{
    if (!xDisplayGiven())
        return false;
    if (jucesConnectionServes(jucesDisplay()))
        return true;
    Probe& p = probe();
    const std::lock_guard<std::mutex> hold(p.lock);
    const std::string name = std::getenv("DISPLAY");
    if (!p.done || p.name != name)
    {
        p.opens = probeDisplay(name.c_str());
        p.name = name;
        p.done = true;
    }
    return p.opens;
}

bool openDisplayForWindows()
{
    if (!xDisplayOpens())
        return false;
    auto* system = juce::XWindowSystem::getInstance();
    ::Display* display = system->getDisplay();
    if (display == nullptr)
        return false;
    // JUCE reads these once, as they exist when its connection opens, and names them on windows
    // without asking whether they do; made here, every later window and a window manager that
    // starts later agree on them.
    using Atoms = juce::XWindowSystemUtilities::Atoms;
    auto& atoms = const_cast<Atoms&>(system->getAtoms());
    const std::pair<Atom*, const char*> named[] = {
        { &atoms.protocols, "WM_PROTOCOLS" },
        { &atoms.protocolList[Atoms::TAKE_FOCUS], "WM_TAKE_FOCUS" },
        { &atoms.protocolList[Atoms::DELETE_WINDOW], "WM_DELETE_WINDOW" },
        { &atoms.protocolList[Atoms::PING], "_NET_WM_PING" },
        { &atoms.changeState, "WM_CHANGE_STATE" },
        { &atoms.state, "WM_STATE" },
        { &atoms.windowType, "_NET_WM_WINDOW_TYPE" },
        { &atoms.windowState, "_NET_WM_STATE" },
        { &atoms.windowStateHidden, "_NET_WM_STATE_HIDDEN" },
    };
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    for (const auto& [atom, name] : named)
        if (*atom == None)
            *atom = Atoms::getCreating(display, name);
    return true;
}

namespace
{
// Whether JUCE's connection still has its server: a server that went away (and one started again
// under the same name) is seen only by a call that waits for an answer, and nothing may have
// read the connection since. When it has gone, its editors close now, as they would a moment
// later.
void confirmJucesConnection(::Display* display)
{
    if (display == nullptr || xguard::isLost(display))
        return;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        juce::X11Symbols::getInstance()->xSync(display, False);
    }
    xguard::tellNowIfLost(display);
}
}

bool openDisplayForEditor()
{
    ::Display* display = jucesDisplay();
    confirmJucesConnection(display);
    const bool stale = juce::XWindowSystem::getInstanceWithoutCreating() != nullptr && !jucesConnectionServes(display);
    if (stale)
    {
        // JUCE holds one connection: an editor still on the old one keeps it, and a new editor
        // cannot open elsewhere meanwhile.
        if (!EditorsOnDisplay::all().empty() || juce::ComponentPeer::getNumPeers() > 0)
        {
            if (display != nullptr && xguard::isLost(display))
                juce::Logger::writeToLog("q7r: the editor is not opened: the X server of an editor still open went "
                                         "away, and a new connection waits until the host has closed that editor");
            return false;
        }
        // Closing a broken connection is one more call on it, which its guard lets return.
        juce::XWindowSystem::deleteInstance();
        if (display != nullptr)
            xguard::forget(display);
    }
    if (!openDisplayForWindows())
        return false;
    // Guarded afresh at each opening (JUCE may have made its connection anew meanwhile), its
    // I/O error handler back in front of one a host set since. Without libX11's exit handler
    // (before 1.7) the editor still opens, as before, and a server that goes away ends the host
    // as Xlib decides.
    display = jucesDisplay();
    xguard::watch(display, [display] { EditorsOnDisplay::connectionLost(display); });
    // JUCE read the screens of the connection it had: those of the new one replace them.
    if (stale)
        const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()).refresh();
    return true;
}
