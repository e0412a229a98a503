#include "ui/widgets/OnScreenKeyboard.h"

namespace
{
// The keyboard's poll is its private base: only an explicit conversion reaches it.
juce::Timer& pollOf(juce::MidiKeyboardComponent& keyboard)
{
    return *((juce::Timer*) &keyboard);
}
}

OnScreenKeyboard::OnScreenKeyboard(juce::MidiKeyboardState& state, Orientation orientation,
                                   std::function<void()> beforeRefreshToRun)
    : juce::MidiKeyboardComponent(state, orientation),
      keyState(state),
      beforeRefresh(std::move(beforeRefreshToRun)),
      // The base's check is cheap when nothing changed: an exchange of its pending flag.
      refresh([this] {
          if (beforeRefresh)
              beforeRefresh();
          timerCallback();
      })
{
    pollOf(*this).stopTimer();
    keyState.addListener(&keysWake);
}

OnScreenKeyboard::~OnScreenKeyboard()
{
    keyState.removeListener(&keysWake);
}

void OnScreenKeyboard::KeysWake::wake()
{
    // The clock is the message thread's; a state changed elsewhere is drawn at the next frame.
    if (juce::MessageManager::existsAndIsCurrentThread())
        FrameClock::get().askFrame();
}

bool OnScreenKeyboard::isPolling() const noexcept
{
    return pollOf(const_cast<OnScreenKeyboard&>(*this)).isTimerRunning();
}

juce::Rectangle<float> OnScreenKeyboard::getCoveredCorner() const
{
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        for (auto* child : parent->getChildren())
            if (dynamic_cast<juce::ResizableCornerComponent*>(child) != nullptr && child->isVisible())
                return getLocalArea(child, child->getLocalBounds()).toFloat().getIntersection(getLocalBounds().toFloat());
    return {};
}

void OnScreenKeyboard::drawWhiteNote(int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                     bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    const auto corner = getCoveredCorner();
    const auto text = getWhiteNoteText(midiNoteNumber);
    if (corner.isEmpty() || !corner.intersects(area) || text.isEmpty())
    {
        juce::MidiKeyboardComponent::drawWhiteNote(midiNoteNumber, g, area, isDown, isOver, lineColour, textColour);
        return;
    }
    juce::MidiKeyboardComponent::drawWhiteNote(midiNoteNumber, g, area, isDown, isOver, lineColour,
                                               juce::Colours::transparentBlack);
    // The base's font and placement, on the part of the key above the grip.
    g.setColour(textColour);
    g.setFont(juce::Font(juce::jmin(12.0f, getKeyWidth() * 0.9f)).withHorizontalScale(0.8f));
    g.drawText(text, area.withBottom(juce::jmax(area.getY(), corner.getY())).withTrimmedLeft(1.0f).withTrimmedBottom(2.0f),
               juce::Justification::centredBottom, false);
}
