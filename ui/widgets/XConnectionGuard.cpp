#include "ui/widgets/XConnectionGuard.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_events/juce_events.h>

namespace xguard
{
namespace
{
using ExitHandler = void (*)(_XDisplay*, void*);
using SetExitHandler = void (*)(_XDisplay*, ExitHandler, void*);
using IoErrorHandler = int (*)(_XDisplay*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);

struct Guard
{
    _XDisplay* display = nullptr;
    std::function<void()> onLost;
    bool lost = false;
    bool told = false;
};

std::mutex& lock()
{
    static std::mutex m;
    return m;
}

std::vector<std::shared_ptr<Guard>>& guards()
{
    static std::vector<std::shared_ptr<Guard>> list;
    return list;
}

std::shared_ptr<Guard> find(_XDisplay* display)
{
    for (const auto& guard : guards())
        if (guard->display == display)
            return guard;
    return nullptr;
}

// Runs the owner's action of a lost connection, once, unless the owner has forgotten it.
void tell(Guard& guard)
{
    std::function<void()> onLost;
    {
        const std::lock_guard<std::mutex> hold(lock());
        if (!guard.lost || guard.told || std::find_if(guards().begin(), guards().end(), [&](const auto& g) {
                                              return g.get() == &guard;
                                          }) == guards().end())
            return;
        guard.told = true;
        onLost = guard.onLost;
    }
    if (onLost)
        onLost();
}

// libX11 is loaded by JUCE at run time, privately: a function is looked up in the copy that made
// the connection, which stays loaded while the connection is open.
template <typename Function>
Function libX11(const char* name)
{
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr)
        return nullptr;
    auto* found = reinterpret_cast<Function>(dlsym(library, name));
    dlclose(library);
    return found;
}

// Xlib's I/O error handler is one for the process, called first on any broken connection; its
// default prints and ends the process before a connection's exit handler is reached, and JUCE's
// windowing sets none inside a plug-in. While a guarded connection is open this one stands in
// front of whatever the host had: it returns for a guarded connection and hands any other on.
IoErrorHandler g_hostsIoHandler = nullptr;
bool g_ioHandlerSet = false;

int ioError(_XDisplay* display);

void setIoHandler()
{
    const auto set = libX11<SetIoErrorHandler>("XSetIOErrorHandler");
    if (set == nullptr)
        return;
    const IoErrorHandler previous = set(ioError);
    if (previous != ioError)
        g_hostsIoHandler = previous;
    g_ioHandlerSet = true;
}

// The host's handler back, unless someone else's has been set since ours.
void restoreIoHandler()
{
    const auto set = g_ioHandlerSet ? libX11<SetIoErrorHandler>("XSetIOErrorHandler") : nullptr;
    if (set == nullptr)
        return;
    const IoErrorHandler current = set(g_hostsIoHandler);
    if (current != ioError)
        set(current);
    g_ioHandlerSet = false;
}

// Hands the host's handler back as the module goes, where it still stands in front of it.
struct RestoreAtUnload
{
    ~RestoreAtUnload() { restoreIoHandler(); }
} g_restoreAtUnload;

// Inside Xlib, on the thread whose call found the connection broken: nothing but noting it and
// asking the message thread to tell the owner. Xlib then returns from that call, and from every
// later one on the connection, without waiting for the server.
int ioError(_XDisplay* display)
{
    IoErrorHandler handOn = nullptr;
    {
        const std::lock_guard<std::mutex> hold(lock());
        if (find(display) == nullptr)
            handOn = g_hostsIoHandler;
    }
    return handOn != nullptr ? handOn(display) : 0;
}

using UnlockDisplay = void (*)(_XDisplay*);

// Runs once, on the thread whose call found the connection broken. Xlib took the connection's
// lock for that thread before it came here, to be held until the process ends: the process goes
// on, so it is handed back, or the next thread to lock the connection (JUCE's own, closing it)
// would wait for ever.
void connectionBroke(_XDisplay* display, void*)
{
    std::shared_ptr<Guard> guard;
    {
        const std::lock_guard<std::mutex> hold(lock());
        guard = find(display);
        if (guard == nullptr || guard->lost)
            return;
        guard->lost = true;
    }
    if (const auto unlock = libX11<UnlockDisplay>("XUnlockDisplay"))
        unlock(display);
    // The guard itself, not the address: a connection opened after this one is closed may get it.
    juce::MessageManager::callAsync([weak = std::weak_ptr<Guard>(guard)] {
        if (const auto guard = weak.lock())
            tell(*guard);
    });
}
}

bool watch(_XDisplay* display, std::function<void()> onLost)
{
    const auto set = display != nullptr ? libX11<SetExitHandler>("XSetIOErrorExitHandler") : nullptr;
    if (set == nullptr)
        return false;
    {
        const std::lock_guard<std::mutex> hold(lock());
        auto guard = find(display);
        if (guard == nullptr)
            guards().push_back(guard = std::make_shared<Guard>());
        *guard = Guard { display, std::move(onLost) };
        setIoHandler();
    }
    set(display, connectionBroke, nullptr);
    return true;
}

void tellNowIfLost(_XDisplay* display)
{
    std::shared_ptr<Guard> guard;
    {
        const std::lock_guard<std::mutex> hold(lock());
        guard = find(display);
    }
    if (guard != nullptr)
        tell(*guard);
}

bool isLost(_XDisplay* display)
{
    const std::lock_guard<std::mutex> hold(lock());
    const auto guard = find(display);
    return guard != nullptr && guard->lost;
}

void forget(_XDisplay* display)
{
    const std::lock_guard<std::mutex> hold(lock());
    auto& list = guards();
    list.erase(std::remove_if(list.begin(), list.end(), [display](const auto& guard) { return guard->display == display; }),
               list.end());
    if (list.empty())
        restoreIoHandler();
}
}
