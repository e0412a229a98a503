#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/panels/PageRequester.h"

class AudioPluginAudioProcessor;

// A control column of the main panel; its controls come with the column's own layout.
class RightPanelComponent : public juce::Component, public PageRequester
{
public:
    explicit RightPanelComponent(AudioPluginAudioProcessor& p) : PageRequester(0), processor(p) {}

private:
    [[maybe_unused]] AudioPluginAudioProcessor& processor;
};
