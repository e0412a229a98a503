#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/standalone/StateFile.h"
#include "plugin/userdata/cUserFile.h"
#include "support/Deadline.h"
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
    // XML kept as a value's text, which the framework's parser reads when the program asks for it.
    cases.push_back({ "InstructionInAnXmlValue", "<PROPERTIES><VALUE name=\"audioSetup\" "
                                                 "val=\"&lt;DEVICESETUP&gt;&lt;?p?&gt;t&lt;/DEVICESETUP&gt;\"/></PROPERTIES>" });
    cases.push_back({ "OtherRoot", "<settings><VALUE name=\"k\" val=\"v\"/></settings>" });
    cases.push_back({ "Truncated", "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"k\" val=\"v" });
    cases.push_back({ "BeyondTheCap", "<PROPERTIES><VALUE name=\"k\" val=\"" + std::string(17 * 1024 * 1024, 'x') + "\"/></PROPERTIES>" });
    // The instrument's state, whose count the framework reads past any blank it knows before it
    // makes a block of that size.
    cases.push_back({ "StateCountAfterAVerticalTab", "<PROPERTIES><VALUE name=\"filterState\" val=\"&#11;-1.\"/></PROPERTIES>" });
    cases.push_back({ "StateCountAfterAFormFeed",
                      "<PROPERTIES><VALUE name=\"filterState\" val=\"&#12;2147483647.\"/></PROPERTIES>" });
    // The framework's own binary form, whose count of values it would loop over.
    cases.push_back({ "BinaryForm", std::string("\x50\x52\x4f\x50\xff\xff\xff\x7f", 8) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto folder = freshFolder("state-" + c.name);
        const auto file = writeState(folder, c.bytes);
        const auto started = std::chrono::steady_clock::now();
        std::optional<testsupport::Deadline> deadline(std::in_place, "reading " + c.name, std::chrono::seconds(60));
        StateFile state(file, 0);
        deadline.reset();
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

// A value held as an element (the audio setup) becomes text that the framework's parser reads
// when the program asks for it: that text is what is measured, not the file's. Characters beyond
// ASCII stay raw in it, so a long device name in another script reads back at once; quotes that
// the file holds raw inside the other quote would each become a reference, and are refused with
// the file kept whole, before any parser is slowed by them.
TEST(StateFile, ValueHeldAsAnElementIsMeasuredAsTheTextItBecomes)
{
    const auto accents = hostileXml::repeat("\xc3\xa9", 2000000);
    const struct
    {
        const char* name;
        std::string value;
        bool taken;
    } cases[] = {
        { "AccentsRaw", accents, true },
        { "QuotesRawInTheOtherQuote", std::string(4000000, '"'), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto folder = freshFolder(std::string("state-element-") + c.name);
        const std::string bytes = "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" "
                                  "audioOutputDeviceName='" + c.value + "'/></VALUE></PROPERTIES>";
        const auto file = writeState(folder, bytes);
        const testsupport::Deadline deadline(std::string("reading the audio setup of ") + c.name, std::chrono::seconds(60));
        StateFile state(file, 0);
        EXPECT_EQ(state.getOpened().refused, !c.taken) << state.getOpened().reason;
        const auto setup = state.getXmlValue("audioSetup");
        if (c.taken)
        {
            ASSERT_NE(setup, nullptr);
            EXPECT_TRUE(setup->getStringAttribute("audioOutputDeviceName") == juce::String::fromUTF8(c.value.c_str()));
        }
        else
        {
            EXPECT_EQ(setup, nullptr);
            juce::MemoryBlock kept;
            ASSERT_TRUE(state.getOpened().keptAs.loadFileAsData(kept));
            EXPECT_TRUE(kept.matches(bytes.data(), bytes.size()));
        }
    }
}

// Values in other scripts are written as their UTF-8 bytes, not as a character reference each
// (which the reader would refuse beyond a few thousand), and read back as they were. A change its
// owner refuses (the instrument wrote no state) leaves every value and the file as they were, and
// is told.
TEST(StateFile, ValuesInOtherScriptsReadBackAndARefusedChangeKeepsTheState)
{
    const auto folder = freshFolder("state-scripts");
    const auto file = folder.getChildFile("Q7R Electric Piano.settings");
    const auto accents = juce::String::fromUTF8(hostileXml::repeat("\xc3\xa9", 5000).c_str());
    const auto hiragana = juce::String::fromUTF8(hostileXml::repeat("\xe3\x81\x82", 4200).c_str());
    {
        StateFile state(file, 0);
        state.setValue("accents", accents);
        state.setValue("hiragana", hiragana);
    }
    const auto size = file.getSize();
    EXPECT_LT(size, 30000) << "written as references";
    juce::StringArray told;
    {
        StateFile reread(file, 0);
        ASSERT_FALSE(reread.getOpened().refused) << reread.getOpened().reason;
        EXPECT_TRUE(reread.getValue("accents") == accents);
        EXPECT_TRUE(reread.getValue("hiragana") == hiragana);

        bool refuse = true;
        reread.refuseChange = [&refuse] { return refuse ? juce::String("no state written") : juce::String(); };
        reread.onSaveFailed = [&told](const juce::String& message) { told.add(message); };
        testing::internal::CaptureStderr();
        reread.setValue("filterState", "");
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(reread.containsKey("filterState"));
        EXPECT_TRUE(reread.getValue("accents") == accents);
        refuse = false;
    }
    EXPECT_EQ(file.getSize(), size);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("no state written")) << told[0];
}

// A state the next start would refuse (beyond the reader's size, or its other bounds once the
// writer escapes what the file held raw) is not written: the file keeps the state it held, reads
// again, and the failure is told once, naming the file.
TEST(StateFile, StateBeyondTheReaderIsNotWritten)
{
    const auto folder = freshFolder("state-cap");
    // One value near the cap, with characters the writer escapes: read whole, written larger.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"big\" val=\"";
    const std::string tail = "\"/></PROPERTIES>\n";
    std::string value(static_cast<size_t>(cUserFile::kMaxSize) - head.size() - tail.size() - 10, 'x');
    for (size_t i = 0; i < value.size(); i += 1000)
        value[i] = '>';
    const auto original = head + value + tail;
    const auto file = writeState(folder, original);

    StateFile state(file, 0);
    ASSERT_FALSE(state.getOpened().refused) << state.getOpened().reason;
    EXPECT_EQ(state.getValue("big").length(), static_cast<int>(value.size()));
    juce::StringArray told;
    state.onSaveFailed = [&told](const juce::String& message) { told.add(message); };
    testing::internal::CaptureStderr();
    state.setValue("filterState", "AAAA");
    EXPECT_FALSE(state.save());
    state.setValue("filterState", "BBBB");
    const auto err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(file.getFullPathName())) << told[0];
    EXPECT_TRUE(told[0].contains("could not be saved")) << told[0];
    EXPECT_NE(err.find("could not be saved"), std::string::npos) << err;

    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    EXPECT_TRUE(bytes.matches(original.data(), original.size()));
    StateFile again(file, 0);
    EXPECT_FALSE(again.getOpened().refused) << again.getOpened().reason;

    // Once the value is gone the state is written again.
    state.removeValue("big");
    EXPECT_TRUE(state.save());
    StateFile smaller(file, 0);
    EXPECT_EQ(smaller.getValue("filterState"), "BBBB");
}

// A state file the musician made read-only keeps what it holds; that is told once.
TEST(StateFile, ReadOnlyFileIsKept)
{
    const auto folder = freshFolder("state-read-only");
    const std::string original = "<PROPERTIES><VALUE name=\"k\" val=\"kept\"/></PROPERTIES>";
    const auto file = writeState(folder, original);
    ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0444), 0);
    juce::StringArray told;
    {
        StateFile state(file, 0);
        state.onSaveFailed = [&told](const juce::String& message) { told.add(message); };
        testing::internal::CaptureStderr();
        state.setValue("k", "new");
        state.setValue("k", "newer");
        testing::internal::GetCapturedStderr();
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("read-only")) << told[0];
    EXPECT_TRUE(told[0].contains(file.getFullPathName())) << told[0];
    EXPECT_EQ(file.loadFileAsString().toStdString(), original);
    struct stat info {};
    ASSERT_EQ(::stat(file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
}

// A refused file whose root element is named by a megabyte is told in a few lines that still
// say where it was kept.
TEST(StateFile, RefusalIsToldBriefly)
{
    const auto folder = freshFolder("state-long-root");
    const auto file = writeState(folder, "<" + std::string(1024 * 1024, 'R') + "/>");
    StateFile state(file, 0);
    ASSERT_TRUE(state.getOpened().refused);
    const auto text = state.describeRefusal();
    EXPECT_LT(text.length(), 1000);
    EXPECT_TRUE(text.contains("kept as " + state.getOpened().keptAs.getFullPathName())) << text;
}
