/*
 * Tests for the two look-and-feel classes: each test puts a real JUCE widget under a style, then
 * checks the fonts, bounds or pixels that come out. Pictures come from the fixture's snapshot
 * helper or from drawing straight into an image. The caret test also uses the fixture's pump and
 * hasDisplay to run the message loop on a real window. A widget given a style has it removed again
 * with setLookAndFeel(nullptr) before the test ends.
 */
#include <gtest/gtest.h>

#include <functional>

#include "EditorFixture.h"
#include "ui/AILookAndFeel.h"
#include "ui/TAVULookAndFeel.h"
#include "ui/widgets/FocusCaretComponent.h"
#include "ui/widgets/LabelledParameter.h"

namespace
{
using namespace editorTest;
using LookAndFeelTest = EditorFixture;

// The cases pin a clamped rule. Heights 4 and 8 give 6, 12 gives 9, and 28, 40 and -1 all give 12.
TEST_F(LookAndFeelTest, FontHeightRuleAndTheBoxesThatUseIt)
{
    struct Case
    {
        int height, font;
    };
    for (const Case& c : { Case { -1, 12 }, Case { 8, 6 }, Case { 4, 6 }, Case { 12, 9 }, Case { 28, 12 }, Case { 40, 12 } })
        EXPECT_EQ(c.font, TAVULookAndFeel::fontHeightFor(c.height)) << c.height;

    TAVULookAndFeel style;
    // Any font from the style will do here. Height -1 is only a way to get one.
    EXPECT_EQ(juce::String("Inter"), style.getTypefaceForFont(style.getFontForHeight(-1))->getName())
        << "texts use the embedded typeface";

    juce::ComboBox box;
    box.setLookAndFeel(&style);
    box.setSize(120, 28);
    EXPECT_FLOAT_EQ(12.0f, style.getComboBoxFont(box).getHeight());
    juce::Label label;
    style.positionComboBoxText(box, label);
    // The arrow is 0.75 × 28 = 21 pixels wide, which leaves 120 - 21 = 99 pixels for the text.
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 99, 28), label.getBounds()) << "the arrow takes 0.75 x the height";

    juce::Slider slider;
    juce::Label valueBox;
    // The label is put inside a slider, where a slider's value box would sit, before its font is
    // asked for.
    slider.addAndMakeVisible(valueBox);
    valueBox.setSize(50, 21);
    EXPECT_FLOAT_EQ(10.0f, style.getLabelFont(valueBox).getHeight());
    // Only the combo box was given the style, so only it needs detaching.
    box.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeelTest, TogglesAreOnOffSwitchBoxes)
{
    TAVULookAndFeel style;
    juce::ToggleButton captioned("Reverb");
    captioned.setLookAndFeel(&style);
    captioned.setSize(100, 20);
    captioned.setToggleState(true, juce::dontSendNotification);
    // Pixel (90, 3) lies in the right quarter (x ≥ 75) of the 100-pixel box. Pixel (30, 10) lies
    // where a caption would be.
    auto picture = snapshot(captioned);
    // Only the right quarter shows the switch, in the accent colour when on.
    EXPECT_EQ(juce::Colour(TAVULookAndFeel::kAccent), picture.getPixelAt(90, 3));
    EXPECT_EQ(0, picture.getPixelAt(30, 10).getAlpha()) << "the caption itself is not drawn";

    juce::ToggleButton bare;
    bare.setLookAndFeel(&style);
    bare.setSize(40, 20);
    picture = snapshot(bare);
    // Without a caption the 40 × 20 button is all switch. Its inside is panel-coloured when off,
    // and its left edge at x = 0 is outline.
    EXPECT_EQ(juce::Colour(TAVULookAndFeel::kPanel), picture.getPixelAt(3, 3)) << "off fills the whole box with panel";
    EXPECT_EQ(juce::Colour(TAVULookAndFeel::kOutline), picture.getPixelAt(0, 10));
    captioned.setLookAndFeel(nullptr);
    bare.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeelTest, TickedDisabledMenuItemShowsTheTickDimmed)
{
    TAVULookAndFeel style;
    juce::PopupMenu::Item item("Hall");
    item.isTicked = true;
    item.isEnabled = false;
    // The image starts cleared to transparent, so any pixel that is not drawn keeps alpha 0.
    juce::Image picture(juce::Image::ARGB, 200, 24, true);
    {
        // Scoping the Graphics ensures drawing has finished before the pixels are read.
        juce::Graphics g(picture);
        style.drawPopupMenuItemWithOptions(g, { 0, 0, 200, 24 }, false, item, juce::PopupMenu::Options());
    }
    // The tick is drawn in the square at the left, dimmed to half over the menu background.
    bool tickSeen = false;
    // Only the 24 × 24 square at the left is searched for the tick: any pixel brighter than half.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            tickSeen = tickSeen || picture.getPixelAt(x, y).getBrightness() > 0.5f;
    EXPECT_TRUE(tickSeen);
    bool fullWhite = false;
    // The whole row is then searched for near-white. A tick drawn at full strength would exceed
    // 0.95.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x)
            fullWhite = fullWhite || picture.getPixelAt(x, y).getBrightness() > 0.95f;
    EXPECT_FALSE(fullWhite) << "a disabled item is dimmed";
    // The far right pixel shows the item's background, the dark colour.
    EXPECT_EQ(juce::Colour(TAVULookAndFeel::kDark), picture.getPixelAt(199, 1));
}

TEST_F(LookAndFeelTest, StandaloneOptionsButtonIsHiddenAndWindowButtonsUseTheIcons)
{
    TAVULookAndFeel style;
    juce::TextButton options("Options");
    options.setLookAndFeel(&style);
    options.setSize(60, 20);
    // The picture is thrown away. Painting alone must hide the standalone Options button.
    snapshot(options);
    EXPECT_FALSE(options.isVisible());
    options.setLookAndFeel(nullptr);

    for (int type : { juce::DocumentWindow::minimiseButton, juce::DocumentWindow::maximiseButton,
                      juce::DocumentWindow::closeButton })
    {
        // The created button is owned by the caller, so it is held in a unique_ptr.
        std::unique_ptr<juce::Button> button(style.createDocumentWindowButton(type));
        EXPECT_NE(nullptr, dynamic_cast<juce::ImageButton*>(button.get())) << type;
    }
    // JUCE numbers the window buttons 1, 2 and 4, so 8 names no button and must yield null.
    EXPECT_EQ(nullptr, style.createDocumentWindowButton(8));
    EXPECT_EQ(juce::Colour(TAVULookAndFeel::kDark), style.findColour(juce::ResizableWindow::backgroundColourId));
    EXPECT_EQ(juce::Colour(TAVULookAndFeel::kAccent), style.findColour(juce::PopupMenu::highlightedBackgroundColourId));
}

// Typing into a knob's value box: the in-place editor hugs the text (plus 10 pixels), centred,
// and never grows beyond the box.
TEST_F(LookAndFeelTest, ValueBoxEditorWidensWithItsTextWithinTheBox)
{
    auto processor = create();
    TAVULookAndFeel style;
    LabelledParameter knob(processor->getParameters(), "revLevel");
    knob.setLookAndFeel(&style);
    knob.setSize(160, 160);
    // The slider's first child is its value box label.
    auto* box = dynamic_cast<juce::Label*>(knob.getSlider().getChildComponent(0));
    ASSERT_NE(nullptr, box);
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE(nullptr, editor);

    editor->setText("12", false);
    snapshot(knob);
    const int shortWidth = editor->getWidth();
    EXPECT_EQ(box->getLocalBounds().getCentre(), editor->getBounds().getCentre());

    editor->setText("1234567", false);
    snapshot(knob);
    const juce::Font font = style.getLabelFont(*box);
    // The width is the rounded-up text width plus 10, capped at the box width by jmin below.
    const int expected = static_cast<int>(std::ceil(font.getStringWidthFloat("1234567"))) + 10;
    EXPECT_GT(editor->getWidth(), shortWidth);
    EXPECT_EQ(juce::jmin(expected, box->getWidth()), editor->getWidth());

    // 40 digits are far wider than the box, so both the width and the height must stay inside it.
    editor->setText("1234567890123456789012345678901234567890", false);
    snapshot(knob);
    EXPECT_LE(editor->getWidth(), box->getWidth());
    EXPECT_LE(editor->getHeight(), box->getHeight());
    box->hideEditor(true);
    knob.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeelTest, AssistantFieldsAreRounded)
{
    AILookAndFeel style;
    struct Case
    {
        float height, radius;
    };
    // Height 40 gives 12 and 20 gives 10, half the height up to a cap. A zero height gives no
    // rounding.
    for (const Case& c : { Case { 40.0f, 12.0f }, Case { 20.0f, 10.0f }, Case { 0.0f, 0.0f } })
        EXPECT_FLOAT_EQ(c.radius, style.getCornerRadius(c.height)) << c.height;

    juce::TextEditor field;
    field.setLookAndFeel(&style);
    field.setSize(200, 30);
    const auto picture = snapshot(field);
    // The corner pixel is fully transparent, while the middle of the field is almost opaque.
    EXPECT_EQ(0, picture.getPixelAt(1, 1).getAlpha()) << "the corner is rounded off";
    EXPECT_GT(picture.getPixelAt(100, 15).getAlpha(), 200);
    EXPECT_EQ(6, field.getBorder().getLeft()) << "half the corner radius of (30 - 2) / 2 = 12";
    field.setLookAndFeel(nullptr);
}

// An editor holds several text fields; only the focused one has a caret to blink, so only its
// caret may keep a timer running.
TEST_F(LookAndFeelTest, OnlyTheFocusedTextFieldBlinksItsCaret)
{
    TAVULookAndFeel style;
    juce::Component window;
    juce::TextEditor first, second;
    window.setLookAndFeel(&style);
    window.setBounds(0, 0, 200, 60);
    first.setBounds(0, 0, 200, 30);
    second.setBounds(0, 30, 200, 30);
    window.addAndMakeVisible(first);
    window.addAndMakeVisible(second);

    // Walks every descendant depth first and returns the last caret found. The recursive walk
    // needs a std::function because a lambda cannot name itself.
    const auto caretOf = [](juce::Component& field) {
        FocusCaretComponent* found = nullptr;
        std::function<void(juce::Component&)> walk = [&](juce::Component& c) {
            for (auto* child : c.getChildren())
            {
                if (auto* caret = dynamic_cast<FocusCaretComponent*>(child))
                    found = caret;
                walk(*child);
            }
        };
        walk(field);
        return found;
    };
    ASSERT_NE(nullptr, caretOf(first)) << "the style supplies the caret";
    ASSERT_NE(nullptr, caretOf(second));
    first.setText("typed", false);
    first.moveCaretToEnd();
    // Neither field has focus yet, so neither caret may run a timer or show.
    EXPECT_FALSE(caretOf(first)->isBlinking()) << "a field without the focus runs no timer";
    EXPECT_FALSE(caretOf(first)->isVisible());
    EXPECT_FALSE(caretOf(second)->isBlinking());

    if (!hasDisplay)
    {
        // The style is detached before skipping, because GTEST_SKIP returns from the test.
        window.setLookAndFeel(nullptr);
        GTEST_SKIP() << "no X display to take the keyboard focus";
    }
    // Putting the window on the desktop gives it a native peer, without which no component can
    // take the keyboard focus.
    window.addToDesktop(0);
    window.setVisible(true);
    // The window takes the focus once the display has mapped it.
    for (int i = 0; i < 100 && !first.hasKeyboardFocus(false); ++i)
    {
        // Tries up to 100 times with 20 ms of message pumping each, so about two seconds in all.
        first.grabKeyboardFocus();
        pump(20);
    }
    const bool focused = first.hasKeyboardFocus(false);
    if (focused)
    {
        EXPECT_TRUE(caretOf(first)->isBlinking());
        EXPECT_TRUE(caretOf(first)->isVisible()) << "the caret shows at once";
        EXPECT_FALSE(caretOf(second)->isBlinking());
        // Waits longer than one blink period, so at least one timer tick has fired.
        pump(FocusCaretComponent::kBlinkMs + 200);
        EXPECT_TRUE(caretOf(first)->isBlinking()) << "it keeps blinking while the field has the focus";

        // Moving the focus to the second field must stop the first caret's timer and hide it.
        second.grabKeyboardFocus();
        pump(20);
        EXPECT_FALSE(caretOf(first)->isBlinking()) << "the focus left: the timer stops";
        EXPECT_FALSE(caretOf(first)->isVisible());
        EXPECT_TRUE(caretOf(second)->isBlinking());
    }
    // Clean-up runs before the skip, so the window leaves the desktop in either outcome.
    window.removeFromDesktop();
    window.setLookAndFeel(nullptr);
    if (!focused)
        GTEST_SKIP() << "the display gave the test window no keyboard focus";
}
}
