/*
 * Tests the preset journal's contract in three ways. Journal text written by `text` must parse
 * back as the same change. Journals naming anything the library would not write must be refused,
 * and non-JSON must be reported as unreadable. Generated staged, temporary and pending file names
 * must be recognised only by their own predicate.
 */
#include <gtest/gtest.h>

#include "plugin/userdata/PresetJournal.h"

namespace
{
// Shared record payload; every round trip checks that its filename comes back as "Warm.kqb".
const std::string warm = R"({"name":"Warm","filename":"Warm.kqb"})";

// What the library writes reads back as the same change.
TEST(PresetJournal, ReadsBackWhatTheLibraryWrites)
{
    // A freshly generated staged name must pass `isStagedName`, otherwise the overwrite case below
    // would be refused.
    const auto staged = PresetJournal::newStagedName();
    EXPECT_TRUE(PresetJournal::isStagedName(staged)) << staged;
    for (const auto* operation : { "add", "overwrite", "delete" })
    {
        SCOPED_TRACE(operation);
        const juce::String op(operation);
        // Only "overwrite" carries a staged name. For "add" and "delete" an empty one is written
        // and an empty `juce::String` is expected back.
        const auto read = PresetJournal::parse(PresetJournal::text(op, warm, op == "overwrite" ? staged : ""));
        ASSERT_EQ(read.status, PresetJournal::Verdict::ok) << read.why;
        EXPECT_EQ(read.change.operation, op);
        EXPECT_EQ(read.change.record.getProperty("filename", {}).toString(), "Warm.kqb");
        EXPECT_EQ(read.change.staged, op == "overwrite" ? staged : juce::String());
    }
}

// A journal that names anything the library does not write is refused, saying what it named;
// one that is not JSON is unreadable.
TEST(PresetJournal, RefusesWhatTheLibraryDoesNotWrite)
{
    const auto deleting = [](const std::string& name) {
        // The filename is spliced in unescaped, so every name passed here avoids quotes and
        // backslashes.
        return R"({"operation":"delete","record":{"name":"X","filename":")" + name + "\"}}";
    };
    // Each pair is a journal and a substring its `why` must contain. An empty filename must be
    // reported as `""`. A staged name with a non-hex body, or any staged name on an "add", is
    // refused with its body quoted.
    const std::pair<std::string, const char*> refused[] = {
        { deleting("presets.kqdb"), "presets.kqdb" },
        { deleting(".presets.lock"), ".presets.lock" },
        { deleting(".presets.journal"), ".presets.journal" },
        { deleting("notes.txt"), "notes.txt" },
        { deleting(".hidden.kqb"), ".hidden.kqb" },
        { deleting(".kqb"), ".kqb" },
        { deleting("../Up.kqb"), "../Up.kqb" },
        { deleting("sub/In.kqb"), "sub/In.kqb" },
        { deleting("/home/x/A.kqb"), "/home/x/A.kqb" },
        { deleting(""), "\"\"" },
        { R"({"operation":"overwrite","record":)" + warm + R"(,"staged":"Other.kqb"})", "Other.kqb" },
        { R"({"operation":"overwrite","record":)" + warm + R"(,"staged":".q7r-staged-xyz.tmp"})", "xyz" },
        { R"({"operation":"add","record":)" + warm + R"(,"staged":".q7r-staged-00ff.tmp"})", "00ff" },
        { R"({"operation":"rename","record":)" + warm + "}", "rename" },
        { R"({"operation":"delete","record":"Warm.kqb"})", "no record" },
    };
    for (const auto& [text, named] : refused)
    {
        SCOPED_TRACE(text);
        const auto read = PresetJournal::parse(text);
        EXPECT_EQ(read.status, PresetJournal::Verdict::refused);
        EXPECT_TRUE(read.why.contains(named)) << read.why;
    }
    // Empty, truncated, array and `null` texts must be `unreadable`, not `refused`.
    for (const std::string text : { "", "{\"operation\":", "[1]", "null" })
        EXPECT_EQ(PresetJournal::parse(text).status, PresetJournal::Verdict::unreadable) << text;
}

TEST(PresetJournal, KnowsTheNamesOfItsOwnTemporaryFiles)
{
    // These cases accept 8 or 16 hex characters, but reject an empty, 17-character or non-hex
    // body. They also reject a missing leading dot, text after `.tmp`, and staged or pending
    // names.
    const std::pair<const char*, bool> names[] = {
        { ".q7r-0123abcd.tmp", true },        { ".q7r-0123456789abcdef.tmp", true }, { ".q7r-my-notes.tmp", false },
        { ".q7r-.tmp", false },               { ".q7r-0123456789abcdef0.tmp", false }, { ".q7r-abc.tmp.bak", false },
        { "q7r-abc.tmp", false },             { ".q7r-staged-00ff.tmp", false },
        { ".q7r-pending-00ff.json", false },
    };
    for (const auto& [name, ours] : names)
        EXPECT_EQ(PresetJournal::isWriteTemporaryName(name), ours) << name;
    EXPECT_TRUE(PresetJournal::isStagedName(".q7r-staged-00ff.tmp"));
    EXPECT_FALSE(PresetJournal::isStagedName(".q7r-staged-notes.tmp"));
    // A save left for later: its own names only, never a temporary file's, which start-up removes.
    const auto pending = PresetJournal::newPendingName();
    EXPECT_TRUE(PresetJournal::isPendingName(pending)) << pending;
    EXPECT_FALSE(PresetJournal::isWriteTemporaryName(pending));
    EXPECT_FALSE(PresetJournal::isStagedName(pending));
    // Pending names need a hex body and the `.json` ending.
    EXPECT_FALSE(PresetJournal::isPendingName(".q7r-pending-notes.json"));
    EXPECT_FALSE(PresetJournal::isPendingName(".q7r-pending-00ff.tmp"));
}
}
