#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A rotary slider drawn as one frame of a vertical film strip of square knob pictures.
class FilmStripSlider : public juce::Slider
{
public:
    FilmStripSlider(juce::Image filmStrip, bool compact);

    void paint(juce::Graphics& g) override;
    void resized() override;

    int getFrameIndex() const;
    // Where the frame is drawn, in the slider's own coordinates (may be empty).
    juce::Rectangle<int> getKnobArea() const;
    int getFrameCount() const { return frameCount; }
    bool isCompact() const { return compact; }

private:
    juce::Image image;
    int frameSize = 0;
    int frameCount = 0;
    bool compact = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilmStripSlider)
};
