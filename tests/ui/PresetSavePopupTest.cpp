#include "PageFixture.h"

#include "plugin/userdata/PresetNames.h"
#include "plugin/userdata/cUserFile.h"
#include "ui/pages/PresetBrowser.h"
#include "ui/pages/PresetSavePopup.h"
#include "ui/panels/ImageCarouselComponent.h"

namespace
{
using namespace pageTest;
class PresetSavePopupTest : public PageFixture
{
protected:
    // Saves under a name that is taken: the question that must follow, or null.
    static juce::AlertWindow* saveAsking(PresetSavePopup& popup, const juce::String& name)
    {
        popup.getNameEditor().setText(name);
        popup.save();
        auto* alert = frontAlert();
        EXPECT_NE(nullptr, alert) << "saved under the taken name " << name << " without asking";
        if (alert != nullptr)
        {
            EXPECT_EQ(juce::String("Preset already exists"), alert->getName());
        }
        return alert;
    }
};

TEST(PresetSaveNames, IncrementAndFileNames)
{
    const std::pair<const char*, const char*> increments[] = {
        { "Song", "Song(1)" },          { "Song(2)", "Song(3)" },
        { "Song (7)", "Song (8)" },     { "Mix(008)", "Mix(9)" },
        { "Song(2) extra", "Song(2) extra(1)" },
        { "a(1)(2)", "a(1)(3)" },       { "Big(2147483646)", "Big(2147483647)" },
        // Beyond the 32-bit range a new bracket starts instead of a throw or a wrap.
        { "Big(2147483647)", "Big(2147483647)(1)" },
        { "Huge(99999999999999999999999)", "Huge(99999999999999999999999)(1)" },
        { "()", "()(1)" },
    };
    for (const auto& [from, to] : increments)
        EXPECT_EQ(juce::String(to), PresetSavePopup::incrementedName(from)) << from;

    EXPECT_EQ(juce::String("abc.kqb"), PresetSavePopup::fileNameFor("a.b/c"));
    EXPECT_EQ(juce::String(".kqb"), PresetSavePopup::fileNameFor("./*\\"));
    EXPECT_EQ(juce::String("My Song.kqb"), PresetSavePopup::fileNameFor("  My Song \t"));
}

TEST_F(PresetSavePopupTest, SavesANewPresetFromTheFormAndClosesThePage)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& popup = showPage<PresetSavePopup>(*editor, 8);
    EXPECT_EQ(juce::String("Grand Piano"), popup.getNameEditor().getText()) << "the form shows the current preset";
    EXPECT_EQ(juce::String("concert, bright"), popup.getTagsEditor().getText());

    processor->findParameter(Parameters::ID::masterVolume)->setValueNotifyingHost(0.25f);
    const float stored = volume(*processor);
    popup.getNameEditor().setText("  a.b/c  ");
    popup.getAuthorEditor().setText(" me ");
    popup.getTagsEditor().setText(" warm, soft ,");
    popup.getSaveButton().triggerClick();
    pump(); // the click arrives
    waitForLibrary(*processor);

    EXPECT_FALSE(overlayOf(*editor).isOpen()) << "a save closes the page";
    auto& library = processor->getPresetDatabase();
    ASSERT_EQ(5, library.getNumEntries());
    const PresetEntry saved = library.getEntry(4);
    EXPECT_EQ(juce::String("a.b/c"), saved.name);
    EXPECT_EQ(juce::String("abc.kqb"), saved.filename);
    EXPECT_EQ(juce::String("me"), saved.author);
    EXPECT_EQ(juce::String("Piano"), saved.instrument);
    EXPECT_EQ(juce::StringArray({ "warm", "soft", "" }), saved.tags);
    EXPECT_TRUE(userPresets.getChildFile("abc.kqb").existsAsFile());
    EXPECT_EQ(4, processor->getCurrentProgram());

    // The stored sound comes back from the file.
    processor->setCurrentProgram(0);
    EXPECT_NE(stored, volume(*processor));
    processor->setCurrentProgram(4);
    EXPECT_FLOAT_EQ(stored, volume(*processor));
}

// While the host plays another tone under the loaded preset, the form starts from what the
// carousel names: the tone's name, picture, group and its group's colour, over the notes, tags
// and author of the preset that plays that tone, or none of them when no preset does; the preset
// saved from it keeps them.
TEST_F(PresetSavePopupTest, StartsFromTheToneTheCarouselNames)
{
    writeSoundList(toneList({ { "Sine", 0, 1, "Piano" }, { "Harpsichord", 5, 6, "Organ" }, { "Bells", 9, 3, "Mallets" } }));
    DataFolderSandbox::writeText(factoryPresets.getChildFile("presets.kqdb"),
                                 R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb","author":"Ann","img":2,
                                    "color":1,"instrument":"Piano","description":"Concert hall","tags":"concert, bright"},
                                    {"name":"Rock Organ","filename":"Organ.kqb","author":"Bob","img":5,"color":4,
                                    "instrument":"Organ","description":"Live drawbars","tags":"rock, live"}]})");
    DataFolderSandbox::writeText(userPresets.getChildFile("presets.kqdb"),
                                 R"({"presets":[{"name":"PIANO 2","filename":"Piano2.kqb","author":"me",
                                    "instrument":"Piano","description":"soft felt","tags":"felt, quiet"}]})");
    // Else taken back into the library as a preset file no record names.
    ASSERT_TRUE(userPresets.getChildFile("Song.kqb").deleteFile());
    for (const auto& [file, id] : { std::pair { factoryPresets.getChildFile("Grand.kqb"), 0 },
                                    { factoryPresets.getChildFile("Organ.kqb"), 0 },
                                    { userPresets.getChildFile("Piano2.kqb"), 5 } })
        writeTonePreset(file, id);
    auto processor = create();
    processor->setCurrentProgram(0);
    auto editor = openEditor(*processor);
    auto& carousel = editor->getMainPanel().getCarousel();

    struct Case
    {
        int soundId;
        int shownProgram;
        const char* name;
        int img, colour;
        const char* instrument;
        const char* author;
        const char* notes;
        const char* tags;
    };
    const Case cases[] = {
        // No preset plays it; no preset of its group: the loaded preset's colour stays.
        { 9, -1, "Bells", 3, 1, "Mallets", "", "", "" },
        // The user preset plays it; the colour is Rock Organ's, the group's first.
        { 5, 2, "Harpsichord", 6, 4, "Organ", "me", "soft felt", "felt, quiet" },
    };
    for (const auto& c : cases)
    {
        setFromHostThread(*processor, Parameters::ID::soundId, float(c.soundId));
        // The preset files are read off the message thread.
        EXPECT_TRUE(pumpUntil([&] { return processor->getShownProgram() == c.shownProgram; })) << c.name;
        pump();
        auto& popup = showPage<PresetSavePopup>(*editor, 8);
        EXPECT_EQ(juce::String(c.name), popup.getNameEditor().getText());
        EXPECT_EQ(carousel.getNameLabel().getText(), popup.getNameEditor().getText()) << c.name;
        EXPECT_EQ(juce::String(c.author), popup.getAuthorEditor().getText()) << c.name;
        EXPECT_EQ(juce::String(c.notes), popup.getDescriptionEditor().getText()) << c.name;
        EXPECT_EQ(juce::String(c.tags), popup.getTagsEditor().getText()) << c.name;
        const PresetEntry& record = popup.getWorkingRecord();
        EXPECT_EQ(c.img, record.img) << c.name;
        EXPECT_EQ(carousel.getImageNumber(), record.img) << c.name;
        EXPECT_EQ(c.colour, record.color) << c.name;
        EXPECT_EQ(carousel.getBarColour(), record.color) << c.name;
        EXPECT_EQ(juce::String(c.instrument), record.instrument) << c.name;
        overlayOf(*editor).closePage();
        pump();
    }

    auto& popup = showPage<PresetSavePopup>(*editor, 8);
    popup.getSaveButton().triggerClick();
    pump();
    waitForLibrary(*processor);
    auto& library = processor->getPresetDatabase();
    ASSERT_EQ(4, library.getNumEntries());
    const PresetEntry saved = library.getEntry(3);
    EXPECT_EQ(juce::String("Harpsichord"), saved.name);
    EXPECT_EQ(6, saved.img);
    EXPECT_EQ(4, saved.color);
    EXPECT_EQ(juce::String("Organ"), saved.instrument);
    EXPECT_EQ(juce::String("soft felt"), saved.description);
    EXPECT_EQ(juce::StringArray({ "felt", "quiet" }), saved.tags);
    EXPECT_EQ(3, processor->getCurrentProgram());
    EXPECT_TRUE(pumpUntil([&] { return carousel.getImageNumber() == 6; })) << "the carousel shows the saved preset";
    EXPECT_EQ(juce::String("Harpsichord"), carousel.getNameLabel().getText());
}

TEST_F(PresetSavePopupTest, ABlankNameIsRefusedAndNothingIsSaved)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& popup = showPage<PresetSavePopup>(*editor, 8);
    popup.getNameEditor().setText(" \t ");
    popup.save();
    auto* alert = frontAlert();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ(juce::String("Error"), alert->getName());
    EXPECT_EQ(4, processor->getPresetDatabase().getNumEntries());
    EXPECT_TRUE(overlayOf(*editor).isOpen());
}

// Saving over "Song": the question, and what each answer stores.
TEST_F(PresetSavePopupTest, AnExistingUserPresetIsOverwrittenOnlyWhenTheUserSaysYes)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& library = processor->getPresetDatabase();
    const juce::File song = userPresets.getChildFile("Song.kqb");
    const juce::String songText = song.loadFileAsString();
    processor->findParameter(Parameters::ID::masterVolume)->setValueNotifyingHost(0.75f);
    const float wanted = volume(*processor);

    auto& popup = showPage<PresetSavePopup>(*editor, 8);
    auto ask = [&] { return saveAsking(popup, "Song"); };

    // "No", Escape and a window closed from outside all keep the preset and the page.
    ASSERT_NE(nullptr, ask());
    answer(*frontAlert(), "No");
    ASSERT_NE(nullptr, ask());
    pressKey(*frontAlert(), juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_NE(nullptr, ask());
    frontAlert()->exitModalState(0);
    pump(40);
    EXPECT_EQ(nullptr, frontAlert());
    EXPECT_EQ(songText, song.loadFileAsString());
    EXPECT_EQ(4, library.getNumEntries());
    EXPECT_TRUE(overlayOf(*editor).isOpen());

    // "Increment Name" finds the first free name: Song(1) is taken by then.
    processor->storePreset([] { PresetEntry e; e.name = "Song(1)"; e.filename = "Song(1).kqb"; return e; }(), false);
    ASSERT_EQ(5, library.getNumEntries());
    overlayOf(*editor).showPage(8);
    ASSERT_NE(nullptr, ask());
    // The question names the preset and the name Increment Name saves under.
    EXPECT_TRUE(frontAlert()->getDescription().contains("\"Song\"")) << frontAlert()->getDescription();
    EXPECT_TRUE(frontAlert()->getDescription().contains("\"Song(2)\"")) << frontAlert()->getDescription();
    answer(*frontAlert(), "Increment Name");
    waitForLibrary(*processor);
    ASSERT_EQ(6, library.getNumEntries());
    EXPECT_EQ(juce::String("Song(2)"), library.getEntry(5).name);
    EXPECT_EQ(juce::String("Song(2).kqb"), library.getEntry(5).filename);
    EXPECT_EQ(songText, song.loadFileAsString());

    // "Yes" (or its Y key) writes the present state into Song's file.
    overlayOf(*editor).showPage(8);
    ASSERT_NE(nullptr, ask());
    pressKey(*frontAlert(), juce::KeyPress('y'));
    waitForLibrary(*processor);
    EXPECT_NE(songText, song.loadFileAsString());
    EXPECT_EQ(6, library.getNumEntries());
    EXPECT_EQ(3, processor->getCurrentProgram()) << "the overwritten preset is the current program";
    processor->setCurrentProgram(0);
    processor->setCurrentProgram(3);
    EXPECT_FLOAT_EQ(wanted, volume(*processor));
}

TEST_F(PresetSavePopupTest, AFailedSaveIsShownAndTheLibraryAndPageStay)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& library = processor->getPresetDatabase();
    const juce::String databaseText = userPresets.getChildFile("presets.kqdb").loadFileAsString();
    auto& popup = showPage<PresetSavePopup>(*editor, 8);

    // The user folder is under a plain file, so no preset file can be written there.
    const juce::File blocker = sandbox.getRoot().getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    library.userPresetFolder = blocker.getChildFile("Preset");
    popup.getNameEditor().setText("Fresh");
    popup.save();
    waitForLibrary(*processor);
    auto* alert = frontAlert();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ(juce::String("Error"), alert->getName());
    EXPECT_EQ(4, library.getNumEntries());
    EXPECT_EQ(juce::String("Grand Piano"), library.getCurrentPreset().name);
    EXPECT_EQ(databaseText, userPresets.getChildFile("presets.kqdb").loadFileAsString());
    EXPECT_TRUE(overlayOf(*editor).isOpen()) << "the form stays for another try";
    EXPECT_EQ(juce::String("Fresh"), popup.getNameEditor().getText());
}

// While another program holds the library, a save waits its turn without freezing the editor:
// the button says so, and the save lands (and the page closes) once the library is free.
TEST_F(PresetSavePopupTest, ASaveWaitsForAnotherProgramWithoutFreezingTheEditor)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& library = processor->getPresetDatabase();
    auto& popup = showPage<PresetSavePopup>(*editor, 8);
    popup.getNameEditor().setText("Later");
    {
        const cUserFile::ScopedLock held(userPresets.getChildFile(PresetDatabase::lockFileName), 0);
        ASSERT_TRUE(held.isLocked());
        popup.getSaveButton().triggerClick();
        pump(600);
        EXPECT_TRUE(popup.isSaving());
        EXPECT_EQ(juce::String(PresetSavePopup::savingText), popup.getSaveButton().getButtonText());
        EXPECT_FALSE(popup.getSaveButton().isEnabled());
        EXPECT_TRUE(overlayOf(*editor).isOpen());
        EXPECT_EQ(4, library.getNumEntries());
        EXPECT_EQ(nullptr, frontAlert()) << "nothing refused";
    }
    for (int i = 0; i < 200 && popup.isSaving(); ++i)
        pump(20);
    EXPECT_FALSE(popup.isSaving());
    ASSERT_EQ(5, library.getNumEntries());
    EXPECT_EQ(juce::String("Later"), library.getEntry(4).name);
    EXPECT_EQ(4, processor->getCurrentProgram());
    EXPECT_FALSE(overlayOf(*editor).isOpen());
    EXPECT_EQ(juce::String("Save"), popup.getSaveButton().getButtonText());
}

TEST_F(PresetSavePopupTest, EachShowingStartsFromTheCurrentPreset)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& popup = showPage<PresetSavePopup>(*editor, 8);
    popup.getNameEditor().setText("typed, not saved");
    overlayOf(*editor).closePage();
    processor->setCurrentProgram(2);
    overlayOf(*editor).showPage(8);
    EXPECT_EQ(juce::String("PIANO 2"), popup.getNameEditor().getText());
    EXPECT_EQ(juce::String("soft felt"), popup.getDescriptionEditor().getText());
}

// Names that differ only in characters a file name drops are distinct presets: saving one neither
// asks about nor replaces the other.
TEST_F(PresetSavePopupTest, NamesThatShareAFileNameStayDistinctPresets)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& library = processor->getPresetDatabase();
    ASSERT_TRUE(processor->storePreset([] { PresetEntry e; e.name = "MyPreset"; e.filename = "MyPreset.kqb"; return e; }(),
                                       false));
    const int count = library.getNumEntries();
    const juce::String kept = userPresets.getChildFile("MyPreset.kqb").loadFileAsString();

    auto& popup = showPage<PresetSavePopup>(*editor, 8);
    popup.getNameEditor().setText("My.Preset");
    popup.save();
    waitForLibrary(*processor);
    EXPECT_EQ(nullptr, frontAlert()) << "no question about another preset";
    ASSERT_EQ(count + 1, library.getNumEntries());
    const PresetEntry saved = library.getEntry(count);
    EXPECT_EQ(juce::String("My.Preset"), saved.name);
    EXPECT_NE(juce::String("MyPreset.kqb"), saved.filename);
    EXPECT_EQ(juce::String("MyPreset"), library.getEntry(count - 1).name);
    EXPECT_EQ(kept, userPresets.getChildFile("MyPreset.kqb").loadFileAsString());
}

// A factory preset's name is never taken twice: saving under it asks first, "No" (or Escape)
// saves nothing, and "Increment Name" counts on past every name already in the library,
// factory or user.
TEST_F(PresetSavePopupTest, AFactoryPresetsNameAsksAndIsNeverSavedTwice)
{
    DataFolderSandbox::writeText(factoryPresets.getChildFile("presets.kqdb"),
                                 R"json({"presets":[{"name":"Grand Piano","filename":"Grand.kqb","author":"Ann"},
                                    {"name":"Rock Organ","filename":"Organ.kqb","author":"Bob"},
                                    {"name":"Rock Organ(1)","filename":"Organ1.kqb","author":"Bob"}]})json");
    writePreset(factoryPresets.getChildFile("Organ1.kqb"), -3.0f);
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& library = processor->getPresetDatabase();
    const int count = library.getNumEntries();
    ASSERT_EQ(5, count);
    auto& popup = showPage<PresetSavePopup>(*editor, 8);
    popup.getAuthorEditor().setText("Bob");
    auto ask = [&] { return saveAsking(popup, "Rock Organ"); };

    ASSERT_NE(nullptr, ask());
    answer(*frontAlert(), "No");
    ASSERT_NE(nullptr, ask());
    pressKey(*frontAlert(), juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(count, library.getNumEntries());
    EXPECT_TRUE(overlayOf(*editor).isOpen());
    EXPECT_EQ(juce::String("Rock Organ"), popup.getNameEditor().getText()) << "the form stays as typed";

    // Typed as a look-alike, the preset is named as the library spells it, and the offered name
    // is the one saved.
    ASSERT_NE(nullptr, saveAsking(popup, "rock organ"));
    for (const char* named : { "\"Rock Organ\"", "\"rock organ(2)\"" })
        EXPECT_TRUE(frontAlert()->getDescription().contains(named)) << frontAlert()->getDescription();
    answer(*frontAlert(), "Increment Name");
    waitForLibrary(*processor);
    ASSERT_EQ(count + 1, library.getNumEntries());
    EXPECT_EQ(juce::String("rock organ(2)"), library.getEntry(count).name);
    EXPECT_FALSE(overlayOf(*editor).isOpen());

    // No two rows of the library share a name.
    juce::StringArray seen;
    for (int i = 0; i < library.getNumEntries(); ++i)
    {
        EXPECT_FALSE(seen.contains(library.getEntry(i).name)) << library.getEntry(i).name;
        seen.add(library.getEntry(i).name);
    }
}

// Keys on the Save card: Return in a one-line field saves as the Save button does (in the
// description it stays the editor's own), and Escape closes the card as a Cancel, saving nothing.
TEST_F(PresetSavePopupTest, ReturnSavesAndEscapeCancelsTheCard)
{
    auto processor = create();
    auto editor = openLaterEditor(*processor);
    auto& library = processor->getPresetDatabase();
    auto& overlay = overlayOf(*editor);
    auto& popup = showPage<PresetSavePopup>(*editor, 8);
    ASSERT_EQ(nullptr, frontAlert()) << "an alert would take the keys";
    if (!hasDisplay)
        GTEST_SKIP() << "no X display";
    if (!showWithFocusOn(*editor, popup.getNameEditor()))
        GTEST_SKIP() << "the display gave the window no keyboard focus";

    popup.getNameEditor().setText("Typed but cancelled");
    typeKey(*editor, juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(overlay.isOpen()) << "Escape closes the Save card";
    EXPECT_EQ(4, library.getNumEntries()) << "and saves nothing";

    // The description is typed through the window, Return in the middle; the line stays once the
    // message loop has run.
    overlay.showPage(8);
    auto& description = popup.getDescriptionEditor();
    ASSERT_TRUE(showWithFocusOn(*editor, description));
    description.moveCaretToEnd();
    const juce::String typed = description.getText() + "Warm\nbright";
    typeText(*editor, "Warm");
    typeKey(*editor, juce::KeyPress(juce::KeyPress::returnKey));
    typeText(*editor, "bright");
    pump(200);
    EXPECT_TRUE(overlay.isOpen()) << "Return in the description is a new line, not a save";
    EXPECT_EQ(4, library.getNumEntries());
    EXPECT_EQ(typed, description.getText());

    for (auto* field : { &popup.getNameEditor(), &popup.getTagsEditor() })
    {
        if (!overlay.isOpen())
            overlay.showPage(8);
        ASSERT_TRUE(showWithFocusOn(*editor, *field));
        const int before = library.getNumEntries();
        if (field == &popup.getNameEditor())
        {
            field->moveCaretToEnd();
            typeText(*editor, " " + juce::String(before));
        }
        else
            popup.getNameEditor().setText("Keys " + juce::String(before), false);
        typeKey(*editor, juce::KeyPress(juce::KeyPress::returnKey));
        waitForLibrary(*processor);
        EXPECT_FALSE(overlay.isOpen()) << "Return saves and closes the card";
        ASSERT_EQ(before + 1, library.getNumEntries());
        if (field == &popup.getNameEditor())
        {
            EXPECT_TRUE(library.getEntry(before).name.endsWith(" " + juce::String(before)));
            // The form kept what was typed in the description, its new line too.
            EXPECT_EQ(typed.trim(), library.getEntry(before).description);
        }
        else
        {
            EXPECT_EQ("Keys " + juce::String(before), library.getEntry(before).name);
        }
    }
    editor->removeFromDesktop();
}

juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

bool offersOverwrite(juce::AlertWindow& alert)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == "Yes")
            return true;
    return false;
}

// A name that reads as a factory preset's is that preset's name: other blanks (no-break, thin,
// ideographic, tabs, runs, at either end), case, full-width or styled letters and invisible
// characters all ask first and, answered "No", save nothing. Names a musician reads as different
// are saved without a question.
TEST_F(PresetSavePopupTest, ALookAlikeOfAFactoryNameAsksAsTheNameItself)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& library = processor->getPresetDatabase();
    const int count = library.getNumEntries();
    auto& popup = showPage<PresetSavePopup>(*editor, 8);

    const char* const lookAlikes[] = {
        "Grand\xc2\xa0Piano",          "Grand\xe2\x80\x89Piano",        "Grand\xe3\x80\x80Piano",
        "Grand\tPiano",                "Grand   Piano",                 " Grand Piano\xc2\xa0",
        "grand piano",                 "GRAND PIANO",                   "\xef\xbc\xa7rand \xef\xbc\xb0iano",
        "Gra\xe2\x80\x8bnd Piano",     "\xef\xbb\xbfGrand Piano",       "Grand\xe2\x80\x8d Piano",
        "\xf0\x9d\x90\x86rand Piano",  "Rock\xe2\x80\xafOrgan",
    };
    for (const char* name : lookAlikes)
    {
        SCOPED_TRACE(name);
        auto* alert = saveAsking(popup, utf8(name));
        ASSERT_NE(nullptr, alert);
        EXPECT_FALSE(offersOverwrite(*alert)) << "a factory preset is never overwritten";
        answer(*alert, "No");
        EXPECT_EQ(count, library.getNumEntries());
    }

    // Different to the eye: a letter more, a hyphen, an accent.
    for (const char* name : { "Grand Pianos", "Grand-Piano", "Grand Pi\xc3\xa1no" })
    {
        SCOPED_TRACE(name);
        if (!overlayOf(*editor).isOpen())
            overlayOf(*editor).showPage(8);
        const int before = library.getNumEntries();
        popup.getNameEditor().setText(utf8(name));
        popup.save();
        waitForLibrary(*processor);
        EXPECT_EQ(nullptr, frontAlert());
        EXPECT_EQ(before + 1, library.getNumEntries());
    }
    // The same accent written as one character or as a letter and a combining mark reads alike.
    EXPECT_TRUE(presetNames::lookAlike(utf8("Grand Pi\xc3\xa1no"), utf8("grand pia\xcc\x81no")));
    EXPECT_FALSE(presetNames::lookAlike(utf8("Grand Pi\xc3\xa1no"), "Grand Piano"));

    // A look-alike of a user preset's name is that preset: the overwrite question, and "Yes"
    // writes into its file without a second row.
    overlayOf(*editor).showPage(8);
    const int before = library.getNumEntries();
    const auto songText = userPresets.getChildFile("Song.kqb").loadFileAsString();
    processor->findParameter(Parameters::ID::masterVolume)->setValueNotifyingHost(0.9f);
    auto* alert = saveAsking(popup, utf8("SONG\xc2\xa0"));
    ASSERT_NE(nullptr, alert);
    EXPECT_TRUE(offersOverwrite(*alert));
    answer(*alert, "Yes");
    waitForLibrary(*processor);
    EXPECT_EQ(before, library.getNumEntries());
    EXPECT_NE(songText, userPresets.getChildFile("Song.kqb").loadFileAsString());
}

// A user preset carries its own author: saved from a factory preset the author field starts
// empty (the maker's name is not copied), saved from a user preset it keeps that preset's
// author, and the browser then shows the two apart.
TEST_F(PresetSavePopupTest, UserPresetsCarryTheirOwnAuthor)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& library = processor->getPresetDatabase();
    ASSERT_EQ(PresetEntry::factory, library.getCurrentPreset().type);
    ASSERT_EQ(juce::String("Ann"), library.getCurrentPreset().author);

    auto& popup = showPage<PresetSavePopup>(*editor, 8);
    EXPECT_EQ(juce::String(), popup.getAuthorEditor().getText());
    popup.getNameEditor().setText("Grand Piano Live");
    popup.save();
    waitForLibrary(*processor);
    const int saved = library.getNumEntries() - 1;
    EXPECT_EQ(juce::String("Grand Piano Live"), library.getEntry(saved).name);
    EXPECT_EQ(juce::String(), library.getEntry(saved).author);

    // From a user preset: its author stays.
    processor->setCurrentProgram(2);
    pump();
    ASSERT_EQ(juce::String("PIANO 2"), library.getCurrentPreset().name);
    overlayOf(*editor).showPage(8);
    EXPECT_EQ(juce::String("me"), popup.getAuthorEditor().getText());
    popup.getNameEditor().setText("Piano 3");
    popup.save();
    waitForLibrary(*processor);
    EXPECT_EQ(juce::String("me"), library.getEntry(library.getNumEntries() - 1).author);
    EXPECT_EQ(juce::String("me"), library.getEntry(2).author) << "the saved preset's author is kept";

    auto& browser = showPage<PresetBrowser>(*editor, 9);
    pump();
    for (const auto& row : browser.getRows())
        if (row.type != PresetEntry::factory)
        {
            EXPECT_NE(juce::String("Ann"), row.author) << row.name;
        }
}
}

namespace
{
// Notes of `length` characters: words of a few letters, one run of Latin letters, or one run of
// Japanese kana (which a line breaks anywhere, as the script has no blanks).
juce::String notesOf(int length, const char* kind)
{
    juce::String notes;
    notes.preallocateBytes(size_t(length) * 3 + 1);
    const juce::String kana = juce::String::fromUTF8("\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a");
    for (int i = 0; i < length; ++i)
    {
        if (juce::String(kind) == "words")
            notes << (i % 6 == 5 ? juce::juce_wchar(' ') : juce::juce_wchar('a' + i % 26));
        else if (juce::String(kind) == "latin")
            notes << juce::juce_wchar('a' + i % 26);
        else
            notes << kana[i % kana.length()];
    }
    return notes;
}

using PresetSaveNotesTest = PresetSavePopupTest;

// The page opens on notes without blanks in about the time it opens on notes of words of the
// same length (the field's word wrap once took the square of a run's length: 10,000 kana took
// seconds), and every field of the page shows what it holds.
TEST_F(PresetSaveNotesTest, NotesOfAnyScriptOpenInTimeLinearInTheirLength)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& library = processor->getPresetDatabase();
    auto& overlay = overlayOf(*editor);
    const auto openOn = [&](const juce::String& notes) {
        PresetEntry current = library.getCurrentPreset();
        current.description = notes;
        library.setCurrentPreset(current);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        overlay.showPage(8);
        auto* popup = dynamic_cast<PresetSavePopup*>(overlay.getPageComponent(8));
        snapshot(*popup);
        const double ms = juce::Time::getMillisecondCounterHiRes() - start;
        overlay.closePage();
        return ms;
    };
    constexpr int kLength = 10000;
    const double words = openOn(notesOf(kLength, "words"));
    for (const char* kind : { "latin", "kana" })
    {
        const double unbroken = openOn(notesOf(kLength, kind));
        // The same length, so about the same time; a floor keeps a quick machine's noise out.
        EXPECT_LT((unbroken + 50.0) / (words + 50.0), 4.0) << kind << ": " << unbroken << " ms, words " << words << " ms";
    }
}

// Notes the field cannot hold for editing show as an excerpt that cannot be edited, and a save
// keeps them whole, exactly as they were; notes it holds are edited and saved as typed.
TEST_F(PresetSaveNotesTest, LongNotesAreKeptWholeInTheSave)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& library = processor->getPresetDatabase();
    struct Case
    {
        const char* name;
        juce::String notes;
        bool editable;
    };
    const Case cases[] = {
        { "Words", notesOf(PresetSavePopup::kMaxEditableNotes, "words"), true },
        { "Many words", notesOf(PresetSavePopup::kMaxEditableNotes + 1, "words") + "  ", false },
        { "A long run", "Intro\n" + notesOf(PresetSavePopup::kMaxUnbrokenRun + 1, "kana") + " end", false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PresetEntry current = library.getCurrentPreset();
        current.description = c.notes;
        library.setCurrentPreset(current);
        auto& popup = showPage<PresetSavePopup>(*editor, 8);
        auto& field = popup.getDescriptionEditor();
        EXPECT_EQ(c.editable, popup.isShowingWholeNotes());
        EXPECT_EQ(!c.editable, field.isReadOnly());
        if (c.editable)
        {
            EXPECT_EQ(c.notes, field.getText());
        }
        else
        {
            EXPECT_LT(field.getText().length(), PresetSavePopup::kExcerptCharacters + 200);
            EXPECT_TRUE(field.getText().startsWith(c.notes.substring(0, 5)));
        }
        popup.getNameEditor().setText(c.name);
        popup.save();
        ASSERT_TRUE(pumpUntil([&] { return !popup.isSaving(); }));
        const int saved = library.findPresetByName(c.name);
        ASSERT_GE(saved, 0);
        // An editable field's text is trimmed as typed text is; kept notes stay byte for byte.
        EXPECT_EQ(c.editable ? c.notes.trim() : c.notes, library.getEntry(saved).description);
        overlayOf(*editor).closePage();
    }
}
}
