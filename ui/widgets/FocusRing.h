#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

// Shows where the keyboard acts: an accent ring around the component that has the keyboard focus,
// for every control of the area it covers (a knob, a box, a button, the carousel, the on-screen
// keys, a text field, a page's table), drawn over everything in that area. It shows when the focus
// came by the keyboard (Tab) or by the program (a page that takes it as it opens), and hides on a
// press of the mouse, whose pointer already shows where it acts, until the focus moves again. It
// follows the focused control as it moves, and goes when the control is hidden or disabled. A
// Tab before anything has the focus starts it at the first control.
// Message thread only.
class FocusRing final : public juce::Component, private juce::FocusChangeListener
{
public:
    static constexpr juce::uint32 kColour = 0xffc47f0d;
    static constexpr float kThickness = 2.0f;
    // A light line inside the accent, between the ring and the control, so that the ring stands
    // out from a control drawn in the accent itself (a lit switch) as from a dark one.
    static constexpr juce::uint32 kInnerColour = 0xfff4ead8;
    // How far the ring lies outside the control's bounds: the accent and the light line.
    static constexpr int kGap = 3;

    // The ring lives in `area`, as its last child, and rings the controls within it.
    explicit FocusRing(juce::Component& area);
    ~FocusRing() override;

    // The control the ring is around, or null when it shows none.
    juce::Component* getTarget() const { return isVisible() ? target.getComponent() : nullptr; }

    void paint(juce::Graphics& g) override;
    void parentHierarchyChanged() override;

private:
    struct KeyWatch;
    struct Follow;
    struct PressWatch;

    void globalFocusChanged(juce::Component* focused) override;
    void follow(juce::Component* focused);
    void place();
    void pressed();
    void keyUsed();
    // A Tab that no control took: with nothing of the area focused (no click yet), the focus
    // starts at the first control (Shift-Tab: the last), of the open card when one is open.
    bool startFocus(bool forwards);

    juce::Component& area;
    juce::Component::SafePointer<juce::Component> target;
    juce::Component::SafePointer<juce::Component> window;
    // The last input was the keyboard's (a key), not the pointer's (a press).
    bool byKeyboard = false;
    std::unique_ptr<KeyWatch> keyWatch;
    std::unique_ptr<Follow> follower;
    std::unique_ptr<PressWatch> pressWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FocusRing)
};
