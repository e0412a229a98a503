#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "formats/DisplayGiven.h"

#include <mutex>
#include <string>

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
}

bool xDisplayOpens()
{
    if (!xDisplayGiven())
        return false;
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
        return system->getDisplay() != nullptr;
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
