#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/panels/PageRequester.h"

class AudioPluginAudioProcessor;

// A control column of the main panel; its controls come with the column's own layout.
class LeftPanelComponent : public juce::Component, public PageRequester
{
public:
    explicit LeftPanelComponent(AudioPluginAudioProcessor& p) : PageRequester(4), processor(p) {}

private:
    [[maybe_unused]] AudioPluginAudioProcessor& processor;
};
