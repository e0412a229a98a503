#include "ui/widgets/OnScreenKeyboard.h"

namespace
{
// The keyboard's poll is its private base: only an explicit conversion reaches it.
juce::Timer& pollOf(juce::MidiKeyboardComponent& keyboard)
{
    return *((juce::Timer*) &keyboard);
}
}

OnScreenKeyboard::OnScreenKeyboard(juce::MidiKeyboardState& state, Orientation orientation)
    : juce::MidiKeyboardComponent(state, orientation),
      // The base's check is cheap when nothing changed: an exchange of its pending flag.
      refresh(this, [this] { timerCallback(); })
{
    pollOf(*this).stopTimer();
}

bool OnScreenKeyboard::isPolling() const noexcept
{
    return pollOf(const_cast<OnScreenKeyboard&>(*this)).isTimerRunning();
}
