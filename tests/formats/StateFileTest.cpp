#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include "formats/standalone/StateFile.h"
#include "support/HostileXml.h"
#include "support/TempPath.h"

namespace
{
juce::File freshFolder(const std::string& name)
{
    juce::File folder(sf2::tempPath(name));
    folder.deleteRecursively();
    EXPECT_TRUE(folder.createDirectory().wasOk());
    return folder;
}

juce::File writeState(const juce::File& folder, const std::string& bytes)
{
    const auto file = folder.getChildFile("Q7R Electric Piano.settings");
    EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    return file;
}
}

// Every hostile text, as the whole state file or inside its root, is refused before a parser sees
// it, at once, and kept whole under the name the refusal tells; nothing of it is taken.
TEST(StateFile, HostileFilesAreRefusedAndKeptWhole)
{
    auto cases = hostileXml::texts();
    cases.push_back({ "DoctypeToDevZero", "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\" "
                                          "[<!ENTITY e SYSTEM \"/dev/zero\">]>\n<PROPERTIES><VALUE name=\"k\" val=\"&e;\"/></PROPERTIES>" });
    cases.push_back({ "NestedValues", "<PROPERTIES>" + hostileXml::repeat("<VALUE>", 50000) + "</PROPERTIES>" });
    cases.push_back({ "OtherRoot", "<settings><VALUE name=\"k\" val=\"v\"/></settings>" });
    cases.push_back({ "Truncated", "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"k\" val=\"v" });
    cases.push_back({ "BeyondTheCap", "<PROPERTIES><VALUE name=\"k\" val=\"" + std::string(17 * 1024 * 1024, 'x') + "\"/></PROPERTIES>" });
    // The framework's own binary form, whose count of values it would loop over.
    cases.push_back({ "BinaryForm", std::string("\x50\x52\x4f\x50\xff\xff\xff\x7f", 8) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto folder = freshFolder("state-" + c.name);
        const auto file = writeState(folder, c.bytes);
        const auto started = std::chrono::steady_clock::now();
        StateFile state(file, 0);
        // Generous: a parser that saw the text would take minutes, or crash.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_TRUE(state.getOpened().refused);
        EXPECT_TRUE(state.getAllProperties().size() == 0);
        const auto kept = folder.getChildFile("Q7R Electric Piano.settings.refused");
        EXPECT_EQ(state.getOpened().keptAs, kept);
        juce::MemoryBlock bytes;
        ASSERT_TRUE(kept.loadFileAsData(bytes));
        EXPECT_TRUE(bytes.matches(c.bytes.data(), c.bytes.size()));
        EXPECT_TRUE(state.describeRefusal().contains(kept.getFullPathName()));

        // What this run saves goes in its place; the kept file stays, and a later refusal takes
        // a name of its own.
        state.setValue("k", "new");
        EXPECT_TRUE(state.save());
        juce::MemoryBlock after;
        EXPECT_TRUE(kept.loadFileAsData(after) && after.matches(c.bytes.data(), c.bytes.size()));
        writeState(folder, c.bytes);
        StateFile again(file, 0);
        EXPECT_EQ(again.getOpened().keptAs, folder.getChildFile("Q7R Electric Piano.settings.refused-2"));
    }
}

// A state the program wrote reads back whole (a value that is XML stays XML), and a state file
// kept as a symbolic link is saved to where the link leads.
TEST(StateFile, SavesThroughALinkAndReadsBack)
{
    const auto folder = freshFolder("state-link");
    const auto target = folder.getChildFile("dotfiles/state");
    ASSERT_TRUE(target.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(target.replaceWithText("<PROPERTIES><VALUE name=\"other\" val=\"kept\"/></PROPERTIES>"));
    const auto link = folder.getChildFile("Q7R Electric Piano.settings");
    ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    {
        StateFile state(link, 0);
        EXPECT_FALSE(state.getOpened().refused);
        EXPECT_EQ(state.getValue("other"), "kept");
        juce::XmlElement setup("DEVICESETUP");
        setup.setAttribute("deviceType", "ALSA");
        state.setValue("audioSetup", &setup);
        state.setValue("filterState", "AAAA+/==");
    }
    EXPECT_TRUE(link.isSymbolicLink());
    const auto text = target.loadFileAsString();
    EXPECT_TRUE(text.contains("<DEVICESETUP deviceType=\"ALSA\"/>")) << text;

    StateFile reread(link, 0);
    EXPECT_FALSE(reread.getOpened().refused);
    EXPECT_EQ(reread.getValue("other"), "kept");
    EXPECT_EQ(reread.getValue("filterState"), "AAAA+/==");
    const auto setup = reread.getXmlValue("audioSetup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getStringAttribute("deviceType"), "ALSA");
    EXPECT_FALSE(folder.getChildFile("dotfiles/state.refused").exists());
}
