#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Fills itself with one colour and lets every click through to what lies behind it.
class SolidColor : public juce::Component
{
public:
    SolidColor() { setInterceptsMouseClicks(false, true); }

    void setColour(juce::Colour newColour)
    {
        colour = newColour;
        repaint();
    }
    juce::Colour getColour() const { return colour; }

    void paint(juce::Graphics& g) override { g.fillAll(colour); }
    void resized() override {}

private:
    juce::Colour colour { juce::Colours::transparentBlack };
};
