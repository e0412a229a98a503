// The test reaches JUCE's display connection to put an event where JUCE has already read it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <gtest/gtest.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>
#include <typeinfo>
#include <vector>

#include "EditorFixture.h"
#include "plugin/ErrorAlerts.h"
#include "plugin/SoundCheck.h"
#include "ui/MainPanelComponent.h"
#include "ui/TAVULookAndFeel.h"
#include "ui/TAVUSplashScreen.h"
#include "ui/pages/OverlayComponentHolder.h"
#include "ui/panels/ImageCarouselComponent.h"
#include "ui/panels/LeftPanelComponent.h"
#include "ui/panels/RightPanelComponent.h"
#include "ui/panels/TopBarComponent.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/FrameClock.h"

namespace
{
using namespace editorTest;
using EditorShellTest = EditorFixture;

// Counts the paints of its area.
struct PaintCounter : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(juce::Colours::red);
    }
    int paints = 0;
};

// Puts the editor in a window of its own with the counter over a small area of it.
void showWithCounter(juce::Component& editor, PaintCounter& counter)
{
    editor.addAndMakeVisible(counter);
    counter.setBounds(40, 40, 60, 30);
    editor.addToDesktop(0);
    editor.setVisible(true);
}

bool hasTextField(juce::Component& component)
{
    if (dynamic_cast<juce::TextEditor*>(&component) != nullptr)
        return true;
    for (auto* child : component.getChildren())
        if (hasTextField(*child))
            return true;
    return false;
}

// The first component of the type within component (itself included), one that shows if asked.
template <typename Type>
Type* findWithin(juce::Component& component, bool showing = true)
{
    if (auto* found = dynamic_cast<Type*>(&component); found != nullptr && (!showing || component.isShowing()))
        return found;
    for (auto* child : component.getChildren())
        if (auto* found = findWithin<Type>(*child, showing))
            return found;
    return nullptr;
}

// A mouse event of the main pointer at a point of the component.
juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> at, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &component, &component, now, at, now, 1, false);
}

TEST_F(EditorShellTest, OpensAtDesignSizeAndScalesWithAFixedRatioWithinItsLimits)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    EXPECT_EQ(800, editor->getWidth());
    EXPECT_EQ(550, editor->getHeight());
    EXPECT_TRUE(editor->isResizable());

    struct Case
    {
        int askW, askH, width, height;  // 0: only the ratio and the limits are checked
    };
    // The constrainer keeps 800:550; the limits are 600 x 450 and 1600 x 1200.
    for (const Case& c : { Case { 1200, 825, 1200, 825 }, Case { 3000, 3000, 1600, 1100 }, Case { 100, 100, 654, 450 },
                           Case { 1200, 300, 0, 0 }, Case { 500, 1200, 0, 0 } })
    {
        juce::Rectangle<int> bounds(0, 0, c.askW, c.askH);
        editor->getConstrainer()->checkBounds(bounds, editor->getBounds(), { 0, 0, 10000, 10000 }, false, false, true, true);
        if (c.width != 0)
        {
            EXPECT_NEAR(c.width, bounds.getWidth(), 1) << c.askW << "x" << c.askH;
            EXPECT_NEAR(c.height, bounds.getHeight(), 1) << c.askW << "x" << c.askH;
        }
        EXPECT_NEAR(800.0 / 550.0, double(bounds.getWidth()) / bounds.getHeight(), 0.01) << c.askW << "x" << c.askH;
        EXPECT_GE(bounds.getHeight(), 450);
        EXPECT_LE(bounds.getWidth(), 1600);
    }

    editor->setSize(1200, 825);
    auto& panel = editor->getMainPanel();
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 800, 550), panel.getBounds());
    EXPECT_FLOAT_EQ(1.5f, panel.getTransform().mat00);
    EXPECT_FLOAT_EQ(1.5f, panel.getTransform().mat11);
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 1200, 825), editor->getLocalArea(&panel, panel.getLocalBounds()));
}

TEST_F(EditorShellTest, OnlyTheFirstEditorOfAProcessorShowsTheSplash)
{
    auto processor = create();
    auto first = openEditor(*processor);
    ASSERT_NE(nullptr, first->getSplash());
    EXPECT_TRUE(first->getSplash()->isVisible());
    EXPECT_EQ(first->getLocalBounds(), first->getSplash()->getBounds());
    first.reset();

    auto second = openEditor(*processor);
    EXPECT_EQ(nullptr, second->getSplash());
    EXPECT_EQ(2, processor->editorCount);
}

// Two plug-in instances in one host: closing one editor leaves the other drawing in the
// instrument's style, and both share one tooltip window.
// Without sounds the editor says so in its own window, once per processor: what is missing and
// the command that installs the demo set.
TEST_F(EditorShellTest, NoSoundsShowOneErrorNamingWhatIsMissingAndTheInstallCommand)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto* alert = frontAlert();
    ASSERT_NE(nullptr, alert) << "no word about the missing sounds";
    EXPECT_EQ(juce::String("Error"), alert->getName());
    const auto text = processor->getSoundProblem();
    EXPECT_TRUE(text.contains("sound_list.kql is missing")) << text;
    EXPECT_TRUE(text.contains(SoundCheck::kInstallCommand)) << text;
    const auto& notice = editor->getMainPanel().getNoSoundsNotice();
    EXPECT_FALSE(notice.isVisible()) << "the alert says it first";
    answer(*alert, "Ok");
    EXPECT_EQ(nullptr, frontAlert());
    // The panel keeps saying why it is silent, on the picture between the name's colour bar and the
    // picture's name plate (every plate lies below the middle of the column).
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(juce::String(MainPanelComponent::kNoSoundsText), notice.getText());
    const auto& carousel = editor->getMainPanel().getCarousel();
    const auto column = carousel.getBounds();
    EXPECT_GE(float(notice.getY()), float(column.getY()) + carousel.getBarArea().getBottom());
    EXPECT_LE(notice.getBottom(), column.getCentreY()) << "over the name plate";

    auto second = openEditor(*processor);
    EXPECT_EQ(nullptr, frontAlert()) << "once per processor";
    EXPECT_TRUE(second->getMainPanel().getNoSoundsNotice().isVisible());
    second.reset();
    editor.reset();

    // With its sounds in place nothing is said.
    writeGoodSetup();
    auto good = create();
    good->prepareToPlay(processorTest::kRate, 64);
    auto goodEditor = openEditor(*good);
    EXPECT_EQ(nullptr, frontAlert());
    EXPECT_FALSE(goodEditor->getMainPanel().getNoSoundsNotice().isVisible());
}

// The alert about missing sounds, taken down unanswered with its editor, is told again: in the
// next editor, or in one still open; the panels say it once the musician has answered it.
TEST_F(EditorShellTest, NoSoundsAlertTakenDownUnansweredIsToldAgain)
{
    auto processor = create();
    const auto problem = processor->getSoundProblem();
    ASSERT_TRUE(problem.isNotEmpty());
    const auto soundAlert = [&problem]() -> juce::AlertWindow* {
        auto* alert = frontAlert();
        return alert != nullptr && alert->getDescription().contains(problem) ? alert : nullptr;
    };
    const auto notice = [](AudioPluginAudioProcessorEditor& editor) {
        return editor.getMainPanel().getNoSoundsNotice().isVisible();
    };
    openEditor(*processor).reset(); // closed before its loop ran
    pump(40);
    {
        auto editor = openEditor(*processor);
        ASSERT_NE(nullptr, soundAlert()) << "the first editor does not tell it";
    }
    pump(40);
    EXPECT_EQ(nullptr, frontAlert()) << "an alert stays without its editor";
    auto older = openEditor(*processor);
    auto newer = openEditor(*processor);
    ASSERT_NE(nullptr, soundAlert()) << "the next editor does not tell it again";
    EXPECT_FALSE(notice(*older) || notice(*newer)) << "the alert says it first";
    newer.reset();
    pump(40);
    auto* alert = soundAlert();
    ASSERT_NE(nullptr, alert) << "the editor still open does not tell it";
    answer(*alert, "Ok");
    EXPECT_TRUE(notice(*older));
    auto later = openEditor(*processor);
    EXPECT_EQ(nullptr, frontAlert()) << "told again once answered";
    EXPECT_TRUE(notice(*later));
}

// Errors raised together (no sounds and no audio output at start) are shown one after another:
// one alert at a time, the next after the first one's Ok.
TEST_F(EditorShellTest, ErrorsRaisedTogetherShowOneAfterAnother)
{
    const auto alertsOpen = [] {
        pump(20);
        int count = 0;
        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            count += dynamic_cast<juce::AlertWindow*>(modal.getModalComponent(i)) != nullptr ? 1 : 0;
        return count;
    };
    bool firstClosed = false, secondClosed = false;
    errorAlerts::show("first", nullptr, [&] { firstClosed = true; });
    errorAlerts::show("second", nullptr, [&] { secondClosed = true; });
    EXPECT_EQ(1, alertsOpen());
    EXPECT_EQ(2, errorAlerts::pending());
    answer(*frontAlert(), "Ok");
    EXPECT_TRUE(firstClosed);
    EXPECT_FALSE(secondClosed);
    EXPECT_EQ(1, alertsOpen()) << "the second follows the first";
    answer(*frontAlert(), "Ok");
    EXPECT_TRUE(secondClosed);
    EXPECT_EQ(0, alertsOpen());
    EXPECT_EQ(0, errorAlerts::pending());
}

// A preset library kept aside is told until the musician answers the alert that tells it: one
// taken down unanswered (by a plug-in's editor that closes, by the standalone program's quit) is
// told again at the next start; once answered, never again.
TEST_F(EditorShellTest, AKeptLibraryIsToldUntilItsAlertIsAnswered)
{
    const auto kept = leaveKeptLibrary();
    const auto keptAlert = [&kept] { return alertNaming(kept); };
    const auto start = [this](bool standalone) {
        juce::AudioProcessor::setTypeOfNextNewPlugin(standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                                : juce::AudioProcessor::wrapperType_Undefined);
        auto processor = create();
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    };
    for (const bool standalone : { false, true })
    {
        SCOPED_TRACE(standalone ? "standalone quits" : "the plug-in's editor closes");
        auto processor = start(standalone);
        auto editor = openEditor(*processor);
        ASSERT_NE(nullptr, keptAlert()) << "an alert nobody answered counted as told";
        if (standalone)
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        editor.reset();
        pump(40);
        processor.reset();
        dismissAlerts();
    }
    {
        auto processor = start(false);
        auto editor = openEditor(*processor);
        auto* alert = keptAlert();
        ASSERT_NE(nullptr, alert);
        answer(*alert, "Ok");
    }
    dismissAlerts();
    auto processor = start(true);
    auto editor = openEditor(*processor);
    EXPECT_EQ(nullptr, keptAlert()) << "told again once answered";
    EXPECT_TRUE(kept.existsAsFile());
}

// A plug-in's alert counts as answered exactly when the musician saw it and sent it away,
// whichever of its instance's editors shows it: the window's own close counts as its button; one
// raised while no editor had its turn of the loop, or taken down with its editor, comes back in
// an editor still open (or the next one) with its answer still to come.
TEST_F(EditorShellTest, AKeptLibraryAlertIsAnsweredInWhicheverEditorShowsIt)
{
    const auto kept = leaveKeptLibrary();
    const auto keptAlert = [&kept] { return alertNaming(kept); };
    using Editor = std::unique_ptr<AudioPluginAudioProcessorEditor>;
    struct Case
    {
        const char* what;
        // Meets the alert in the instance's editors and answers it as the musician does.
        std::function<void(AudioPluginAudioProcessor&)> meet;
    };
    const auto pressReturn = [](juce::AlertWindow& alert) {
        static_cast<juce::Component&>(alert).keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        pump(40);
    };
    const Case cases[] = {
        { "its Return",
          [&](AudioPluginAudioProcessor& processor) {
              auto editor = openEditor(processor);
              auto* alert = keptAlert();
              ASSERT_NE(nullptr, alert);
              pressReturn(*alert);
          } },
        { "its window closed by the window manager",
          [&](AudioPluginAudioProcessor& processor) {
              auto editor = openEditor(processor);
              auto* alert = keptAlert();
              ASSERT_NE(nullptr, alert);
              // What the window manager's close (its title bar's) asks of the window.
              ASSERT_NE(nullptr, alert->getPeer());
              alert->getPeer()->handleUserClosingWindow();
              pump(40);
              EXPECT_EQ(nullptr, keptAlert());
          } },
        { "an editor closed before the loop ran, the next one's Ok",
          [&](AudioPluginAudioProcessor& processor) {
              openEditor(processor).reset();
              pump(40);
              auto editor = openEditor(processor);
              auto* alert = keptAlert();
              ASSERT_NE(nullptr, alert) << "the alert went with the editor nobody saw";
              answer(*alert, "Ok");
          } },
        { "the newer of two editors closed, the older one's Ok",
          [&](AudioPluginAudioProcessor& processor) {
              Editor older = openEditor(processor);
              Editor newer = openEditor(processor);
              ASSERT_NE(nullptr, keptAlert());
              newer.reset();
              auto* alert = keptAlert();
              ASSERT_NE(nullptr, alert) << "the editor still open does not show it";
              answer(*alert, "Ok");
          } },
        { "both editors closed, the next one's Ok",
          [&](AudioPluginAudioProcessor& processor) {
              Editor older = openEditor(processor);
              Editor newer = openEditor(processor);
              ASSERT_NE(nullptr, keptAlert());
              newer.reset();
              pump(40);
              older.reset();
              pump(40);
              EXPECT_EQ(nullptr, frontAlert()) << "an alert stays without its editors";
              auto editor = openEditor(processor);
              auto* alert = keptAlert();
              ASSERT_NE(nullptr, alert) << "the next editor does not show it";
              answer(*alert, "Ok");
          } },
    };
    const auto toldKept = kept.getSiblingFile(".presets.kqdb.kept.told");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        toldKept.deleteFile(); // not told yet
        {
            auto processor = create();
            c.meet(*processor);
            pump(40);
        }
        dismissAlerts();
        auto processor = create();
        auto editor = openEditor(*processor);
        EXPECT_EQ(nullptr, keptAlert()) << "told again once answered";
        editor.reset();
        pump(40);
        dismissAlerts();
    }
    EXPECT_TRUE(kept.existsAsFile());
}

TEST_F(EditorShellTest, TwoEditorsShareStyleAndTooltipsAndOutliveEachOther)
{
    auto a = create();
    auto b = create();
    auto editorA = openEditor(*a);
    auto editorB = openEditor(*b);
    EXPECT_EQ(editorA->getTooltipWindow(), editorB->getTooltipWindow());
    EXPECT_EQ(&editorA->getStyle(), &editorB->getStyle());
    EXPECT_EQ(&editorB->getStyle(), &juce::LookAndFeel::getDefaultLookAndFeel());

    editorA.reset();
    ASSERT_NE(nullptr, dynamic_cast<TAVULookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        << "the remaining editor lost its style";
    EXPECT_NE(nullptr, editorB->getTooltipWindow());
    // It still paints in the instrument's colours: the top bar's grey.
    const auto picture = snapshot(editorB->getMainPanel().getTopBar());
    EXPECT_EQ(juce::Colour(0xff333333), picture.getPixelAt(2, 2));

    editorB.reset();
    EXPECT_EQ(nullptr, dynamic_cast<TAVULookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        << "the style outlived every editor";
}

TEST_F(EditorShellTest, TopBarPagesOpenTheOverlayAndTheBackdropFollowsIt)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& panel = editor->getMainPanel();
    auto& overlay = panel.getOverlay();
    EXPECT_EQ(juce::Rectangle<int>(48, 32, 704, 452), overlay.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(32, 46, 640, 376), overlay.getContentBounds());
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(panel.getBackdrop().isVisible());

    panel.getTopBar().findButton("Settings")->triggerClick();
    pump();
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_TRUE(panel.getBackdrop().isVisible());
    EXPECT_EQ(juce::String("Settings"), overlay.getTitle());
    EXPECT_TRUE(overlay.getPageComponent(7)->isVisible());

    // The bar behind the card takes no click; a request that still arrives while the card is
    // open (sent before it opened) only stores the number.
    EXPECT_FALSE(panel.getTopBar().isEnabled());
    panel.getTopBar().buttonClicked(panel.getTopBar().findButton("Load"));
    pump();
    EXPECT_EQ(juce::String("Settings"), overlay.getTitle());
    EXPECT_EQ(9, overlay.getPage());
    EXPECT_FALSE(overlay.getPageComponent(9)->isVisible());

    overlay.getCloseButton().triggerClick();
    pump();
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(panel.getBackdrop().isVisible());
    EXPECT_FALSE(overlay.getPageComponent(7)->isVisible());

    panel.getTopBar().findButton("Load")->triggerClick();
    pump();
    EXPECT_EQ(juce::String("Load Preset"), overlay.getTitle());
}

// Tab goes round the panel's controls, and each shows where the keyboard acts: its picture with
// the focus differs from its picture without; a click of the mouse puts the ring away.
TEST_F(EditorShellTest, EveryTabStopShowsWhereTheKeyboardActs)
{
    writeGoodSetup();
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    ASSERT_EQ(nullptr, frontAlert()) << "an alert would take the keys";
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    auto& panel = editor->getMainPanel();
    if (!showWithFocusOn(*editor, panel.getCarousel()))
        GTEST_SKIP() << "the display gave the window no keyboard focus";
    const auto picture = [&](juce::Rectangle<int> area) { return panel.createComponentSnapshot(area, true, 1.0f); };
    std::vector<juce::Component*> stops;
    for (int i = 0; i < 80; ++i)
    {
        typeKey(*editor, juce::KeyPress(juce::KeyPress::tabKey));
        pump();
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE(nullptr, focused);
        ASSERT_TRUE(panel.isParentOf(focused)) << "Tab left the panel for " << focused->getName();
        // A value box's field lives only while it has the focus: the box is the stop.
        auto* box = dynamic_cast<juce::Label*>(focused->getParentComponent());
        juce::Component* key = dynamic_cast<juce::TextEditor*>(focused) != nullptr && box != nullptr ? box : focused;
        if (std::find(stops.begin(), stops.end(), key) != stops.end())
            break;
        stops.push_back(key);
        const juce::String what = focused->getName() + " (" + typeid(*focused).name() + ")";
        const auto area = panel.getLocalArea(focused, focused->getLocalBounds()).expanded(FocusRing::kGap + 2);
        const auto with = picture(area);
        // A value box's field goes with the focus: the box it belongs to takes it back.
        juce::Component::SafePointer<juce::Component> stop(focused), owner(focused->getParentComponent());
        focused->giveAwayKeyboardFocus();
        pump();
        const auto without = picture(area);
        int changed = 0;
        for (int y = 0; y < with.getHeight(); ++y)
            for (int x = 0; x < with.getWidth(); ++x)
                changed += with.getPixelAt(x, y) != without.getPixelAt(x, y) ? 1 : 0;
        EXPECT_GT(changed, 2 * (with.getWidth() + with.getHeight()))
            << "Tab stop " << stops.size() << ", " << what << ", does not show that it has the focus";
        if (stop != nullptr)
            stop->grabKeyboardFocus();
        else if (owner != nullptr)
            owner->grabKeyboardFocus();
        pump();
    }
    EXPECT_GE(stops.size(), 8u);

    // A press of the mouse on a knob: the pointer shows where it acts, and the ring goes.
    auto& ring = panel.getFocusRing();
    ASSERT_NE(nullptr, ring.getTarget());
    auto& fine = panel.getLeftPanel().getTuneKnob(2);
    clickAt(*editor, editor->getLocalPoint(&fine, fine.getLocalBounds().getCentre()));
    EXPECT_EQ(nullptr, ring.getTarget());
    // Tab again: it shows.
    typeKey(*editor, juce::KeyPress(juce::KeyPress::tabKey));
    pump();
    EXPECT_NE(nullptr, ring.getTarget());
    editor->removeFromDesktop();
}

// Before any click nothing has the focus: Tab starts it at the panel's first control and Shift-Tab
// at its last, each with its ring; with a card open, at the card's.
TEST_F(EditorShellTest, TabStartsTheKeyboardFocusBeforeAnyClick)
{
    writeGoodSetup();
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    ASSERT_EQ(nullptr, frontAlert()) << "an alert would take the keys";
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    auto& panel = editor->getMainPanel();
    if (!showWithFocusOn(*editor, panel.getCarousel()))
        GTEST_SKIP() << "the display gave the window no keyboard focus";
    const auto controlsOf = [](juce::Component& container) {
        return container.createKeyboardFocusTraverser()->getAllComponents(&container);
    };
    auto& overlay = panel.getOverlay();
    for (const bool cardOpen : { false, true })
        for (const bool forwards : { true, false })
        {
            SCOPED_TRACE(juce::String(cardOpen ? "card " : "panel ") + (forwards ? "Tab" : "Shift-Tab"));
            if (cardOpen)
            {
                overlay.showPage(6);
                pump();
            }
            juce::Component::unfocusAllComponents();
            pump();
            ASSERT_EQ(nullptr, juce::Component::getCurrentlyFocusedComponent());
            typeKey(*editor, juce::KeyPress(juce::KeyPress::tabKey,
                                            forwards ? juce::ModifierKeys() : juce::ModifierKeys::shiftModifier, 0));
            pump();
            const auto controls = controlsOf(cardOpen ? static_cast<juce::Component&>(overlay) : panel);
            ASSERT_FALSE(controls.empty());
            auto* expected = forwards ? controls.front() : controls.back();
            EXPECT_EQ(expected, juce::Component::getCurrentlyFocusedComponent());
            EXPECT_EQ(expected, panel.getFocusRing().getTarget());
            if (cardOpen)
            {
                overlay.closePage();
                pump();
            }
        }
    editor->removeFromDesktop();
}

// The ring stands out from the control it is around in each of the control's states (a lit switch
// is drawn in the ring's own accent) and from the panel around it: at the middle of each side, the
// line next to the control differs in brightness from the control's face, and the ring's outer
// line from the panel that was there.
TEST_F(EditorShellTest, TheFocusRingStandsOutFromEveryControlState)
{
    writeGoodSetup();
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    ASSERT_EQ(nullptr, frontAlert()) << "an alert would take the keys";
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    auto& panel = editor->getMainPanel();
    auto& right = panel.getRightPanel();
    auto& onSwitch = right.getAmbienceSwitch();
    if (!showWithFocusOn(*editor, onSwitch))
        GTEST_SKIP() << "the display gave the window no keyboard focus";
    const auto brightness = [](juce::Colour c) { return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue(); };
    struct Case
    {
        const char* what;
        juce::Component* control;
        bool lit;
    };
    const Case cases[] = { { "a lit switch", &onSwitch, true },
                           { "a dark switch", &onSwitch, false },
                           { "a button", &right.getAmbienceEditButton(), false } };
    for (const auto& c : cases)
    {
        onSwitch.setToggleState(c.lit, juce::sendNotificationSync);
        // The ring shows for the keyboard's focus: a key first, then the control takes it.
        typeKey(*editor, juce::KeyPress(juce::KeyPress::tabKey));
        c.control->grabKeyboardFocus();
        pump();
        ASSERT_EQ(c.control, panel.getFocusRing().getTarget()) << c.what;
        const int margin = FocusRing::kGap + 1;
        const auto bounds = panel.getLocalArea(c.control, c.control->getLocalBounds());
        const auto area = bounds.expanded(margin);
        const auto with = panel.createComponentSnapshot(area, true, 1.0f);
        c.control->giveAwayKeyboardFocus();
        pump();
        const auto without = panel.createComponentSnapshot(area, true, 1.0f);
        const int w = bounds.getWidth(), h = bounds.getHeight();
        // Per side: a point just outside the control, the step outwards, and the step inwards.
        struct Side
        {
            int x, y, dx, dy;
        };
        const Side sides[] = { { margin + w / 2, margin - 1, 0, -1 },
                               { margin + w / 2, margin + h, 0, 1 },
                               { margin - 1, margin + h / 2, -1, 0 },
                               { margin + w, margin + h / 2, 1, 0 } };
        for (const auto& side : sides)
        {
            const auto face = without.getPixelAt(side.x - 3 * side.dx, side.y - 3 * side.dy);
            const auto next = with.getPixelAt(side.x, side.y);
            const int ox = side.x + (FocusRing::kGap - 1) * side.dx, oy = side.y + (FocusRing::kGap - 1) * side.dy;
            EXPECT_GT(std::abs(brightness(next) - brightness(face)), 60.0f)
                << c.what << ": the ring next to " << face.toDisplayString(false) << " is " << next.toDisplayString(false);
            EXPECT_GT(std::abs(brightness(with.getPixelAt(ox, oy)) - brightness(without.getPixelAt(ox, oy))), 60.0f)
                << c.what << ": the ring's outer line at " << ox << "," << oy;
        }
    }
    editor->removeFromDesktop();
}

TEST_F(EditorShellTest, UndoAndRedoActOnTheParameterHistory)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& topBar = editor->getMainPanel().getTopBar();
    auto* volume = processor->getParameters().getParameter("masterVolume");
    ASSERT_NE(nullptr, volume);
    const float before = volume->getValue();
    auto* history = processor->getParameters().undoManager;
    ASSERT_NE(nullptr, history);
    history->beginNewTransaction();
    volume->beginChangeGesture();
    volume->setValueNotifyingHost(before > 0.5f ? 0.1f : 0.9f);
    volume->endChangeGesture();
    pump(300);  // the tree takes parameter values (and records them) on its own timer
    const float after = volume->getValue();
    history->beginNewTransaction();

    topBar.findButton("Undo")->triggerClick();
    pump();
    EXPECT_NEAR(before, volume->getValue(), 1e-4);
    topBar.findButton("Redo")->triggerClick();
    pump();
    EXPECT_NEAR(after, volume->getValue(), 1e-4);
    // Nothing left to redo: nothing happens.
    topBar.findButton("Redo")->triggerClick();
    pump();
    EXPECT_NEAR(after, volume->getValue(), 1e-4);
}

TEST_F(EditorShellTest, TopBarLayoutCentresTheLogoAndPlacesTheButtons)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& topBar = editor->getMainPanel().getTopBar();
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 800, 36), topBar.getBounds());
    const auto logo = topBar.getLogoArea();
    EXPECT_NEAR(400.0f, logo.getCentreX(), 0.01f);
    EXPECT_NEAR(36.0f * 3.97395243f, logo.getWidth(), 0.01f);
    EXPECT_EQ(juce::Rectangle<int>(2, 6, 24, 24), topBar.findButton("About")->getBounds());
    EXPECT_EQ(juce::Rectangle<int>(30, 6, 24, 24), topBar.findButton("Settings")->getBounds());
    const auto load = topBar.findButton("Load")->getBounds();
    EXPECT_EQ(798, load.getRight());
    EXPECT_NEAR(28.8, load.getWidth(), 1.0);
    EXPECT_EQ(juce::String("Load Preset"), topBar.findButton("Load")->getTooltip());
}

TEST_F(EditorShellTest, KeyboardFollowsTheReceiveChannelSetting)
{
    // Only the standalone program may change its settings.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& keyboard = editor->getMainPanel().getKeyboard();
    EXPECT_EQ(juce::Rectangle<int>(0, 482, 800, 68), keyboard.getBounds());
    EXPECT_EQ(21, keyboard.getLowestVisibleKey());
    EXPECT_NEAR(800.0 / 52.0, keyboard.getKeyWidth(), 1e-4);
    // 52 white keys, A0 to C8, span the width.
    EXPECT_NEAR(0.0f, keyboard.getRectangleForKey(21).getX(), 0.01f);
    EXPECT_NEAR(800.0f, keyboard.getRectangleForKey(108).getRight(), 0.01f);

    struct Case
    {
        int setting, channel;
    };
    for (const Case& c : { Case { 5, 5 }, Case { 17, 1 } })
    {
        processor->getSettings().setMidiChannel(c.setting);
        processor->getMessages().post({ GlobalMessages::kSettingsChanged, 0, 0 });
        EXPECT_EQ(c.channel, keyboard.getMidiChannel()) << c.setting;
        EXPECT_EQ(processor->getKeyboardMidiChannelMask(), keyboard.getMidiChannelsToDisplay()) << c.setting;
    }
}

// Clicking a key of the on-screen keyboard plays the instrument: the note sounds at its pitch
// and stops after the key is let go.
TEST_F(EditorShellTest, OnScreenKeyboardPlaysTheInstrument)
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(processorTest::kRate, 256);
    auto editor = openLaterEditor(*processor);
    // On screen, as a host shows it: the keys answer clicks only in a window.
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    editor->addToDesktop(0);
    editor->setVisible(true);
    auto& keyboard = editor->getMainPanel().getKeyboard();

    const auto keyArea = keyboard.getRectangleForKey(72);
    const juce::Point<float> at(keyArea.getCentreX(), keyArea.getBottom() - 4.0f);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent down(source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                &keyboard, &keyboard, now, at, now, 1, false);
    keyboard.mouseDown(down);
    EXPECT_TRUE(processor->getKeyboardState().isNoteOn(processor->getKeyboardMidiChannel(), 72));

    const auto sounding = play(*processor, 256, 256 * 80, {});
    const juce::MouseEvent up(source, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &keyboard, &keyboard, now, at, now, 1, false);
    keyboard.mouseUp(up);
    const auto released = play(*processor, 256, 256 * 200, {});

    const size_t from = 4800, count = 9600;
    EXPECT_GT(processorTest::levelOf(sounding, from, from + count), 0.05);
    const double frequency = audio::zeroCrossingFrequency(sounding.data() + from, count, processorTest::kRate);
    EXPECT_NEAR(0.0, audio::centsBetween(frequency, 2 * processorTest::kToneHz), 10.0);
    EXPECT_LT(processorTest::levelOf(released, released.size() - 9600, released.size()), 1e-4);
}
}

// A key that MIDI presses, in a block on the audio thread, shows on the on-screen keyboard with no
// poll of the keyboard's own running: the windows' frames bring the state up and draw it.
TEST_F(EditorShellTest, OnScreenKeyboardShowsMidiNotesAtTheWindowsRefresh)
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(processorTest::kRate, 64);
    auto editor = openLaterEditor(*processor);
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    editor->addToDesktop(0);
    editor->setVisible(true);
    auto& keyboard = editor->getMainPanel().getKeyboard();
    EXPECT_FALSE(keyboard.isPolling());

    // A see-through probe over one key counts the paints of that key's area.
    struct Probe final : juce::Component
    {
        int paints = 0;
        void paint(juce::Graphics&) override { ++paints; }
    } probe;
    probe.setInterceptsMouseClicks(false, false);
    probe.setBounds(keyboard.getRectangleForKey(60).reduced(2.0f).toNearestInt());
    keyboard.addAndMakeVisible(probe);
    pump(200);

    for (const bool down : { true, false })
    {
        probe.paints = 0;
        std::thread([&] {
            play(*processor, 64, 64,
                 { { 0, down ? juce::MidiMessage::noteOn(1, 60, uint8_t(100)) : juce::MidiMessage::noteOff(1, 60) } });
        }).join();
        for (int waited = 0; waited < 1000 && probe.paints == 0; waited += 20)
            pump(20);
        EXPECT_GT(probe.paints, 0) << (down ? "pressed" : "released");
        EXPECT_EQ(down, processor->getKeyboardState().isNoteOn(1, 60));
        // Pressed or released, once drawn nothing changes on screen: the frames rest, and a key
        // held keeps them resting.
        auto& clock = FrameClock::get();
        for (int waited = 0; waited < 4000 && !clock.isResting(); waited += 20)
            pump(20);
        EXPECT_TRUE(clock.isResting()) << (down ? "pressed" : "released");
        const int fastFrames = clock.getFastFrameCount();
        pump(1000);
        EXPECT_LE(clock.getFastFrameCount() - fastFrames, 2) << (down ? "pressed" : "released");
    }
    keyboard.removeChildComponent(&probe);
}

// The keys MIDI plays reach the keyboard state on the processor's tick, whether or not an editor
// refreshes, and a key the state changes on the message thread wakes the resting windows' frames
// at once, so a note played from rest is drawn within a tick, not at the next slow frame.
TEST_F(EditorShellTest, PlayedKeysReachTheKeyboardOnTheTickAndWakeTheFrames)
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(processorTest::kRate, 64);
    auto& state = processor->getKeyboardState();
    for (const bool down : { true, false })
    {
        std::thread([&] {
            play(*processor, 64, 64,
                 { { 0, down ? juce::MidiMessage::noteOn(1, 60, uint8_t(100)) : juce::MidiMessage::noteOff(1, 60) } });
        }).join();
        for (int waited = 0; waited < 2000 && state.isNoteOn(1, 60) != down; waited += 10)
            pump(10);
        EXPECT_EQ(down, state.isNoteOn(1, 60)) << "no editor refreshes: the tick brings the key";
    }

    auto editor = openLaterEditor(*processor);
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    editor->addToDesktop(0);
    editor->setVisible(true);
    auto& clock = FrameClock::get();
    for (int waited = 0; waited < 4000 && !clock.isResting(); waited += 10)
        pump(10);
    ASSERT_TRUE(clock.isResting());
    state.noteOn(1, 62, 0.8f); // as the tick brings a key MIDI played
    EXPECT_TRUE(clock.isRunningFrames());
    state.noteOff(1, 62, 0.0f);
    editor->removeFromDesktop();
}

// The tooltip's polls rest while the mouse does, and a mouse that moves again over the editor
// still gets its tip: the pointer is moved on the display as a user moves it. A resize closes
// the tip shown.
TEST_F(EditorShellTest, TooltipsAppearAfterTheirPollsRested)
{
    writeGoodSetup();
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, display);
    const auto warpTo = [display](juce::Point<int> at) {
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, at.x, at.y);
        XFlush(display);
    };

    // The button's centre at a point of the (small) test screen; the pointer starts elsewhere.
    warpTo({ 5, 5 });
    auto* load = editor->getMainPanel().getTopBar().findButton("Load");
    ASSERT_NE(nullptr, load);
    const auto centre = editor->getLocalArea(load, load->getLocalBounds()).getCentre();
    editor->setTopLeftPosition(juce::Point<int>(200, 200) - centre);
    editor->addToDesktop(0);
    editor->setVisible(true);
    // Tips show only in the application in front: the desktop gives the window the focus.
    pump(100);
    XSetInputFocus(display, (Window) editor->getPeer()->getNativeHandle(), RevertToParent, CurrentTime);
    XFlush(display);
    auto& tooltip = *editor->getTooltipWindow();
    EXPECT_TRUE(pumpUntil([&] { return !tooltip.isPolling(); })) << "the polls never rest";
    EXPECT_FALSE(tooltip.isVisible());
    // The editor's text fields are global mouse listeners: the desktop's poll rests as well.
    ASSERT_TRUE(hasTextField(*editor));
    EXPECT_FALSE(RestingTooltipWindow::isDesktopPolling());

    warpTo({ 198, 201 });
    warpTo({ 200, 200 });
    EXPECT_TRUE(pumpUntil([&] { return tooltip.isVisible(); })) << "no tip over a resting mouse";
    EXPECT_EQ(load->getScreenBounds().getCentre(), juce::Desktop::getMousePosition());
    // The tip stays while the mouse rests, and goes when the mouse leaves the editor.
    EXPECT_TRUE(pumpUntil([&] { return !tooltip.isPolling(); }));
    EXPECT_FALSE(RestingTooltipWindow::isDesktopPolling());
    EXPECT_TRUE(tooltip.isVisible());
    warpTo({ 5, 5 });
    EXPECT_TRUE(pumpUntil([&] { return !tooltip.isVisible(); })) << "the tip stayed after the mouse left";

    // A tip whose control moves goes with the move: the window is resized under a resting mouse.
    warpTo({ 198, 201 });
    warpTo({ 200, 200 });
    ASSERT_TRUE(pumpUntil([&] { return tooltip.isVisible(); })) << "no tip over a resting mouse";
    editor->setSize(700, 481);
    pump(20);
    EXPECT_FALSE(tooltip.isVisible()) << "the tip stayed where its control was";

    editor->removeFromDesktop();
    XCloseDisplay(display);
}

// The largest size fits the screen the window is on, with what the window adds around the editor
// (its border and title, here those of a window like the standalone program's), so a window at its
// largest is never wider or taller than the screen.
TEST_F(EditorShellTest, TheLargestSizeFitsTheScreen)
{
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    constexpr int border = 4, title = 26;
    juce::Component window;
    window.addAndMakeVisible(*editor);
    editor->setTopLeftPosition(border, title);
    window.setSize(editor->getWidth() + 2 * border, editor->getHeight() + title + border);
    window.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    window.setVisible(true);
    pump(100);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window.getScreenBounds());
    ASSERT_NE(nullptr, display);
    const auto screen = display->userArea;
    auto frame = juce::BorderSize<int>();
    if (auto* peer = window.getPeer())
        if (const auto size = peer->getFrameSizeIfPresent())
            frame = *size;

    juce::Rectangle<int> largest(0, 0, 10000, 10000);
    editor->getConstrainer()->checkBounds(largest, editor->getBounds(), { 0, 0, 10000, 10000 }, false, false, true, true);
    EXPECT_LE(largest.getWidth() + 2 * border + frame.getLeftAndRight(), screen.getWidth()) << screen.toString();
    EXPECT_LE(largest.getHeight() + title + border + frame.getTopAndBottom(), screen.getHeight()) << screen.toString();
    EXPECT_NEAR(800.0 / 550.0, double(largest.getWidth()) / largest.getHeight(), 0.01);
    // As large as the screen allows.
    const int aroundWidth = 2 * border + frame.getLeftAndRight(), aroundHeight = title + border + frame.getTopAndBottom();
    const int tallest = screen.getHeight() - aroundHeight;
    const int widest = std::min(screen.getWidth() - aroundWidth, tallest * 800 / 550);
    EXPECT_NEAR(widest, largest.getWidth(), 2) << screen.toString();

    window.removeChildComponent(editor.get());
    window.removeFromDesktop();
}

// An expose that libX11 has read ahead (as its waits for the server do, the paint completion check
// among them) no longer shows on the socket: the editor still paints the area, without any input.
TEST_F(EditorShellTest, ExposesReadAheadFromTheDisplayArePaintedWithoutInput)
{
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    PaintCounter counter;
    showWithCounter(*editor, counter);
    pump(300);
    ASSERT_NE(nullptr, editor->getPeer());

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE(nullptr, display);
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        counter.paints = 0;
        XEvent expose {};
        expose.xexpose.type = Expose;
        expose.xexpose.display = display;
        expose.xexpose.window = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(editor->getPeer()->getNativeHandle()));
        expose.xexpose.x = 40;
        expose.xexpose.y = 40;
        expose.xexpose.width = 60;
        expose.xexpose.height = 30;
        XSendEvent(display, expose.xexpose.window, False, ExposureMask, &expose);
        // The round trip reads the expose into libX11's queue: the socket is empty again.
        XSync(display, False);
        ASSERT_GT(XEventsQueued(display, QueuedAlready), 0) << "the expose was not read ahead";

        const auto stranded = [display] { return XEventsQueued(display, QueuedAlready); };
        for (int i = 0; i < 30 && (counter.paints == 0 || stranded() > 0); ++i)
            pump(10);
        EXPECT_GT(counter.paints, 0) << "attempt " << attempt << ": the exposed area was not painted";
        EXPECT_EQ(0, stranded()) << "events are left in libX11's queue";
    }
    editor->removeChildComponent(&counter);
    editor->removeFromDesktop();
}

// With nothing changing on screen the editor's window wakes the program only for the clock's slow
// frames: JUCE's window runs no refresh of its own, and frames at the display's rate run only after
// something asked for a paint. What changes is still painted: a repaint at the next frame, a window
// of JUCE's that the clock did not make, an area the X server exposes; and a refresh of the
// displays does not give JUCE's windows their own refresh back.
TEST_F(EditorShellTest, WindowsRestWhileNothingChangesAndPaintWhatChanges)
{
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    writeGoodSetup();
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    PaintCounter counter;
    showWithCounter(*editor, counter);
    auto& clock = FrameClock::get();
    // At rest, and past what the window's first events (its mapping, exposures the display read
    // ahead) still ask for.
    const auto restingAfterRun = [&] {
        if (!pumpUntil([&] { return clock.isResting(); }))
            return false;
        pump(FrameClock::kRunAfterInputMs);
        return pumpUntil([&] { return clock.isResting(); });
    };
    ASSERT_TRUE(restingAfterRun());

    // JUCE's own refresh of the window calls its listeners at every frame of its own.
    int windowRefreshes = 0;
    juce::VBlankAttachment windowRefresh(editor.get(), [&] { ++windowRefreshes; });
    const int fastFrames = clock.getFastFrameCount();
    counter.paints = 0;
    pump(600);
    EXPECT_EQ(0, windowRefreshes) << "the window runs a refresh of its own";
    EXPECT_EQ(fastFrames, clock.getFastFrameCount()) << "frames ran with nothing asked";
    EXPECT_TRUE(clock.isResting());
    EXPECT_EQ(0, counter.paints);

    // A repaint is painted at the next frame.
    counter.repaint();
    EXPECT_TRUE(clock.isRunningFrames());
    ASSERT_TRUE(pumpUntil([&] { return clock.getFastFrameCount() > fastFrames; }));
    EXPECT_EQ(1, counter.paints);
    ASSERT_TRUE(restingAfterRun());

    // A window the clock did not make, first shown while the clock rests, and the area the
    // server exposes on a resting window.
    ASSERT_TRUE(restingAfterRun());
    PaintCounter other;
    other.setBounds(500, 400, 50, 50);
    other.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    other.setVisible(true);
    EXPECT_TRUE(pumpUntil([&] { return other.paints > 0; })) << "a new window was not painted";
    EXPECT_TRUE(FrameClock::isWatched(other));
    other.removeFromDesktop();

    ASSERT_TRUE(restingAfterRun());
    counter.paints = 0;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    XClearArea(display, static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(editor->getPeer()->getNativeHandle())),
               40, 40, 60, 30, True);
    XFlush(display);
    EXPECT_TRUE(pumpUntil([&] { return counter.paints > 0; })) << "an exposed area was not painted";

    // A screen change has JUCE read the displays again, their rates with them.
    const auto ratesHidden = [] {
        for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
            if (!d.verticalFrequencyHz.has_value() || *d.verticalFrequencyHz >= 0.0)
                return false;
        return true;
    };
    EXPECT_TRUE(ratesHidden());
    struct Displays : juce::ComponentPeer
    {
        using juce::ComponentPeer::forceDisplayUpdate;
    };
    Displays::forceDisplayUpdate();
    EXPECT_TRUE(pumpUntil(ratesHidden));

    editor->removeChildComponent(&counter);
    editor->removeFromDesktop();
}

// A window manager publishes the work area, and JUCE then reads each screen's rate from its
// mode, which a server may not tell (Xvfb's modes have no timings: the rate reads not-a-number).
// Whatever rate a reading of the screens gives, the windows run no refresh of their own, however
// often they are moved, as a window manager moves, reparents and frames them.
TEST_F(EditorShellTest, WindowsRunNoRefreshOfTheirOwnWhateverRateTheScreensTell)
{
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    writeGoodSetup();
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    PaintCounter counter;
    showWithCounter(*editor, counter);
    auto& clock = FrameClock::get();
    ASSERT_TRUE(pumpUntil([&] { return clock.isResting(); }));
    int windowRefreshes = 0;
    juce::VBlankAttachment windowRefresh(editor.get(), [&] { ++windowRefreshes; });

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE(nullptr, display);
    const auto root = DefaultRootWindow(display);
    const Atom workArea = XInternAtom(display, "_NET_WORKAREA", False);
    long area[4] = { 0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)) };
    XChangeProperty(display, root, workArea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    XSync(display, False);

    struct Displays : juce::ComponentPeer
    {
        using juce::ComponentPeer::forceDisplayUpdate;
    };
    auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()).displays;
    struct Reading
    {
        const char* name;
        bool read; // the screens read from the server, or every rate set to `hz`
        std::optional<double> hz;
    };
    const Reading readings[] = { { "the work area's reading", true, {} },
                                 { "not a number", false, std::numeric_limits<double>::quiet_NaN() },
                                 { "zero", false, 0.0 },
                                 { "none", false, std::nullopt },
                                 { "59.94", false, 59.94 },
                                 { "a fraction", false, 0.4 } };
    int step = 0;
    for (const auto& reading : readings)
    {
        Displays::forceDisplayUpdate();
        if (!reading.read)
            for (auto& d : displays)
                d.verticalFrequencyHz = reading.hz;
        // The clock takes the rates at its next frame; a window that moves meanwhile may start its
        // refresh, as before any clock ran.
        const int framesBefore = clock.getFastFrameCount();
        clock.wake();
        pumpUntil([&] { return clock.getFastFrameCount() > framesBefore; });
        windowRefreshes = 0;
        for (int move = 0; move < 3; ++move)
        {
            editor->setTopLeftPosition(20 + 10 * (++step % 2), 20);
            XSync(display, False);
            pump(100);
        }
        EXPECT_EQ(0, windowRefreshes) << reading.name;
    }

    XDeleteProperty(display, root, workArea);
    XSync(display, False);
    Displays::forceDisplayUpdate();
    pump(50);
    editor->removeChildComponent(&counter);
    editor->removeFromDesktop();
}

// A blinking caret changes a sliver of the window twice a second or so: each blink costs a frame
// or two, not a run of frames at the display's rate.
TEST_F(EditorShellTest, ACaretBlinkCostsAFrameNotARun)
{
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    writeGoodSetup();
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    auto& panel = editor->getMainPanel();
    editor->addToDesktop(0);
    editor->setVisible(true);
    panel.getTopBar().findButton("Load")->triggerClick();
    pump();
    ASSERT_EQ(juce::String("Load Preset"), panel.getOverlay().getTitle());
    auto* field = findWithin<juce::TextEditor>(panel.getOverlay());
    ASSERT_NE(nullptr, field);
    ASSERT_TRUE(showWithFocusOn(*editor, *field));
    auto* caret = findWithin<juce::CaretComponent>(*field, false);
    ASSERT_NE(nullptr, caret);

    // Counted from the first blink: the focus and the page asked for a run of their own.
    auto& clock = FrameClock::get();
    const auto blinkWatch = [&](int blinks) {
        int seen = 0;
        bool shown = caret->isVisible();
        for (int waited = 0; waited < 8000 && seen < blinks; waited += 5)
        {
            pump(5);
            if (caret->isVisible() != shown)
            {
                shown = !shown;
                ++seen;
            }
        }
        return seen;
    };
    pump(FrameClock::kRunAfterInputMs + 100);
    ASSERT_EQ(1, blinkWatch(1)) << "the caret does not blink";
    const int fastFrames = clock.getFastFrameCount();
    const int blinks = blinkWatch(8);
    EXPECT_EQ(8, blinks) << "the caret stopped blinking";
    EXPECT_LE(clock.getFastFrameCount() - fastFrames, 3 * blinks) << "frames at the display's rate for " << blinks << " blinks";
    editor->removeFromDesktop();
}

// The on-screen keyboard draws the key under the pointer distinctly from a held key, so a key
// released under a resting pointer never looks held: white and black keys.
TEST_F(EditorShellTest, AHoveredKeyLooksUnlikeAHeldOne)
{
    writeGoodSetup();
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    // On screen, as a host shows it: the keys answer the mouse only in a window.
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    editor->addToDesktop(0);
    editor->setVisible(true);
    auto& keyboard = editor->getMainPanel().getKeyboard();
    auto& state = processor->getKeyboardState();
    const int channel = processor->getKeyboardMidiChannel();
    const auto spotOf = [&](int note) {
        const auto key = keyboard.getRectangleForKey(note);
        // Below the black keys on a white one, clear of its name.
        const bool black = juce::MidiMessage::isMidiNoteBlack(note);
        return juce::Point<float>(key.getCentreX(), key.getY() + key.getHeight() * (black ? 0.5f : 0.8f));
    };
    const auto colourOf = [&](int note) {
        const auto at = spotOf(note).toInt();
        return snapshot(keyboard).getPixelAt(at.x, at.y);
    };
    const auto distance = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) + std::abs(a.getBlue() - b.getBlue());
    };

    for (const int note : { 64, 66 })
    {
        SCOPED_TRACE(note);
        const auto plain = colourOf(note);
        state.noteOn(channel, note, 0.8f);
        const auto held = colourOf(note);
        state.noteOff(channel, note, 0.0f);
        EXPECT_GT(distance(plain, held), 60);

        keyboard.mouseMove(mouseAt(keyboard, spotOf(note)));
        const auto hovered = colourOf(note);
        EXPECT_GT(distance(hovered, held), 60) << "a hovered key looks held";
        EXPECT_GT(distance(hovered, plain), 30) << "a hovered key looks like any other";
        // Held under the pointer it looks held.
        state.noteOn(channel, note, 0.8f);
        EXPECT_LT(distance(colourOf(note), held), 8);
        state.noteOff(channel, note, 0.0f);

        // A click: pressed it looks held, released under the resting pointer it looks hovered.
        keyboard.mouseDown(mouseAt(keyboard, spotOf(note), juce::ModifierKeys::leftButtonModifier));
        EXPECT_TRUE(state.isNoteOn(channel, note));
        EXPECT_LT(distance(colourOf(note), held), 8);
        keyboard.mouseUp(mouseAt(keyboard, spotOf(note)));
        EXPECT_FALSE(state.isNoteOn(channel, note));
        EXPECT_GT(distance(colourOf(note), held), 60) << "a key released under the pointer looks held";
        keyboard.mouseExit(mouseAt(keyboard, { -5.0f, -5.0f }));
    }
    editor->removeFromDesktop();
}
