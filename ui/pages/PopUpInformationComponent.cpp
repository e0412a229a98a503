/*
 * Draws two centred white lines of text on black: the first in the top half, the second in the
 * bottom half.
 */
#include "ui/pages/PopUpInformationComponent.h"

#include "ui/JuceCompat.h"

PopUpInformationComponent::PopUpInformationComponent()
{
    // Neither the label nor its children take mouse clicks, so they reach whatever lies beneath.
    setInterceptsMouseClicks(false, false);
}

void PopUpInformationComponent::setTexts(const juce::String& key, const juce::String& value)
{
    keyLine = key;
    valueLine = value;
    repaint();
}

void PopUpInformationComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // An odd height leaves a middle pixel unused: with h = 7, half is 3 and bottom starts at 4.
    const int half = juce::jmin(h, int(h * 0.5));
    top = { 0, 0, w, half };
    bottom = { 0, h - half, w, half };
}

void PopUpInformationComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colours::white);
    // The text is two thirds of a half's height: a 30-pixel label gets 10-pixel text.
    g.setFont(juceCompat::fontWithHeight(float(top.getHeight()) / 3.0f * 2.0f));
    g.drawText(keyLine, top, juce::Justification::centred, true);
    g.drawText(valueLine, bottom, juce::Justification::centred, true);
}
