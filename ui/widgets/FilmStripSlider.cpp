#include "ui/widgets/FilmStripSlider.h"

#include "plugin/TypedNumber.h"

FilmStripSlider::FilmStripSlider(juce::Image filmStrip, bool isCompact)
    : image(std::move(filmStrip)), compact(isCompact)
{
    frameSize = image.getWidth();
    frameCount = frameSize > 0 ? image.getHeight() / frameSize : 0;
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    setNumDecimalPlacesToDisplay(0);
}

std::optional<double> FilmStripSlider::valueForText(const juce::String& text)
{
    // The parameter's own texts: every one of a range short enough to list (named values such as
    // "Off" or a curve's name among them), else those of its ends and its present value.
    const double minimum = getMinimum(), maximum = getMaximum(), step = getInterval();
    constexpr int kMostListedValues = 256;
    const bool listable = step > 0.0 && (maximum - minimum) / step <= kMostListedValues;
    juce::Array<double> values;
    if (listable)
        for (double v = minimum; v <= maximum + step * 0.5; v += step)
            values.add(v);
    else
        values.addArray({ minimum, maximum, getValue() });
    juce::StringArray shown;
    for (double v : values)
        shown.add(getTextFromValue(v).trim());

    const auto typed = text.trim();
    if (listable)
        for (int i = 0; i < shown.size(); ++i)
            if (shown[i].equalsIgnoreCase(typed))
                return values[i];

    juce::StringArray units;
    bool showsNumbers = false;
    for (const auto& s : shown)
        if (const auto number = typedNumber::read(s))
        {
            showsNumbers = true;
            units.addIfNotAlreadyThere(number->unit);
        }
    const auto number = typedNumber::readWithUnit(typed, units);
    // A field that shows only names takes no numbers.
    if (!number || !showsNumbers)
        return std::nullopt;
    // A listed text of this number (in this unit, when one was typed) is that value, whatever the
    // parameter's own reading of a bare number would make of it.
    if (listable)
        for (int i = 0; i < shown.size(); ++i)
            if (const auto listed = typedNumber::read(shown[i]);
                listed && listed->value == number->value
                && (number->unit.isEmpty() || number->unit.equalsIgnoreCase(listed->unit)))
                return values[i];
    return juce::Slider::getValueFromText(typed);
}

double FilmStripSlider::getValueFromText(const juce::String& text)
{
    return valueForText(text).value_or(getValue());
}

void FilmStripSlider::lookAndFeelChanged()
{
    // The value box is made anew here (every layout change does it too).
    juce::Slider::lookAndFeelChanged();
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::Label*>(child))
        {
            box->onEditorHide = [this, safeBox = juce::Component::SafePointer<juce::Label>(box)] {
                if (safeBox != nullptr)
                    keepFocusAfterEdit(*safeBox);
            };
            box->addKeyListener(&returnEdits);
        }
}

bool FilmStripSlider::ReturnEdits::keyPressed(const juce::KeyPress& key, juce::Component* origin)
{
    // Return on the focused box (as it is after an edit) types a new value.
    auto* box = dynamic_cast<juce::Label*>(origin);
    if (box == nullptr || !key.isKeyCode(juce::KeyPress::returnKey) || key.getModifiers().isAnyModifierKeyDown()
        || !box->isEditable() || box->isBeingEdited())
        return false;
    box->showEditor();
    return true;
}

void FilmStripSlider::keepFocusAfterEdit(juce::Label& box)
{
    // Return or Escape in the box's editor: the editor goes and would take the keyboard focus
    // with it, leaving no component (and no card) to answer the next key. The box itself keeps
    // it instead, so Tab goes on from here and Escape reaches the card. A click elsewhere has
    // already moved the focus: that stays.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || !box.isParentOf(focused) || !box.isShowing())
        return;
    if (box.getWantsKeyboardFocus())
        box.grabKeyboardFocus();
    else if (auto* container = findKeyboardFocusContainer(); container != nullptr && container->getWantsKeyboardFocus())
        container->grabKeyboardFocus();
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
