#include "ui/panels/SectionHeaderComponent.h"

void SectionHeaderComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(kBackground));
    g.setColour(juce::Colours::white);
    // A very flat strip still gets a positive font height.
    g.setFont(float(juce::jmax(1, getHeight() - 2)));
    // One line: a long title is squeezed, then truncated, never wrapped.
    g.drawFittedText(title, getLocalBounds(), juce::Justification::centred, 1);
}
