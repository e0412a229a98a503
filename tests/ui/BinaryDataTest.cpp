/*
 * Checks the resources compiled into BinaryData. The first test covers the name table: its count
 * and order, lookup of every entry, the original filename, and misses on wrong, empty or null
 * names. The second test decodes the resources. Each picture must have the width and height the
 * layout expects, and each SVG must parse to non-empty bounds. The font must load, and the prompt
 * text must contain a key word.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <juce_gui_basics/juce_gui_basics.h>

#include "BinaryData.h"

namespace
{
TEST(BinaryDataTest, TableHoldsEveryResourceInOrderAndFindsThemByName)
{
    // ASSERT rather than EXPECT, because the reads at indices 0, 5 and 44 below would run past a
    // shorter table.
    ASSERT_EQ(45, BinaryData::namedResourceListSize);
    EXPECT_STREQ("knob_png", BinaryData::namedResourceList[0]);
    EXPECT_STREQ("InterTightSemiBold_ttf", BinaryData::namedResourceList[5]);
    EXPECT_STREQ("systemprompt_txt", BinaryData::namedResourceList[44]);
    EXPECT_STREQ("InterTight-SemiBold.ttf", BinaryData::getNamedResourceOriginalFilename("InterTightSemiBold_ttf"));
    // Lookup goes by the resource name, not the original filename, so the dotted filename finds
    // nothing.
    EXPECT_EQ(nullptr, BinaryData::getNamedResourceOriginalFilename("knob.png"));
    EXPECT_EQ(nullptr, BinaryData::getNamedResourceOriginalFilename(nullptr));

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        // Size starts at -1, so a lookup that never writes it fails the greater-than-zero check.
        int size = -1;
        const char* data = BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
        ASSERT_NE(nullptr, data) << BinaryData::namedResourceList[i];
        EXPECT_GT(size, 0);
    }

    int size = -1;
    const char* knob = BinaryData::getNamedResource("knob_png", size);
    // Lookup by name hands back the same pointer as the named array, and the size equals its Size
    // constant.
    EXPECT_EQ(BinaryData::knob_png, knob);
    EXPECT_EQ(BinaryData::knob_pngSize, size);
    // The first eight bytes must match the PNG file signature, which shows the data is the file
    // itself.
    EXPECT_EQ(0, std::memcmp(knob, "\x89PNG\r\n\x1a\n", 8));

    // Case matters and the empty name matches nothing; each miss must also set size from -1 back
    // to 0.
    for (const char* missing : { "knob.png", "", "KNOB_PNG" })
    {
        size = -1;
        EXPECT_EQ(nullptr, BinaryData::getNamedResource(missing, size)) << missing;
        EXPECT_EQ(0, size);
    }
    size = -1;
    EXPECT_EQ(nullptr, BinaryData::getNamedResource(nullptr, size));
    EXPECT_EQ(0, size);
}

TEST(BinaryDataTest, PicturesHaveTheSizesTheLayoutWasDrawnFor)
{
    // Keeps JUCE's GUI side initialised while the images, drawables and typeface below are
    // created.
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        const char* name;
        int width, height;
    };
    for (const Case& c : { Case { "knob_png", 64, 12864 }, Case { "kestrano_logo_png", 3509, 883 },
                           Case { "piano_image_0_png", 800, 1200 }, Case { "piano_image_6_png", 800, 1200 },
                           Case { "piano_image_11_png", 800, 1200 }, Case { "piano_image_12_png", 800, 1200 },
                           Case { "back_png", 96, 96 }, Case { "close_png", 96, 96 }, Case { "dropdown_png", 96, 96 },
                           Case { "forward_png", 96, 96 }, Case { "settings_png", 96, 96 }, Case { "minimize_png", 96, 96 },
                           Case { "maximize_png", 96, 96 }, Case { "info_png", 96, 96 }, Case { "save_png", 512, 512 },
                           Case { "undo_png", 512, 512 }, Case { "redo_png", 512, 512 }, Case { "tick_png", 512, 512 },
                           Case { "blueBar_png", 645, 28 }, Case { "yellowBar_png", 645, 28 } })
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource(c.name, size);
        const auto image = juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
        EXPECT_EQ(c.width, image.getWidth()) << c.name;
        EXPECT_EQ(c.height, image.getHeight()) << c.name;
    }

    // Every SVG parses into something drawable, the font loads and the instruction text is text.
    for (const char* name : { "ailogo_svg", "close_svg", "kestrano_logo_svg", "settings_svg", "q7rlogo_svg", "info_svg",
                              "save_svg", "undo_svg", "redo_svg", "open_svg" })
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource(name, size);
        auto drawable = juce::Drawable::createFromImageData(data, static_cast<size_t>(size));
        ASSERT_NE(nullptr, drawable) << name;
        EXPECT_FALSE(drawable->getDrawableBounds().isEmpty()) << name;
    }
    auto logo = juce::Drawable::createFromImageData(BinaryData::kestrano_logo_svg, BinaryData::kestrano_logo_svgSize);
    // The SVG logo must keep the PNG logo's shape, 3509 / 883 ≈ 3.974, within 0.01.
    EXPECT_NEAR(3.97395243, logo->getDrawableBounds().getWidth() / logo->getDrawableBounds().getHeight(), 0.01);
    EXPECT_NE(nullptr, juce::Typeface::createSystemTypefaceFor(BinaryData::InterTightSemiBold_ttf,
                                                               BinaryData::InterTightSemiBold_ttfSize));
    // Decoded with its stored size, so the text does not depend on a terminating null.
    const juce::String prompt = juce::String::fromUTF8(BinaryData::systemprompt_txt, BinaryData::systemprompt_txtSize);
    EXPECT_TRUE(prompt.contains("preset_name"));
}
}
