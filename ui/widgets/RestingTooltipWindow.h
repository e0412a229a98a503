#pragma once

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE's tooltip window, whose polls rest while the mouse does. JUCE's window asks where the mouse
// is eight times a second and, as a global mouse listener, keeps the desktop asking ten times a
// second (as every JUCE text field does, for as long as it exists, shown or not). Here both run
// only from a mouse event over a watched component until the mouse has rested past the tip's
// delay (the tip has then appeared or is not wanted); the next event wakes them, and any mouse
// event over a window of the program starts the desktop's poll again. The text fields' listeners
// want only presses, which reach them without the poll. A press or a wheel turn hides a tip that
// shows, as JUCE's poll would on its next tick, and so does a watched component that moves or
// changes size on the screen (its controls are no longer where the tip points).
class RestingTooltipWindow final : public juce::TooltipWindow
{
public:
    explicit RestingTooltipWindow(int millisecondsBeforeTipAppears);
    ~RestingTooltipWindow() override;

    // Mouse events over `component` and its children wake the polls.
    void watch(juce::Component& component);
    void unwatch(juce::Component& component);

    bool isPolling() const noexcept { return polling; }
    // Whether the desktop asks where the mouse is (for its global mouse listeners' moves).
    static bool isDesktopPolling();

    // JUCE's interval for its tooltip poll.
    static constexpr int kPollMs = 123;

private:
    struct Activity final : juce::MouseListener
    {
        explicit Activity(RestingTooltipWindow& w) : window(w) {}
        void mouseMove(const juce::MouseEvent&) override { window.wake(); }
        void mouseEnter(const juce::MouseEvent&) override { window.wake(); }
        void mouseExit(const juce::MouseEvent&) override { window.wake(); }
        void mouseDrag(const juce::MouseEvent&) override { window.wake(); }
        void mouseUp(const juce::MouseEvent&) override { window.wake(); }
        void mouseDown(const juce::MouseEvent&) override { window.dismiss(); }
        void mouseDoubleClick(const juce::MouseEvent&) override { window.dismiss(); }
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { window.dismiss(); }
        RestingTooltipWindow& window;
    };

    struct Movement final : juce::ComponentMovementWatcher
    {
        Movement(RestingTooltipWindow& w, juce::Component& c) : juce::ComponentMovementWatcher(&c), window(w), watched(c) {}
        void componentMovedOrResized(bool, bool) override { window.hideTipNow(); }
        void componentPeerChanged() override { window.hideTipNow(); }
        void componentVisibilityChanged() override { window.hideTipNow(); }
        RestingTooltipWindow& window;
        juce::Component& watched;
    };

    struct Rest final : juce::Timer
    {
        explicit Rest(RestingTooltipWindow& w) : window(w) {}
        void timerCallback() override { window.sleep(); }
        RestingTooltipWindow& window;
    };

    void wake();
    void dismiss();
    void hideTipNow();
    void sleep();
    juce::Timer& poll();
    static juce::Timer& desktopPoll();

    const int restMs;
    const bool canHover;
    bool polling = true;
    Activity activity { *this };
    Rest rest { *this };
    std::vector<std::unique_ptr<Movement>> movements;
};
