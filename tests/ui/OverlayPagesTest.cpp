#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "EditorFixture.h"
#include "plugin/Parameters.h"
#include "ui/panels/AIAssistantComponent.h"
#include "ui/panels/LeftPanelComponent.h"
#include "ui/panels/RightPanelComponent.h"
#include "ui/panels/TopBarComponent.h"
#include "ui/pages/OverlayComponentHolder.h"

namespace
{
using namespace editorTest;
using OverlayPagesTest = EditorFixture;

TEST_F(OverlayPagesTest, EachPageNumberShowsItsTitleAndPage)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& overlay = editor->getMainPanel().getOverlay();
    for (int page = 0; page < OverlayComponentHolder::kPageCount; ++page)
    {
        overlay.showPage(page);
        EXPECT_TRUE(overlay.isOpen());
        EXPECT_EQ(OverlayComponentHolder::titleForPage(page), overlay.getTitle());
        ASSERT_NE(nullptr, overlay.getPageComponent(page)) << page;
        EXPECT_TRUE(overlay.getPageComponent(page)->isVisible()) << page;
        EXPECT_EQ(overlay.getContentBounds(), overlay.getPageComponent(page)->getBounds()) << page;
        overlay.closePage();
        EXPECT_FALSE(overlay.getPageComponent(page)->isVisible()) << page;
        EXPECT_TRUE(overlay.getTitle().isEmpty());
    }
    EXPECT_EQ(juce::String("Edit EFX 2"), OverlayComponentHolder::titleForPage(1));
    EXPECT_EQ(juce::String("Load Preset"), OverlayComponentHolder::titleForPage(9));
}

TEST_F(OverlayPagesTest, RequestsWhileOpenAndOutOfRangeNumbers)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& panel = editor->getMainPanel();
    auto& overlay = panel.getOverlay();

    overlay.showPage(6);
    overlay.showPage(8);
    EXPECT_EQ(juce::String("About"), overlay.getTitle());
    EXPECT_TRUE(overlay.getPageComponent(6)->isVisible());
    EXPECT_FALSE(overlay.getPageComponent(8)->isVisible());
    overlay.closePage();
    pump();

    overlay.showPage(12);
    pump();
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(overlay.isOpen());
    EXPECT_FALSE(panel.getBackdrop().isVisible()) << "the backdrop ends hidden";
}

// While the card is open a click that misses it lands on the backdrop, which does nothing: the
// effect switches, the keyboard and the top bar behind it take no click until the card closes.
TEST_F(OverlayPagesTest, TheCardIsModalToThePanel)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& panel = editor->getMainPanel();
    auto& overlay = panel.getOverlay();
    auto& onSwitch = panel.getRightPanel().getEffectRow(0).onSwitch;
    auto& keyboard = panel.getKeyboard();
    auto& topBar = panel.getTopBar();

    // Places outside the card, each on a control: the switch's visible part, a low key, the top bar.
    const auto switchArea = panel.getLocalArea(&onSwitch, onSwitch.getLocalBounds());
    const juce::Point<int> onSwitchPoint(switchArea.getRight() - 2, switchArea.getCentreY());
    const juce::Point<int> keyPoint(20, panel.getHeight() - 10);
    const juce::Point<int> topBarPoint(panel.getWidth() - 10, topBar.getHeight() / 2);
    auto isUnder = [&](juce::Point<int> p, juce::Component& c) {
        auto* hit = panel.getComponentAt(p);
        return hit == &c || c.isParentOf(hit);
    };

    overlay.showPage(5);
    pump();
    ASSERT_TRUE(panel.getBackdrop().isVisible());
    for (auto p : { onSwitchPoint, keyPoint, topBarPoint })
    {
        ASSERT_FALSE(overlay.getBounds().contains(p)) << p.toString();
        EXPECT_EQ(&panel.getBackdrop(), panel.getComponentAt(p)) << p.toString();
    }
    EXPECT_TRUE(isUnder(overlay.getBounds().getCentre(), overlay)) << "the card itself takes clicks";

    overlay.closePage();
    pump();
    EXPECT_TRUE(isUnder(onSwitchPoint, onSwitch));
    EXPECT_TRUE(isUnder(keyPoint, keyboard));
    EXPECT_TRUE(isUnder(topBarPoint, topBar));
}

TEST_F(OverlayPagesTest, FinishedPagesCloseTheCardAndEffectPagesAreRebuilt)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& overlay = editor->getMainPanel().getOverlay();

    for (int page : { 8, 9 })
    {
        overlay.showPage(page);
        overlay.getPageComponent(page)->sendChangeMessage();
        pump();
        EXPECT_FALSE(overlay.isOpen()) << page;
    }

    // An effect page that asks to be rebuilt (its type changed) is replaced by a fresh one on
    // the same slot; the old one is not deleted under its own message.
    overlay.showPage(1);
    auto* first = overlay.getPageComponent(1);
    first->sendChangeMessage();
    pump();
    EXPECT_TRUE(overlay.isOpen());
    EXPECT_EQ(juce::String("Edit EFX 2"), overlay.getTitle());
    auto* rebuilt = overlay.getPageComponent(1);
    EXPECT_NE(first, rebuilt);
    EXPECT_TRUE(rebuilt->isVisible());
    rebuilt->sendChangeMessage();
    pump();
    EXPECT_NE(rebuilt, overlay.getPageComponent(1));

    // The close button closes an effect page too; reopening builds a new one.
    auto* shown = overlay.getPageComponent(1);
    overlay.getCloseButton().triggerClick();
    pump();
    EXPECT_FALSE(overlay.isOpen());
    EXPECT_FALSE(shown->isVisible());
    overlay.showPage(1);
    EXPECT_NE(shown, overlay.getPageComponent(1));
}

// An open card keeps the keyboard: Tab goes round its own controls, nothing behind it takes the
// focus or a key (the tune knob's box, the on-screen keys, the assistant's prompt), and Escape
// closes it, handing the focus back to where it was.
TEST_F(OverlayPagesTest, AnOpenCardHoldsTheKeyboardAndEscapeClosesIt)
{
    writeGoodSetup();
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    ASSERT_EQ(nullptr, frontAlert()) << "an alert would take the keys";
    auto& panel = editor->getMainPanel();
    auto& overlay = panel.getOverlay();
    auto& editButton = panel.getRightPanel().getVelocityEditButton();

    // Without the focus, straight to the card: Escape closes every page.
    for (int page = 0; page < OverlayComponentHolder::kPageCount; ++page)
    {
        overlay.showPage(page);
        EXPECT_TRUE(overlay.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))) << page;
        EXPECT_FALSE(overlay.isOpen()) << page;
    }
    EXPECT_FALSE(overlay.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))) << "closed: not handled";

    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    if (!showWithFocusOn(*editor, editButton))
        GTEST_SKIP() << "the display gave the window no keyboard focus";
    auto& tuneSlider = panel.getLeftPanel().getTuneKnob(0).getSlider();
    auto& prompt = panel.getAssistant().getPromptEditor();
    const float tune = processor->getParameters().getRawParameterValue(Parameters::ID::masterTune)->load();
    auto inCard = [&] {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused == &overlay || overlay.isParentOf(focused);
    };

    for (int page : { 3, 0, 4, 9, 6 })
    {
        SCOPED_TRACE(page);
        overlay.showPage(page);
        pump();
        EXPECT_TRUE(inCard()) << "the shown page takes the focus";
        for (int i = 0; i < 30; ++i)
        {
            typeKey(*editor, juce::KeyPress(juce::KeyPress::tabKey, i % 3 == 2 ? juce::ModifierKeys::shiftModifier
                                                                               : juce::ModifierKeys(), 0));
            ASSERT_TRUE(inCard()) << "Tab " << i << " left the card for "
                                  << juce::Component::getCurrentlyFocusedComponent()->getName();
        }
        // Nothing behind takes the focus, however it is asked.
        for (juce::Component* behind : { static_cast<juce::Component*>(&prompt), static_cast<juce::Component*>(&tuneSlider),
                                         static_cast<juce::Component*>(&panel.getKeyboard()),
                                         static_cast<juce::Component*>(&editButton) })
        {
            behind->grabKeyboardFocus();
            EXPECT_TRUE(inCard()) << behind->getName();
        }
        typeText(*editor, "415a a");
        EXPECT_EQ(tune, processor->getParameters().getRawParameterValue(Parameters::ID::masterTune)->load());
        EXPECT_TRUE(prompt.isEmpty());
        for (int note = 0; note < 128; ++note)
            ASSERT_FALSE(processor->getKeyboardState().isNoteOnForChannels(0xffff, note)) << note;
        // The browser's search field clears its search and passes Escape on to the card.
        typeKey(*editor, juce::KeyPress(juce::KeyPress::escapeKey));
        EXPECT_FALSE(overlay.isOpen()) << "Escape closes the card";
        pump();
        EXPECT_FALSE(panel.getBackdrop().isVisible());
        EXPECT_TRUE(editButton.hasKeyboardFocus(false)) << "the focus is back where it was";
    }
    editor->removeFromDesktop();
}

// A click on a card's background (the card's margin or the page's own ground, where no control
// lies) leaves Tab and Shift-Tab going round the card's controls, on the Load page and others.
TEST_F(OverlayPagesTest, TabMovesOnAfterAClickOnTheCardsBackground)
{
    writeGoodSetup();
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    ASSERT_EQ(nullptr, frontAlert()) << "an alert would take the keys";
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    auto& panel = editor->getMainPanel();
    auto& overlay = panel.getOverlay();
    if (!showWithFocusOn(*editor, panel.getRightPanel().getVelocityEditButton()))
        GTEST_SKIP() << "the display gave the window no keyboard focus";
    for (int page : { 9, 6, 3 })
    {
        SCOPED_TRACE(page);
        overlay.showPage(page);
        pump();
        auto* shown = overlay.getPageComponent(page);
        ASSERT_NE(nullptr, shown);
        // Where a click meets the card or its page itself: a corner of the card's margin and the
        // page's emptiest point.
        std::vector<juce::Point<int>> grounds;
        for (int y = 2; y < overlay.getHeight(); y += 4)
            for (int x = 2; x < overlay.getWidth(); x += 4)
            {
                const auto at = editor->getLocalPoint(&overlay, juce::Point<int>(x, y));
                auto* hit = editor->getComponentAt(at);
                if ((hit == &overlay && grounds.empty()) || (hit == shown && grounds.size() < 2))
                    grounds.push_back(at);
            }
        ASSERT_FALSE(grounds.empty());
        for (const auto at : grounds)
            for (const bool forwards : { true, false })
            {
                clickAt(*editor, at);
                const auto modifiers = forwards ? juce::ModifierKeys() : juce::ModifierKeys::shiftModifier;
                std::vector<juce::Component*> reached;
                for (int i = 0; i < 2; ++i)
                {
                    typeKey(*editor, juce::KeyPress(juce::KeyPress::tabKey, modifiers, 0));
                    auto* focused = juce::Component::getCurrentlyFocusedComponent();
                    ASSERT_TRUE(overlay.isParentOf(focused) && focused != shown)
                        << "Tab " << i << " after a click at " << at.toString() << " is on "
                        << (focused != nullptr ? focused->getName() : juce::String("nothing"));
                    reached.push_back(focused);
                }
                EXPECT_NE(reached[0], reached[1]) << "Tab did not move after a click at " << at.toString();
            }
        overlay.closePage();
        pump();
    }
    editor->removeFromDesktop();
}

// A value typed on a card and ended with Return (or Escape) leaves the keyboard with the card:
// Escape then closes it, Tab goes round its controls and Return types into the box again, on
// every card with typed fields, for every field. A typo ended with Return keeps the value and
// the keyboard alike.
TEST_F(OverlayPagesTest, TheCardKeepsTheKeyboardAfterATypedValue)
{
    writeGoodSetup();
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    ASSERT_EQ(nullptr, frontAlert()) << "an alert would take the keys";
    auto& panel = editor->getMainPanel();
    auto& overlay = panel.getOverlay();
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    if (!showWithFocusOn(*editor, panel.getRightPanel().getVelocityEditButton()))
        GTEST_SKIP() << "the display gave the window no keyboard focus";
    auto inCard = [&] {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused == &overlay || overlay.isParentOf(focused);
    };
    auto valueBoxes = [&] {
        std::vector<juce::Label*> boxes;
        std::function<void(juce::Component&)> collect = [&](juce::Component& c) {
            if (!c.isVisible())
                return;
            if (auto* slider = dynamic_cast<juce::Slider*>(&c))
                for (auto* child : slider->getChildren())
                    if (auto* box = dynamic_cast<juce::Label*>(child); box != nullptr && box->isEditable())
                        boxes.push_back(box);
            for (auto* child : c.getChildren())
                collect(*child);
        };
        collect(overlay);
        return boxes;
    };
    const auto key = [&](int code) { typeKey(*editor, juce::KeyPress(code)); };
    // Effects with knobs in every slot: the triple-tap delay's are the most.
    for (const auto& [slot, type] : { std::pair { 0, 10 }, std::pair { 1, 11 }, std::pair { 2, 15 } })
    {
        auto* parameter = processor->getParameters().getParameter(Parameters::ID::efxType[slot]);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(float(type)));
    }
    pump();

    for (int page : { 0, 1, 2, 5 })
    {
        SCOPED_TRACE(overlay.titleForPage(page));
        overlay.showPage(page);
        pump();
        const size_t count = valueBoxes().size();
        ASSERT_GT(count, size_t(0));
        for (size_t i = 0; i < count; ++i)
        {
            SCOPED_TRACE(int(i));
            if (!overlay.isOpen())
                overlay.showPage(page);
            pump();
            auto* box = valueBoxes()[i];
            auto* slider = dynamic_cast<juce::Slider*>(box->getParentComponent());
            const double kept = slider->getValue();
            const double wanted = kept == slider->getMinimum() ? slider->getMaximum() : slider->getMinimum();

            box->showEditor();
            pump();
            ASSERT_NE(nullptr, box->getCurrentTextEditor());
            typeText(*editor, "3O");
            key(juce::KeyPress::returnKey);
            EXPECT_EQ(kept, slider->getValue()) << "a typo set a value";
            EXPECT_TRUE(inCard()) << "after a typo and Return";

            box->showEditor();
            pump();
            box->getCurrentTextEditor()->selectAll();
            typeText(*editor, slider->getTextFromValue(wanted).trim());
            key(juce::KeyPress::returnKey);
            EXPECT_EQ(wanted, slider->getValue());
            ASSERT_TRUE(inCard()) << "after a value and Return";
            if (i == 0)
            {
                // Return types the next value into the same box.
                key(juce::KeyPress::returnKey);
                ASSERT_TRUE(box->isBeingEdited()) << "Return on the box after an edit";
                key(juce::KeyPress::escapeKey);
                EXPECT_FALSE(box->isBeingEdited());
                EXPECT_TRUE(overlay.isOpen()) << "the first Escape ends the edit only";
                ASSERT_TRUE(inCard());
                // Tab goes round the card's own controls from here (and may open a box in turn;
                // Escape then ends that edit first).
                for (int t = 0; t < 5; ++t)
                {
                    key(juce::KeyPress::tabKey);
                    ASSERT_TRUE(inCard()) << "Tab " << t;
                }
                for (auto* other : valueBoxes())
                    if (other->isBeingEdited())
                        key(juce::KeyPress::escapeKey);
                EXPECT_TRUE(overlay.isOpen());
                EXPECT_TRUE(inCard()) << "after an edit ended with Escape";
            }
            key(juce::KeyPress::escapeKey);
            EXPECT_FALSE(overlay.isOpen()) << "Escape after a typed value closes the card";
        }
    }

    // The browser's search field: a search run with Return, then Escape closes the card.
    overlay.showPage(9);
    pump();
    typeText(*editor, "zz");
    key(juce::KeyPress::returnKey);
    EXPECT_TRUE(inCard());
    key(juce::KeyPress::escapeKey);
    EXPECT_FALSE(overlay.isOpen());
    editor->removeFromDesktop();
}
}
