#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "BinaryData.h"
#include "ui/widgets/LabelledParameter.h"

namespace
{
using namespace editorTest;
using FilmStripSliderTest = EditorFixture;

TEST_F(FilmStripSliderTest, KnobShowsTheFrameOfItsParameterValue)
{
    auto processor = create();
    LabelledParameter knob(processor->getParameters(), "revSize");
    auto& slider = knob.getSlider();
    EXPECT_EQ(201, slider.getFrameCount());
    EXPECT_EQ(0.0, slider.getMinimum());
    EXPECT_EQ(127.0, slider.getMaximum());

    struct Case
    {
        double value;
        int frame;
    };
    for (const Case& c : { Case { 0, 0 }, Case { 127, 200 }, Case { 64, 101 }, Case { 1, 2 } })
    {
        slider.setValue(c.value, juce::sendNotificationSync);
        EXPECT_EQ(c.frame, slider.getFrameIndex()) << c.value;
    }
    // A value halfway between two frames shows the higher one.
    FilmStripSlider plain(juce::ImageCache::getFromMemory(BinaryData::knob_png, BinaryData::knob_pngSize), false);
    plain.setRange(0.0, 400.0);
    plain.setValue(1.0);
    EXPECT_EQ(1, plain.getFrameIndex());
    plain.setValue(399.0);
    EXPECT_EQ(200, plain.getFrameIndex());

    // Host automation reaches the knob through the attachment's hand-off to the message thread.
    auto* parameter = processor->getParameters().getParameter("revSize");
    parameter->setValueNotifyingHost(1.0f);
    pump();
    EXPECT_EQ(200, slider.getFrameIndex());
}

TEST_F(FilmStripSliderTest, LayoutPutsCaptionOnTopAndKnobAboveItsValueBox)
{
    auto processor = create();
    LabelledParameter knob(processor->getParameters(), "revLevel");
    knob.setName("Level");
    knob.setSize(80, 120);
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 80, 30), knob.getCaptionArea());
    EXPECT_EQ(juce::Rectangle<int>(0, 30, 80, 90), knob.getSlider().getBounds());
    // s = 80 - 18 = 62, inset 7, drawn 48; band = 67 - 15 = 52.
    EXPECT_EQ(juce::Rectangle<int>(16, 17, 48, 48), knob.getSlider().getKnobArea());
    EXPECT_EQ(60, knob.getSlider().getTextBoxWidth());
    EXPECT_EQ(34, knob.getSlider().getTextBoxHeight());

    const auto picture = snapshot(knob);
    EXPECT_EQ(juce::Colour(0xff111111), picture.getPixelAt(1, 1)) << "caption strip";

    // Too small to show a knob: nothing drawn, the value box is still laid out.
    knob.setSize(24, 24);
    EXPECT_TRUE(knob.getSlider().getKnobArea().isEmpty());

    LabelledParameter compact(processor->getParameters(), "revLevel", true);
    compact.setSize(80, 120);
    // The value box spans the knob's width, 0.4 x 90 = 36 high; the knob fills what is left
    // above it, less a pixel each side: 52, centred at (40, 27).
    EXPECT_EQ(juce::Rectangle<int>(14, 1, 52, 52), compact.getSlider().getKnobArea());
    EXPECT_EQ(80, compact.getSlider().getTextBoxWidth());
    EXPECT_EQ(36, compact.getSlider().getTextBoxHeight());
    // A flat one keeps its value box at least 18 high.
    compact.setSize(80, 40);
    EXPECT_EQ(18, compact.getSlider().getTextBoxHeight());
    EXPECT_EQ(juce::Rectangle<int>(35, 1, 10, 10), compact.getSlider().getKnobArea());
}

TEST_F(FilmStripSliderTest, ReattachingFollowsTheNewParameter)
{
    auto processor = create();
    LabelledParameter knob(processor->getParameters(), "revLevel");
    knob.attachToParameter("revDamp");
    processor->getParameters().getParameter("revDamp")->setValueNotifyingHost(0.0f);
    processor->getParameters().getParameter("revLevel")->setValueNotifyingHost(1.0f);
    pump();
    EXPECT_EQ(0, knob.getSlider().getFrameIndex());
    knob.getSlider().setValue(127.0, juce::sendNotificationSync);
    EXPECT_EQ(127, processor->getIntParameterValue("revDamp"));
}
}
