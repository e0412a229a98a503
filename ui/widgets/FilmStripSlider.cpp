#include "ui/widgets/FilmStripSlider.h"

FilmStripSlider::FilmStripSlider(juce::Image filmStrip, bool isCompact)
    : image(std::move(filmStrip)), compact(isCompact)
{
    frameSize = image.getWidth();
    frameCount = frameSize > 0 ? image.getHeight() / frameSize : 0;
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    setNumDecimalPlacesToDisplay(0);
}

int FilmStripSlider::getFrameIndex() const
{
    const double minimum = getMinimum(), maximum = getMaximum();
    if (frameCount <= 0 || maximum <= minimum)
        return 0;
    const double position = (getValue() - minimum) / (maximum - minimum);
    return juce::jlimit(0, frameCount - 1, static_cast<int>((frameCount - 1) * position + 0.5));
}

juce::Rectangle<int> FilmStripSlider::getKnobArea() const
{
    const int w = getWidth(), h = getHeight();
    if (compact)
    {
        const int s = juce::jmin(w, h) - h / 5;
        const int inset = static_cast<int>(s * 0.125);
        const int d = juce::jmax(0, s - 2 * inset);
        return { w / 2 - d / 2, s / 2 - d / 2, d, d };
    }
    const int s = juce::jmin(w, h) - 18;
    const int inset = static_cast<int>(s * 0.125);
    const int d = juce::jmax(0, s - 2 * inset);
    const int band = juce::jmax(0, (3 * h) / 4 - h / 6);
    return { w / 2 - s / 2 + inset, band / 2 + h / 6 - s / 2 + inset, d, d };
}

void FilmStripSlider::paint(juce::Graphics& g)
{
    const auto area = getKnobArea();
    if (frameCount <= 0 || area.isEmpty())
        return;
    g.drawImage(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, getFrameIndex() * frameSize,
                frameSize, frameSize);
}

void FilmStripSlider::resized()
{
    juce::Slider::resized();
    const int w = getWidth(), h = getHeight();
    if (compact)
        setTextBoxStyle(juce::Slider::TextBoxBelow, false, w / 2, static_cast<int>(0.4 * h));
    else
        setTextBoxStyle(juce::Slider::TextBoxBelow, false, static_cast<int>(0.75 * w), static_cast<int>(0.38 * h));
}
