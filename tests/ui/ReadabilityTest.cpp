// Texts whose height and colour are the editor's own choice read at the default window size: at
// least 9 pixels of ink and 4.5:1 against what lies behind them, measured on the drawn picture.
// Each measured text is printed with its figures.
#include <cmath>
#include <cstdio>
#include <map>

#include "PageFixture.h"

#include "plugin/Parameters.h"
#include "ui/pages/TemperamentEditorComponent.h"
#include "ui/pages/VelocityCompandEditorComponent.h"
#include "ui/panels/AIAssistantComponent.h"
#include "ui/panels/RightPanelComponent.h"
#include "ui/widgets/FilmStripSlider.h"

namespace
{
using namespace pageTest;

constexpr int kLeastInk = 9;
constexpr double kLeastContrast = 4.5;

double luminance(juce::Colour c)
{
    auto linear = [](juce::uint8 v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.getRed()) + 0.7152 * linear(c.getGreen()) + 0.0722 * linear(c.getBlue());
}

double contrast(juce::Colour a, juce::Colour b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// One text in an area of a picture: the background is the area's commonest colour, the text's
// colour the pixel furthest from it, and its ink the rows holding a pixel at least half as far.
struct Ink
{
    int height = 0;
    double contrast = 1.0;
    juce::Colour text, background;
};

Ink measure(const juce::Image& picture, juce::Rectangle<int> area)
{
    area = area.getIntersection(picture.getBounds());
    const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::readOnly);
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[pixels.getPixelColour(x, y).getARGB()];
    Ink ink;
    int most = 0;
    for (const auto& [argb, count] : counts)
        if (count > most)
            most = count, ink.background = juce::Colour(argb);
    auto distance = [&](juce::Colour c) {
        return std::max({ std::abs(c.getRed() - ink.background.getRed()), std::abs(c.getGreen() - ink.background.getGreen()),
                          std::abs(c.getBlue() - ink.background.getBlue()) });
    };
    int furthest = 0;
    for (const auto& entry : counts)
        if (distance(juce::Colour(entry.first)) > furthest)
            furthest = distance(juce::Colour(entry.first)), ink.text = juce::Colour(entry.first);
    if (furthest == 0)
        return ink;
    int first = -1, last = -1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (2 * distance(pixels.getPixelColour(x, y)) >= furthest)
            {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
    ink.height = last - first + 1;
    ink.contrast = contrast(ink.text, ink.background);
    return ink;
}

void expectReadable(const juce::Image& picture, juce::Rectangle<int> area, const juce::String& what)
{
    const Ink ink = measure(picture, area);
    std::printf("%-32s ink %2d px  contrast %5.2f:1  (text %s on %s)\n", what.toRawUTF8(), ink.height, ink.contrast,
                ink.text.toDisplayString(false).toRawUTF8(), ink.background.toDisplayString(false).toRawUTF8());
    EXPECT_GE(ink.height, kLeastInk) << what;
    EXPECT_GE(ink.contrast, kLeastContrast) << what;
}

juce::Label& valueBoxOf(FilmStripSlider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return *label;
    ADD_FAILURE() << "no value box";
    static juce::Label none;
    return none;
}

using ReadabilityTest = PageFixture;

TEST_F(ReadabilityTest, EffectRowValuesReadAtTheDefaultSize)
{
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    auto& right = editor->getMainPanel().getRightPanel();
    const int types[] = { 15, 14, 8 };
    for (int slot = 0; slot < 3; ++slot)
        right.getEffectRow(slot).typeBox.setSelectedItemIndex(types[slot], juce::sendNotificationSync);
    pump();
    const auto picture = snapshot(right);
    for (int slot = 0; slot < 3; ++slot)
    {
        auto& row = right.getEffectRow(slot);
        for (auto* knob : { row.knobA.get(), row.knobB.get() })
        {
            auto& slider = knob->getSlider();
            auto& box = valueBoxOf(slider);
            // The whole box, and nothing of the knob drawn above it.
            const auto area = right.getLocalArea(&box, box.getLocalBounds());
            EXPECT_FALSE(right.getLocalArea(&slider, slider.getKnobArea()).intersects(area)) << knob->getName();
            expectReadable(picture, area, "EFX" + juce::String(slot + 1) + " " + knob->getName() + " \"" + box.getText() + "\"");
        }
    }
}

TEST_F(ReadabilityTest, VelocityAndTemperamentScalesRead)
{
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    auto& velocity = showPage<VelocityCompandEditorComponent>(*editor, 3);
    // The curve high up, clear of the column labels and of "0"; column 0 hovered as it opens.
    for (const char* id : Parameters::ID::velcompPoint)
        processor->getParameters().getParameter(id)->setValueNotifyingHost(96.0f / 127.0f);
    pump();
    // On the card, whose colour lies behind the page.
    auto& card = overlayOf(*editor);
    auto picture = snapshot(card);
    const auto graph = card.getLocalArea(&velocity, velocity.getGraphArea());
    const int cw = graph.getWidth() / 8, fh = int(VelocityCompandEditorComponent::kLabelFontHeight);
    const char* const columns[] = { "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff" };
    for (int i = 0; i < 8; ++i)
        expectReadable(picture,
                       juce::Rectangle<int>(cw - 6, fh + 4).withCentre({ graph.getX() + i * cw + cw / 2, graph.getCentreY() }),
                       juce::String("velocity \"") + columns[i] + "\"");
    const auto scale = juce::Rectangle<int>(40, fh);
    expectReadable(picture, scale.withCentre({ graph.getCentreX(), graph.getY() + 2 + fh / 2 }), "velocity \"127\"");
    expectReadable(picture, scale.withCentre({ graph.getCentreX(), graph.getBottom() - 2 - fh / 2 }), "velocity \"0\"");
    overlayOf(*editor).closePage();

    auto& temperament = showPage<TemperamentEditorComponent>(*editor, 4);
    // A temperament with bars, so the scale is read where the bars run behind it too.
    processor->getParameters().getParameter(Parameters::ID::temperamentPreset)->setValueNotifyingHost(
        processor->getParameters().getParameter(Parameters::ID::temperamentPreset)->convertTo0to1(5.0f));
    pump();
    picture = snapshot(card);
    for (int i = 0; i < TemperamentEditorComponent::kScaleLabels; ++i)
        expectReadable(picture, card.getLocalArea(&temperament, temperament.getScaleLabelArea(i).toNearestInt().reduced(2, 1)),
                       juce::String("temperament \"") + TemperamentEditorComponent::scaleLabelText(i) + "\"");
}

TEST_F(ReadabilityTest, TheAssistantsPromptHintReads)
{
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    auto& assistant = editor->getMainPanel().getAssistant();
    auto& prompt = assistant.getPromptEditor();
    ASSERT_TRUE(prompt.isEmpty());
    const auto picture = snapshot(editor->getMainPanel());
    // Inside the rounded field, clear of its outline.
    const auto area = editor->getMainPanel().getLocalArea(&prompt, prompt.getLocalBounds().reduced(10, 3));
    expectReadable(picture, area, "assistant \"" + prompt.getTextToShowWhenEmpty() + "\"");
}

// The window's resize grip lies over the last key: that key's name is drawn above the grip, and
// nothing of it under the grip, at every window size.
TEST_F(ReadabilityTest, NothingIsDrawnUnderTheResizeGrip)
{
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    auto& keyboard = editor->getMainPanel().getKeyboard();
    for (int width : { 800, 600, 1200, 1600 })
    {
        SCOPED_TRACE(width);
        editor->setSize(width, width * 550 / 800);
        const auto corner = keyboard.getCoveredCorner().toNearestInt();
        ASSERT_FALSE(corner.isEmpty()) << "the grip lies over the keys";
        const auto picture = snapshot(keyboard);
        const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::readOnly);
        // The white keys under the grip, without their 1-pixel edge lines and the black keys
        // that lie over them: only the keys' white.
        juce::RectangleList<int> blackKeys;
        for (int key = MainPanelComponent::kLowestKey; key <= MainPanelComponent::kHighestKey; ++key)
            if (juce::MidiMessage::isMidiNoteBlack(key))
                blackKeys.add(keyboard.getRectangleForKey(key).toNearestInt().expanded(1));
        int marks = 0;
        for (int key = MainPanelComponent::kLowestKey; key <= MainPanelComponent::kHighestKey; ++key)
        {
            if (juce::MidiMessage::isMidiNoteBlack(key))
                continue;
            const auto area = keyboard.getRectangleForKey(key).toNearestInt().withTrimmedLeft(2).withTrimmedRight(1)
                                  .getIntersection(corner);
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (!blackKeys.containsPoint({ x, y }))
                        marks += pixels.getPixelColour(x, y).getBrightness() < 0.6f ? 1 : 0;
        }
        EXPECT_EQ(0, marks) << "dark pixels under the grip at " << corner.toString();

        // The last C's name is still there, above the grip.
        const auto lastC = keyboard.getRectangleForKey(MainPanelComponent::kHighestKey).toNearestInt();
        const auto above = lastC.withBottom(corner.getY()).withTrimmedLeft(2);
        int text = 0;
        for (int y = above.getY(); y < above.getBottom(); ++y)
            for (int x = above.getX(); x < above.getRight(); ++x)
                text += pixels.getPixelColour(x, y).getBrightness() < 0.6f ? 1 : 0;
        EXPECT_GT(text, 5) << "the last C keeps its name";
    }
}
}
