#include "PageFixture.h"

#include <algorithm>

#include "support/LibraryHolder.h"
#include "ui/pages/PresetBrowser.h"
#include "ui/panels/ImageCarouselComponent.h"

namespace
{
using namespace pageTest;
using PresetBrowserTest = PageFixture;

PresetEntry record(const char* name, const char* author, const char* instrument, const char* description,
                   juce::StringArray tags)
{
    PresetEntry e;
    e.name = name;
    e.author = author;
    e.instrument = instrument;
    e.description = description;
    e.tags = tags;
    return e;
}

TEST(PresetBrowserFilter, EachFieldAndTheTags)
{
    const PresetEntry grand = record("Grand Piano", "Ann", "Piano", "Concert hall", { "concert", "bright" });
    const PresetEntry piano2 = record("PIANO 2", "me", "Piano", "soft felt", {});
    const PresetEntry organ = record("Rock Organ", "Bob", "Organ", "Live drawbars", { "rock", "live" });
    const PresetEntry rockOnly = record("Rocker", "Bob", "Organ", "", { "hard rock" });
    const std::vector<const PresetEntry*> all = { &grand, &piano2, &organ, &rockOnly };

    struct Case
    {
        int field;
        const char* text;
        std::vector<const PresetEntry*> kept;
    };
    using F = PresetBrowser::SearchField;
    const Case cases[] = {
        { F::byName, "  piano ", { &grand, &piano2 } },
        { F::byAuthor, "BOB", { &organ, &rockOnly } },
        { F::byInstrument, "organ", { &organ, &rockOnly } },
        { F::byDescription, "FELT", { &piano2 } },
        { F::byTags, "rock, live", { &organ } },
        { F::byTags, "ROCK", { &organ, &rockOnly } },
        { F::byTags, "  ", { &grand, &organ, &rockOnly } },  // any tag at all
        { F::byTags, "a,", { &rockOnly } },  // "a" and an empty token
        { F::byTags, "nothing", {} },
        { F::noFilter, "nothing", all },
    };
    for (const Case& c : cases)
        for (const auto* r : all)
        {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), r) != c.kept.end();
            EXPECT_EQ(kept, PresetBrowser::passes(*r, c.field, c.text)) << c.field << " '" << c.text << "' " << r->name;
        }
    // An empty text keeps every record, whatever the field.
    for (int field = F::noFilter; field <= F::byTags; ++field)
        for (const auto* r : all)
            EXPECT_TRUE(PresetBrowser::passes(*r, field, "")) << field;
}

// Accented letters sort with their plain letter (Latin-1, Extended-A and -B, the Vietnamese letters,
// an accent written as a mark after its letter), any case alike, numbers by value, other scripts
// after Z; names that differ only in accents still keep one order, both ways.
TEST(PresetBrowserNames, SortAsAMusicianReadsThem)
{
    const juce::StringArray expected = juce::StringArray::fromLines(juce::String::fromUTF8(
        "Accordion\n\u00c4rger\nBass 2\nbass 10\nClav\n\u0110\u00e0n b\u1ea7u\nEcole\nE\u0301cole\n\u00c9cole\n"
        "\u00e9cole 2\nEpiano\nEzra\n\u0141ódź Strings\nMellow\nOboe\n\u01a0n\n\u00d8resund\nOrgan\n\u0218arpe\n"
        "\u021bambal\nZither\n\u03a9mega\n\u041f\u0438\u0430\u043d\u0438\u043d\u043e"));
    juce::Array<PresetEntry> records;
    for (int i = expected.size(); --i >= 0;)
    {
        PresetEntry e;
        e.name = expected[(i * 7) % expected.size()];
        records.add(e);
    }
    const auto sorted = [&records] {
        juce::StringArray result;
        for (const auto& r : records)
            result.add(r.name);
        return result.joinIntoString(" | ");
    };
    PresetBrowser::sortByName(records, true);
    EXPECT_EQ(expected.joinIntoString(" | "), sorted());
    juce::StringArray backwards = expected;
    std::reverse(backwards.begin(), backwards.end());
    PresetBrowser::sortByName(records, false);
    EXPECT_EQ(backwards.joinIntoString(" | "), sorted());
}

// A letter followed by its accent as a combining mark shows as the one letter the font draws with
// its accent; marks that make no such letter stay as written.
TEST(PresetBrowserNames, AccentsWrittenAsMarksShowOnTheirLetter)
{
    const struct
    {
        const char* written;
        const char* shown;
    } cases[] = {
        { "E\u0301cole", "\u00c9cole" },
        { "Vie\u0323\u0302t", "Vi\u1ec7t" }, // dot below, then circumflex: one letter of both
        { "S\u0326arpe t\u0326", "\u0218arpe \u021b" },
        { "Vi\u00ea\u0323t Vie\u0302\u0323t", "Vi\u1ec7t Vi\u1ec7t" }, // circumflex, then dot below
        { "\u0418\u0306\u043e\u0434 \u0435\u0308", "\u0419\u043e\u0434 \u0451" },
        { "\u0391\u0301\u03bb\u03c6\u03b1 \u03c9\u0313\u0342", "\u0386\u03bb\u03c6\u03b1 \u1f66" },
        // Marks that make no letter stay on theirs, after those that do.
        { "x\u0301 a\u0308\u0301", "x\u0301 \u00e4\u0301" },
        { "q\u0323\u0302 \u0424\u0306 e\u034f\u0301", "q\u0323\u0302 \u0424\u0306 e\u034f\u0301" },
        { "o\u0302\u0308\u0323", "\u1ed9\u0308" },
        { "\u0301 alone", "\u0301 alone" },
        { "Plain", "Plain" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(juce::String::fromUTF8(c.shown), PresetBrowser::cellLine(juce::String::fromUTF8(c.written))) << c.written;
}

// A search takes letters as the sort does: any case in any script, with or without their accents,
// written in one or as marks after them in any order. Each group's spellings find one another and
// nothing else, in the name and in the tags alike, and sort side by side between the same neighbours.
TEST(PresetBrowserNames, SearchFindsWhatTheSortTakesForTheSameLetters)
{
    const std::vector<std::vector<const char*>> groups = {
        { "\u00c9cole", "E\u0301cole", "\u00e9cole", "\u00c9COLE", "Ecole", "e\u0301cole" },
        { "Vi\u1ec7t", "Vie\u0323\u0302t", "Vi\u00ea\u0323t", "VI\u1ec6T", "viet" },
        { "\u0419\u043e\u0434", "\u0418\u0306\u043e\u0434", "\u0439\u043e\u0434", "\u0419\u041e\u0414" },
        { "\u0386\u03bb\u03c6\u03b1", "\u0391\u0301\u03bb\u03c6\u03b1", "\u03ac\u03bb\u03c6\u03b1", "\u0391\u039b\u03a6\u0391" },
        { "Stra\u00dfe", "STRA\u1e9eE" },
        // Neighbours, each alone.
        { "Ecru" }, { "Vieux" }, { "\u0418\u043d\u044f" }, { "\u0418\u043e\u043a" }, { "\u0391\u03bc\u03b2" }, { "Strand" },
    };
    juce::Array<PresetEntry> records;
    for (size_t g = 0; g < groups.size(); ++g)
        for (const auto* name : groups[g])
        {
            PresetEntry e;
            e.name = juce::String::fromUTF8(name);
            e.tags = { e.name };
            records.add(e);
        }
    const auto groupOf = [&groups](const juce::String& name) {
        for (size_t g = 0; g < groups.size(); ++g)
            for (const auto* n : groups[g])
                if (juce::String::fromUTF8(n) == name)
                    return g;
        return groups.size();
    };
    for (size_t g = 0; g < groups.size(); ++g)
        for (const auto* typed : groups[g])
            for (const auto& r : records)
                for (const int field : { int(PresetBrowser::byName), int(PresetBrowser::byTags) })
                    EXPECT_EQ(groupOf(r.name) == g, PresetBrowser::passes(r, field, juce::String::fromUTF8(typed)))
                        << field << " '" << typed << "' in '" << r.name << "'";
    // Sorted, every group's spellings lie together, the neighbours around them: one run per group.
    PresetBrowser::sortByName(records, true);
    juce::StringArray runs;
    for (const auto& r : records)
        if (const juce::String g(int(groupOf(r.name))); runs.isEmpty() || runs[runs.size() - 1] != g)
            runs.add(g);
    EXPECT_EQ(juce::String("0 5 10 4 1 6 3 9 7 2 8"), runs.joinIntoString(" "));
}

TEST_F(PresetBrowserTest, SearchClearAndLoadingRows)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& browser = showPage<PresetBrowser>(*editor, 9);
    EXPECT_EQ(juce::StringArray({ "Grand Piano", "PIANO 2", "Rock Organ", "Song" }), names(browser.getRows()));
    EXPECT_TRUE(browser.getTable().isRowSelected(0)) << "the current preset's row";

    // The field counts only once the search runs (Return in the editor).
    browser.getSearchEditor().setText("live");
    browser.getFieldBox().setSelectedId(5);
    EXPECT_EQ(4, browser.getRows().size());
    browser.textEditorReturnKeyPressed(browser.getSearchEditor());
    EXPECT_EQ(juce::StringArray({ "Rock Organ", "Song" }), names(browser.getRows()));
    EXPECT_EQ(0, browser.getTable().getNumSelectedRows()) << "the current preset is filtered out";

    // Picking a row loads its preset and leaves the card open; a double-click closes it.
    browser.getTable().selectRow(1);
    EXPECT_EQ(3, processor->getCurrentProgram());
    EXPECT_FLOAT_EQ(-24.0f, volume(*processor));
    EXPECT_TRUE(overlayOf(*editor).isOpen());
    browser.cellDoubleClicked(0, 1, juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0,
                                                     0, 0, &browser, &browser, juce::Time(), {}, juce::Time(), 2, false));
    EXPECT_EQ(1, processor->getCurrentProgram());
    EXPECT_FLOAT_EQ(-12.0f, volume(*processor));
    pump();
    EXPECT_FALSE(overlayOf(*editor).isOpen());

    // The stored search survives the hiding; a program change from the host moves the selection
    // without loading anything.
    overlayOf(*editor).showPage(9);
    EXPECT_EQ(2, browser.getRows().size());
    EXPECT_TRUE(browser.getTable().isRowSelected(0));
    processor->setCurrentProgram(3);
    EXPECT_TRUE(browser.getTable().isRowSelected(1));
    EXPECT_EQ(3, processor->getCurrentProgram());

    browser.textEditorEscapeKeyPressed(browser.getSearchEditor());
    EXPECT_EQ(4, browser.getRows().size());
    EXPECT_TRUE(browser.getSearchEditor().getText().isEmpty());
    EXPECT_EQ(5, browser.getFieldBox().getSelectedId()) << "Clear leaves the field";
}

// The Name header's arrow says how the rows are sorted: by name from A to Z at first, and a click
// on the header turns the order round, and back; the current preset's row stays selected, a
// search keeps the order, and the other headers sort nothing.
TEST_F(PresetBrowserTest, TheNameHeaderSortsTheRowsBothWays)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    processor->setCurrentProgram(1);
    auto& browser = showPage<PresetBrowser>(*editor, 9);
    auto& header = browser.getTable().getHeader();
    const juce::StringArray forwards { "Grand Piano", "PIANO 2", "Rock Organ", "Song" };
    juce::StringArray backwards = forwards;
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(forwards, names(browser.getRows()));
    EXPECT_EQ(PresetBrowser::kNameColumn, header.getSortColumnId());
    EXPECT_TRUE(header.isSortedForwards());

    const auto rowsPicture = [&] {
        auto& table = browser.getTable();
        return table.createComponentSnapshot(table.getLocalBounds().withTrimmedTop(header.getHeight()), true, 1.0f);
    };
    const auto before = rowsPicture();
    for (const auto& expected : { backwards, forwards, backwards })
    {
        header.columnClicked(PresetBrowser::kNameColumn, {});
        pump();
        EXPECT_EQ(expected, names(browser.getRows()));
        EXPECT_EQ(expected.indexOf("Rock Organ"), browser.getTable().getSelectedRow()) << "the current preset's row";
    }
    EXPECT_EQ(1, processor->getCurrentProgram()) << "sorting loads nothing";
    const auto after = rowsPicture();
    int changed = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            changed += before.getPixelAt(x, y) != after.getPixelAt(x, y) ? 1 : 0;
    EXPECT_GT(changed, 100) << "the rows drawn follow the order";

    browser.getSearchEditor().setText("o");
    browser.runSearch();
    EXPECT_EQ(backwards, names(browser.getRows()));
    for (int column = 2; column <= 5; ++column)
    {
        header.columnClicked(column, {});
        pump();
        EXPECT_EQ(PresetBrowser::kNameColumn, header.getSortColumnId()) << column;
        EXPECT_EQ(backwards, names(browser.getRows())) << column;
    }
}

TEST_F(PresetBrowserTest, FactoryPresetsAreNotDeletedAndNoOrEscapeKeepTheUserPreset)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& browser = showPage<PresetBrowser>(*editor, 9);
    browser.deleteKeyPressed(0);
    auto* alert = frontAlert();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ(juce::String("Warning"), alert->getName());
    EXPECT_TRUE(alert->getDescription().contains("\"Grand Piano\"")) << alert->getDescription();
    answer(*alert, "OK");

    for (bool escape : { false, true })
    {
        browser.deleteKeyPressed(3);
        alert = frontAlert();
        ASSERT_NE(nullptr, alert);
        EXPECT_EQ(juce::String("Delete Preset?"), alert->getName());
        if (escape)
            pressKey(*alert, juce::KeyPress(juce::KeyPress::escapeKey));
        else
            answer(*alert, "No");
    }
    EXPECT_EQ(nullptr, frontAlert());
    EXPECT_EQ(4, processor->getPresetDatabase().getNumEntries());
    EXPECT_TRUE(userPresets.getChildFile("Song.kqb").existsAsFile());
    EXPECT_TRUE(factoryPresets.getChildFile("Grand.kqb").existsAsFile());
}

// The user confirms deleting "PIANO 2"; before the answer arrives the list is searched so that
// its row now shows "Song". The preset that was shown is the one that goes, and the current
// program, which stood behind it, follows the shorter list with the host told.
TEST_F(PresetBrowserTest, DeletingActsOnTheConfirmedPresetAndTheProgramFollows)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    processor->setCurrentProgram(3);
    const float songVolume = volume(*processor);
    struct HostWatch : juce::AudioProcessorListener
    {
        int programs = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            programs += details.programChanged ? 1 : 0;
        }
    } host;
    processor->addListener(&host);

    auto& browser = showPage<PresetBrowser>(*editor, 9);
    browser.getSearchEditor().setText("o");
    browser.runSearch();  // every name holds an "o": the same four rows
    ASSERT_EQ(juce::String("PIANO 2"), browser.getRows()[1].name);
    browser.deleteKeyPressed(1);
    auto* alert = frontAlert();
    ASSERT_NE(nullptr, alert);
    EXPECT_TRUE(alert->getDescription().contains("\"PIANO 2\"")) << "the question names the preset it is about: "
                                                                  << alert->getDescription();
    browser.getSearchEditor().setText("song");
    browser.runSearch();
    ASSERT_EQ(juce::String("Song"), browser.getRows()[0].name);
    answer(*alert, "Yes");
    waitForLibrary(*processor);

    auto& library = processor->getPresetDatabase();
    EXPECT_EQ(3, library.getNumEntries());
    EXPECT_EQ(-1, library.indexOf([] { PresetEntry e; e.type = 1; e.filename = "Piano2.kqb"; return e; }()));
    EXPECT_FALSE(userPresets.getChildFile("Piano2.kqb").exists());
    EXPECT_TRUE(userPresets.getChildFile("Song.kqb").existsAsFile());
    EXPECT_EQ(2, processor->getCurrentProgram()) << "Song moved up a place";
    EXPECT_EQ(juce::String("Song"), processor->getProgramName(processor->getCurrentProgram()));
    EXPECT_GE(host.programs, 1);
    EXPECT_FLOAT_EQ(songVolume, volume(*processor)) << "the sound stays";
    EXPECT_TRUE(browser.getTable().isRowSelected(0));

    // Deleting the current preset: the sound stays, no row is selected, the program stays valid,
    // and the carousel names the tone that plays, no longer the preset that is gone.
    auto& carousel = editor->getMainPanel().getCarousel();
    ASSERT_EQ(juce::String("Song"), carousel.getNameLabel().getText());
    browser.deleteKeyPressed(0);
    answer(*frontAlert(), "Yes");
    waitForLibrary(*processor);
    const auto* tone = processor->getSoundInfo().getTone(processor->getCurrentToneIndex());
    ASSERT_NE(nullptr, tone);
    EXPECT_EQ(tone->name, carousel.getNameLabel().getText()) << "the deleted preset is still named";
    EXPECT_EQ(2, library.getNumEntries());
    EXPECT_EQ(0, browser.getRows().size());
    browser.clearSearch();
    EXPECT_EQ(0, browser.getTable().getNumSelectedRows());
    EXPECT_LT(processor->getCurrentProgram(), library.getNumEntries());
    EXPECT_FLOAT_EQ(songVolume, volume(*processor));
    processor->removeListener(&host);
}

TEST_F(PresetBrowserTest, AFailedDeleteIsShownAndTheLibraryStays)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& library = processor->getPresetDatabase();
    auto& browser = showPage<PresetBrowser>(*editor, 9);
    const juce::File database = userPresets.getChildFile("presets.kqdb");
    const juce::String before = database.loadFileAsString();

    // The database cannot be rewritten: a folder stands where its file goes.
    library.userDatabaseFile = sandbox.getRoot().getChildFile("blocked");
    ASSERT_TRUE(library.userDatabaseFile.getChildFile("inside").create().wasOk());
    browser.deleteKeyPressed(3);
    answer(*frontAlert(), "Yes");
    waitForLibrary(*processor);
    auto* alert = frontAlert();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ(juce::String("Error"), alert->getName());
    // The alert gives the reason the library kept.
    EXPECT_TRUE(library.getLastError().contains("the preset database could not be written")) << library.getLastError();
    EXPECT_EQ(4, library.getNumEntries());
    EXPECT_TRUE(userPresets.getChildFile("Song.kqb").existsAsFile()) << "the file came back";
    EXPECT_EQ(before, database.loadFileAsString());
    EXPECT_EQ(4, browser.getRows().size());
}

// While another program holds the library, a delete waits its turn as a save does, the editor
// stays responsive, and the preset is deleted once the library is free; nothing says it is busy.
TEST_F(PresetBrowserTest, ADeleteWaitsItsTurnWhileAnotherProgramWrites)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& library = processor->getPresetDatabase();
    auto& browser = showPage<PresetBrowser>(*editor, 9);
    const pid_t holder = testlib::holdPresetLibraryElsewhere(userPresets, 1500);
    ASSERT_GT(holder, 0);

    ASSERT_EQ(juce::String("Song"), browser.getRows()[3].name);
    browser.deleteKeyPressed(3);
    answer(*frontAlert(), "Yes");
    for (int i = 0; i < 500 && library.getNumEntries() == 4; ++i)
        pump(20);
    waitForLibrary(*processor);
    int status = -1;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(3, library.getNumEntries()) << library.getLastError();
    EXPECT_FALSE(userPresets.getChildFile("Song.kqb").exists());
    EXPECT_EQ(nullptr, frontAlert()) << "no alert says the library is busy";
    EXPECT_EQ(3, browser.getRows().size());
}

// A library longer than the page: the current preset's row shows whole, above the horizontal
// scroll bar, at the first opening and at every one after it.
TEST_F(PresetBrowserTest, TheCurrentRowShowsWholeAtEveryOpening)
{
    juce::String list = R"({"presets":[)";
    for (int i = 0; i < 40; ++i)
    {
        const auto file = juce::String::formatted("Long%02d.kqb", i);
        list << (i > 0 ? "," : "") << R"({"name":")" << juce::String::formatted("Long %02d", i) << R"(","filename":")"
             << file << R"("})";
        writePreset(userPresets.getChildFile(file), -6.0f);
    }
    DataFolderSandbox::writeText(userPresets.getChildFile("presets.kqdb"), list + "]}");
    for (const auto* unlisted : { "Piano2.kqb", "Song.kqb" })
        userPresets.getChildFile(unlisted).deleteFile();
    auto processor = create();
    auto editor = openEditor(*processor);
    processor->setCurrentProgram(processor->getNumPrograms() - 1);
    for (int opening = 1; opening <= 2; ++opening)
    {
        auto& browser = showPage<PresetBrowser>(*editor, 9);
        pump();
        auto& table = browser.getTable();
        const int row = table.getSelectedRow();
        ASSERT_GE(row, 30) << "the current preset lies below the first page of rows";
        const auto* view = table.getViewport();
        const auto place = table.getRowPosition(row, true);
        EXPECT_GE(place.getY(), view->getY()) << opening;
        EXPECT_LE(place.getBottom(), view->getY() + view->getMaximumVisibleHeight()) << opening;
        overlayOf(*editor).closePage();
        pump();
    }
}
}
