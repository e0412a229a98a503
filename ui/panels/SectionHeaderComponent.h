#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The title strip that opens a section of a side panel.
class SectionHeaderComponent : public juce::Component
{
public:
    static constexpr juce::uint32 kBackground = 0xff444444;

    explicit SectionHeaderComponent(const juce::String& headerTitle) : title(headerTitle) {}

    void paint(juce::Graphics& g) override;
    const juce::String& getTitle() const { return title; }

private:
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SectionHeaderComponent)
};
