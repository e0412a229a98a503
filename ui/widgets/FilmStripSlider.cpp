#include "ui/widgets/FilmStripSlider.h"

FilmStripSlider::FilmStripSlider(juce::Image filmStrip, bool isCompact)
    : image(std::move(filmStrip)), compact(isCompact)
{
    frameSize = image.getWidth();
    frameCount = frameSize > 0 ? image.getHeight() / frameSize : 0;
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    setNumDecimalPlacesToDisplay(0);
}

bool FilmStripSlider::isValueText(const juce::String& text)
{
    auto t = text.trim();
    while (t.startsWithChar('+') || t.startsWithChar('-'))
        t = t.substring(1).trimStart();
    if (t.startsWithChar('.'))
        t = t.substring(1);
    if (juce::CharacterFunctions::isDigit(t[0]))
        return true;

    // Named values ("Off", "Fast", a curve's name): only those of this parameter's own range.
    const double minimum = getMinimum(), maximum = getMaximum(), step = getInterval();
    constexpr int kMostNamedValues = 256;
    if (step <= 0.0 || (maximum - minimum) / step > kMostNamedValues)
        return false;
    const auto wanted = text.trim();
    for (double v = minimum; v <= maximum + step * 0.5; v += step)
        if (getTextFromValue(v).trim().equalsIgnoreCase(wanted))
            return true;
    return false;
}

double FilmStripSlider::getValueFromText(const juce::String& text)
{
    if (!isValueText(text))
        return getValue();
    return juce::Slider::getValueFromText(text);
}

int FilmStripSlider::getFrameIndex() const
{
    const double minimum = getMinimum(), maximum = getMaximum();
    if (frameCount <= 0 || maximum <= minimum)
        return 0;
    const double position = (getValue() - minimum) / (maximum - minimum);
    return juce::jlimit(0, frameCount - 1, static_cast<int>((frameCount - 1) * position + 0.5));
}

int FilmStripSlider::compactValueHeight() const
{
    return juce::jmin(getHeight(), juce::jmax(kCompactValueHeight, static_cast<int>(0.4 * getHeight())));
}

juce::Rectangle<int> FilmStripSlider::getKnobArea() const
{
    const int w = getWidth(), h = getHeight();
    if (compact)
    {
        // Above the value box, never under it.
        const int above = juce::jmax(0, h - compactValueHeight());
        const int d = juce::jmax(0, juce::jmin(w, above) - 2);
        return { w / 2 - d / 2, (above - d) / 2, d, d };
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
        setTextBoxStyle(juce::Slider::TextBoxBelow, false, w, compactValueHeight());
    else
        setTextBoxStyle(juce::Slider::TextBoxBelow, false, static_cast<int>(0.75 * w), static_cast<int>(0.38 * h));
}
