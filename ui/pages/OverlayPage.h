#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An editing page shown in the overlay card. It sends a change message when it has finished
// its task (the card then closes) or must be rebuilt.
class OverlayPage : public juce::Component, public juce::ChangeBroadcaster
{
public:
    explicit OverlayPage(const juce::String& name) : juce::Component(name) {}
};
