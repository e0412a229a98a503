// The middle column: it shows the current preset, steps through the presets with its buttons and
// the arrow keys without wrapping, follows programs chosen by any other road, and asks for the
// preset browser when the name is clicked.
#include <gtest/gtest.h>

#include "BinaryData.h"
#include "EditorFixture.h"
#include "ui/pages/OverlayComponentHolder.h"
#include "ui/panels/ImageCarouselComponent.h"

namespace
{
using namespace editorTest;

// Three programs: two factory presets and a user one with its own picture and colour.
class ImageCarouselTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        writeGoodSetup();
        const juce::File factory = sandbox.getFactoryRoot().getChildFile("Preset");
        const juce::File user = sandbox.getUserRoot().getChildFile("Preset");
        DataFolderSandbox::writeText(factory.getChildFile("presets.kqdb"),
                                     R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb","img":14,"color":7},
                                        {"name":"Bright","filename":"Bright.kqb","img":-1,"color":0}]})");
        DataFolderSandbox::writeText(user.getChildFile("presets.kqdb"),
                                     R"({"presets":[{"name":"Warm","filename":"Warm.kqb","img":4,"color":2}]})");
        writePreset(factory.getChildFile("Grand.kqb"), -6.0f);
        writePreset(factory.getChildFile("Bright.kqb"), -12.0f);
        writePreset(user.getChildFile("Warm.kqb"), -18.0f);
    }

    struct Shown
    {
        int program;
        const char* name;
        int image;
        bool back, forward;
    };
    static void expectShown(AudioPluginAudioProcessor& processor, ImageCarouselComponent& carousel, const Shown& s)
    {
        EXPECT_EQ(s.program, processor.getCurrentProgram());
        EXPECT_EQ(juce::String(s.name), carousel.getNameLabel().getText());
        EXPECT_EQ(s.image, carousel.getImageNumber());
        EXPECT_EQ(s.back, carousel.getBackButton().isEnabled());
        EXPECT_EQ(s.forward, carousel.getForwardButton().isEnabled());
    }
};

TEST_F(ImageCarouselTest, ButtonsAndArrowKeysStepWithoutWrapping)
{
    auto processor = create();
    processor->setCurrentProgram(0);
    auto editor = openEditor(*processor);
    auto& carousel = editor->getMainPanel().getCarousel();
    pump();
    const Shown first { 0, "Grand Piano", 14, false, true }, second { 1, "Bright", -1, true, true },
        last { 2, "Warm", 4, true, false };
    expectShown(*processor, carousel, first);

    // At the first preset Back, left and down do nothing.
    carousel.buttonClicked(&carousel.getBackButton());
    EXPECT_TRUE(carousel.keyPressed(juce::KeyPress(juce::KeyPress::leftKey), &carousel));
    EXPECT_TRUE(carousel.keyPressed(juce::KeyPress(juce::KeyPress::downKey), &carousel));
    pump();
    expectShown(*processor, carousel, first);

    carousel.getForwardButton().triggerClick();
    pump();
    expectShown(*processor, carousel, second);
    carousel.keyPressed(juce::KeyPress(juce::KeyPress::upKey), &carousel);
    pump();
    expectShown(*processor, carousel, last);
    carousel.keyPressed(juce::KeyPress(juce::KeyPress::rightKey), &carousel);
    carousel.buttonClicked(&carousel.getForwardButton());
    pump();
    expectShown(*processor, carousel, last);
    carousel.keyPressed(juce::KeyPress(juce::KeyPress::downKey), &carousel);
    pump();
    expectShown(*processor, carousel, second);

    // Keys meant for another component, and other keys, pass on untouched.
    EXPECT_FALSE(carousel.keyPressed(juce::KeyPress(juce::KeyPress::upKey), &carousel.getNameLabel()));
    EXPECT_FALSE(carousel.keyPressed(juce::KeyPress('a'), &carousel));
    pump();
    expectShown(*processor, carousel, second);

    // A program chosen by another road (host, browser, assistant) shows through the bus.
    processor->setCurrentProgram(0);
    pump();
    expectShown(*processor, carousel, first);
}

TEST_F(ImageCarouselTest, PictureAndBarNumbersWrapIntoTheirTables)
{
    struct Case
    {
        int number, count, index;
    };
    for (const Case c : { Case { 9, 7, 2 }, Case { -1, 7, 6 }, Case { 7, 7, 0 }, Case { 7, 6, 1 }, Case { 0, 6, 0 },
                          Case { -13, 6, 5 }, Case { 5, 0, 0 } })
        EXPECT_EQ(c.index, ImageCarouselComponent::wrapIndex(c.number, c.count)) << c.number << " " << c.count;

    auto processor = create();
    processor->setCurrentProgram(0);
    auto editor = openEditor(*processor);
    auto& carousel = editor->getMainPanel().getCarousel();
    // Grand Piano: image 14 wraps to picture 2, colour 7 the red bar; Bright: image -1 shows
    // picture 11, the last, colour 0 the white bar.
    struct Shows
    {
        const char* picture;
        int pictureSize;
        const char* bar;
        int barSize;
    };
    const Shows shows[] = { { BinaryData::piano_image_2_png, BinaryData::piano_image_2_pngSize, BinaryData::redBar_png,
                             BinaryData::redBar_pngSize },
                           { BinaryData::piano_image_11_png, BinaryData::piano_image_11_pngSize, BinaryData::whiteBar_png,
                             BinaryData::whiteBar_pngSize } };
    for (const Shows& c : shows)
    {
        const auto shown = snapshot(carousel);
        const auto expected = juce::ImageCache::getFromMemory(c.picture, c.pictureSize);
        for (const auto at : { juce::Point<int>(5, 200), juce::Point<int>(carousel.getWidth() - 5, 400) })
        {
            const auto want = expected.getPixelAt(at.x * expected.getWidth() / carousel.getWidth(),
                                                  at.y * expected.getHeight() / carousel.getHeight());
            const auto got = shown.getPixelAt(at.x, at.y);
            EXPECT_NEAR(want.getRed(), got.getRed(), 6) << at.toString();
            EXPECT_NEAR(want.getGreen(), got.getGreen(), 6) << at.toString();
            EXPECT_NEAR(want.getBlue(), got.getBlue(), 6) << at.toString();
        }
        const auto bar = juce::ImageCache::getFromMemory(c.bar, c.barSize);
        const auto wantBar = bar.getPixelAt(bar.getWidth() / 2, bar.getHeight() / 2);
        const auto gotBar = shown.getPixelAt(carousel.getWidth() / 2, 65);
        EXPECT_NEAR(wantBar.getRed(), gotBar.getRed(), 12);
        EXPECT_NEAR(wantBar.getGreen(), gotBar.getGreen(), 12);
        EXPECT_NEAR(wantBar.getBlue(), gotBar.getBlue(), 12);
        processor->stepProgram(1);
        pump();
    }

    EXPECT_EQ(juce::Rectangle<float>(32.0f, 62.0f, float(carousel.getWidth() - 64), 7.0f), carousel.getBarArea());
    // Narrower than the two insets: an empty bar, nothing drawn there.
    carousel.setSize(50, 100);
    EXPECT_TRUE(carousel.getBarArea().isEmpty());
    snapshot(carousel);
}

TEST_F(ImageCarouselTest, ClickingTheNameOpensTheBrowserAndThePictureDoesNot)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& panel = editor->getMainPanel();
    auto& carousel = panel.getCarousel();
    auto& overlay = panel.getOverlay();
    auto& label = carousel.getNameLabel();

    // The label hands its clicks to the carousel (a mouse listener): the event names the label.
    auto clickOn = [&](juce::Component& target) {
        carousel.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target,
                                            &target, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1,
                                            false));
    };
    clickOn(carousel);
    pump();
    EXPECT_FALSE(overlay.isOpen());
    clickOn(label);
    pump();
    EXPECT_TRUE(overlay.isOpen());
    EXPECT_EQ(juce::String("Load Preset"), overlay.getTitle());
}
}
