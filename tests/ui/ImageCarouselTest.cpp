// The middle column: it shows the current preset, steps through the presets with its buttons and
// the arrow keys without wrapping, follows programs chosen by any other road, and asks for the
// preset browser when the name is clicked.
#include <gtest/gtest.h>

#include "BinaryData.h"
#include "EditorFixture.h"
#include "ui/pages/OverlayComponentHolder.h"
#include "ui/pages/PresetBrowser.h"
#include "ui/panels/ImageCarouselComponent.h"
#include "plugin/Parameters.h"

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

    // Four tones, and three factory presets that play the first three of them, Grand Piano first;
    // the user library as given (the fixture's by default).
    void writeToneLibrary(const juce::String& userLibrary = {})
    {
        writeSoundList(toneList({ { "Sine", 0, 1, "Pianos" },
                                   { "Harpsi", 5, 2, "Keys" },
                                   { "Drawbar Organ", 8, 3, "Organs" },
                                   { "Bells", 9, 4, "Keys" } }));
        const juce::File factory = sandbox.getFactoryRoot().getChildFile("Preset");
        DataFolderSandbox::writeText(factory.getChildFile("presets.kqdb"),
                                     R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb"},
                                        {"name":"Harpsichord","filename":"Harpsichord.kqb"},
                                        {"name":"My Organ","filename":"Organ.kqb"}]})");
        for (const auto& [file, id] : { std::pair { "Grand.kqb", 0 }, { "Harpsichord.kqb", 5 }, { "Organ.kqb", 8 } })
            writeTonePreset(factory.getChildFile(file), id);
        if (userLibrary.isNotEmpty())
            DataFolderSandbox::writeText(sandbox.getUserRoot().getChildFile("Preset").getChildFile("presets.kqdb"),
                                         userLibrary);
    }

    // The name of the preset browser's one selected row, "(none)" without one.
    static juce::String highlightedName(OverlayComponentHolder& overlay)
    {
        auto* browser = dynamic_cast<PresetBrowser*>(overlay.getPageComponent(9));
        if (browser == nullptr || browser->getTable().getNumSelectedRows() != 1)
            return "(none)";
        const int row = browser->getTable().getSelectedRow();
        return juce::isPositiveAndBelow(row, browser->getRows().size()) ? browser->getRows()[row].name
                                                                         : juce::String("(none)");
    }

    // A press through the window on the browser's row of that preset, held heldMs.
    static void pressRow(AudioPluginAudioProcessorEditor& editor, PresetBrowser& browser, const juce::String& name,
                         int heldMs, bool twice = false)
    {
        int row = -1;
        for (int i = 0; i < browser.getRows().size(); ++i)
            if (browser.getRows()[i].name == name)
                row = i;
        ASSERT_GE(row, 0) << name;
        browser.getTable().scrollToEnsureRowIsOnscreen(row);
        pump();
        auto* rowComponent = browser.getTable().getComponentForRowNumber(row);
        ASSERT_NE(nullptr, rowComponent) << name;
        const auto at = editor.getLocalPoint(rowComponent, rowComponent->getLocalBounds().getCentre());
        if (twice)
            doubleClickAt(editor, at);
        else
            clickAt(editor, at, heldMs);
    }

    // The programs loaded, as the bus tells them.
    struct ProgramCount final : GlobalMessages::Listener
    {
        explicit ProgramCount(AudioPluginAudioProcessor& p) : processor(p) { processor.getMessages().addListener(this); }
        ~ProgramCount() override { processor.getMessages().removeListener(this); }
        void handleGlobalMessage(const GlobalMessages::Message& message) override
        {
            if (message.type == GlobalMessages::kProgramChanged)
                ++count;
        }
        AudioPluginAudioProcessor& processor;
        int count = 0;
    };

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
    // Grand Piano: image 14 wraps to picture 1, colour 7 the red bar; Bright: image -1 shows
    // picture 12, the last, colour 0 the white bar.
    struct Shows
    {
        const char* picture;
        int pictureSize;
        const char* bar;
        int barSize;
    };
    const Shows shows[] = { { BinaryData::piano_image_1_png, BinaryData::piano_image_1_pngSize, BinaryData::redBar_png,
                             BinaryData::redBar_pngSize },
                           { BinaryData::piano_image_12_png, BinaryData::piano_image_12_pngSize, BinaryData::whiteBar_png,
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

// The carousel names the tone that plays, by whichever road it was chosen: a preset shows its own
// name and picture; a Sound Id the host sets beside the preset's, a state saved so and a bare
// parameter tree show the tone's name, picture and its group's colour.
TEST_F(ImageCarouselTest, NamesTheToneThatPlaysByEveryRoad)
{
    writeSoundList(toneList({ { "Sine", 0, 14, "Pianos" }, { "Drawbar Organ", 8, 9, "Organs" } }));
    const juce::File factory = sandbox.getFactoryRoot().getChildFile("Preset");
    DataFolderSandbox::writeText(factory.getChildFile("presets.kqdb"),
                                 R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb","img":14,"color":1,"instrument":"Pianos"},
                                    {"name":"My Organ","filename":"Organ.kqb","img":5,"color":4,"instrument":"Organs"}]})");
    writeTonePreset(factory.getChildFile("Grand.kqb"), 0);
    writeTonePreset(factory.getChildFile("Organ.kqb"), 8);

    auto processor = create();
    processor->setCurrentProgram(0);
    auto editor = openEditor(*processor);
    auto& carousel = editor->getMainPanel().getCarousel();
    auto* soundId = processor->findParameter(Parameters::ID::soundId);
    ASSERT_NE(nullptr, soundId);
    const auto expectShows = [&](const char* name, int image, int colour, const char* road) {
        pump();
        EXPECT_EQ(juce::String(name), carousel.getNameLabel().getText()) << road;
        EXPECT_EQ(image, carousel.getImageNumber()) << road;
        EXPECT_EQ(colour, carousel.getBarColour()) << road;
    };
    expectShows("Grand Piano", 14, 1, "a preset");
    soundId->setValueNotifyingHost(soundId->convertTo0to1(8.0f));
    expectShows("Drawbar Organ", 9, 4, "the host's Sound Id beside the preset's");
    juce::MemoryBlock organUnderPiano;
    processor->getStateInformation(organUnderPiano);
    soundId->setValueNotifyingHost(soundId->convertTo0to1(0.0f));
    expectShows("Grand Piano", 14, 1, "the host's Sound Id back at the preset's");

    processor->setCurrentProgram(1);
    expectShows("My Organ", 5, 4, "a preset of the second tone");
    processor->setStateInformation(organUnderPiano.getData(), static_cast<int>(organUnderPiano.getSize()));
    expectShows("Drawbar Organ", 9, 4, "a state saved with the host's Sound Id beside the preset's");
    juce::MemoryBlock again;
    processor->getStateInformation(again);
    EXPECT_EQ(organUnderPiano, again) << "the state reads back as it was written";

    processor->setCurrentProgram(0);
    juce::XmlElement tree(Parameters::treeId);
    auto* param = tree.createNewChildElement("PARAM");
    param->setAttribute("id", Parameters::ID::soundId);
    param->setAttribute("value", 8);
    juce::MemoryBlock bare;
    juce::AudioProcessor::copyXmlToBinary(tree, bare);
    processor->setStateInformation(bare.getData(), static_cast<int>(bare.getSize()));
    expectShows("Drawbar Organ", 9, 4, "a bare parameter tree");

    // A state of an older build, whose record does not say the preset's own Sound Id: the tone it
    // restores is taken for the preset's.
    processor->setCurrentProgram(0);
    auto older = juce::AudioProcessor::getXmlFromBinary(organUnderPiano.getData(), static_cast<int>(organUnderPiano.getSize()));
    ASSERT_NE(nullptr, older);
    auto* record = older->getChildByName(Parameters::PresetId::presetData);
    ASSERT_NE(nullptr, record);
    record->removeAttribute(Parameters::PresetId::soundId);
    juce::MemoryBlock olderState;
    juce::AudioProcessor::copyXmlToBinary(*older, olderState);
    processor->setStateInformation(olderState.getData(), static_cast<int>(olderState.getSize()));
    expectShows("Grand Piano", 14, 1, "an older state");
}

// Three factory presets of three tones and the fixture's user preset. While the host plays
// another tone under the loaded preset, the arrows step from the preset of
// the tone the carousel names and the browser highlights that preset; from the loaded one (and
// no highlight) when no preset plays the tone.
TEST_F(ImageCarouselTest, ArrowsAndBrowserFollowTheToneShown)
{
    writeToneLibrary();
    auto processor = create();
    processor->setCurrentProgram(0);
    auto editor = openEditor(*processor);
    auto& carousel = editor->getMainPanel().getCarousel();
    auto& overlay = editor->getMainPanel().getOverlay();
    auto* soundId = processor->findParameter(Parameters::ID::soundId);
    const auto setSound = [&](int id) {
        soundId->setValueNotifyingHost(soundId->convertTo0to1(float(id)));
        pump();
    };
    // The browser's row as the card opens (the panel behind an open card takes no clicks).
    const auto highlighted = [&] {
        overlay.showPage(9);
        pump();
        const auto name = highlightedName(overlay);
        overlay.closePage();
        pump();
        return name;
    };
    // The preset files are read off the message thread: what is shown settles once they are.
    const auto expectShown = [&](const char* name, bool back, bool forward, const char* inBrowser, const char* when) {
        pumpUntil([&] {
            return carousel.getNameLabel().getText() == name && carousel.getBackButton().isEnabled() == back
                   && carousel.getForwardButton().isEnabled() == forward;
        });
        EXPECT_EQ(juce::String(inBrowser), highlighted()) << when;
        EXPECT_EQ(juce::String(name), carousel.getNameLabel().getText()) << when;
        EXPECT_EQ(back, carousel.getBackButton().isEnabled()) << when;
        EXPECT_EQ(forward, carousel.getForwardButton().isEnabled()) << when;
    };
    expectShown("Grand Piano", false, true, "Grand Piano", "the first preset");

    setSound(8);
    expectShown("Drawbar Organ", true, true, "My Organ", "the third preset's tone under the first");
    carousel.getBackButton().triggerClick();
    pump();
    EXPECT_EQ(1, processor->getCurrentProgram()) << "Back from the organ's preset";
    expectShown("Harpsichord", true, true, "Harpsichord", "stepped back");

    setSound(0);
    expectShown("Sine", false, true, "Grand Piano", "the first preset's tone under the second");
    EXPECT_TRUE(carousel.keyPressed(juce::KeyPress(juce::KeyPress::rightKey), &carousel));
    pump();
    EXPECT_EQ(1, processor->getCurrentProgram()) << "right from the first preset";
    expectShown("Harpsichord", true, true, "Harpsichord", "stepped on");

    // No preset plays this tone: the loaded one stays where the arrows step from.
    setSound(9);
    expectShown("Bells", true, true, "(none)", "a tone no preset plays");
    carousel.getForwardButton().triggerClick();
    pump();
    EXPECT_EQ(2, processor->getCurrentProgram());
    expectShown("My Organ", true, true, "My Organ", "stepped on from the loaded preset");
}

// The row highlighted for the tone the host chose is not the loaded preset, though selected: a
// press on it through the window loads that preset once, quick or held past the framework's
// long-press time (a slow hand, or a host whose loop runs late), as Return does; on the loaded
// preset's own row neither reloads it (the musician's edits stay).
TEST_F(ImageCarouselTest, APressOnTheHighlightedRowLoadsItOnce)
{
    if (!hasDisplay)
        GTEST_SKIP() << "no display";
    writeToneLibrary();
    auto processor = create();
    processor->setCurrentProgram(0);
    // An editor opened later: no splash lies over its pages.
    auto editor = openLaterEditor(*processor);
    editor->addToDesktop(0);
    editor->setVisible(true);
    auto& overlay = editor->getMainPanel().getOverlay();
    overlay.showPage(9);
    pump();
    auto* browser = dynamic_cast<PresetBrowser*>(overlay.getPageComponent(9));
    ASSERT_NE(nullptr, browser);
    ProgramCount loads(*processor);

    // The loaded preset's edit that a press on its own row must keep.
    const auto editVolume = [&](float db) {
        setFromHostThread(*processor, Parameters::ID::masterVolume, db);
        return valueOf(*processor, Parameters::ID::masterVolume);
    };
    const auto highlightHarpsichord = [&](bool volumeChanged, const char* when) {
        processor->setCurrentProgram(0);
        setFromHostThread(*processor, Parameters::ID::soundId, 5.0f);
        if (volumeChanged)
            editVolume(-20.0f);
        EXPECT_TRUE(pumpUntil([&] { return highlightedName(overlay) == "Harpsichord"; })) << when;
    };

    struct Press
    {
        const char* what;
        int heldMs;
        bool volumeChanged;
        const char* row;
        int program;
        bool twice = false;
    };
    const Press presses[] = {
        { "a double-click", 0, true, "Harpsichord", 1, true },
        { "a quick click", 10, false, "Harpsichord", 1 },
        { "a press held 400 ms", 400, false, "Harpsichord", 1 },
        { "a quick click after a volume change", 10, true, "Harpsichord", 1 },
        { "a press held 400 ms after a volume change", 400, true, "Harpsichord", 1 },
        { "a press on another row, the selection changing", 400, false, "My Organ", 2 },
    };
    for (const auto& press : presses)
    {
        // A double-click closes the page.
        overlay.showPage(9);
        highlightHarpsichord(press.volumeChanged, press.what);
        const int before = loads.count;
        pressRow(*editor, *browser, press.row, press.heldMs, press.twice);
        EXPECT_EQ(press.program, processor->getCurrentProgram()) << press.what;
        EXPECT_EQ(1, loads.count - before) << press.what << ": loaded once";
        EXPECT_EQ(juce::String(press.row), highlightedName(overlay)) << press.what;

        const float edited = editVolume(-10.0f);
        overlay.showPage(9);
        pump();
        pressRow(*editor, *browser, press.row, press.heldMs, press.twice);
        EXPECT_EQ(edited, valueOf(*processor, Parameters::ID::masterVolume)) << press.what << ": pressed again once loaded";
        EXPECT_EQ(1, loads.count - before) << press.what << ": pressed again once loaded";
    }

    // Return on the highlighted row, then on the loaded preset's.
    ASSERT_TRUE(showWithFocusOn(*editor, browser->getTable()));
    highlightHarpsichord(true, "Return");
    const int before = loads.count;
    typeKey(*editor, juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(1, processor->getCurrentProgram()) << "Return on the highlighted row";
    EXPECT_EQ(1, loads.count - before);
    const float edited = editVolume(-10.0f);
    typeKey(*editor, juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(edited, valueOf(*processor, Parameters::ID::masterVolume)) << "Return on the loaded preset's row";
    EXPECT_EQ(1, loads.count - before);
}

// A large user library where only its last preset plays the tone the host chose: the carousel
// and the browser settle on that preset with no further step of the musician's, and no preset
// file is read on the message thread, where it would hold the editor. A processor closed while
// its files are read goes cleanly.
TEST_F(ImageCarouselTest, ATonePlayedByALateUserPresetIsFoundOffTheMessageThread)
{
    constexpr int kUserPresets = 400;
    juce::String records;
    const juce::File user = sandbox.getUserRoot().getChildFile("Preset");
    for (int i = 0; i < kUserPresets; ++i)
    {
        const bool late = i == kUserPresets - 1;
        const juce::String file = "U" + juce::String(i) + ".kqb";
        records << (i > 0 ? "," : "") << R"({"name":")" << (late ? juce::String("Late Bells") : "User " + juce::String(i))
                << R"(","filename":")" << file << R"("})";
        // The others play the organ's tone, or name none.
        if (late || i % 2 == 0)
            writeTonePreset(user.getChildFile(file), late ? 9 : 8);
        else
            writePreset(user.getChildFile(file), -6.0f);
    }
    writeToneLibrary(R"({"presets":[)" + records + "]}");
    // The fixture's own user preset would be taken back into the library after the others.
    ASSERT_TRUE(user.getChildFile("Warm.kqb").deleteFile());

    const int peeksBefore = PresetDatabase::messageThreadPeeks.load();
    auto processor = create();
    processor->setCurrentProgram(0);
    auto editor = openEditor(*processor);
    auto& carousel = editor->getMainPanel().getCarousel();
    auto& overlay = editor->getMainPanel().getOverlay();
    const int last = processor->getLastProgramIndex();
    ASSERT_EQ(3 + kUserPresets - 1, last);
    overlay.showPage(9);
    pump();

    setFromHostThread(*processor, Parameters::ID::soundId, 9.0f);
    EXPECT_TRUE(pumpUntil([&] { return highlightedName(overlay) == "Late Bells"; }, 60000)) << "the browser settles";
    // The panel behind an open card is disabled, its buttons with it.
    overlay.closePage();
    pump();
    EXPECT_EQ(juce::String("Bells"), carousel.getNameLabel().getText());
    EXPECT_FALSE(carousel.getForwardButton().isEnabled()) << "the arrows step from the last preset";
    EXPECT_TRUE(carousel.getBackButton().isEnabled());
    EXPECT_EQ(last, processor->getShownProgram());
    EXPECT_EQ(peeksBefore, PresetDatabase::messageThreadPeeks.load()) << "preset files read on the message thread";

    // Another instance, closed while its reading has only begun.
    auto second = create();
    second->setCurrentProgram(0);
    auto secondEditor = openEditor(*second);
    setFromHostThread(*second, Parameters::ID::soundId, 9.0f);
    secondEditor->getMainPanel().getCarousel().refreshFromProgram();
    secondEditor.reset();
    second.reset();
    pump(100);
    EXPECT_EQ(peeksBefore, PresetDatabase::messageThreadPeeks.load());
}

// A user preset saved again within the same second (its date of change is kept to the second),
// or deleted and saved anew under its file name, plays its new tone: the tone it played before
// is not taken from what was read of it, by the instance that saved it nor by another, whose
// list keeps the date it read.
TEST_F(ImageCarouselTest, APresetSavedAgainWithinTheSameSecondIsReadAfresh)
{
    writeToneLibrary(R"({"presets":[{"name":"Mine","filename":"Mine.kqb"}]})");
    const juce::File user = sandbox.getUserRoot().getChildFile("Preset");
    writeTonePreset(user.getChildFile("Mine.kqb"), 8);
    ASSERT_TRUE(user.getChildFile("Warm.kqb").deleteFile());
    auto processor = create();
    auto other = create();
    auto& library = processor->getPresetDatabase();
    const int mine = library.findPresetByName("Mine");
    ASSERT_GE(mine, 0);
    ASSERT_EQ(mine, other->getPresetDatabase().findPresetByName("Mine"));

    struct News final : juce::ChangeListener
    {
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } news, otherNews;
    processor->getShownProgramNews().addChangeListener(&news);
    other->getShownProgramNews().addChangeListener(&otherNews);
    other->setCurrentProgram(0);
    setFromHostThread(*other, Parameters::ID::soundId, 9.0f);
    // What an instance shows for Bells once what it asks is read.
    const auto shown = [](AudioPluginAudioProcessor& p, News& n) {
        const int before = n.count;
        EXPECT_TRUE(pumpUntil([&] { return p.getShownProgram() != -1 || n.count > before; }));
        return p.getShownProgram();
    };
    // Saves "Mine" playing that tone (anew: after deleting it), then shows what the library says
    // plays Bells; gives the saved record's date.
    const auto saveThenShowBells = [&](int tone, bool anew) {
        setFromHostThread(*processor, Parameters::ID::soundId, float(tone));
        pump();
        PresetEntry record = library.getEntry(library.findPresetByName("Mine"));
        if (anew)
        {
            EXPECT_TRUE(processor->deletePreset(record));
            record = {};
            record.name = record.filename = "Mine";
        }
        EXPECT_TRUE(processor->storePreset(record, !anew));
        processor->setCurrentProgram(0);
        setFromHostThread(*processor, Parameters::ID::soundId, 9.0f);
        pump();
        return library.getEntry(library.findPresetByName("Mine")).lastModified;
    };
    // A second may pass between the saves; the fault shows only within one.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const auto first = saveThenShowBells(9, false);
        EXPECT_EQ(library.findPresetByName("Mine"), shown(*processor, news)) << "\"Mine\" plays Bells";
        EXPECT_EQ(mine, shown(*other, otherNews)) << "\"Mine\" plays Bells, in another instance";
        const auto second = saveThenShowBells(5, false);
        EXPECT_EQ(-1, shown(*processor, news)) << "\"Mine\" saved again plays Harpsi";
        EXPECT_EQ(-1, shown(*other, otherNews)) << "\"Mine\" saved again plays Harpsi, in another instance";
        const auto third = saveThenShowBells(9, true);
        EXPECT_EQ(library.findPresetByName("Mine"), shown(*processor, news)) << "the new \"Mine\" plays Bells";
        EXPECT_EQ(mine, shown(*other, otherNews)) << "the new \"Mine\" plays Bells, in another instance";
        if (first == second && second == third)
            break;
    }
    processor->getShownProgramNews().removeChangeListener(&news);
    other->getShownProgramNews().removeChangeListener(&otherNews);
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
