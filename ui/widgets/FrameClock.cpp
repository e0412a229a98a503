// The display connection and its shared-memory paints are JUCE's own.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/widgets/FrameClock.h"

#include <algorithm>
#include <cmath>

namespace
{
FrameClock* instance = nullptr;

// Sits where a buffered component keeps its picture: every repaint of the component and of its
// children passes through it on the way to the window, and the picture is drawn as if it were not
// there.
class RepaintWatch final : public juce::CachedComponentImage
{
public:
    explicit RepaintWatch(juce::Component& c) : component(c) {}

    void paint(juce::Graphics& g) override { component.paintEntireComponent(g, false); }
    bool invalidateAll() override { return asked(); }
    bool invalidate(const juce::Rectangle<int>&) override { return asked(); }
    void releaseResources() override {}

private:
    static bool asked()
    {
        if (instance != nullptr)
            instance->askFrame();
        return true; // the repaint goes on to the window as it would have
    }

    juce::Component& component;
};

juce::Array<juce::Displays::Display>& displayList()
{
    // JUCE hands the list out read-only; it lives in the desktop, which is not const.
    return const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()).displays;
}

constexpr int kRestingIntervalMs = 1000 / FrameClock::kRestingFramesPerSecond;
}

FrameClock& FrameClock::get()
{
    if (instance == nullptr)
    {
        // The desktop first: deleted at shutdown after the clock, which gives the rates back to it.
        juce::Desktop::getInstance();
        instance = new FrameClock();
    }
    return *instance;
}

void FrameClock::refreshDisplays()
{
    const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()).refresh();
    if (instance != nullptr)
        instance->takeDisplayRates();
}

FrameClock::FrameClock()
{
    takeDisplayRates();
    juce::Desktop::getInstance().addFocusChangeListener(this);
    schedule();
}

FrameClock::~FrameClock()
{
    stopTimer();
    // Windows that outlive the clock (JUCE shutting down) get their own refresh back when they
    // next move.
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    giveDisplayRatesBack();
    instance = nullptr;
}

FrameClock::Subscription::Subscription(std::function<void()> frame) : onFrame(std::move(frame))
{
    FrameClock::get().subscribers.push_back(this);
}

FrameClock::Subscription::~Subscription()
{
    if (instance != nullptr)
    {
        auto& list = instance->subscribers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void FrameClock::wake()
{
    framesLeft = std::max(framesLeft, std::max(1, kRunAfterInputMs * framesPerSecond / 1000));
    askFrame();
}

void FrameClock::askFrame()
{
    asked = true;
    // Started once: restarting at each ask would put the frame off for as long as asks come.
    if (!inFrame && !isRunningFrames())
        startTimer(1000 / framesPerSecond);
}

void FrameClock::watch(juce::Component& component)
{
    get();
    if (component.getCachedComponentImage() == nullptr)
        component.setCachedComponentImage(new RepaintWatch(component));
}

bool FrameClock::isWatched(const juce::Component& component)
{
    return dynamic_cast<RepaintWatch*>(component.getCachedComponentImage()) != nullptr;
}

bool FrameClock::isRunningFrames() const
{
    return isTimerRunning() && getTimerInterval() == 1000 / framesPerSecond;
}

bool FrameClock::isResting() const
{
    return isTimerRunning() && getTimerInterval() == kRestingIntervalMs;
}

void FrameClock::takeDisplayRates()
{
    // JUCE's window runs its refresh at the rate of its display, none when the rate is below
    // zero, and at 100 a second when the rate rounds to none: the rate is kept there, negated, for
    // this clock. Every rate that is not one already kept is taken: none told, zero, and one the
    // server cannot tell (a mode without timings, as Xvfb's, gives not-a-number; JUCE reads the
    // modes only when a window manager has set the work area, so that refresh ran under one).
    int fastest = 0;
    for (auto& display : displayList())
    {
        const auto hz = display.verticalFrequencyHz;
        if (!hz.has_value() || !std::isfinite(*hz) || *hz > -1.0)
        {
            const bool told = hz.has_value() && std::isfinite(*hz) && *hz >= 1.0 && *hz < 1000.0;
            display.verticalFrequencyHz = -double(told ? juce::roundToInt(*hz) : kDefaultFramesPerSecond);
        }
        fastest = std::max(fastest, -juce::roundToInt(*display.verticalFrequencyHz));
    }
    if (fastest > 0)
        framesPerSecond = std::min(fastest, 1000);
}

void FrameClock::giveDisplayRatesBack()
{
    for (auto& display : displayList())
        if (display.verticalFrequencyHz.has_value() && *display.verticalFrequencyHz < 0.0)
            display.verticalFrequencyHz = -*display.verticalFrequencyHz;
}

bool FrameClock::watchNewWindows()
{
    bool found = false;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer(i))
            if (peer->getComponent().getCachedComponentImage() == nullptr)
            {
                watch(peer->getComponent());
                found = true;
            }
    return found;
}

bool FrameClock::paintWindows()
{
    bool waiting = false;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer(i);
        if (peer == nullptr)
            continue;
#if JUCE_LINUX || JUCE_BSD
        // As the window's own refresh does: a window whose last shared-memory picture the server
        // has not taken yet is painted at a later frame.
        if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating(); system != nullptr && system->getDisplay() != nullptr)
        {
            const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle());
            system->processPendingPaintsForWindow(window);
            if (system->getNumPaintsPendingForWindow(window) > 0)
            {
                waiting = true;
                continue;
            }
        }
#endif
        peer->performAnyPendingRepaintsNow();
    }
    return waiting;
}

void FrameClock::timerCallback()
{
    const bool fast = isRunningFrames();
    inFrame = true;
    // A refresh of the displays (a screen or its scale changed) hands the rate back to JUCE.
    takeDisplayRates();
    // A new window's first picture comes from the server's exposures, which ask for nothing.
    if (watchNewWindows())
        wake();
    // A subscriber may end another's subscription.
    const auto frameSubscribers = subscribers;
    for (auto* subscriber : frameSubscribers)
        if (std::find(subscribers.begin(), subscribers.end(), subscriber) != subscribers.end())
            subscriber->onFrame();
    // What was asked until now is painted now; only what is asked while painting, or a picture
    // the server has not taken yet, needs another frame soon.
    asked = false;
    if (paintWindows())
        asked = true;
    inFrame = false;

    if (fast)
        ++fastFrames;
    if (framesLeft > 0)
        --framesLeft;
    if (asked)
        framesLeft = std::max(framesLeft, 1);
    asked = false;
    schedule();
}

void FrameClock::schedule()
{
    const int interval = framesLeft > 0 ? 1000 / framesPerSecond
                         : juce::ComponentPeer::getNumPeers() > 0 ? kRestingIntervalMs
                                                                  : 0;
    if (interval == 0)
        stopTimer();
    else if (!isTimerRunning() || getTimerInterval() != interval)
        startTimer(interval);
}
