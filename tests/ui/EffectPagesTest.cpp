// "Edit Ambience" and "Edit EFX n": their controls bound both ways, the ambience type moving the
// five knobs, the effect page rebuilt with the new type's knobs whenever the slot's type changes
// (picked there, or moved by a host), and the knob grid.
#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "plugin/Parameters.h"
#include "plugin/cEfxTable.h"
#include "plugin/cReverbMacro.h"
#include "ui/pages/AmbienceEditorComponent.h"
#include "ui/pages/EffectsEditorComponent.h"
#include "ui/pages/OverlayComponentHolder.h"

namespace
{
using namespace editorTest;
using processorTest::kRate;

// The fixture adds only a helper for reaching an effect page. Processor creation, editor opening,
// pump, valueOf and the host-thread setter all come from EditorFixture.
class EffectPagesTest : public EditorFixture
{
protected:
    // The page is fetched fresh on every call rather than kept, because a type change replaces the
    // slot's page with a new object (see the pointer comparisons in the rebuild test). A failure
    // is recorded when the slot's page is not an EffectsEditorComponent.
    static EffectsEditorComponent& effectPage(OverlayComponentHolder& overlay, int slot)
    {
        auto* page = dynamic_cast<EffectsEditorComponent*>(overlay.getPageComponent(slot));
        EXPECT_NE(nullptr, page);
        return *page;
    }
};

TEST_F(EffectPagesTest, AmbienceTypeMovesTheFiveKnobsAndEachKnobOnlyItsOwn)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& overlay = editor->getMainPanel().getOverlay();
    // Overlay page 5 holds the ambience page. Its type box must list 24 types, and the last one,
    // at index 23, is checked by its text.
    auto* page = dynamic_cast<AmbienceEditorComponent*>(overlay.getPageComponent(5));
    ASSERT_NE(nullptr, page);
    ASSERT_EQ(24, page->getTypeBox().getNumItems());
    EXPECT_EQ(juce::String("AmpSpring"), page->getTypeBox().getItemText(23));
    const char* captions[] = { "Damp", "Room Size", "Width", "Predelay", "Level" };
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(juce::String(captions[k]), page->getKnob(k).getName());

    // Reads all five sliders rounded to ints, so whole arrays can be compared exactly against the
    // integer macro values.
    auto knobValues = [&] {
        std::array<int, 5> v {};
        for (int k = 0; k < 5; ++k)
            v[static_cast<size_t>(k)] = juce::roundToInt(page->getKnob(k).getSlider().getValue());
        return v;
    };
    overlay.showPage(5);
    for (int type : { 5, 20, 0 })
    {
        SCOPED_TRACE(type);
        // sendNotificationSync runs the type box's callback at once. pump then lets the parameter
        // changes reach the five sliders on the message thread.
        page->getTypeBox().setSelectedItemIndex(type, juce::sendNotificationSync);
        pump();
        const auto& macro = cReverbMacro::getName(type);
        // The macro's fields are listed in knob order, matching the captions above: damping, size,
        // width, predelay, level.
        const std::array<int, 5> expected { macro.damping, macro.size, macro.width, macro.predelay, macro.level };
        EXPECT_EQ(expected, knobValues());
    }

    // A knob moves only its parameter; the type stays.
    page->getTypeBox().setSelectedItemIndex(7, juce::sendNotificationSync);
    pump();
    const auto before = knobValues();
    // Knob 1 is Room Size, bound to revSize. Setting it to 3 must leave revType at the 7 chosen
    // just before.
    page->getKnob(1).getSlider().setValue(3.0, juce::sendNotificationSync);
    pump();
    EXPECT_EQ(3.0f, valueOf(*processor, Parameters::ID::revSize));
    EXPECT_EQ(7.0f, valueOf(*processor, Parameters::ID::revType));
    auto after = knobValues();
    // Knob 1's old value is copied into the new array, so the comparison checks only that the
    // other four knobs stayed put.
    after[1] = before[1];
    EXPECT_EQ(before, after);

    // Host automation shows while the page is hidden too.
    overlay.closePage();
    // Both changes come from the host thread while the page is closed. The test keeps using page
    // afterwards, so the closed page still follows its parameters.
    setFromHostThread(*processor, Parameters::ID::revLevel, 99.0f);
    setFromHostThread(*processor, Parameters::ID::revEnable, 0.0f);
    pump();
    EXPECT_EQ(99, knobValues()[4]);
    EXPECT_FALSE(page->getSwitch().getToggleState());
    // The host has just turned the switch off, so setting it on is a real change and must write 1
    // to revEnable.
    page->getSwitch().setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(1.0f, valueOf(*processor, Parameters::ID::revEnable));

    // Narrow pages keep the box and switch at their sizes; the knobs shrink (and vanish at 0).
    for (int width : { 100, 5, 0 })
    {
        // Worked example: width 100 gives a knob size of 100 / 6 = 16, so knob 4 sits at x 64, y
        // 46. Widths 5 and 0 give size 0 at x 0. The box and switch keep their fixed bounds
        // throughout.
        page->setSize(width, 200);
        EXPECT_EQ(juce::Rectangle<int>(0, 0, 120, 28), page->getTypeBox().getBounds());
        EXPECT_EQ(juce::Rectangle<int>(128, 0, 32, 28), page->getSwitch().getBounds());
        EXPECT_EQ(juce::Rectangle<int>(4 * (width / 6), 46, width / 6, width / 6), page->getKnob(4).getBounds());
    }
}

TEST_F(EffectPagesTest, TheAmbienceLevelKnobIsHeard)
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    auto editor = openEditor(*processor);
    auto* page = dynamic_cast<AmbienceEditorComponent*>(editor->getMainPanel().getOverlay().getPageComponent(5));
    ASSERT_NE(nullptr, page);
    // The reverb is switched on and the send set to full, so the level knob alone decides how loud
    // the tail is.
    page->getSwitch().setToggleState(true, juce::sendNotificationSync);
    auto* send = processor->getParameters().getParameter(Parameters::ID::revSend);
    send->setValueNotifyingHost(1.0f);
    auto tail = [&](double level) {
        page->getKnob(4).getSlider().setValue(level, juce::sendNotificationSync);
        // A stretch with no MIDI comes first, so the previous call's tail has died before the note
        // is played.
        play(*processor, 64, 24000, {});
        const auto audio = play(*processor, 64, 48000, { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) },
                                                         { 9600, juce::MidiMessage::noteOff(1, 60, uint8_t(64)) } });
        // The note's own release is 10 ms; what rings on is the reverb.
        return processorTest::levelOf(audio, 14400, 24000);
    };
    // quiet and loud are measured in turn. Each call leaves the level knob at its own value.
    const double quiet = tail(0.0), loud = tail(127.0);
    std::printf("ambience tail: level 0 %.1f dB, level 127 %.1f dB\n", audio::toDecibels(quiet), audio::toDecibels(loud));
    // Clamping to 1e-9 keeps toDecibels away from zero when level 0 is silent. Level 127 must be
    // more than 10 dB louder.
    EXPECT_GT(audio::toDecibels(loud) - audio::toDecibels(std::max(quiet, 1e-9)), 10.0);
}

TEST_F(EffectPagesTest, EachTypeGetsOneCaptionedKnobPerParameterInRowsOfSix)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& overlay = editor->getMainPanel().getOverlay();

    struct Case
    {
        int slot, type, knobs;
    };
    // Each case gives slot, type and expected knob count. Type 15's 13 knobs fill two rows of six
    // plus one. Slot 0 appears twice to show a later type replacing an earlier one.
    for (const Case c : { Case { 0, 0, 0 }, Case { 1, 15, 13 }, Case { 2, 8, 5 }, Case { 0, 17, 7 } })
    {
        SCOPED_TRACE(juce::String(c.slot) + " " + juce::String(c.type));
        // The type is set before the page is shown, so the page built on showing must already
        // carry it.
        setFromHostThread(*processor, Parameters::ID::efxType[c.slot], float(c.type));
        pump();
        overlay.showPage(c.slot);
        auto& page = effectPage(overlay, c.slot);
        EXPECT_EQ(c.type, page.getType());
        ASSERT_EQ(c.knobs, page.getKnobCount());
        EXPECT_TRUE(page.getTypeBox().isVisible());
        EXPECT_EQ(c.type, page.getTypeBox().getSelectedItemIndex());
        EXPECT_EQ(juce::Rectangle<int>(0, 0, 120, 28), page.getTypeBox().getBounds());
        // Each knob is a square of a sixth of the page width. Knob i sits in column i % 6 and row
        // i / 6, with rows starting at y 46. For example, knob 12 lands in column 0 at y 2 * size
        // + 46.
        const int size = page.getWidth() / 6;
        const auto& entry = cEfxTable::getEntry(c.type);
        for (int i = 0; i < c.knobs; ++i)
        {
            auto& knob = page.getKnob(i);
            EXPECT_EQ(juce::String(entry.params[i].name), knob.getName());
            EXPECT_EQ(juce::Rectangle<int>(size * (i % 6), size * (i / 6) + 46, size, size), knob.getBounds()) << i;
            // Each knob drives its own parameter.
            const juce::String id = Parameters::getEffectParameterId(c.slot, c.type, i);
            auto& slider = knob.getSlider();
            // The target is the slider end that differs from the current value, so the write is
            // always a visible change.
            const double target = valueOf(*processor, id) > slider.getMinimum() ? slider.getMinimum() : slider.getMaximum();
            slider.setValue(target, juce::sendNotificationSync);
            EXPECT_EQ(float(target), valueOf(*processor, id)) << id;
        }
        overlay.closePage();
        pump();
    }

    // Zero width: no knob size, no fault.
    overlay.showPage(1);
    auto& page = effectPage(overlay, 1);
    // Slot 1 still holds type 15 from the second case, so knob 12 exists. Zero size leaves its
    // bounds empty.
    page.setSize(0, 0);
    EXPECT_TRUE(page.getKnob(12).getBounds().isEmpty());
    overlay.closePage();
}

TEST_F(EffectPagesTest, ATypeChangeWhileShownRebuildsThePageAtTheNewTypesDefaults)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& overlay = editor->getMainPanel().getOverlay();

    overlay.showPage(1);
    pump();
    auto* first = &effectPage(overlay, 1);
    EXPECT_EQ(0, first->getKnobCount()) << "Thru";

    // Picked on the page.
    first->getTypeBox().setSelectedItemIndex(8, juce::sendNotificationSync);
    pump();
    auto* delay = &effectPage(overlay, 1);
    ASSERT_NE(first, delay);
    EXPECT_TRUE(overlay.isOpen());
    ASSERT_EQ(5, delay->getKnobCount());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(cEfxTable::getEntry(8).params[i].defaultValue, juce::roundToInt(delay->getKnob(i).getSlider().getValue()));

    // Switching the slot off keeps the knobs in place.
    delay->getSwitch().setToggleState(true, juce::sendNotificationSync);
    delay->getSwitch().setToggleState(false, juce::sendNotificationSync);
    pump();
    EXPECT_EQ(0.0f, valueOf(*processor, Parameters::ID::efx2On));
    // Only a type change rebuilds the page: after the switch, the page object is the same and its
    // knobs stay enabled.
    EXPECT_EQ(delay, &effectPage(overlay, 1));
    EXPECT_TRUE(delay->getKnob(0).isEnabled());

    // Moved by the host from its own thread while shown.
    setFromHostThread(*processor, Parameters::ID::efx2Type, 15.0f);
    pump();
    auto& wah = effectPage(overlay, 1);
    EXPECT_NE(delay, &wah);
    EXPECT_EQ(13, wah.getKnobCount());
    EXPECT_EQ(juce::String("Env Release"), wah.getKnob(12).getName());

    // A change while another slot's page is shown rebuilds nothing there.
    overlay.closePage();
    overlay.showPage(0);
    pump();
    auto* other = &effectPage(overlay, 0);
    // Slot 1 changes while slot 0 is shown, so slot 0's page must keep its identity.
    setFromHostThread(*processor, Parameters::ID::efx2Type, 3.0f);
    pump();
    EXPECT_EQ(other, &effectPage(overlay, 0));
    overlay.closePage();
}

TEST_F(EffectPagesTest, TheEffectPagesKnobsAreHeard)
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    auto editor = openEditor(*processor);
    auto& overlay = editor->getMainPanel().getOverlay();
    // Type 1 is switched on before the page opens. Its page must then have two knobs, and knob 1
    // is the intensity.
    setFromHostThread(*processor, Parameters::ID::efx1Type, 1.0f);
    setFromHostThread(*processor, Parameters::ID::efx1On, 1.0f);
    pump();
    overlay.showPage(0);
    auto& page = effectPage(overlay, 0);
    ASSERT_EQ(2, page.getKnobCount());

    // The EP tremolo's intensity knob deepens the swing of the level.
    auto swing = [&](double intensity) {
        page.getKnob(1).getSlider().setValue(intensity, juce::sendNotificationSync);
        return levelSwingDb(*processor);
    };
    const double none = swing(0.0), full = swing(100.0);
    std::printf("tremolo swing: intensity 0 %.2f dB, intensity 100 %.2f dB\n", none, full);
    // The pass bounds are under 1 dB of swing at intensity 0 and over 3 dB at intensity 100.
    EXPECT_LT(none, 1.0);
    EXPECT_GT(full, 3.0);
    overlay.closePage();
}
}
