// The temperament and velocity-curve pages edit the processor's parameters with the mouse and
// store them in user slots that the processor then plays, measured on the rendered tone.
#include "PageFixture.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "plugin/userdata/cTemperament.h"
#include "plugin/userdata/cVelocityCompander.h"
#include "ui/pages/TemperamentEditorComponent.h"
#include "ui/pages/VelocityCompandEditorComponent.h"
#include "ui/panels/LeftPanelComponent.h"
#include "ui/panels/RightPanelComponent.h"
#include "ui/widgets/EditedTableName.h"

namespace
{
using namespace pageTest;

juce::MouseEvent mouseAt(juce::Component& c, float x, float y, juce::ModifierKeys mods = {})
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &c, &c, juce::Time::getCurrentTime(), { x, y }, juce::Time::getCurrentTime(), 1, false);
}

void setChoice(AudioPluginAudioProcessor& processor, const char* id, int index)
{
    auto* parameter = processor.findParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(float(index)));
}

class TuningEditorsTest : public PageFixture
{
protected:
    // The pitch of key 60 (the tone bank's 480 Hz root) in cents against its equal-tempered pitch.
    static double centsOfMiddleC(AudioPluginAudioProcessor& processor)
    {
        const auto left = play(
            processor, 64, 19200,
            { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) }, { 19136, juce::MidiMessage::noteOff(1, 60, uint8_t(64)) } });
        play(processor, 64, 24000, {});
        return audio::centsBetween(audio::zeroCrossingFrequency(left.data() + 4800, 14000, processorTest::kRate),
                                   processorTest::kToneHz);
    }

    static double levelAtVelocity(AudioPluginAudioProcessor& processor, int velocity)
    {
        const auto left = play(
            processor, 64, 9600,
            { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(velocity)) }, { 9536, juce::MidiMessage::noteOff(1, 60, uint8_t(64)) } });
        play(processor, 64, 24000, {});
        return audio::toDecibels(processorTest::levelOf(left, 2400, 9600));
    }

    // Picks a slot in the open slot question and answers it.
    static void chooseSlot(int slotId, const char* button)
    {
        auto* alert = frontAlert();
        ASSERT_NE(nullptr, alert);
        ASSERT_NE(nullptr, alert->getComboBoxComponent({}));
        alert->getComboBoxComponent({})->setSelectedId(slotId);
        answer(*alert, button);
    }
};

TEST_F(TuningEditorsTest, ADraggedKeyIsHeardSavedToAUserSlotAndPlayedFromIt)
{
    auto processor = create();
    processor->prepareToPlay(processorTest::kRate, 64);
    auto editor = openEditor(*processor);
    auto& page = showPage<TemperamentEditorComponent>(*editor, 4);
    ASSERT_NEAR(0.0, centsOfMiddleC(*processor), 2.0);

    // Key 60 is selected from the start; dragging its bar a quarter of the area up is +50 cents.
    const auto bars = page.getBarArea();
    ASSERT_GT(bars.getHeight(), 40.0f);
    ASSERT_EQ(60, page.getSelectedKey());
    const float y = bars.getCentreY();
    page.mouseDown(mouseAt(page, 10.0f, y));
    page.mouseDrag(mouseAt(page, 10.0f, y - bars.getHeight() / 4.0f));
    page.mouseUp(mouseAt(page, 10.0f, y - bars.getHeight() / 4.0f));
    EXPECT_NEAR(5000, page.getKeyValue(60), 60);
    EXPECT_NEAR(50.0, centsOfMiddleC(*processor), 3.0);

    // Dragging far above the area clamps at 99.99 cents; the arrow keys then step by a cent, or
    // a hundredth with Shift; other keys are not handled.
    page.mouseDown(mouseAt(page, 10.0f, y));
    page.mouseDrag(mouseAt(page, 10.0f, y - 5.0f * bars.getHeight()));
    page.mouseUp(mouseAt(page, 10.0f, 0.0f));
    EXPECT_EQ(9999, page.getKeyValue(60));
    EXPECT_TRUE(page.keyPressed(juce::KeyPress(juce::KeyPress::downKey), &page));
    EXPECT_EQ(9899, page.getKeyValue(60));
    EXPECT_TRUE(page.keyPressed(juce::KeyPress(juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0), &page));
    EXPECT_EQ(9898, page.getKeyValue(60));
    EXPECT_FALSE(page.keyPressed(juce::KeyPress('x'), &page));
    EXPECT_EQ(juce::String("98.98 cent"), page.getPopUp().getValueLine());
    EXPECT_EQ(juce::String("C3"), page.getPopUp().getKeyLine());
    page.setKeyValue(60, 5000);

    // Escape and "Cancel" store nothing; "Ok" stores into the chosen slot.
    const cTemperament catalogue;
    const juce::File slot2(catalogue.getUserFileName(cTemperament::kFirstUser + 1));
    page.saveToUserSlot();
    pressKey(*frontAlert(), juce::KeyPress(juce::KeyPress::escapeKey));
    page.getSaveButton().triggerClick();
    chooseSlot(2, "Cancel");
    EXPECT_FALSE(slot2.exists());
    page.saveToUserSlot();
    chooseSlot(2, "Ok");
    EXPECT_TRUE(slot2.existsAsFile());
    EXPECT_EQ(nullptr, frontAlert());

    // Another temperament sounds plain; the user slot brings the edit back, also after a restart.
    // The readout follows: it shows the selected key's value under the temperament now chosen.
    setChoice(*processor, Parameters::ID::temperamentPreset, 0);
    EXPECT_NEAR(0.0, centsOfMiddleC(*processor), 2.0);
    pump();
    EXPECT_EQ(juce::String("0.00 cent"), page.getPopUp().getValueLine());
    setChoice(*processor, Parameters::ID::temperamentPreset, cTemperament::kFirstUser + 1);
    EXPECT_NEAR(50.0, centsOfMiddleC(*processor), 3.0);
    pump();
    EXPECT_EQ(juce::String(page.getKeyValue(60) / 100.0, 2) + " cent", page.getPopUp().getValueLine());
    EXPECT_NEAR(5000, page.getKeyValue(60), 60);
    EXPECT_FALSE(page.getRootBox().isVisible()) << "user slots take no root note";
    setChoice(*processor, Parameters::ID::temperamentPreset, 10);
    pump();
    EXPECT_TRUE(page.getRootBox().isVisible());

    editor.reset();
    processor.reset();
    auto again = create();
    again->prepareToPlay(processorTest::kRate, 64);
    setChoice(*again, Parameters::ID::temperamentPreset, cTemperament::kFirstUser + 1);
    EXPECT_NEAR(50.0, centsOfMiddleC(*again), 3.0);
}

TEST_F(TuningEditorsTest, TheTemperamentPageCopesWithNoSizeAndFollowsPlayedNotes)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& page = showPage<TemperamentEditorComponent>(*editor, 4);
    page.setSize(0, 0);
    page.mouseMove(mouseAt(page, 0.0f, 0.0f));
    page.mouseDown(mouseAt(page, 0.0f, 0.0f));
    page.mouseDrag(mouseAt(page, 0.0f, -20.0f));
    page.mouseUp(mouseAt(page, 0.0f, 0.0f));
    (void) snapshot(page);
    page.setBounds(overlayOf(*editor).getContentBounds());

    processor->getKeyboardState().noteOn(1, 64, 0.8f);
    EXPECT_TRUE(page.isHeld(64));
    EXPECT_EQ(64, page.getSelectedKey()) << "a played key becomes the selected one";
    processor->getKeyboardState().noteOff(1, 64, 0.0f);
    EXPECT_FALSE(page.isHeld(64));
}

TEST_F(TuningEditorsTest, AnEditedVelocityCurveIsHeardSavedAndPlayedFromItsUserSlot)
{
    auto processor = create();
    processor->prepareToPlay(processorTest::kRate, 64);
    auto editor = openEditor(*processor);
    auto& page = showPage<VelocityCompandEditorComponent>(*editor, 3);
    const double linear = levelAtVelocity(*processor, 127);

    // Press every point down to a quarter of the graph: a loud note is sent soft.
    const auto graph = page.getGraphArea();
    ASSERT_GT(graph.getWidth(), 90);
    // Each press lands 25 px beside its point, on the side away from the graph's edge: the point
    // drawn nearest moves, and the hover strip marks it first.
    for (int i = 0; i < VelocityCompandEditorComponent::kPoints; ++i)
    {
        const int pointX = page.pointPosition(i).x;
        const int x = pointX + (i < VelocityCompandEditorComponent::kPoints - 1 ? 25 : -25);
        ASSERT_EQ(i, page.pointAt(x)) << "25 px from point " << i;
        ASSERT_EQ(i, page.pointAt(pointX - 25 < 0 ? 0 : pointX - 25)) << "25 px left of point " << i;
        page.mouseMove(mouseAt(page, float(x), float(graph.getY() + 10)));
        EXPECT_EQ(pointX, page.getHoveredX());
        page.mouseDown(mouseAt(page, float(x), float(graph.getY() + graph.getHeight() * 3 / 4)));
        page.mouseUp(mouseAt(page, float(x), float(graph.getY() + graph.getHeight() * 3 / 4)));
    }
    for (int i = 0; i < VelocityCompandEditorComponent::kPoints; ++i)
        EXPECT_NEAR(32, page.getPointValue(i), 1) << i;
    const double edited = levelAtVelocity(*processor, 127);
    EXPECT_LT(edited, linear - 6.0);

    // Dragging beyond the graph clamps; the rightmost edge is "velcompMax".
    page.mouseDown(mouseAt(page, float(graph.getRight() - 1), float(graph.getY() + graph.getHeight() * 3 / 4)));
    page.mouseDrag(mouseAt(page, float(graph.getRight() - 1), float(graph.getY() - 50)));
    EXPECT_EQ(127, page.getPointValue(8));
    page.mouseDrag(mouseAt(page, float(graph.getRight() - 1), float(graph.getY() + graph.getHeight() * 3 / 4)));
    page.mouseUp(mouseAt(page, float(graph.getRight() - 1), float(graph.getY() + graph.getHeight() * 3 / 4)));

    page.getSaveButton().triggerClick();
    pump();
    pressKey(*frontAlert(), juce::KeyPress(juce::KeyPress::escapeKey));
    const cVelocityCompander catalogue;
    const juce::File slot1(catalogue.getUserFileName(cVelocityCompander::kFirstUser));
    EXPECT_FALSE(slot1.exists()) << "Escape saves nothing";
    page.saveToUserSlot();
    chooseSlot(1, "Ok");
    EXPECT_TRUE(slot1.existsAsFile());

    setChoice(*processor, Parameters::ID::velcompPreset, 0);
    EXPECT_NEAR(linear, levelAtVelocity(*processor, 127), 0.5);
    setChoice(*processor, Parameters::ID::velcompPreset, cVelocityCompander::kFirstUser);
    pump();
    EXPECT_NEAR(edited, levelAtVelocity(*processor, 127), 0.5);
    EXPECT_EQ(cVelocityCompander::kFirstUser + 1, page.getPresetBox().getSelectedId());

    processor->getKeyboardState().noteOn(1, 60, 1.0f);
    EXPECT_EQ(127, page.heldVelocity(60));
    processor->getKeyboardState().noteOff(1, 60, 0.0f);
    EXPECT_EQ(-1, page.heldVelocity(60));
}

// Every box that names a temperament or a velocity curve (the page's and the main page's) names
// the chosen table plainly only while the keys or points hold it. A key or point changed by hand
// on the page, by the host from its own thread, by a preset loaded or a state restored marks the
// name edited, while the stored table number stays; choosing a table (in the editor or by the
// host) or a root note that rewrites the keys drops the mark. The editor may close while the
// host goes on changing the values.
TEST_F(TuningEditorsTest, ATableChangedSinceItWasChosenIsNamedEditedInEveryBox)
{
    using Boxes = std::vector<std::pair<const char*, juce::ComboBox*>>;
    struct Case
    {
        const char* what;
        const char* tableId;
        // A table, another one and, where the table depends on a root note, one that does.
        int table, other, rooted;
        juce::StringArray plain;
        int page;
        std::function<Boxes(AudioPluginAudioProcessorEditor&)> boxes;
        // A change of one value by hand on the page.
        std::function<void(OverlayPage&)> byHand;
        juce::String valueId;
        float hostValue;
    };
    juce::StringArray temperaments, curves;
    for (int i = 0; i < cTemperament::kCount; ++i)
        temperaments.add(cTemperament().getName(i));
    for (int i = 0; i < cVelocityCompander::kCurveCount; ++i)
        curves.add(cVelocityCompander().getName(i));
    const Case cases[] = {
        { "temperament", Parameters::ID::temperamentPreset, 0, 5, 10, temperaments, 4,
          [](AudioPluginAudioProcessorEditor& e) {
              auto& page = dynamic_cast<TemperamentEditorComponent&>(*overlayOf(e).getPageComponent(4));
              return Boxes { { "the page's box", &page.getTemperamentBox() },
                             { "the main page's box", &e.getMainPanel().getLeftPanel().getTemperamentBox() } };
          },
          [](OverlayPage& p) {
              ASSERT_TRUE(dynamic_cast<TemperamentEditorComponent&>(p).keyPressed(juce::KeyPress(juce::KeyPress::upKey), &p));
          },
          Parameters::getKeyTuningId(67), 1234.0f },
        { "velocity curve", Parameters::ID::velcompPreset, 0, 3, -1, curves, 3,
          [](AudioPluginAudioProcessorEditor& e) {
              auto& page = dynamic_cast<VelocityCompandEditorComponent&>(*overlayOf(e).getPageComponent(3));
              return Boxes { { "the page's box", &page.getPresetBox() },
                             { "the main page's box", &e.getMainPanel().getRightPanel().getVelocityBox() } };
          },
          [](OverlayPage& p) {
              auto& page = dynamic_cast<VelocityCompandEditorComponent&>(p);
              const auto graph = page.getGraphArea();
              const float x = float(page.pointPosition(4).x), y = float(graph.getY() + graph.getHeight() * 7 / 8);
              page.mouseDown(mouseAt(page, x, y));
              page.mouseUp(mouseAt(page, x, y));
          },
          Parameters::ID::velcompPoint[6], 17.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every box shows the table's name, marked or not, and lists every other table plainly.
        const auto expectNamed = [&](AudioPluginAudioProcessorEditor& editor, int table, bool edited, const char* road) {
            juce::StringArray expected = c.plain;
            expected.set(table, c.plain[table] + (edited ? EditedTableName::kMark : ""));
            const auto boxes = c.boxes(editor);
            const auto namesOf = [](juce::ComboBox& box) {
                juce::StringArray names;
                for (int i = 0; i < box.getNumItems(); ++i)
                    names.add(box.getItemText(i));
                return names;
            };
            pumpUntil([&] {
                for (const auto& [where, box] : boxes)
                    if (box->getText() != expected[table] || namesOf(*box) != expected)
                        return false;
                return true;
            });
            for (const auto& [where, box] : boxes)
            {
                EXPECT_EQ(expected[table], box->getText()) << where << ", " << road;
                EXPECT_EQ(expected.joinIntoString("|"), namesOf(*box).joinIntoString("|")) << where << ", " << road;
            }
        };
        auto processor = create();
        auto editor = openEditor(*processor);
        overlayOf(*editor).showPage(c.page);
        auto& page = *overlayOf(*editor).getPageComponent(c.page);

        setChoice(*processor, c.tableId, c.table);
        expectNamed(*editor, c.table, false, "chosen");
        c.byHand(page);
        expectNamed(*editor, c.table, true, "a value changed by hand");
        c.boxes(*editor).back().second->setSelectedItemIndex(c.other, juce::sendNotificationSync);
        expectNamed(*editor, c.other, false, "another table chosen in the box");
        setChoice(*processor, c.tableId, c.table);
        expectNamed(*editor, c.table, false, "the table chosen again");
        setFromHostThread(*processor, c.valueId, c.hostValue);
        expectNamed(*editor, c.table, true, "a value changed by the host");
        setFromHostThread(*processor, c.tableId, float(c.table));
        expectNamed(*editor, c.table, true, "the host sends the chosen table's number again");
        setFromHostThread(*processor, c.tableId, float(c.other));
        expectNamed(*editor, c.other, false, "the host chooses another table");
        if (c.rooted >= 0)
        {
            setFromHostThread(*processor, c.tableId, float(c.rooted));
            setFromHostThread(*processor, c.valueId, c.hostValue);
            expectNamed(*editor, c.rooted, true, "a value of a table on a root note changed");
            setFromHostThread(*processor, Parameters::ID::temperamentRoot, 4.0f);
            expectNamed(*editor, c.rooted, false, "another root note rewrote the keys");
            setFromHostThread(*processor, c.valueId, c.hostValue);
            expectNamed(*editor, c.rooted, true, "a value changed on the new root note");
            setChoice(*processor, c.tableId, c.table);
            setFromHostThread(*processor, c.valueId, c.hostValue);
        }
        else
        {
            setChoice(*processor, c.tableId, c.table);
            setFromHostThread(*processor, c.valueId, c.hostValue);
        }
        expectNamed(*editor, c.table, true, "edited before saving");

        // A preset saved so, loaded after another table was chosen, and a state restored in a new
        // instance, whose editor opens on it.
        PresetEntry record;
        record.name = juce::String("Edited ") + c.what;
        record.filename = record.name + ".kqb";
        ASSERT_TRUE(processor->storePreset(record, false));
        const int saved = processor->getCurrentProgram();
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        setChoice(*processor, c.tableId, c.other);
        expectNamed(*editor, c.other, false, "another table chosen before loading");
        processor->setCurrentProgram(saved);
        expectNamed(*editor, c.table, true, "the saved preset loaded");

        editor.reset();
        auto restored = create();
        restored->setStateInformation(state.getData(), int(state.getSize()));
        auto* table = restored->findParameter(c.tableId);
        EXPECT_EQ(c.table, juce::roundToInt(table->convertFrom0to1(table->getValue()))) << "the state keeps the table's number";
        auto again = openEditor(*restored);
        expectNamed(*again, c.table, true, "a state restored");

        // The editor closes while the host keeps changing the value and the table from its thread.
        std::atomic<bool> hosting { true };
        auto* value = restored->findParameter(c.valueId);
        std::thread host([&] {
            for (int n = 0; hosting.load(); ++n)
            {
                value->setValueNotifyingHost(float(n % 100) / 100.0f);
                if (n % 100 == 0)
                    table->setValueNotifyingHost(n % 200 == 0 ? 0.0f : table->convertTo0to1(float(c.other)));
            }
        });
        pump();
        again.reset();
        pump();
        hosting = false;
        host.join();
        restored.reset();
        processor.reset();
    }
}

// Choosing in its box the table already chosen, from the menu with the mouse or the keyboard,
// sets its values afresh where they were changed, although the parameter that chooses it does
// not change: the host sees the value set again inside a gesture on the choice, as when the
// table is first chosen, and every box names the table plainly again.
TEST_F(TuningEditorsTest, TheChosenTableChosenAgainInAnyBoxIsSetAfresh)
{
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    using BoxOf = std::function<juce::ComboBox&(AudioPluginAudioProcessorEditor&)>;
    struct Box
    {
        const char* where;
        int page; // -1: the main page, no page open
        BoxOf box;
    };
    struct Case
    {
        const char* what;
        const char* tableId;
        int table;
        juce::String valueId;
        float edit;
        int tableValue;
        juce::String plain;
        std::vector<Box> boxes;
    };
    cTemperament::Tuning tuning;
    cTemperament().getTuning(10, tuning, 0);
    cVelocityCompander::Curve curve;
    cVelocityCompander().getCurve(3, curve);
    const auto temperamentPage = [](AudioPluginAudioProcessorEditor& e) -> juce::ComboBox& {
        return dynamic_cast<TemperamentEditorComponent&>(*overlayOf(e).getPageComponent(4)).getTemperamentBox();
    };
    const auto velocityPage = [](AudioPluginAudioProcessorEditor& e) -> juce::ComboBox& {
        return dynamic_cast<VelocityCompandEditorComponent&>(*overlayOf(e).getPageComponent(3)).getPresetBox();
    };
    const Case cases[] = {
        { "temperament", Parameters::ID::temperamentPreset, 10, Parameters::getKeyTuningId(67), 1234.0f,
          tuning.offset[67], cTemperament().getName(10),
          { { "the page's box", 4, temperamentPage },
            { "the main page's box", -1,
              [](AudioPluginAudioProcessorEditor& e) -> juce::ComboBox& {
                  return e.getMainPanel().getLeftPanel().getTemperamentBox();
              } } } },
        { "velocity curve", Parameters::ID::velcompPreset, 3, Parameters::ID::velcompPoint[6], 17.0f, curve.p[6],
          cVelocityCompander().getName(3),
          { { "the page's box", 3, velocityPage },
            { "the main page's box", -1,
              [](AudioPluginAudioProcessorEditor& e) -> juce::ComboBox& {
                  return e.getMainPanel().getRightPanel().getVelocityBox();
              } } } },
    };

    // What the host hears of the value and of the choice, in order.
    struct Host : juce::AudioProcessorListener
    {
        int value = -1, choice = -1;
        juce::StringArray heard;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
        {
            if (index == value)
                heard.add("value");
            if (index == choice)
                heard.add("choice");
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
        {
            if (index == choice)
                heard.add("begin");
        }
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
        {
            if (index == choice)
                heard.add("end");
        }
    };
    const auto menuShown = [] {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        return modal != nullptr && dynamic_cast<juce::AlertWindow*>(modal) == nullptr ? modal : nullptr;
    };
    // The item named so in the open menu, pressed and let go on it as the menu's window receives
    // it, until the menu takes the press (it ignores a release in its first moments).
    const auto clickItem = [&](juce::ComboBox& box, const juce::String& name) {
        auto* menu = menuShown();
        ASSERT_NE(nullptr, menu);
        juce::Component* item = nullptr;
        for (auto* child : menu->getChildren())
            if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == name)
                item = child;
        ASSERT_NE(nullptr, item) << name;
        auto* peer = menu->getPeer();
        ASSERT_NE(nullptr, peer);
        const auto at = peer->getComponent().getLocalPoint(item, item->getLocalBounds().getCentre()).toFloat();
        juce::int64 time = juce::Time::currentTimeMillis();
        // The menu reads the buttons as the system holds them, as a window's events set them.
        const auto send = [&](juce::Point<float> where, juce::ModifierKeys mods) {
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, where, mods,
                                   juce::MouseInputSource::defaultPressure, 0.0f, ++time);
        };
        pumpUntil([&] {
            if (!box.isPopupActive())
                return true;
            send(at.translated(0.0f, 4.0f), {});
            send(at, {});
            send(at, juce::ModifierKeys::leftButtonModifier);
            send(at, {});
            return !box.isPopupActive();
        });
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = create();
        auto editor = openLaterEditor(*processor);
        setChoice(*processor, c.tableId, c.table);
        ASSERT_NE(float(c.tableValue), c.edit);
        Host host;
        host.value = processor->findParameter(c.valueId)->getParameterIndex();
        host.choice = processor->findParameter(c.tableId)->getParameterIndex();
        processor->addListener(&host);

        const auto allNamed = [&](const juce::String& text) {
            for (const auto& b : c.boxes)
                if (b.box(*editor).getText() != text)
                    return false;
            return true;
        };
        for (const auto& b : c.boxes)
            for (const bool byMouse : { false, true })
            {
                const char* road = byMouse ? "a click" : "the keyboard";
                SCOPED_TRACE(juce::String(b.where) + " by " + road);
                if (b.page >= 0)
                    overlayOf(*editor).showPage(b.page);
                else
                    overlayOf(*editor).closePage();
                auto& box = b.box(*editor);
                if (!showWithFocusOn(*editor, box))
                    GTEST_SKIP() << "the display gives the window no focus";
                setFromHostThread(*processor, c.valueId, c.edit);
                ASSERT_TRUE(pumpUntil([&] { return allNamed(c.plain + EditedTableName::kMark); }));
                host.heard.clear();

                if (byMouse)
                    clickAt(*editor, editor->getLocalPoint(&box, box.getLocalBounds().getCentre()));
                else
                    typeKey(*editor, juce::KeyPress(juce::KeyPress::returnKey));
                ASSERT_TRUE(pumpUntil([&] { return menuShown() != nullptr; })) << "the box's menu opens";
                if (byMouse)
                    clickItem(box, c.plain + EditedTableName::kMark);
                else
                    typeKey(*editor, juce::KeyPress(juce::KeyPress::returnKey));
                ASSERT_TRUE(pumpUntil([&] { return !box.isPopupActive(); })) << "the menu closes on the choice";

                EXPECT_EQ(c.tableValue, juce::roundToInt(valueOf(*processor, c.valueId)));
                EXPECT_EQ(c.table, processor->getIntParameterValue(c.tableId));
                EXPECT_EQ(juce::String("begin|value|end"), host.heard.joinIntoString("|"));
                EXPECT_TRUE(pumpUntil([&] { return allNamed(c.plain); }))
                    << b.box(*editor).getText() << " / " << c.boxes.front().box(*editor).getText();
            }
        processor->removeListener(&host);
        editor->removeFromDesktop();
        editor.reset();
    }
}

// Saving the edited values into the user table that is chosen makes that table what plays: every
// box names it plainly, though no parameter changed. Saved into another slot, the chosen table
// stays edited. A saved table chosen by automation on the audio thread, where no file is read,
// plays as saved, in this instance and in another.
TEST_F(TuningEditorsTest, SavingTheEditedValuesIntoTheChosenUserTableDropsTheMarkInEveryBox)
{
    struct Case
    {
        const char* what;
        const char* tableId;
        int firstUser;
        int page;
        juce::String valueId;
        float edit;
        std::function<juce::StringArray(AudioPluginAudioProcessorEditor&)> shown;
        std::function<juce::String(int)> name;
    };
    const Case cases[] = {
        { "temperament", Parameters::ID::temperamentPreset, cTemperament::kFirstUser, 4, Parameters::getKeyTuningId(67),
          1234.0f,
          [](AudioPluginAudioProcessorEditor& e) {
              auto& page = dynamic_cast<TemperamentEditorComponent&>(*overlayOf(e).getPageComponent(4));
              return juce::StringArray { page.getTemperamentBox().getText(),
                                         e.getMainPanel().getLeftPanel().getTemperamentBox().getText() };
          },
          [](int table) { return cTemperament().getName(table); } },
        { "velocity curve", Parameters::ID::velcompPreset, cVelocityCompander::kFirstUser, 3,
          Parameters::ID::velcompPoint[6], 17.0f,
          [](AudioPluginAudioProcessorEditor& e) {
              auto& page = dynamic_cast<VelocityCompandEditorComponent&>(*overlayOf(e).getPageComponent(3));
              return juce::StringArray { page.getPresetBox().getText(),
                                         e.getMainPanel().getRightPanel().getVelocityBox().getText() };
          },
          [](int table) { return cVelocityCompander().getName(table); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = create();
        auto other = create();
        auto editor = openEditor(*processor);
        auto& page = showPage<OverlayPage>(*editor, c.page);
        const auto expectShown = [&](int table, bool edited, const char* road) {
            const juce::String name = c.name(table) + (edited ? EditedTableName::kMark : "");
            pumpUntil([&] { return c.shown(*editor) == juce::StringArray { name, name }; });
            EXPECT_EQ(name + "|" + name, c.shown(*editor).joinIntoString("|")) << road;
        };
        const auto saveInto = [&](int slot) {
            if (auto* temperaments = dynamic_cast<TemperamentEditorComponent*>(&page))
                temperaments->getSaveButton().triggerClick();
            else
                dynamic_cast<VelocityCompandEditorComponent&>(page).getSaveButton().triggerClick();
            pump();
            chooseSlot(slot + 1, "Ok");
        };

        setChoice(*processor, c.tableId, c.firstUser + 1);
        setFromHostThread(*processor, c.valueId, c.edit);
        expectShown(c.firstUser + 1, true, "the second user table edited");
        saveInto(0);
        expectShown(c.firstUser + 1, true, "saved into the first slot, not the chosen one");
        saveInto(1);
        expectShown(c.firstUser + 1, false, "saved into the chosen slot");
        EXPECT_EQ(juce::roundToInt(c.edit), juce::roundToInt(valueOf(*processor, c.valueId))) << "the values stay";
        EXPECT_EQ(c.firstUser + 1, processor->getIntParameterValue(c.tableId));

        // The first slot holds the same values: chosen, it plays them unmarked.
        setFromHostThread(*processor, c.tableId, float(c.firstUser));
        expectShown(c.firstUser, false, "the first user table chosen");
        EXPECT_EQ(juce::roundToInt(c.edit), juce::roundToInt(valueOf(*processor, c.valueId))) << "as saved";
        setFromHostThread(*other, c.tableId, float(c.firstUser));
        EXPECT_EQ(juce::roundToInt(c.edit), juce::roundToInt(valueOf(*other, c.valueId))) << "as saved, in another instance";
    }
}

// A drag belongs to the point it pressed: passing over a neighbour's column, or far beyond the
// graph, moves that point and no other until the button comes up; the host sees one gesture.
TEST_F(TuningEditorsTest, ADragMovesThePressedPointUntilTheButtonComesUp)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& page = showPage<VelocityCompandEditorComponent>(*editor, 3);
    const auto graph = page.getGraphArea();
    ASSERT_GT(graph.getWidth(), 90);
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        int begun = 0, ended = 0;
        void parameterValueChanged(int, float) override {}
        void parameterGestureChanged(int, bool starting) override { (starting ? begun : ended) += 1; }
    } gestures;
    auto* point3 = processor->getParameters().getParameter(Parameters::ID::velcompPoint[3]);
    point3->addListener(&gestures);

    int before[VelocityCompandEditorComponent::kPoints];
    for (int i = 0; i < VelocityCompandEditorComponent::kPoints; ++i)
        before[i] = page.getPointValue(i);
    const auto at3 = page.pointPosition(3);
    const auto yFor = [&](int value) { return float(graph.getBottom() - value * graph.getHeight() / 127); };
    page.mouseDown(mouseAt(page, float(at3.x), float(at3.y)));
    // Up and to the right, across point 4's column and on to point 6's, then above the graph.
    const int steps[][2] = { { 10, 60 }, { 40, 71 }, { 90, 90 }, { 200, 110 } };
    for (const auto& step : steps)
    {
        page.mouseDrag(mouseAt(page, float(at3.x + step[0]), yFor(step[1])));
        EXPECT_NEAR(step[1], page.getPointValue(3), 1) << "dragged " << step[0] << " px right";
    }
    page.mouseDrag(mouseAt(page, float(at3.x + 120), float(graph.getY() - 40)));
    EXPECT_EQ(127, page.getPointValue(3));
    for (int i = 0; i < VelocityCompandEditorComponent::kPoints; ++i)
        if (i != 3)
        {
            EXPECT_EQ(before[i], page.getPointValue(i)) << "point " << i << " moved by another point's drag";
        }
    EXPECT_EQ(1, gestures.begun);
    EXPECT_EQ(0, gestures.ended);

    // Once the button is up, a new press takes the point nearest to it again.
    page.mouseUp(mouseAt(page, float(at3.x + 120), float(graph.getY() - 40)));
    EXPECT_EQ(1, gestures.ended);
    const auto at5 = page.pointPosition(5);
    page.mouseDown(mouseAt(page, float(at5.x), yFor(20)));
    page.mouseUp(mouseAt(page, float(at5.x), yFor(20)));
    EXPECT_NEAR(20, page.getPointValue(5), 1);
    EXPECT_EQ(127, page.getPointValue(3));
    point3->removeListener(&gestures);
}

TEST_F(TuningEditorsTest, TheVelocityPageCopesWithNoSize)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& page = showPage<VelocityCompandEditorComponent>(*editor, 3);
    const int before = page.getPointValue(0);
    page.setSize(0, 0);
    page.mouseMove(mouseAt(page, 5.0f, 5.0f));
    page.mouseDown(mouseAt(page, 5.0f, 5.0f));
    EXPECT_EQ(before, page.getPointValue(0));
    (void) snapshot(page);
}

// Presses arrive through the window as a click does, so only what lies on the page is reached.
// Every dot is taken by a press anywhere on its disc (the first and last at the graph's sides
// too) and then moves with the pointer, not to the press; a press beside the graph (the gap
// above it, below it, its side margins) moves no point.
TEST_F(TuningEditorsTest, EveryDotIsTakenOverItsWholeDiscAndNothingBesideTheGraph)
{
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    editor->addToDesktop(0);
    editor->setVisible(true);
    auto& page = showPage<VelocityCompandEditorComponent>(*editor, 3);
    pump();
    auto* peer = editor->getPeer();
    ASSERT_NE(nullptr, peer);
    const auto graph = page.getGraphArea();
    ASSERT_GT(graph.getHeight(), 100);

    juce::int64 time = juce::Time::currentTimeMillis();
    const auto send = [&](juce::Point<int> at, bool down) {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, editor->getLocalPoint(&page, at).toFloat(),
                               down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               time += 500);
    };
    constexpr int lift = 24;
    const auto pressAndLift = [&](juce::Point<int> at) {
        send(at, false);
        send(at, true);
        send(at.translated(0, -lift), true);
        send(at.translated(0, -lift), false);
    };
    const int heights[VelocityCompandEditorComponent::kPoints] = { 20, 60, 30, 70, 40, 80, 50, 90, 64 };
    const auto setHeights = [&] {
        for (int i = 0; i < VelocityCompandEditorComponent::kPoints; ++i)
        {
            auto* point = processor->getParameters().getParameter(Parameters::ID::velcompPoint[i]);
            point->setValueNotifyingHost(point->convertTo0to1(float(heights[i])));
        }
    };
    const auto expectOnlyMoved = [&](int moved, const juce::String& where) {
        const int rise = lift * 127 / graph.getHeight();
        for (int i = 0; i < VelocityCompandEditorComponent::kPoints; ++i)
            EXPECT_NEAR(heights[i] + (i == moved ? rise : 0), page.getPointValue(i), i == moved ? 2 : 0)
                << "point " << i << " after a press " << where;
    };

    const int r = VelocityCompandEditorComponent::kDotRadius - 1;
    const std::pair<juce::Point<int>, const char*> onDot[] = {
        { { 0, 0 }, "on the centre" }, { { -r, 0 }, "on the left edge" }, { { r, 0 }, "on the right edge" },
        { { 0, -r }, "on the top edge" }, { { 0, r }, "on the bottom edge" },
    };
    for (int i = 0; i < VelocityCompandEditorComponent::kPoints; ++i)
        for (const auto& [offset, where] : onDot)
        {
            setHeights();
            const auto centre = page.pointPosition(i);
            ASSERT_TRUE(page.getLocalBounds().contains(centre + offset)) << "dot " << i << " drawn off the page";
            pressAndLift(centre + offset);
            expectOnlyMoved(i, juce::String(where) + " of dot " + juce::String(i));
        }

    // Beside the graph, between the dots' columns: above it (the gap to the preset box), below it,
    // and in the margins at its sides.
    setHeights();
    const int cw = graph.getWidth() / 8;
    for (int c = 0; c < 8; ++c)
    {
        const int x = graph.getX() + c * cw + cw / 2;
        for (int y : { graph.getY() - 1, graph.getY() - 4, graph.getBottom() + 2 })
        {
            if (!page.getLocalBounds().contains(x, y))
                continue;
            pressAndLift({ x, y });
            expectOnlyMoved(-1, "at " + juce::String(x) + "," + juce::String(y));
        }
    }
    for (int x : { 0, graph.getX() - 1, graph.getRight() + 1, page.getWidth() - 1 })
    {
        pressAndLift({ x, graph.getY() + graph.getHeight() / 2 + 7 });
        expectOnlyMoved(-1, "beside the graph at x " + juce::String(x));
    }
    editor->removeFromDesktop();
}
}
