#include <gtest/gtest.h>

#include "plugin/userdata/PresetLibraryReader.h"

namespace
{
juce::String namesOf(const PresetLibraryReader::Read& read)
{
    juce::StringArray names;
    for (const auto& record : read.records)
        names.add(record.getProperty("name", {}).toString());
    return names.joinIntoString(",");
}

// A damaged library is read again from the next record after each broken one; a nested object
// of a broken record is not taken for a record of the list.
TEST(PresetLibraryReader, PicksUpAgainAtTheNextRecord)
{
    const std::string a = R"({"name":"A","filename":"A.kqb"})";
    const std::string b = R"({"name":"B","filename":"B.kqb"})";
    struct Case
    {
        const char* what;
        std::string text;
        const char* names;
        const char* problem;
    };
    const Case cases[] = {
        { "nested object after a break",
          "{\"presets\":[" + a + ",{\"name\":\"Bro\nken\",\"mood\":{\"name\":\"Inner\",\"filename\":\"I.kqb\"}}," + b + "]}",
          "A,B", "record 2 (\"Bro\")" },
        { "two broken records in a row",
          "{\"presets\":[" + a + R"(,{"name":"X","v":[},{"name":"Y","v":]},)" + b + "]}", "A,B", "record 3 (\"Y\")" },
        { "broken last record", "{\"presets\":[" + a + "," + b + R"(,{"name":"C","v":[}]})", "A,B", "record 3 (\"C\")" },
        { "a key given twice in a record", "{\"presets\":[" + a + R"(,{"name":"B0","name":"B","filename":"B.kqb"}]})",
          "A,B", "record 2: the key \"name\" is given twice, the last is read" },
        { "a second list after a broken last record",
          "{\"presets\":[" + a + R"(,{"name":"X","v":[}], "presets" : [)" + b + "," + a + "]}", "A,B,A",
          "the key \"presets\" is given twice" },
        { "a second list after a broken file", "{\"presets\":[" + a + "],\"x\":[},\"presets\":[" + b + "]}", "A,B",
          "the key \"presets\" is given twice" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto read = PresetLibraryReader::readBytes(c.text, "test");
        EXPECT_TRUE(read.damaged);
        EXPECT_EQ(namesOf(read), juce::String(c.names));
        EXPECT_TRUE(read.problems.joinIntoString("\n").contains(c.problem)) << read.problems.joinIntoString("\n");
    }

    // An intact library is not damaged and reads as it stands.
    const auto intact = PresetLibraryReader::readBytes("{\"presets\":[" + a + "," + b + "]}", "test");
    EXPECT_FALSE(intact.damaged);
    EXPECT_EQ(namesOf(intact), "A,B");
}

// A file built to make the search for the next record start over and over ends in bounded work,
// keeping the records before it.
TEST(PresetLibraryReader, HostileRepetitionStaysBounded)
{
    std::string text = R"({"presets":[{"name":"A","filename":"A.kqb"},{"name":"x)";
    for (int i = 0; i < 200000; ++i)
        text += ",{\"";
    const auto read = PresetLibraryReader::readBytes(text, "test");
    EXPECT_TRUE(read.damaged);
    EXPECT_EQ(namesOf(read), "A");
    EXPECT_FALSE(read.problems.isEmpty());
}
}
