#pragma once

#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

// The windows' refresh, one for the process (for each copy of JUCE: every plug-in binary has its
// own). JUCE's Linux windows each run a timer at the display's rate for as long as they are open,
// painting or not: an editor at rest woke the process a few hundred times a second. Here the
// display's rate is hidden from JUCE before a window is made, so a window runs no timer, and this
// clock paints every window instead: a repaint is painted at the next frame, at the display's
// rate, and frames keep that rate only while repaints keep coming, so a caret's blink costs one
// frame, not a run of them; input (a press, a change of focus) runs them at that rate for a short
// while, as it may open a window. Otherwise only a few slow frames a second run while a window is
// open (the X server's exposures reach a window without asking, and work that other threads change
// is checked there), and none once every window is closed.
//
// What asks: a repaint of any window (a watch on each window's top component, which the clock
// gives every window it finds, JUCE's menus and dialogs among them), a change of the focused
// component, and a subscriber's askFrame() or wake(). Message thread only.
class FrameClock final : public juce::DeletedAtShutdown,
                         private juce::Timer,
                         private juce::FocusChangeListener
{
public:
    // Slow frames a second while a window is open and nothing asks.
    static constexpr int kRestingFramesPerSecond = 4;
    // How long frames keep running at the display's rate after input.
    static constexpr int kRunAfterInputMs = 500;
    // The rate used when the display tells none.
    static constexpr int kDefaultFramesPerSecond = 60;

    // The process's clock; the first call makes it and takes the refresh from JUCE's windows, so it
    // is called before the first window is made.
    static FrameClock& get();

    // Runs at every frame, fast or slow, until destroyed.
    class Subscription
    {
    public:
        explicit Subscription(std::function<void()> onFrame);
        ~Subscription();

    private:
        friend class FrameClock;
        std::function<void()> onFrame;

        JUCE_DECLARE_NON_COPYABLE(Subscription)
    };

    // Something on screen changed: it is painted at the next frame, which comes at the display's
    // rate; frames go on at that rate only while something asks again.
    void askFrame();
    // Input that may start a change or open a window: frames run at the display's rate for
    // kRunAfterInputMs.
    void wake();

    // Gives the component the watch that wakes the clock at each of its repaints (or its
    // children's); a component that buffers its picture already keeps what it has.
    static void watch(juce::Component& component);
    static bool isWatched(const juce::Component& component);

    // Has JUCE read the screens again (one changed); their rates stay hidden from JUCE's windows
    // while the clock runs.
    static void refreshDisplays();

    // Running at the display's rate, at the slow rate, or not at all (no window open).
    bool isRunningFrames() const;
    bool isResting() const;
    // Frames at the display's rate so far.
    int getFastFrameCount() const noexcept { return fastFrames; }
    int getFramesPerSecond() const noexcept { return framesPerSecond; }

    ~FrameClock() override;

private:
    FrameClock();

    void timerCallback() override;
    void globalFocusChanged(juce::Component*) override { wake(); }

    // Hides each display's rate from JUCE's windows (a refresh of the displays brings it back).
    void takeDisplayRates();
    void giveDisplayRatesBack();
    bool watchNewWindows();
    bool paintWindows();
    void schedule();

    std::vector<Subscription*> subscribers;
    int framesPerSecond = kDefaultFramesPerSecond;
    int framesLeft = 0;
    int fastFrames = 0;
    bool asked = false;
    bool inFrame = false;

    JUCE_DECLARE_NON_COPYABLE(FrameClock)
};
