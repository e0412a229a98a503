#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "ui/TAVULookAndFeel.h"

namespace
{
using namespace editorTest;
using LookAndFeelTest = EditorFixture;

TEST_F(LookAndFeelTest, FontHeightRuleAndTheBoxesThatUseIt)
{
    struct Case
    {
        int height, font;
    };
    for (const Case& c : { Case { -1, 12 }, Case { 8, 6 }, Case { 4, 6 }, Case { 12, 9 }, Case { 28, 12 }, Case { 40, 12 } })
        EXPECT_EQ(c.font, TAVULookAndFeel::fontHeightFor(c.height)) << c.height;

    TAVULookAndFeel style;
    EXPECT_EQ(juce::String("Inter"), style.getTypefaceForFont(style.getFontForHeight(-1))->getName())
        << "texts use the embedded typeface";

    juce::ComboBox box;
    box.setLookAndFeel(&style);
    box.setSize(120, 28);
    EXPECT_FLOAT_EQ(12.0f, style.getComboBoxFont(box).getHeight());
    juce::Label label;
    style.positionComboBoxText(box, label);
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 99, 28), label.getBounds()) << "the arrow takes 0.75 x the height";

    juce::Slider slider;
    juce::Label valueBox;
    slider.addAndMakeVisible(valueBox);
    valueBox.setSize(50, 21);
    EXPECT_FLOAT_EQ(10.0f, style.getLabelFont(valueBox).getHeight());
    box.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeelTest, TogglesAreOnOffSwitchBoxes)
{
    TAVULookAndFeel style;
    juce::ToggleButton captioned("Reverb");
    captioned.setLookAndFeel(&style);
    captioned.setSize(100, 20);
    captioned.setToggleState(true, juce::dontSendNotification);
    auto picture = snapshot(captioned);
    // Only the right quarter shows the switch, in the accent colour when on.
    EXPECT_EQ(juce::Colour(TAVULookAndFeel::kAccent), picture.getPixelAt(90, 3));
    EXPECT_EQ(0, picture.getPixelAt(30, 10).getAlpha()) << "the caption itself is not drawn";

    juce::ToggleButton bare;
    bare.setLookAndFeel(&style);
    bare.setSize(40, 20);
    picture = snapshot(bare);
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
    juce::Image picture(juce::Image::ARGB, 200, 24, true);
    {
        juce::Graphics g(picture);
        style.drawPopupMenuItemWithOptions(g, { 0, 0, 200, 24 }, false, item, juce::PopupMenu::Options());
    }
    // The tick is drawn in the square at the left, dimmed to half over the menu background.
    bool tickSeen = false;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            tickSeen = tickSeen || picture.getPixelAt(x, y).getBrightness() > 0.5f;
    EXPECT_TRUE(tickSeen);
    bool fullWhite = false;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x)
            fullWhite = fullWhite || picture.getPixelAt(x, y).getBrightness() > 0.95f;
    EXPECT_FALSE(fullWhite) << "a disabled item is dimmed";
    EXPECT_EQ(juce::Colour(TAVULookAndFeel::kDark), picture.getPixelAt(199, 1));
}

TEST_F(LookAndFeelTest, StandaloneOptionsButtonIsHiddenAndWindowButtonsUseTheIcons)
{
    TAVULookAndFeel style;
    juce::TextButton options("Options");
    options.setLookAndFeel(&style);
    options.setSize(60, 20);
    snapshot(options);
    EXPECT_FALSE(options.isVisible());
    options.setLookAndFeel(nullptr);

    for (int type : { juce::DocumentWindow::minimiseButton, juce::DocumentWindow::maximiseButton,
                      juce::DocumentWindow::closeButton })
    {
        std::unique_ptr<juce::Button> button(style.createDocumentWindowButton(type));
        EXPECT_NE(nullptr, dynamic_cast<juce::ImageButton*>(button.get())) << type;
    }
    EXPECT_EQ(nullptr, style.createDocumentWindowButton(8));
    EXPECT_EQ(juce::Colour(TAVULookAndFeel::kDark), style.findColour(juce::ResizableWindow::backgroundColourId));
    EXPECT_EQ(juce::Colour(TAVULookAndFeel::kAccent), style.findColour(juce::PopupMenu::highlightedBackgroundColourId));
}
}
