#include "ui/widgets/LabelledParameter.h"

#include "BinaryData.h"

LabelledParameter::LabelledParameter(juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                                     bool compact)
    : parameters(tree)
{
    // The image cache decodes the strip once for every knob of the process.
    filmStrip = juce::ImageCache::getFromMemory(BinaryData::knob_png, BinaryData::knob_pngSize);
    slider = std::make_unique<FilmStripSlider>(filmStrip, compact);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(parameters, parameterId, *slider);
    addAndMakeVisible(*slider);
}

LabelledParameter::~LabelledParameter()
{
    attachment.reset();
}

void LabelledParameter::attachToParameter(const juce::String& parameterId)
{
    // The old attachment goes first: while it still listens, the new one's range and value
    // reach the old parameter through the slider, and the old parameter's echo sets the slider.
    attachment.reset();
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(parameters, parameterId, *slider);
}

void LabelledParameter::resized()
{
    const int w = getWidth(), h = getHeight();
    captionArea = { 0, 0, w, h / 4 };
    slider->setBounds(0, h / 4, w, (3 * h) / 4);
}

void LabelledParameter::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(0xff111111));
    g.fillRect(captionArea);
    g.setColour(juce::Colours::white);
    g.setFont(0.75f * float(captionArea.getHeight()));
    // reduced() never gives a negative size.
    g.drawFittedText(getName(), captionArea.reduced(5), juce::Justification::centred, 1, 0.5f);
}
