/*
 * Declares the top strip with its logo and six buttons. The page numbers are what its clicks pass
 * to requestPage. logoArea is computed by resized and read by paint and getLogoArea.
 */
#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/panels/PageRequester.h"

class AudioPluginAudioProcessor;

// The strip across the top: the maker's logo, About and Settings on the left, Undo, Redo, Save
// and Load on the right.
class TopBarComponent : public juce::Component, public juce::Button::Listener, public PageRequester
{
public:
    // These page numbers differ from RightPanelComponent's 3 and 5.
    static constexpr int kAboutPage = 6;
    static constexpr int kSettingsPage = 7;
    static constexpr int kSavePage = 8;
    static constexpr int kLoadPage = 9;

    explicit TopBarComponent(AudioPluginAudioProcessor& processor);
    ~TopBarComponent() override;

    void buttonClicked(juce::Button* button) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Rectangle<float> getLogoArea() const { return logoArea; }
    juce::DrawableButton* findButton(const juce::String& name) const;

private:
    std::unique_ptr<juce::DrawableButton> makeButton(const juce::String& name, const juce::String& tooltip,
                                                     const char* svg, int svgSize);

    AudioPluginAudioProcessor& processor;
    std::unique_ptr<juce::Drawable> logo;
    // Stays empty until the first resized, so any paint before that draws the logo into nothing.
    juce::Rectangle<float> logoArea;
    // Created in the constructor and never null afterwards, which findButton relies on when it
    // dereferences each one.
    std::unique_ptr<juce::DrawableButton> about, settings, undo, redo, save, load;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TopBarComponent)
};
