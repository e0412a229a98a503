#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text caret that blinks only while its text editor has the keyboard focus. JUCE's own caret
// keeps its blink timer running for every text editor that exists, shown or hidden, focused or
// not: a wake-up every 380 ms each with nothing to draw. This one stops when the focus leaves.
class FocusCaretComponent : public juce::CaretComponent
{
public:
    static constexpr int kBlinkMs = 380;

    explicit FocusCaretComponent(juce::Component* keyFocusOwner);
    ~FocusCaretComponent() override;

    // Called by the text editor whenever the caret moves, the focus comes or goes, or the text
    // changes: the caret shows at once and blinks from there, or hides and stops.
    void setCaretPosition(const juce::Rectangle<int>& characterArea) override;

    bool isBlinking() const { return blinker.isTimerRunning(); }

private:
    struct Blinker : public juce::Timer
    {
        explicit Blinker(FocusCaretComponent& c) : caret(c) {}
        void timerCallback() override { caret.blink(); }
        FocusCaretComponent& caret;
    };

    bool ownerHasFocus() const;
    bool shouldShow() const;
    void blink();

    juce::Component* owner;
    Blinker blinker { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FocusCaretComponent)
};
