#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/widgets/FilmStripSlider.h"

// A knob with its caption strip, bound to one parameter of the tree. The caption is the
// component's name.
class LabelledParameter : public juce::Component
{
public:
    LabelledParameter(juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, bool compact = false);
    ~LabelledParameter() override;

    // Binds the knob to another parameter of the same tree; the caller checks the ID exists.
    void attachToParameter(const juce::String& parameterId);
    // Leaves the knob bound to nothing (its parameter is missing from the tree).
    void detachFromParameter() { attachment.reset(); }
    bool isAttached() const { return attachment != nullptr; }

    void paint(juce::Graphics& g) override;
    void resized() override;

    FilmStripSlider& getSlider() { return *slider; }
    juce::Rectangle<int> getCaptionArea() const { return captionArea; }

private:
    juce::AudioProcessorValueTreeState& parameters;
    juce::Rectangle<int> captionArea;
    juce::Image filmStrip;
    std::unique_ptr<FilmStripSlider> slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LabelledParameter)
};
