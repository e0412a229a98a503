#pragma once

#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

// A rotary slider drawn as one frame of a vertical film strip of square knob pictures.
class FilmStripSlider : public juce::Slider
{
public:
    // The compact knob's value: a box the knob's full width, of at least this height, with text
    // of this height (the effect rows are too small for the normal layout's rule).
    static constexpr int kCompactValueHeight = 18;
    static constexpr float kCompactValueFont = 16.0f;

    FilmStripSlider(juce::Image filmStrip, bool compact);

    void paint(juce::Graphics& g) override;
    void resized() override;
    // Text typed into the value box: a number written whole (a unit the parameter shows may
    // follow), or one of the texts the parameter itself shows. Anything else leaves the value
    // as it is and the box shows it again.
    double getValueFromText(const juce::String& text) override;
    // The value a typed text sets; none when the text is taken as a typo.
    std::optional<double> valueForText(const juce::String& text);

    void lookAndFeelChanged() override;

    int getFrameIndex() const;
    // Where the frame is drawn, in the slider's own coordinates (may be empty).
    juce::Rectangle<int> getKnobArea() const;
    int getFrameCount() const { return frameCount; }
    bool isCompact() const { return compact; }

private:
    struct ReturnEdits final : juce::KeyListener
    {
        bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    };

    int compactValueHeight() const;
    void keepFocusAfterEdit(juce::Label& box);

    juce::Image image;
    int frameSize = 0;
    int frameCount = 0;
    bool compact = false;
    ReturnEdits returnEdits;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilmStripSlider)
};
