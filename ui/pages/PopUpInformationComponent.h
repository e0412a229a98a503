#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The small black label that follows the mouse over the temperament editor: a key's name above
// its offset.
class PopUpInformationComponent : public juce::Component
{
public:
    PopUpInformationComponent();

    void setTexts(const juce::String& keyLine, const juce::String& valueLine);
    const juce::String& getKeyLine() const { return keyLine; }
    const juce::String& getValueLine() const { return valueLine; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::String keyLine, valueLine;
    juce::Rectangle<int> top, bottom;
};
