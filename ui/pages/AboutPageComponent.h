#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/pages/OverlayPage.h"

class AudioPluginAudioProcessor;

// The "About" page: product, version, format and data folders; ten clicks in one showing reveal
// a technical view with the live engine figures, polled every 400 ms while that view shows.
class AboutPageComponent : public OverlayPage,
                           public juce::Timer,
                           public juce::Button::Listener,
                           public juce::AsyncUpdater
{
public:
    static constexpr int kClicksForDetails = 10;
    static constexpr int kPollMs = 400;

    explicit AboutPageComponent(AudioPluginAudioProcessor& processor);
    ~AboutPageComponent() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void buttonClicked(juce::Button* button) override;

    // The text the page shows in its present view.
    juce::String getText();
    bool isShowingDetails() const { return details; }
    juce::TextButton& getCloseButton() { return closeButton; }

private:
    void updatePolling();

    AudioPluginAudioProcessor& processor;
    int voices = 0;
    int effects = 0;
    double cpuPercent = 0.0;
    juce::Rectangle<int> textArea;
    juce::TextButton closeButton { "Close" };
    bool details = false;
    int clicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutPageComponent)
};
