/*
 * Builds the bubble from a label and a close button, measures the height a text needs, cuts a text
 * to fit a height, and keeps a shown flag whose changes go to the listeners. Layouts use the
 * bubble's current width less 20 pixels, and heights add the close button's size plus 20, so the
 * width must be set before heights are asked for or text is fitted. showBubble starts the
 * time-out; the timer, a click on the bubble and the close button all end in hideBubble.
 */
#include "ui/widgets/TextBubble.h"

#include "BinaryData.h"

TextBubble::TextBubble(int timeout) : timeoutMs(timeout)
{
    label = std::make_unique<juce::Label>(juce::String(), juce::String());
    label->setJustificationType(juce::Justification::centredLeft);
    // Clicks on the text reach the bubble, which hides on them.
    label->setInterceptsMouseClicks(false, false);

    closeButton = std::make_unique<juce::DrawableButton>("close", juce::DrawableButton::ImageStretched);
    // When the image data cannot be read, the button has no images but still reports clicks.
    if (auto image = juce::Drawable::createFromImageData(BinaryData::close_svg, BinaryData::close_svgSize))
        closeButton->setImages(image.get());
    closeButton->addListener(this);

    addAndMakeVisible(*label);
    addAndMakeVisible(*closeButton);
}

TextBubble::~TextBubble()
{
    stopTimer();
    listeners.clear();
    closeButton->removeListener(this);
}

void TextBubble::addListener(Listener* listener)
{
    // A null listener is ignored, and one added twice is still told only once.
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere(listener);
}

void TextBubble::removeListener(Listener* listener)
{
    listeners.removeAllInstancesOf(listener);
}

void TextBubble::setText(const juce::String& text)
{
    label->setText(text, juce::sendNotification);
}

void TextBubble::clearText()
{
    label->setText({}, juce::sendNotification);
}

juce::TextLayout TextBubble::layoutOf(const juce::String& text) const
{
    juce::AttributedString attributed;
    // The font the label is drawn in.
    attributed.append(text, label->getLookAndFeel().getLabelFont(*label));
    attributed.setJustification(juce::Justification::topLeft);
    attributed.setWordWrap(juce::AttributedString::byWord);
    juce::TextLayout layout;
    // Width less the 20 pixels of padding, never below 0: at a width of 15 the text is laid out at
    // width 0.
    layout.createLayout(attributed, float(juce::jmax(0, getWidth() - 20)));
    return layout;
}

int TextBubble::heightFor(const juce::TextLayout& layout) const
{
    // Example: a layout 30.6 high truncates to 30, so the bubble needs 30 + 8 + 20 = 58.
    return static_cast<int>(layout.getHeight()) + closeButtonSize + 20;
}

int TextBubble::getTextHeight() const
{
    return heightFor(layoutOf(label->getText()));
}

juce::String TextBubble::fitText(const juce::String& text, int maxHeight) const
{
    const auto whole = layoutOf(text);
    if (heightFor(whole) <= maxHeight)
        return text;
    // The lines that fit whole; then the last of them loses characters until "..." fits with it.
    const float room = float(maxHeight - closeButtonSize - 20);
    int end = 0;
    for (int i = 0; i < whole.getNumLines(); ++i)
    {
        const auto& line = whole.getLine(i);
        if (line.getLineBoundsY().getEnd() > room)
            break;
        end = line.stringRange.getEnd();
    }
    // Drops one character at a time; trimEnd keeps a space from standing before "...". With no
    // prefix that fits, the result is the empty string.
    for (; end > 0; --end)
    {
        const auto cut = text.substring(0, end).trimEnd() + "...";
        if (heightFor(layoutOf(cut)) <= maxHeight)
            return cut;
    }
    return {};
}

template <typename Call>
void TextBubble::tellListeners(Call call)
{
    // A listener may remove itself (or another) while being told.
    for (int i = 0; i < listeners.size(); ++i)
        call(*listeners.getUnchecked(i));
}

void TextBubble::showBubble()
{
    // A second show neither tells the listeners again nor restarts the time-out.
    if (shown != 0)
        return;
    shown = 1;
    tellListeners([](Listener& l) { l.bubbleShown(); });
    if (timeoutMs > 0)
        startTimer(timeoutMs);
}

void TextBubble::hideBubble()
{
    if (shown == 0)
        return;
    shown = 0;
    tellListeners([](Listener& l) { l.bubbleHidden(); });
}

void TextBubble::mouseDown(const juce::MouseEvent&)
{
    hideBubble();
}

void TextBubble::buttonClicked(juce::Button* button)
{
    if (button == closeButton.get())
        hideBubble();
}

void TextBubble::timerCallback()
{
    stopTimer();
    hideBubble();
}

void TextBubble::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const float r = aiLookAndFeel.getCornerRadius(area.getHeight());
    g.setColour(findColour(juce::TextEditor::backgroundColourId).withAlpha(0.95f));
    g.fillRoundedRectangle(area, r);
    g.setColour(findColour(juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle(area, r, 1.0f);
}

void TextBubble::resized()
{
    // Half the corner radius insets the close button so it sits inside the rounded corner.
    const float h = aiLookAndFeel.getCornerRadius(float(getHeight())) * 0.5f;
    label->setBounds(getLocalBounds().reduced(2));
    closeButton->setBounds(static_cast<int>(float(getWidth() - 2 - closeButtonSize) - h), static_cast<int>(2.0f + h),
                           closeButtonSize, closeButtonSize);
}
