/*
 * A caret whose blink timer runs only while its owner has the keyboard focus. setCaretPosition
 * shows the caret and restarts the timer, blink toggles it on each tick, and the timer stops once
 * the focus leaves.
 */
#include "ui/widgets/FocusCaretComponent.h"

FocusCaretComponent::FocusCaretComponent(juce::Component* keyFocusOwner)
    : juce::CaretComponent(keyFocusOwner), owner(keyFocusOwner)
{
}

FocusCaretComponent::~FocusCaretComponent()
{
    blinker.stopTimer();
}

void FocusCaretComponent::setCaretPosition(const juce::Rectangle<int>& characterArea)
{
    setBounds(characterArea.withWidth(2));
    const bool show = shouldShow();
    setVisible(show);
    if (ownerHasFocus())
        blinker.startTimer(kBlinkMs);
    else
        blinker.stopTimer();
}

bool FocusCaretComponent::ownerHasFocus() const
{
    // A null owner counts as focused, so a caret with no owner keeps blinking.
    return owner == nullptr || owner->hasKeyboardFocus(false);
}

bool FocusCaretComponent::shouldShow() const
{
    return ownerHasFocus() && (owner == nullptr || !owner->isCurrentlyBlockedByAnotherModalComponent());
}

void FocusCaretComponent::blink()
{
    // The focus may have left without the editor moving the caret.
    if (!ownerHasFocus())
    {
        blinker.stopTimer();
        setVisible(false);
        return;
    }
    // Flips shown and hidden on each tick, but stays hidden while a modal component blocks the
    // owner.
    setVisible(shouldShow() && !isVisible());
}
