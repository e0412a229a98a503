/*
 * Gives the editor one look. The constructor makes the embedded typeface the default sans-serif
 * face and installs the colour scheme plus colours for single widgets. The overrides then draw
 * buttons, switches, menu items, combo boxes, labels and the standalone window's title bar flatly
 * from those colours. Texts with no given height go through one rule, getFontForHeight, so combo
 * boxes, menu items and switches scale with their component. Labels inside sliders and combo boxes
 * take their font from the parent's type, and images come from the embedded binary data through
 * JUCE's image cache.
 */
#include "ui/TAVULookAndFeel.h"

#include "BinaryData.h"
#include "ui/JuceCompat.h"
#include "ui/widgets/FilmStripSlider.h"
#include "ui/widgets/FocusCaretComponent.h"

namespace
{
// ImageCache hands back the image it already decoded for the same data, so drawing on every
// repaint does not decode the PNG again.
juce::Image resourceImage(const char* data, int size)
{
    return juce::ImageCache::getFromMemory(data, size);
}
}

juce::Typeface::Ptr TAVULookAndFeel::getEmbeddedTypeface()
{
    // Created on first use and kept until the process ends; every look-and-feel shares it.
    static juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor(BinaryData::InterTightSemiBold_ttf, BinaryData::InterTightSemiBold_ttfSize);
    return typeface;
}

TAVULookAndFeel::TAVULookAndFeel()
{
    // Every font that names no typeface then resolves to the embedded one, which is how
    // fontWithHeight picks it up.
    setDefaultSansSerifTypeface(getEmbeddedTypeface());
    applyColourScheme();
}

void TAVULookAndFeel::applyColourScheme()
{
    const juce::Colour white(kWhite), dark(kDark), panel(kPanel), accent(kAccent), outline(kOutline),
        transparent(kTransparent);
    // In LookAndFeel_V4's order: the window background is dark, the widget background panel and
    // the menu background dark; then the outline, default text white, default fill dark,
    // highlighted text white, highlighted fill accent and menu text white. setColourScheme resets
    // every colour id from the scheme, so the single colours below must come after it.
    setColourScheme({ dark, panel, dark, outline, white, dark, white, accent, white });

    // A key under the pointer is tinted, a held one filled: a hover never looks like a held note,
    // and a held key under the pointer still looks held.
    setColour(juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, accent.withAlpha(0.35f));
    setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId, accent);
    setColour(juce::ComboBox::backgroundColourId, panel);
    setColour(juce::ComboBox::arrowColourId, accent);
    setColour(juce::PopupMenu::backgroundColourId, dark);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, accent);
    setColour(juce::ResizableWindow::backgroundColourId, dark);
    setColour(juce::ListBox::backgroundColourId, panel);
    setColour(juce::TextEditor::backgroundColourId, dark);
    setColour(juce::TextEditor::textColourId, white);
    setColour(juce::TextEditor::highlightColourId, accent);
    setColour(juce::TextEditor::focusedOutlineColourId, outline);
    setColour(juce::TextEditor::highlightedTextColourId, white);
    setColour(juce::TextPropertyComponent::backgroundColourId, dark);
    setColour(juce::TextPropertyComponent::outlineColourId, panel);
    setColour(juce::DrawableButton::backgroundColourId, panel);
    setColour(juce::DrawableButton::backgroundOnColourId, accent);
    setColour(juce::DrawableButton::textColourId, white);
    setColour(juce::DrawableButton::textColourOnId, white);
    setColour(juce::CaretComponent::caretColourId, white);
    setColour(juce::Slider::textBoxOutlineColourId, transparent);
    setColour(juce::Slider::textBoxHighlightColourId, accent);
    setColour(juce::BubbleComponent::backgroundColourId, accent);
    setColour(juce::ScrollBar::thumbColourId, accent);
}

int TAVULookAndFeel::fontHeightFor(int componentHeight, int minimum, int maximum)
{
    // Examples: a height of 20 gives 15, held to 12; 10 gives 7; 6 gives 4, raised to 6; -1 is
    // read as unknown and gives the maximum.
    if (componentHeight == -1)
        return maximum;
    return juce::jlimit(minimum, maximum, static_cast<int>(0.75 * componentHeight));
}

juce::Font TAVULookAndFeel::getFontForHeight(int componentHeight) const
{
    // Uses the member limits, 6 and 12, not the defaults of fontHeightFor.
    return juceCompat::fontWithHeight(float(fontHeightFor(componentHeight, minimumFontHeight, maximumFontHeight)));
}

void TAVULookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool highlighted, bool down)
{
    // The colour passed in is ignored. Every button gets the DrawableButton background and a
    // 1-pixel outline, then a dark layer when pressed and a faint light one under the pointer; the
    // two stack when both hold.
    const auto bounds = button.getLocalBounds();
    g.setColour(findColour(juce::DrawableButton::backgroundColourId));
    g.fillRect(bounds);
    g.setColour(juce::Colour(kOutline));
    g.drawRect(bounds, 1);
    if (down)
    {
        g.setColour(juce::Colour(0x33000000));
        g.fillRect(bounds);
    }
    if (highlighted)
    {
        g.setColour(juce::Colour(0x11ffffff));
        g.fillRect(bounds);
    }
}

juce::Font TAVULookAndFeel::getTextButtonFont(juce::TextButton& button, int buttonHeight)
{
    return juce::LookAndFeel_V4::getTextButtonFont(button, buttonHeight);
}

void TAVULookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    juce::LookAndFeel_V4::drawButtonText(g, button, highlighted, down);
    // The standalone window's own settings button; the Settings page offers audio and MIDI instead.
    if (button.getButtonText() == "Options")
        button.setVisible(false);
}

void TAVULookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& toggle, bool, bool)
{
    auto box = toggle.getLocalBounds();
    if (toggle.getButtonText().isNotEmpty())
    {
        // A switch with a name keeps only the right quarter for itself: at 100 wide the box starts
        // at x 75 and is 25 wide. The name is not drawn here.
        const int cut = static_cast<int>(0.75 * box.getWidth());
        box.removeFromLeft(cut);
    }
    const bool on = toggle.getToggleState();
    // On fills with the accent and off with the panel grey; the highlight and press states are not
    // shown.
    g.setColour(findColour(on ? juce::DrawableButton::backgroundOnColourId : juce::DrawableButton::backgroundColourId));
    g.fillRect(box);
    g.setColour(getCurrentColourScheme().getUIColour(juce::LookAndFeel_V4::ColourScheme::outline));
    g.drawRect(box, 1);
    g.setColour(juce::Colour(kWhite));
    // The font follows the whole switch's height, not the box's width.
    g.setFont(getFontForHeight(toggle.getHeight()));
    g.drawText(on ? "On" : "Off", box, juce::Justification::centred, false);
}

void TAVULookAndFeel::drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   bool highlighted, const juce::PopupMenu::Item& item,
                                                   const juce::PopupMenu::Options& options)
{
    // Separators keep the default drawing.
    if (item.isSeparator)
    {
        juce::LookAndFeel_V4::drawPopupMenuItemWithOptions(g, area, highlighted, item, options);
        return;
    }
    g.setColour(findColour(juce::PopupMenu::backgroundColourId));
    g.fillRect(area);
    if (highlighted)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(area);
    }
    const int itemHeight = area.getHeight();
    g.setFont(getFontForHeight(itemHeight));
    g.setColour(findColour(juce::TextEditor::textColourId));
    // The text starts one item-height in, which leaves a square on the left for the tick. A 200 x
    // 24 item draws its text from x 24, 176 wide, at fontHeightFor(24) = 12. jmax keeps the width
    // at 0 when the item is narrower than it is high.
    const juce::Rectangle<int> textArea(area.getX() + itemHeight, area.getY(),
                                        juce::jmax(0, area.getRight() - (area.getX() + itemHeight)), itemHeight);
    g.drawText(item.text, textArea, juce::Justification::centredLeft, true);
    if (item.isTicked)
    {
        const auto tick = resourceImage(BinaryData::tick_png, BinaryData::tick_pngSize);
        g.drawImage(tick, juce::Rectangle<float>(float(area.getX()), float(area.getY()), float(itemHeight),
                                                 float(itemHeight)));
    }
    if (!item.isEnabled)
    {
        // Drawn last, the half-transparent background lies over both text and tick and greys out
        // the whole item.
        g.setColour(findColour(juce::PopupMenu::backgroundColourId).withAlpha(0.5f));
        g.fillRect(area);
    }
}

void TAVULookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool down, int arrowX, int arrowY,
                                   int arrowW, int arrowH, juce::ComboBox& box)
{
    const juce::Rectangle<int> bounds(0, 0, width, height);
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRect(bounds);
    g.setColour(juce::Colour(kOutline));
    g.drawRect(bounds, 1);
    const auto arrow = resourceImage(BinaryData::dropdown_png, BinaryData::dropdown_pngSize);
    // The arrow image is stretched to the rectangle the combo box passes, so its proportions
    // follow that area.
    g.drawImage(arrow, juce::Rectangle<float>(float(arrowX), float(arrowY), float(arrowW), float(arrowH)),
                juce::RectanglePlacement::stretchToFit);
    // The pressed darkening covers the arrow too.
    if (down)
    {
        g.setColour(juce::Colour(0x33000000));
        g.fillRect(bounds);
    }
}

juce::Font TAVULookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    return getFontForHeight(box.getHeight());
}

juce::Label* TAVULookAndFeel::createComboBoxTextBox(juce::ComboBox&)
{
    auto* label = new juce::Label({}, {});
    // The arrow beside it is margin enough on the right: the narrow boxes keep room for their names.
    label->setBorderSize(juce::BorderSize<int>(1, 4, 1, 1));
    return label;
}

void TAVULookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label stops short of the arrow by 0.75 of the box's height: a 120 x 20 box gets a label
    // 105 wide.
    label.setBounds(0, 0, box.getWidth() - static_cast<int>(0.75 * box.getHeight()), box.getHeight());
}

juce::Font TAVULookAndFeel::getLabelFont(juce::Label& label)
{
    auto* parent = label.getParentComponent();
    // The compact-knob case is tested before the general slider case, which would otherwise catch
    // it. It uses the knob's compact size, or the label's height when that is smaller.
    if (auto* knob = dynamic_cast<FilmStripSlider*>(parent); knob != nullptr && knob->isCompact())
        return juceCompat::fontWithHeight(juce::jmin(FilmStripSlider::kCompactValueFont, float(label.getHeight())));
    // Other slider labels use half their height, rounded down by integer division: 21 gives 10.
    if (dynamic_cast<juce::Slider*>(parent) != nullptr)
        return juceCompat::fontWithHeight(float(label.getHeight() / 2));
    if (dynamic_cast<juce::ComboBox*>(parent) != nullptr)
        return getFontForHeight(label.getHeight());
    // Any other label, including one with no parent, keeps the base font.
    return juce::LookAndFeel_V4::getLabelFont(label);
}

void TAVULookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // Runs only while the label is being edited; otherwise only the base drawing runs.
    if (auto* editor = label.getCurrentTextEditor())
    {
        // The in-place editor hugs its text, so a long typed value widens it up to the label.
        const juce::Font font = getLabelFont(label);
        const int textWidth = static_cast<int>(std::ceil(font.getStringWidthFloat(editor->getText())));
        const int fh = static_cast<int>(font.getHeight());
        // The height is the font height plus a sixth, with the editor's top indent on both sides:
        // a 12 font with an indent of 4 gives 8 + 12 + 2 = 22, and the width is then at least 44.
        const int height = static_cast<int>(2 * editor->getTopIndent() + fh + fh / 6);
        const int width = juce::jmax(2 * height, textWidth + 10);
        juce::Rectangle<int> wanted(width, height);
        const auto area = label.getLocalBounds();
        if (wanted.getWidth() > area.getWidth() || wanted.getHeight() > area.getHeight())
        {
            // If the editor would overflow the label, both sides shrink by one factor: 44 x 22 in
            // a 40 x 18 label scales by min(0.91, 0.82) to 36 x 18 and then sits centred.
            const double scale = juce::jmin(double(area.getWidth()) / wanted.getWidth(),
                                            double(area.getHeight()) / wanted.getHeight());
            wanted = wanted.withSize(static_cast<int>(wanted.getWidth() * scale), static_cast<int>(wanted.getHeight() * scale));
        }
        editor->setBounds(wanted.withCentre(area.getCentre()));
        editor->setJustification(label.getJustificationType());
    }
    // The base label drawing still runs afterwards, whether or not the label is being edited.
    juce::LookAndFeel_V4::drawLabel(g, label);
}

juce::Label* TAVULookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox(slider);
    // Values sit centred whatever the slider's style.
    box->setJustificationType(juce::Justification::centred);
    // A compact knob's value fills its box: no room is kept above and below the text.
    if (auto* knob = dynamic_cast<FilmStripSlider*>(&slider); knob != nullptr && knob->isCompact())
        box->setBorderSize(juce::BorderSize<int>(0, 1, 0, 1));
    return box;
}

void TAVULookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics& g, int w, int h, int, int,
                                                 const juce::Image*, bool)
{
    // Fills the whole bar and draws one fixed title centred across the full width at 18. The
    // window's name, its icon and the title area passed in are not used.
    g.setColour(findColour(juce::ResizableWindow::backgroundColourId));
    g.fillRect(0, 0, w, h);
    g.setColour(juce::Colour(kWhite));
    g.setFont(juceCompat::fontWithHeight(18.0f));
    g.drawText("Q7R Electric Piano", 0, 0, w, h, juce::Justification::centred, false);
}

juce::Button* TAVULookAndFeel::createDocumentWindowButton(int buttonType)
{
    juce::Image image;
    juce::String name;
    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        image = resourceImage(BinaryData::minimize_png, BinaryData::minimize_pngSize);
        name = "minimise";
    }
    else if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        image = resourceImage(BinaryData::maximize_png, BinaryData::maximize_pngSize);
        name = "maximise";
    }
    else if (buttonType == juce::DocumentWindow::closeButton)
    {
        image = resourceImage(BinaryData::close_png, BinaryData::close_pngSize);
        name = "close";
    }
    else
    {
        // Any other button type gets no button.
        return nullptr;
    }
    auto* button = new juce::ImageButton(name);
    // The button is resized to the image, rescales with its size and keeps its proportions. The
    // same image at full opacity serves for normal, over and down, so hovering and pressing do not
    // change it. The caller owns the new button.
    button->setImages(true, true, true, image, 1.0f, {}, image, 1.0f, {}, image, 1.0f, {});
    return button;
}

juce::CaretComponent* TAVULookAndFeel::createCaretComponent(juce::Component* keyFocusOwner)
{
    return new FocusCaretComponent(keyFocusOwner);
}
