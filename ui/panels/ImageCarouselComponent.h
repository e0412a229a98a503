#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AudioPluginAudioProcessor;

// The middle column: the current preset's picture and name. Its change message always asks
// for the preset browser.
class ImageCarouselComponent : public juce::Component, public juce::ChangeBroadcaster
{
public:
    explicit ImageCarouselComponent(AudioPluginAudioProcessor& p) : processor(p) {}

private:
    [[maybe_unused]] AudioPluginAudioProcessor& processor;
};
