#pragma once

#include <functional>

#include <juce_audio_utils/juce_audio_utils.h>

// JUCE's on-screen keyboard, which draws the keys that MIDI presses and releases at the window's
// refresh instead of on a poll of its own: JUCE's keyboard checks twenty times a second whether
// its state changed, which woke an idle editor for nothing. A change of the keyboard state, from
// any thread, is drawn at the next refresh of the window that shows the keyboard.
class OnScreenKeyboard final : public juce::MidiKeyboardComponent
{
public:
    // beforeRefresh, if given, runs at each refresh before the state is checked: the owner brings
    // the state up to date there.
    OnScreenKeyboard(juce::MidiKeyboardState& state, Orientation orientation,
                     std::function<void()> beforeRefresh = {});

    // True while JUCE's own poll runs (it never should after construction).
    bool isPolling() const noexcept;

    // The window's resize grip, where it lies over the keys (empty when it does not).
    juce::Rectangle<float> getCoveredCorner() const;

protected:
    // A key's name is drawn above the window's resize grip, never under it.
    void drawWhiteNote(int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour lineColour, juce::Colour textColour) override;

private:
    std::function<void()> beforeRefresh;
    juce::VBlankAttachment refresh;
};
