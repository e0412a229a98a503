// Runs the snapshot tool and checks its pictures against the editor's layout figures: sizes,
// the colours of the top bar, the background, the keyboard, the overlay card and its dimming
// backdrop, the splash with its bar, the assistant's speech bubble and the update offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class SnapshotTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new juce::File(juce::File::createTempFile("snapshots"));
        folder->createDirectory();
        // The tool's processor keeps its settings below HOME: give it a fresh one.
        const juce::File home = folder->getChildFile("home");
        home.createDirectory();
        const char* oldHome = std::getenv("HOME");
        const std::string saved = oldHome != nullptr ? oldHome : "";
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        juce::ChildProcess tool;
        const bool started = tool.start(juce::StringArray { Q7R_SNAPSHOT_TOOL, folder->getChildFile("out").getFullPathName() });
        setenv("HOME", saved.c_str(), 1);
        toolOutput = new juce::String(started ? tool.readAllProcessOutput() : juce::String("not started"));
        exitCode = started ? static_cast<int>(tool.getExitCode()) : -1;
    }
    static void TearDownTestSuite()
    {
        folder->deleteRecursively();
        delete folder;
        delete toolOutput;
    }

    static juce::Image load(const char* name)
    {
        return juce::ImageFileFormat::loadFrom(folder->getChildFile("out").getChildFile(name));
    }

    static juce::File* folder;
    static juce::String* toolOutput;
    static int exitCode;
    juce::ScopedJuceInitialiser_GUI gui;
};
juce::File* SnapshotTest::folder = nullptr;
juce::String* SnapshotTest::toolOutput = nullptr;
int SnapshotTest::exitCode = -1;

void expectColour(const juce::Image& image, int x, int y, juce::uint32 argb, int tolerance = 2)
{
    const juce::Colour expected(argb), got = image.getPixelAt(x, y);
    EXPECT_NEAR(expected.getRed(), got.getRed(), tolerance) << x << "," << y << " " << got.toDisplayString(true);
    EXPECT_NEAR(expected.getGreen(), got.getGreen(), tolerance) << x << "," << y << " " << got.toDisplayString(true);
    EXPECT_NEAR(expected.getBlue(), got.getBlue(), tolerance) << x << "," << y << " " << got.toDisplayString(true);
}

bool anyNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (std::abs(c.getRed() - colour.getRed()) < 8 && std::abs(c.getGreen() - colour.getGreen()) < 8
                && std::abs(c.getBlue() - colour.getBlue()) < 8)
                return true;
        }
    return false;
}

TEST_F(SnapshotTest, MainPanelAtThreeSizes)
{
    ASSERT_EQ(0, exitCode) << *toolOutput;
    struct Case
    {
        const char* file;
        int width, height;
    };
    for (const Case& c : { Case { "main_800x550.png", 800, 550 }, Case { "main_1200x825.png", 1200, 825 },
                           Case { "main_654x450.png", 654, 450 } })
    {
        SCOPED_TRACE(c.file);
        const auto image = load(c.file);
        ASSERT_EQ(c.width, image.getWidth());
        ASSERT_EQ(c.height, image.getHeight());
        const double k = c.width / 800.0;
        auto at = [k](double v) { return static_cast<int>(v * k); };
        // Top bar 36 units high in its grey; the columns' background below it.
        expectColour(image, at(150), at(2), 0xff333333);
        expectColour(image, at(150), at(34), 0xff333333);
        // A knob's caption strip; the sound controls' place, empty without a bank.
        expectColour(image, at(150), at(40), 0xff111111);
        expectColour(image, at(150), at(470), 0xff1a1a1a);
        // The keyboard fills the bottom 68 units: white keys at their lower end.
        const auto key = image.getPixelAt(at(5), at(545));
        EXPECT_GT(key.getBrightness(), 0.8f) << key.toDisplayString(true);
        // The logo is centred: white in the middle band of the bar, grey at its far ends.
        EXPECT_TRUE(anyNear(image, { at(330), at(8), at(140), at(20) }, juce::Colours::white));
        // Icons sit at both ends of the bar.
        EXPECT_TRUE(anyNear(image, { at(2), at(6), at(24), at(24) }, juce::Colours::white)) << "About";
        EXPECT_TRUE(anyNear(image, { at(770), at(6), at(28), at(24) }, juce::Colours::white)) << "Load";
    }
}

TEST_F(SnapshotTest, OverlayCardsOverADimmedPanel)
{
    ASSERT_EQ(0, exitCode) << *toolOutput;
    for (int page = 0; page < 10; ++page)
    {
        SCOPED_TRACE(page);
        const auto image = load(("overlay_" + std::to_string(page) + ".png").c_str());
        ASSERT_EQ(800, image.getWidth());
        // The card (48, 32, 704, 452) in its dark grey; the title in white in its top strip.
        expectColour(image, 60, 300, 0xff222222);
        expectColour(image, 740, 470, 0xff222222);
        EXPECT_TRUE(anyNear(image, { 300, 36, 200, 24 }, juce::Colours::white)) << "title";
        EXPECT_TRUE(anyNear(image, { 48 + 672, 36, 28, 28 }, juce::Colours::white)) << "close button";
        // Outside the card everything is dimmed to about half.
        expectColour(image, 20, 300, 0xff0d0d0d, 3);
        expectColour(image, 150, 10, 0xff1a1a1a, 3);
        const float key = image.getPixelAt(30, 540).getBrightness();
        EXPECT_GT(key, 0.35f) << "white keys dimmed, not hidden";
        EXPECT_LT(key, 0.6f) << "white keys dimmed";
    }
}

TEST_F(SnapshotTest, ColumnsShowTheirSectionsAndTheChosenEffects)
{
    ASSERT_EQ(0, exitCode) << *toolOutput;
    const auto left = load("left_panel.png"), middle = load("carousel.png"), right = load("right_panel.png");
    for (const auto* image : { &left, &middle, &right })
        ASSERT_EQ(446, image->getHeight());
    // The grid rounds each third outward, so neighbours may share a pixel.
    ASSERT_NEAR(800, left.getWidth() + middle.getWidth() + right.getWidth(), 2);

    // Left: column flexes 1, 0.2, 1, 0.2, 1, 1 of 446: the temperament header and the root note
    // line; with no bank loaded the sound has no controls, so their header stays hidden.
    expectColour(left, 5, 111, 0xff444444);
    expectColour(left, 5, 233, 0xff1a1a1a);
    EXPECT_TRUE(anyNear(left, { 10, 170, 100, 50 }, juce::Colours::white)) << "Root Note";
    expectColour(left, 130, 400, 0xff1a1a1a);

    // Middle: the picture under the Back and Fwd chevrons, the white bar of colour 0.
    EXPECT_NE(juce::Colour(0xff1a1a1a), middle.getPixelAt(5, 200));
    EXPECT_GT(middle.getPixelAt(middle.getWidth() / 2, 65).getBrightness(), 0.7f);
    float chevron = 0.0f;
    for (int y = 14; y < 62; ++y)
        for (int x = 0; x < 40; ++x)
            chevron = std::max(chevron, middle.getPixelAt(x, y).getBrightness());
    EXPECT_GT(chevron, 0.35f) << "Back, dimmed while there is no preset to go back to";

    // Right: flexes 1, 0.2, 1, 0.2, 1.75, 0.3 of 446. Wah-Wah's and Delay's knobs have caption
    // strips; Thru's row has none; every slot is switched on in the accent colour.
    expectColour(right, 5, 110, 0xff444444);
    expectColour(right, 5, 230, 0xff444444);
    EXPECT_TRUE(anyNear(right, { 70, 241, 110, 12 }, juce::Colour(0xff111111))) << "Wah-Wah";
    EXPECT_TRUE(anyNear(right, { 70, 300, 110, 12 }, juce::Colour(0xff111111))) << "Delay";
    for (int y = 360; y < 414; y += 4)
        expectColour(right, 120, y, 0xff1a1a1a);
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(anyNear(right, { 225, 240 + row * 58, 42, 58 }, juce::Colour(0xffc47f0d))) << row;
}

TEST_F(SnapshotTest, PagesLayTheirKnobsInRowsOfSix)
{
    ASSERT_EQ(0, exitCode) << *toolOutput;
    // The page area starts at (80, 78), 640 wide: knobs of 106, the first row at y 124.
    struct Case
    {
        const char* file;
        int knobs;
    };
    for (const Case c : { Case { "overlay_0.png", 13 }, Case { "overlay_1.png", 5 }, Case { "overlay_2.png", 0 },
                          Case { "overlay_5.png", 5 } })
    {
        SCOPED_TRACE(c.file);
        const auto image = load(c.file);
        for (int i = 0; i < 18; ++i)
        {
            const int x = 80 + 106 * (i % 6) + 8, y = 124 + 106 * (i / 6) + 4;
            expectColour(image, x, y, i < c.knobs ? 0xff111111 : 0xff222222);
        }
        // The type box and the switch above them, on in the accent colour.
        EXPECT_TRUE(anyNear(image, { 208, 78, 32, 28 }, juce::Colour(0xffc47f0d)));
    }
}

// The pages drawn in the card's content area (80, 78, 640, 376) of an 800 x 550 editor.
TEST_F(SnapshotTest, PagesDrawTheirContent)
{
    ASSERT_EQ(0, exitCode) << *toolOutput;
    {
        SCOPED_TRACE("velocity curve");
        const auto image = load("overlay_3.png");
        // The graph (80, 107, 640, 347): the linear curve's middle point sits at its centre,
        // its second point low at the left and its end at the top right.
        EXPECT_TRUE(anyNear(image, { 396, 276, 8, 8 }, juce::Colours::white));
        EXPECT_TRUE(anyNear(image, { 156, 406, 8, 8 }, juce::Colours::white));
        EXPECT_TRUE(anyNear(image, { 712, 105, 8, 8 }, juce::Colours::white));
        EXPECT_FALSE(anyNear(image, { 396, 420, 8, 8 }, juce::Colours::white)) << "no curve below the middle";
    }
    {
        SCOPED_TRACE("temperament");
        const auto image = load("overlay_4.png");
        // The 88-key strip in the bottom eighth: a white key's foot and the first black key.
        EXPECT_GT(image.getPixelAt(84, 448).getBrightness(), 0.9f);
        EXPECT_LT(image.getPixelAt(90, 412).getBrightness(), 0.1f);
        // The tool shows a meantone temperament: bars leave the centre line upwards.
        EXPECT_TRUE(anyNear(image, { 80, 120, 640, 120 }, juce::Colour(0xffc47f0d)));
    }
    {
        SCOPED_TRACE("settings");
        const auto image = load("overlay_7.png");
        // The update switch is on (the default) and drawn in the accent colour.
        EXPECT_TRUE(anyNear(image, { 525, 252, 160, 26 }, juce::Colour(0xffc47f0d)));
        EXPECT_TRUE(anyNear(image, { 117, 145, 140, 14 }, juce::Colours::white)) << "the pedal row's label";
    }
    {
        SCOPED_TRACE("save popup");
        const auto image = load("overlay_8.png");
        EXPECT_TRUE(anyNear(image, { 88, 92, 50, 14 }, juce::Colours::white)) << "the Name label";
        EXPECT_TRUE(anyNear(image, { 480, 426, 60, 14 }, juce::Colours::white)) << "the Save button's text";
    }
    {
        SCOPED_TRACE("browser");
        const auto image = load("overlay_9.png");
        // The table's header row below the search row, across the whole table width.
        EXPECT_GT(image.getPixelAt(300, 112).getBrightness(), 0.5f);
        EXPECT_GT(image.getPixelAt(710, 112).getBrightness(), 0.5f);
    }
}

TEST_F(SnapshotTest, SplashCoversTheEditorWithItsBar)
{
    ASSERT_EQ(0, exitCode) << *toolOutput;
    const auto image = load("splash.png");
    ASSERT_EQ(800, image.getWidth());
    ASSERT_EQ(550, image.getHeight());
    expectColour(image, 10, 10, 0xff000000);
    expectColour(image, 790, 540, 0xff000000);
    EXPECT_TRUE(anyNear(image, { 250, 255, 300, 40 }, juce::Colours::white)) << "the product name";
    // The bar (200, 325, 400, 25) is drawn where the black is not.
    const auto bar = image.getPixelAt(400, 337);
    EXPECT_NE(juce::Colours::black, bar);
    expectColour(image, 400, 360, 0xff000000);
}

TEST_F(SnapshotTest, AssistantReplyRisesInABubbleAboveThePrompt)
{
    ASSERT_EQ(0, exitCode) << *toolOutput;
    const auto plain = load("main_800x550.png");
    const auto image = load("assistant_bubble.png");
    ASSERT_EQ(800, image.getWidth());
    ASSERT_EQ(550, image.getHeight());
    // Above the prompt of the middle column: no white text without a reply, the reason's white
    // text on the bubble's dark field with one.
    const juce::Rectangle<int> text { 275, 380, 220, 40 };
    EXPECT_FALSE(anyNear(plain, text, juce::Colours::white));
    EXPECT_TRUE(anyNear(image, text, juce::Colours::white));
    // The bubble's dark field covers what the column shows there.
    const auto field = image.getPixelAt(500, 425);
    EXPECT_NE(plain.getPixelAt(500, 425), field) << field.toDisplayString(true);
    // Its close button at the top right corner; the keyboard is left as it was.
    EXPECT_TRUE(anyNear(image, { 505, 366, 24, 20 }, juce::Colours::white)) << "close button";
    EXPECT_EQ(plain.getPixelAt(5, 545), image.getPixelAt(5, 545));
}

TEST_F(SnapshotTest, UpdateOfferShowsItsTextAndBothButtons)
{
    ASSERT_EQ(0, exitCode) << *toolOutput;
    const auto image = load("update_alert.png");
    ASSERT_TRUE(image.isValid());
    EXPECT_GE(image.getWidth(), 300);
    EXPECT_GE(image.getHeight(), 150);
    // Dark window, white title and text in the upper half, two outlined buttons in the lower.
    expectColour(image, image.getWidth() - 4, image.getHeight() / 2, 0xff222222, 12);
    EXPECT_TRUE(anyNear(image, { 60, 20, image.getWidth() - 80, image.getHeight() / 3 }, juce::Colours::white));
    const int buttonRow = image.getHeight() * 4 / 5;
    EXPECT_TRUE(anyNear(image, { 0, buttonRow, image.getWidth() / 2, 10 }, juce::Colours::white)) << "Download";
    EXPECT_TRUE(anyNear(image, { image.getWidth() / 2, buttonRow, image.getWidth() / 2, 10 }, juce::Colours::white))
        << "Not now";
}
}
