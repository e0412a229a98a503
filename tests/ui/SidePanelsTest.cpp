// The left and right columns: every control bound to its parameter both ways (moving it changes
// what the processor plays; the parameter moved from a host thread moves the control), the
// temperament's root note and the sound controls shown when they apply, the effect rows' knobs
// following the slot's type, and the Edit buttons' pages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <utility>

#include "EditorFixture.h"
#include "plugin/Parameters.h"
#include "plugin/cEfxTable.h"
#include "ui/pages/OverlayComponentHolder.h"
#include "ui/pages/PresetBrowser.h"
#include "ui/pages/TemperamentEditorComponent.h"
#include "ui/panels/ImageCarouselComponent.h"
#include "ui/panels/LeftPanelComponent.h"
#include "ui/panels/RightPanelComponent.h"
#include "ui/widgets/FilmStripSlider.h"

namespace
{
using namespace editorTest;
using processorTest::kRate;

// The one-tone bank whose sound names two controls: "Key Off Noise" and "Damper Reso".
std::vector<uint8_t> bankWithControls()
{
    return tonebank::makeControlsBank({ { 2, 19 } });
}

class SidePanelsTest : public EditorFixture
{
protected:
    static OverlayComponentHolder& overlayOfPanel(MainPanelComponent& panel) { return panel.getOverlay(); }
    static void setOnMessageThread(AudioPluginAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.getParameters().getParameter(id);
        ASSERT_NE(nullptr, parameter) << id;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
    // A second of the note, left and right, after half a second to settle.
    static std::pair<double, double> noteLevels(AudioPluginAudioProcessor& processor)
    {
        std::vector<float> right;
        const auto left = play(processor, 64, 72000, { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) },
                                                       { 71936, juce::MidiMessage::noteOff(1, 60, uint8_t(64)) } },
                               &right);
        play(processor, 64, 24000, {});
        return { audio::toDecibels(processorTest::levelOf(left, 24000, 72000)),
                 audio::toDecibels(processorTest::levelOf(right, 24000, 72000)) };
    }
};

TEST_F(SidePanelsTest, TheRootNoteShowsOnlyForTemperamentsThatNeedOne)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& left = editor->getMainPanel().getLeftPanel();
    ASSERT_EQ(26, left.getTemperamentBox().getNumItems());
    ASSERT_EQ(12, left.getRootBox().getNumItems());
    EXPECT_EQ(juce::String("C#").hashCode(), left.getRootBox().getItemId(1));
    EXPECT_FALSE(left.getRootBox().isVisible()) << "temperament 0 at the start";

    struct Case
    {
        int temperament;
        bool root;
    };
    for (const Case c : { Case { 3, true }, Case { 2, false }, Case { 22, true }, Case { 23, false }, Case { 12, true },
                          Case { 25, false } })
    {
        SCOPED_TRACE(c.temperament);
        setOnMessageThread(*processor, Parameters::ID::temperamentPreset, float(c.temperament));
        EXPECT_EQ(c.root, left.getRootBox().isVisible());
        EXPECT_EQ(c.root, left.getRootLabel().isVisible());
        EXPECT_EQ(c.temperament, left.getTemperamentBox().getSelectedItemIndex());
    }

    // Host automation: the panel is never touched from the host's thread; it follows once the
    // message thread runs.
    setFromHostThread(*processor, Parameters::ID::temperamentPreset, 7.0f);
    EXPECT_FALSE(left.getRootBox().isVisible()) << "changed on the host's thread";
    pump();
    EXPECT_TRUE(left.getRootBox().isVisible());
    EXPECT_EQ(7, left.getTemperamentBox().getSelectedItemIndex());

    // The root box sets the root parameter, and the parameter the box.
    left.getRootBox().setSelectedItemIndex(9, juce::sendNotificationSync);
    EXPECT_EQ(9.0f, valueOf(*processor, Parameters::ID::temperamentRoot));
    setFromHostThread(*processor, Parameters::ID::temperamentRoot, 4.0f);
    pump();
    EXPECT_EQ(4, left.getRootBox().getSelectedItemIndex());
}

TEST_F(SidePanelsTest, SoundControlsShowTheCurrentSoundsCaptionsOnceItsBankIsLoaded)
{
    writeFile("tone.sf2", bankWithControls());
    writeSoundList(processorTest::soundList({ "tone.sf2" }));
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& left = editor->getMainPanel().getLeftPanel();
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(left.getControlKnob(i).isVisible()) << "no bank yet: " << i;
    EXPECT_FALSE(left.getControlHeader().isVisible()) << "no heading over no controls";

    // The first block adds the loaded banks and tells the editor (bus message 1).
    processor->prepareToPlay(kRate, 64);
    play(*processor, 64, 64, {});
    pump();
    EXPECT_EQ(juce::String("Key Off Noise"), left.getControlKnob(0).getName());
    EXPECT_EQ(juce::String("Damper Reso"), left.getControlKnob(1).getName());
    EXPECT_TRUE(left.getControlKnob(0).isVisible());
    EXPECT_TRUE(left.getControlKnob(1).isVisible());
    for (int i = 2; i < 6; ++i)
        EXPECT_FALSE(left.getControlKnob(i).isVisible()) << i;
    EXPECT_TRUE(left.getControlHeader().isVisible());

    // A bus message for the settings leaves them as they are.
    left.getControlKnob(0).setName("x");
    processor->getMessages().post({ GlobalMessages::kSettingsChanged, 0, 0 });
    EXPECT_EQ(juce::String("x"), left.getControlKnob(0).getName());

    // Whatever the caption, knob n moves "q7rcontrol" n.
    auto& slider = left.getControlKnob(1).getSlider();
    slider.setValue(slider.getMaximum(), juce::sendNotificationSync);
    EXPECT_EQ(float(slider.getMaximum()), valueOf(*processor, Parameters::ID::q7rcontrol2));
}

// The sound controls are the tone's that plays after every road a tone can change by: a host's
// Sound Id (from its own thread), a preset chosen in the browser or by the carousel, a state
// restored, an unknown Sound Id (the first tone plays); and the tuning follows another page.
TEST_F(SidePanelsTest, TheSoundControlsAreThoseOfTheToneThatPlaysByEveryRoad)
{
    // Tone 0 names two controls, tone 5 one.
    writeFile("tone.sf2", tonebank::makeControlsBank({ { 2, 19 }, { 5 } }));
    writeSoundList(toneList({ { "Keys", 0, 0, "A" }, { "Harpsichord", 5, 3, "B", 1 } }));
    const auto presets = sandbox.getFactoryRoot().getChildFile("Preset");
    DataFolderSandbox::writeText(presets.getChildFile("presets.kqdb"),
                                 R"({"presets":[{"name":"Keys","filename":"Keys.kqb","instrument":"A"},
                                    {"name":"Harpsichord","filename":"Harpsichord.kqb","instrument":"B"}]})");
    writeTonePreset(presets.getChildFile("Keys.kqb"), 0);
    writeTonePreset(presets.getChildFile("Harpsichord.kqb"), 5);

    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    play(*processor, 64, 64, {});
    processor->setCurrentProgram(0);
    auto editor = openLaterEditor(*processor);
    auto& panel = editor->getMainPanel();
    auto& left = panel.getLeftPanel();
    const auto captions = [&] {
        juce::StringArray shown;
        for (int i = 0; i < 6; ++i)
            if (left.getControlKnob(i).isVisible())
                shown.add(left.getControlKnob(i).getName());
        return shown;
    };
    const juce::StringArray keysControls { "Key Off Noise", "Damper Reso" }, harpsichordControls { "Off Noise" };
    pump();
    ASSERT_EQ(keysControls, captions());
    juce::MemoryBlock keysState;
    processor->getStateInformation(keysState);

    struct Road
    {
        const char* name;
        std::function<void()> take;
        juce::StringArray controls;
    };
    const Road roads[] = {
        { "a host's Sound Id", [&] { setFromHostThread(*processor, Parameters::ID::soundId, 5.0f); }, harpsichordControls },
        { "a Sound Id no tone has", [&] { setFromHostThread(*processor, Parameters::ID::soundId, 40.0f); }, keysControls },
        { "the carousel's next preset", [&] { panel.getCarousel().getForwardButton().triggerClick(); }, harpsichordControls },
        { "the browser's row",
          [&] {
              overlayOfPanel(panel).showPage(9);
              auto* browser = dynamic_cast<PresetBrowser*>(overlayOfPanel(panel).getPageComponent(9));
              for (int row = 0; row < browser->getRows().size(); ++row)
                  if (browser->getRows()[row].name == "Keys")
                      browser->getTable().selectRow(row);
              overlayOfPanel(panel).closePage();
          },
          keysControls },
        { "a preset the host chooses", [&] { processor->setCurrentProgram(1); }, harpsichordControls },
        { "a state restored", [&] { processor->setStateInformation(keysState.getData(), int(keysState.getSize())); },
          keysControls },
    };
    for (const Road& road : roads)
    {
        SCOPED_TRACE(road.name);
        road.take();
        EXPECT_TRUE(pumpUntil([&] { return captions() == road.controls; })) << captions().joinIntoString(", ");
    }

    // Another page: the temperament page's box sets a temperament that needs a root note.
    auto& overlay = overlayOfPanel(panel);
    overlay.showPage(4);
    auto* temperaments = dynamic_cast<TemperamentEditorComponent*>(overlay.getPageComponent(4));
    ASSERT_NE(nullptr, temperaments);
    temperaments->getTemperamentBox().setSelectedItemIndex(5, juce::sendNotificationSync);
    overlay.closePage();
    EXPECT_TRUE(pumpUntil([&] { return left.getRootBox().isVisible(); })) << "the root note of the page's temperament";
    EXPECT_EQ(6, left.getTemperamentBox().getSelectedId());
}

TEST_F(SidePanelsTest, EffectKnobsFollowTheSlotsTypeFromAnyThread)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& right = editor->getMainPanel().getRightPanel();
    for (int slot = 0; slot < 3; ++slot)
        ASSERT_EQ(18, right.getEffectRow(slot).typeBox.getNumItems());

    struct Case
    {
        int slot, type;
        const char *captionA, *captionB, *idA, *idB;
    };
    const Case cases[] = {
        { 1, 8, "Feedback", "Wet", "EFX1type8param2", "EFX1type8param3" },
        { 2, 15, "High Freq", "Lfo Rate", "EFX2type15param4", "EFX2type15param7" },
        { 0, 2, "Low Gain", "High Gain", "EFX0type2param1", "EFX0type2param3" },
        { 0, 0, nullptr, nullptr, nullptr, nullptr },
        { 0, 11, "Speed", "Vibrato Type", "EFX0type11param0", "EFX0type11param3" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(juce::String(c.slot) + " " + juce::String(c.type));
        auto& row = right.getEffectRow(c.slot);
        // Picked in the type box, as the user does.
        row.typeBox.setSelectedItemIndex(c.type, juce::sendNotificationSync);
        EXPECT_EQ(float(c.type), valueOf(*processor, Parameters::ID::efxType[c.slot]));
        EXPECT_TRUE(row.typeBox.isVisible());
        EXPECT_TRUE(row.editButton.isVisible());
        EXPECT_TRUE(row.onSwitch.isVisible());
        if (c.captionA == nullptr)
        {
            EXPECT_FALSE(row.knobA->isVisible());
            EXPECT_FALSE(row.knobB->isVisible());
            continue;
        }
        EXPECT_TRUE(row.knobA->isVisible());
        EXPECT_TRUE(row.knobB->isVisible());
        EXPECT_EQ(juce::String(c.captionA), row.knobA->getName());
        EXPECT_EQ(juce::String(c.captionB), row.knobB->getName());
        EXPECT_EQ(juce::String(c.idA), right.getBoundParameter(c.slot, false));
        EXPECT_EQ(juce::String(c.idB), right.getBoundParameter(c.slot, true));

        // Turning each knob moves exactly its parameter.
        for (auto [knob, id] : { std::make_pair(row.knobA.get(), c.idA), std::make_pair(row.knobB.get(), c.idB) })
        {
            auto& slider = knob->getSlider();
            const float before = valueOf(*processor, id), dummy = valueOf(*processor, Parameters::ID::dummy);
            const double target = before > slider.getMinimum() ? slider.getMinimum() : slider.getMaximum();
            slider.setValue(target, juce::sendNotificationSync);
            EXPECT_EQ(float(target), valueOf(*processor, id)) << id;
            EXPECT_EQ(dummy, valueOf(*processor, Parameters::ID::dummy));
        }
    }

    // A host automating the type from its own thread: the knobs are re-pointed on the message
    // thread, not before.
    setFromHostThread(*processor, Parameters::ID::efx2Type, 12.0f);
    EXPECT_EQ(juce::String("EFX1type8param2"), right.getBoundParameter(1, false));
    pump();
    EXPECT_EQ(juce::String("EFX1type12param0"), right.getBoundParameter(1, false));
    EXPECT_EQ(juce::String("Intensity"), right.getEffectRow(1).knobB->getName());
    EXPECT_EQ(12, right.getEffectRow(1).typeBox.getSelectedItemIndex());

    // Out of the host's range: the parameter clamps, the panel shows the end of the table.
    setFromHostThread(*processor, Parameters::ID::efx3Type, 40.0f);
    pump();
    EXPECT_EQ(juce::String("Threshold"), right.getEffectRow(2).knobA->getName());
}

// Every type of every slot, picked in the row's box from a fresh start: each knob the row shows
// reads the value, range and text of the parameter it is bound to, and picking a type changes no
// parameter but the type itself (no knob drags its new parameter to the old one's value).
TEST_F(SidePanelsTest, EffectRowKnobsShowTheirParametersAfterEveryTypeChange)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& right = editor->getMainPanel().getRightPanel();
    auto& all = processor->getParameters().processor.getParameters();
    const auto values = [&] {
        std::vector<float> v;
        for (auto* parameter : all)
            v.push_back(parameter->getValue());
        return v;
    };

    std::vector<int> order;
    for (int type = 1; type < 18; ++type)
        order.push_back(type);
    // Back through "Thru" and to types met before: the knobs were hidden in between.
    for (int type : { 0, 14, 15, 14 })
        order.push_back(type);
    for (int slot = 0; slot < 3; ++slot)
    {
        auto& row = right.getEffectRow(slot);
        for (int type : order)
        {
            SCOPED_TRACE("slot " + juce::String(slot) + " type " + juce::String(type));
            auto before = values();
            row.typeBox.setSelectedItemIndex(type, juce::sendNotificationSync);
            pump(5);
            auto after = values();
            for (int i = 0; i < all.size(); ++i)
            {
                const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*>(all[i])->paramID;
                if (id != Parameters::ID::efxType[slot])
                {
                    EXPECT_EQ(before[size_t(i)], after[size_t(i)]) << id << " changed by picking a type";
                }
            }
            for (bool second : { false, true })
            {
                auto& knob = second ? *row.knobB : *row.knobA;
                if (!knob.isVisible())
                    continue;
                auto* parameter = processor->getParameters().getParameter(right.getBoundParameter(slot, second));
                ASSERT_NE(nullptr, parameter);
                auto& slider = knob.getSlider();
                const auto range = parameter->getNormalisableRange();
                EXPECT_EQ(double(parameter->convertFrom0to1(parameter->getValue())), slider.getValue()) << knob.getName();
                EXPECT_EQ(double(range.start), slider.getMinimum()) << knob.getName();
                EXPECT_EQ(double(range.end), slider.getMaximum()) << knob.getName();
                EXPECT_EQ(parameter->getCurrentValueAsText(), slider.getTextFromValue(slider.getValue()))
                    << knob.getName();
            }
        }
    }

    // Overdrive's drive starts at its default, and a step on the knob steps from there.
    right.getEffectRow(0).typeBox.setSelectedItemIndex(14, juce::sendNotificationSync);
    auto& drive = right.getEffectRow(0).knobA->getSlider();
    const auto driveId = right.getBoundParameter(0, false);
    const float start = valueOf(*processor, driveId);
    drive.setValue(drive.getValue() + 1.0, juce::sendNotificationSync);
    EXPECT_EQ(start + 1.0f, valueOf(*processor, driveId));
}

void checkValueBoxes(const std::vector<FilmStripSlider*>& sliders);

// Whatever is typed into a knob's value box: a number written whole (with or without a unit the
// knob shows, in any case) or one of the parameter's own value texts is taken; anything else
// keeps the value and the box shows it again. Every knob on the panels and on the effect and
// ambience cards, every effect type's.
TEST_F(SidePanelsTest, ValueBoxesTakeWholeNumbersAndNothingElse)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& panel = editor->getMainPanel();
    // A slot on the rotary, whose second knob names its values.
    panel.getRightPanel().getEffectRow(1).typeBox.setSelectedItemIndex(11, juce::sendNotificationSync);

    std::vector<FilmStripSlider*> sliders;
    // The knobs on screen: visible, in visible parents. Behind an open card the panels' boxes
    // take no typing at all, so the panels are read with the card closed.
    std::function<void(juce::Component&)> collect = [&](juce::Component& c) {
        if (!c.isVisible())
            return;
        if (auto* slider = dynamic_cast<FilmStripSlider*>(&c))
            sliders.push_back(slider);
        for (auto* child : c.getChildren())
            collect(*child);
    };
    collect(panel);
    ASSERT_GE(sliders.size(), size_t(9));
    checkValueBoxes(sliders);

    // Master Tune, as the typos were found: each would have set 413.9 Hz.
    auto& tune = panel.getLeftPanel().getTuneKnob(0).getSlider();
    auto* tuneBox = dynamic_cast<juce::Label*>(tune.getChildComponent(0));
    ASSERT_NE(nullptr, tuneBox);
    for (const char* typo : { "44O", "--440", "4 40", "0x1B8", "4.4.0", "440 Hzz", "440 dB" })
    {
        tune.setValue(441.0, juce::sendNotificationSync);
        tuneBox->setText(typo, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(441.0f, valueOf(*processor, Parameters::ID::masterTune)) << typo;
        EXPECT_EQ(juce::String("441.0 Hz"), tuneBox->getText()) << typo;
    }
    const std::pair<const char*, float> tunings[] = { { "442.5", 442.5f }, { "+439", 439.0f }, { " 450.1hz ", 450.1f },
                                                      { "445HZ", 445.0f }, { "430.", 430.0f }, { ".5", 413.9f } };
    for (const auto& [typed, wanted] : tunings)
    {
        tuneBox->setText(typed, juce::sendNotificationSync);
        EXPECT_NEAR(wanted, valueOf(*processor, Parameters::ID::masterTune), 0.01f) << typed;
    }

    auto& overlay = panel.getOverlay();
    setOnMessageThread(*processor, Parameters::ID::efxType[2], 16.0f);
    for (int page : { 0, 1, 2, 5 })
    {
        SCOPED_TRACE(page);
        // Slot 1's card shows every effect type in turn.
        for (int type = 0; type < (page == 0 ? cEfxTable::kTypeCount : 1); ++type)
        {
            SCOPED_TRACE(type);
            if (page == 0)
                setOnMessageThread(*processor, Parameters::ID::efxType[0], float(type));
            sliders.clear();
            overlay.showPage(page);
            pump();
            collect(overlay);
            if (page == 0)
                ASSERT_EQ(size_t(cEfxTable::getEntry(type).paramCount), sliders.size());
            else
                ASSERT_GE(sliders.size(), size_t(1));
            checkValueBoxes(sliders);
            overlay.closePage();
        }
    }
}

void checkValueBoxes(const std::vector<FilmStripSlider*>& sliders)
{
    for (auto* slider : sliders)
    {
        auto* knob = slider->getParentComponent();
        SCOPED_TRACE(knob->getName());
        juce::Label* box = nullptr;
        for (auto* child : slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                box = label;
        ASSERT_NE(nullptr, box);
        ASSERT_TRUE(box->isEditable());
        // From its largest value, which none of the typos would give.
        slider->setValue(slider->getMaximum(), juce::sendNotificationSync);
        const double value = slider->getValue();
        for (const char* typo : { "abc", "", "  ", "Hz", "-x1", ".", "+-1", "--4", "0x10", "0x1B8", "3O", "44O", "1..5",
                                  "4.4.0", "4 40", "1e2", "2,5", "5 5", "7 furlongs", "=3" })
        {
            box->setText(typo, juce::sendNotificationSync);
            EXPECT_EQ(value, slider->getValue()) << "typed '" << typo << "'";
            EXPECT_EQ(slider->getTextFromValue(value), box->getText()) << "typed '" << typo << "'";
        }
        // The parameter's own text of another value is taken, named values included, and so is
        // its number alone or with its unit in another case and spacing.
        const double other = slider->getMinimum();
        const auto text = slider->getTextFromValue(other).trim();
        juce::StringArray forms { text, text.toUpperCase(), text.toLowerCase() };
        if (juce::CharacterFunctions::isDigit(text.trimCharactersAtStart("+-")[0]))
        {
            int end = text.startsWithChar('+') || text.startsWithChar('-') ? 1 : 0;
            while (end < text.length() && (juce::CharacterFunctions::isDigit(text[end]) || text[end] == '.'))
                ++end;
            const auto number = text.substring(0, end), unit = text.substring(end).trim();
            forms.add(number);
            if (unit.isNotEmpty())
                forms.addArray({ number + unit, " " + number + "  " + unit.toUpperCase() + " " });
        }
        for (const auto& form : forms)
        {
            slider->setValue(slider->getMaximum(), juce::sendNotificationSync);
            box->setText(form, juce::sendNotificationSync);
            EXPECT_EQ(other, slider->getValue()) << "typed '" << form << "'";
        }
    }
}

TEST_F(SidePanelsTest, EveryControlFollowsHostAutomation)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& panel = editor->getMainPanel();
    auto& left = panel.getLeftPanel();
    auto& right = panel.getRightPanel();

    struct Case
    {
        const char* id;
        float value;
        std::function<double()> shown;
    };
    const Case cases[] = {
        { Parameters::ID::masterTune, 2.0f, [&] { return left.getTuneKnob(0).getSlider().getValue(); } },
        { Parameters::ID::masterCoarse, -5.0f, [&] { return left.getTuneKnob(1).getSlider().getValue(); } },
        { Parameters::ID::masterFine, 30.0f, [&] { return left.getTuneKnob(2).getSlider().getValue(); } },
        { Parameters::ID::q7rcontrol6, 90.0f, [&] { return left.getControlKnob(5).getSlider().getValue(); } },
        { Parameters::ID::masterVolume, -20.0f, [&] { return right.getVolumeKnob().getSlider().getValue(); } },
        { Parameters::ID::masterPan, 30.0f, [&] { return right.getPanKnob().getSlider().getValue(); } },
        { Parameters::ID::modulation, 100.0f, [&] { return right.getModulationKnob().getSlider().getValue(); } },
        { Parameters::ID::revSend, 77.0f, [&] { return right.getSendKnob().getSlider().getValue(); } },
        { Parameters::ID::revType, 9.0f, [&] { return double(right.getAmbienceTypeBox().getSelectedItemIndex()); } },
        { Parameters::ID::revEnable, 1.0f, [&] { return right.getAmbienceSwitch().getToggleState() ? 1.0 : 0.0; } },
        { Parameters::ID::efx3On, 0.0f, [&] { return right.getEffectRow(2).onSwitch.getToggleState() ? 1.0 : 0.0; } },
        { Parameters::ID::velcompPreset, 22.0f, [&] { return double(right.getVelocityBox().getSelectedItemIndex()); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* parameter = processor->getParameters().getParameter(c.id);
        ASSERT_NE(nullptr, parameter);
        const float snapped = parameter->convertFrom0to1(parameter->convertTo0to1(c.value));
        ASSERT_NE(snapped, float(c.shown())) << "the case must move the control";
        setFromHostThread(*processor, c.id, c.value);
        pump();
        EXPECT_NEAR(snapped, c.shown(), 1e-3);
    }
}

// A NaN handed to the parameters' listeners from a host thread, as a host's set with
// notification hands it on, leaves each control where it was, and the control settles: a
// slider given NaN would set itself again on every message-loop turn and keep a core busy.
TEST_F(SidePanelsTest, ANaNFromTheHostLeavesTheControlsWhereTheyWere)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& left = editor->getMainPanel().getLeftPanel();
    auto& right = editor->getMainPanel().getRightPanel();

    struct Changes : juce::Value::Listener
    {
        int count = 0;
        void valueChanged(juce::Value&) override { ++count; }
    };
    const std::pair<const char*, juce::Slider*> cases[] = {
        { Parameters::ID::masterVolume, &right.getVolumeKnob().getSlider() },
        { Parameters::ID::masterTune, &left.getTuneKnob(0).getSlider() },
        { Parameters::ID::masterCoarse, &left.getTuneKnob(1).getSlider() },
        { Parameters::ID::masterPan, &right.getPanKnob().getSlider() },
        { Parameters::ID::revSend, &right.getSendKnob().getSlider() },
    };
    for (const auto& [id, slider] : cases)
    {
        SCOPED_TRACE(id);
        setFromHostThread(*processor, id, id == Parameters::ID::masterVolume ? -9.0f : 1.0f);
        pump();
        const double shown = slider->getValue();
        Changes changes;
        juce::Value value = slider->getValueObject();
        value.addListener(&changes);
        auto* parameter = processor->getParameters().getParameter(id);
        std::thread host([parameter] { parameter->setValueNotifyingHost(std::nanf("")); });
        host.join();
        pump(200);
        value.removeListener(&changes);
        EXPECT_EQ(shown, slider->getValue());
        EXPECT_LT(changes.count, 3) << "the control keeps setting itself";
    }
}

TEST_F(SidePanelsTest, MovingTheControlsChangesWhatIsPlayed)
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    auto editor = openEditor(*processor);
    auto& right = editor->getMainPanel().getRightPanel();
    auto& left = editor->getMainPanel().getLeftPanel();

    const auto [leftDb, rightDb] = noteLevels(*processor);
    ASSERT_GT(leftDb, -40.0);

    auto& volume = right.getVolumeKnob().getSlider();
    volume.setValue(volume.getValue() - 12.0, juce::sendNotificationSync);
    EXPECT_NEAR(leftDb - 12.0, noteLevels(*processor).first, 1.0) << "volume knob";
    volume.setValue(volume.getValue() + 12.0, juce::sendNotificationSync);

    auto& pan = right.getPanKnob().getSlider();
    pan.setValue(pan.getMinimum(), juce::sendNotificationSync);
    const auto panned = noteLevels(*processor);
    EXPECT_GT(panned.first - panned.second, 20.0) << "pan knob fully left";
    pan.setValue(0.0, juce::sendNotificationSync);

    // The coarse tune knob moves the pitch by semitones.
    auto& coarse = left.getTuneKnob(1).getSlider();
    coarse.setValue(12.0, juce::sendNotificationSync);
    const auto octave = play(*processor, 64, 24000, { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) },
                                                      { 23936, juce::MidiMessage::noteOff(1, 60, uint8_t(64)) } });
    play(*processor, 64, 24000, {});
    EXPECT_NEAR(960.0, audio::zeroCrossingFrequency(octave.data() + 4800, 19200, kRate), 10.0);
    coarse.setValue(0.0, juce::sendNotificationSync);

    // An effect picked and switched on in the panel: the tremolo's intensity knob deepens the
    // swing of the level.
    auto& row = right.getEffectRow(0);
    row.typeBox.setSelectedItemIndex(12, juce::sendNotificationSync);
    row.onSwitch.setToggleState(true, juce::sendNotificationSync);
    auto swing = [&](double intensity) {
        row.knobB->getSlider().setValue(intensity, juce::sendNotificationSync);
        return levelSwingDb(*processor);
    };
    const double none = swing(0.0), full = swing(100.0);
    std::printf("tremolo swing: intensity 0 %.2f dB, intensity 100 %.2f dB\n", none, full);
    EXPECT_LT(none, 1.0);
    EXPECT_GT(full, 6.0);
}

TEST_F(SidePanelsTest, EditButtonsOpenTheirPages)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& panel = editor->getMainPanel();
    auto& left = panel.getLeftPanel();
    auto& right = panel.getRightPanel();
    auto& overlay = panel.getOverlay();

    struct Case
    {
        juce::Button* button;
        int page;
    };
    const Case cases[] = {
        { &left.getEditButton(), 4 },          { &right.getAmbienceEditButton(), 5 },
        { &right.getEffectRow(0).editButton, 0 }, { &right.getEffectRow(1).editButton, 1 },
        { &right.getEffectRow(2).editButton, 2 }, { &right.getVelocityEditButton(), 3 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.page);
        c.button->triggerClick();
        pump();
        EXPECT_TRUE(overlay.isOpen());
        EXPECT_EQ(c.page, overlay.getPage());
        EXPECT_EQ(OverlayComponentHolder::titleForPage(c.page), overlay.getTitle());
        overlay.closePage();
    }

    // Two clicks before the message arrives: the second one's page opens.
    right.buttonClicked(&right.getEffectRow(2).editButton);
    right.buttonClicked(&right.getVelocityEditButton());
    pump();
    EXPECT_EQ(3, overlay.getPage());
    overlay.closePage();
}

// What a label shows of its text as the style draws it: the characters that reach the screen
// ("Wah-..." where the box cuts "Wah-Wah"), without blanks.
juce::String shownText(juce::Label& label)
{
    auto& style = label.getLookAndFeel();
    const auto font = style.getLabelFont(label);
    const auto area = style.getLabelBorderSize(label).subtractedFrom(label.getLocalBounds()).toFloat();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                         label.getJustificationType(), juce::jmax(1, int(area.getHeight() / font.getHeight())),
                         label.getMinimumHorizontalScale());
    juce::String shown;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (!glyphs.getGlyph(i).isWhitespace())
            shown += juce::String::charToString(glyphs.getGlyph(i).getCharacter());
    return shown;
}

// Every effect type's name shows whole in the panel's type box of each slot, as do the ambience's
// and the velocity curve's.
TEST_F(SidePanelsTest, EveryTypeNameShowsWholeInItsBox)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& right = editor->getMainPanel().getRightPanel();
    const auto whole = [](juce::ComboBox& box) {
        juce::Label* label = nullptr;
        for (auto* child : box.getChildren())
            if (auto* l = dynamic_cast<juce::Label*>(child))
                label = l;
        if (label == nullptr)
            return juce::String("no label");
        const auto shown = shownText(*label);
        return shown == label->getText().removeCharacters(" ") ? juce::String() : label->getText() + " shows as " + shown;
    };
    for (int slot = 0; slot < 3; ++slot)
        for (int type = 0; type < cEfxTable::kTypeCount; ++type)
        {
            setOnMessageThread(*processor, Parameters::ID::efxType[slot], float(type));
            pump();
            EXPECT_EQ(juce::String(), whole(right.getEffectRow(slot).typeBox)) << "slot " << slot;
        }
    for (auto* box : { &right.getAmbienceTypeBox(), &right.getVelocityBox() })
        for (int item = 0; item < box->getNumItems(); ++item)
        {
            box->setSelectedItemIndex(item, juce::sendNotificationSync);
            EXPECT_EQ(juce::String(), whole(*box));
        }
}

TEST_F(SidePanelsTest, LayoutFillsEachColumnAtAnySizeWithoutOverlap)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& panel = editor->getMainPanel();
    auto& left = panel.getLeftPanel();
    auto& right = panel.getRightPanel();
    EXPECT_EQ(juce::Rectangle<int>(0, 36, 267, 446), left.getBounds());

    // Temperament box and Edit share a line; the root label and box the next.
    setOnMessageThread(*processor, Parameters::ID::temperamentPreset, 5.0f);
    const auto box = left.getTemperamentBox().getBounds(), edit = left.getEditButton().getBounds();
    const auto rootLabel = left.getRootLabel().getBounds(), root = left.getRootBox().getBounds();
    EXPECT_EQ(box.getY(), edit.getY());
    EXPECT_EQ(rootLabel.getY(), root.getY());
    EXPECT_GT(rootLabel.getY(), box.getBottom());
    EXPECT_EQ(24, box.getHeight());
    EXPECT_GE(box.getWidth(), 133);
    EXPECT_GT(left.getControlHeader().getY(), root.getBottom());
    EXPECT_GT(left.getControlKnob(0).getY(), left.getControlHeader().getBottom() - 1);
    EXPECT_EQ(left.getHeight(), left.getControlKnob(5).getBottom());

    // Effect rows: type box, knobs, Edit and switch in order; Edit and switch 32 x 24.
    for (int slot = 0; slot < 3; ++slot)
    {
        auto& row = right.getEffectRow(slot);
        EXPECT_LT(row.typeBox.getRight(), row.knobA->getX() + 1);
        EXPECT_LE(row.knobA->getRight(), row.knobB->getX());
        EXPECT_LE(row.knobB->getRight(), row.editButton.getX());
        EXPECT_EQ(juce::Rectangle<int>(0, 0, 32, 24), row.editButton.getLocalBounds());
        EXPECT_EQ(juce::Rectangle<int>(0, 0, 32, 24), row.onSwitch.getLocalBounds());
        EXPECT_LE(row.onSwitch.getRight(), right.getWidth() - 5);
    }
    EXPECT_EQ(right.getHeight(), right.getVelocityBox().getBottom() + 5);

    // Zero and tiny sizes lay out without faults.
    for (auto size : { juce::Rectangle<int>(), juce::Rectangle<int>(0, 0, 1, 1), juce::Rectangle<int>(0, 0, 40, 600) })
    {
        left.setBounds(size);
        right.setBounds(size);
        if (!size.isEmpty())
        {
            snapshot(left);
            snapshot(right);
        }
    }
}
}
