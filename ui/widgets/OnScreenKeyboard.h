#pragma once

#include <functional>

#include <juce_audio_utils/juce_audio_utils.h>

#include "ui/widgets/FrameClock.h"

// JUCE's on-screen keyboard, which draws the keys that MIDI presses and releases at the windows'
// refresh instead of on a poll of its own: JUCE's keyboard checks twenty times a second whether
// its state changed, which woke an idle editor for nothing. A change of the keyboard state on the
// message thread is drawn at the next frame, which it asks for; one from another thread at the
// next slow frame. A key held asks for nothing: nothing on screen changes while it is held.
class OnScreenKeyboard final : public juce::MidiKeyboardComponent
{
public:
    // beforeRefresh, if given, runs at each refresh before the state is checked: the owner brings
    // the state up to date there.
    OnScreenKeyboard(juce::MidiKeyboardState& state, Orientation orientation,
                     std::function<void()> beforeRefresh = {});
    ~OnScreenKeyboard() override;

    // True while JUCE's own poll runs (it never should after construction).
    bool isPolling() const noexcept;

    // The window's resize grip, where it lies over the keys (empty when it does not).
    juce::Rectangle<float> getCoveredCorner() const;

protected:
    // A key's name is drawn above the window's resize grip, never under it.
    void drawWhiteNote(int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour lineColour, juce::Colour textColour) override;

private:
    // A key the state changes on the message thread (MIDI's keys are brought to it on the
    // processor's tick) asks for a frame, so it is drawn within a frame, not at the next slow one.
    struct KeysWake final : juce::MidiKeyboardState::Listener
    {
        void handleNoteOn(juce::MidiKeyboardState*, int, int, float) override { wake(); }
        void handleNoteOff(juce::MidiKeyboardState*, int, int, float) override { wake(); }
        static void wake();
    };

    juce::MidiKeyboardState& keyState;
    KeysWake keysWake;
    std::function<void()> beforeRefresh;
    FrameClock::Subscription refresh;
};
