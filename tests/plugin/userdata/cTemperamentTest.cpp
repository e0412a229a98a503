/*
 * Tests cTemperament's catalogue of names, its built-in tunings and the user slots stored as XML
 * files. getTuning fills the per-key offset array of a Tuning from a catalogue index and a root
 * note. User slots 23 to 25 are saved with saveUserTemperament and read back with loadFile or
 * through getTuning. The file tests run inside a DataFolderSandbox, so every save and load lands
 * under its user root. Bad files are judged by the result code, by whether anything was written to
 * stderr and by the offsets left behind.
 */
#include <gtest/gtest.h>

#include "plugin/userdata/cTemperament.h"
#include "support/Deadline.h"
#include "support/DataFolderSandbox.h"

namespace
{
using Tuning = cTemperament::Tuning;

// True when every key's offset is zero, which is what a flat tuning and an unsaved or rejected
// user slot must give.
bool allZero(const Tuning& t)
{
    for (auto o : t.offset)
        if (o != 0)
            return false;
    return true;
}
}

// Boundaries are probed from both sides: names exist for indices 0 to 25 and are empty just
// outside them, and only indices 3 to 22 ask for a root note.
TEST(cTemperament, Catalogue)
{
    cTemperament t;
    EXPECT_EQ(t.getName(0), "Equal Flat");
    EXPECT_EQ(t.getName(4), "Phytagorean");
    EXPECT_EQ(t.getName(22), "Vallotti");
    EXPECT_EQ(t.getName(25), "USER 3");
    EXPECT_EQ(t.getName(26), "");
    EXPECT_EQ(t.getName(-1), "");
    EXPECT_FALSE(t.needsRootNote(2));
    EXPECT_TRUE(t.needsRootNote(3));
    EXPECT_TRUE(t.needsRootNote(22));
    EXPECT_FALSE(t.needsRootNote(23));
}

TEST(cTemperament, Tunings)
{
    struct Case
    {
        const char* name;
        int index;
        int root;
        std::vector<std::pair<int, int>> entries;
    };
    // Each case lists only the keys it checks. Root 14 gives the same offsets as root 2 (14 - 12),
    // so the root is taken within one octave. The equal stretch cases leave keys outside 21 to 108
    // at 0.
    const Case cases[] = {
        { "equal", 0, 5, { { 0, 0 }, { 60, 0 }, { 127, 0 } } },
        { "equal stretch", 1, 0, { { 20, 0 }, { 21, -300 }, { 60, 40 }, { 108, 4300 }, { 109, 0 } } },
        { "tavu stretch", 2, 7, { { 0, 0 }, { 20, 0 }, { 21, -600 }, { 108, 3100 }, { 109, 0 }, { 127, 0 } } },
        { "werckmeister III root C", 10, 0, { { 60, 0 }, { 61, -391 }, { 69, 0 }, { 0, 0 }, { 127, 196 } } },
        { "werckmeister III root D", 10, 2, { { 60, 391 }, { 69, -196 } } },
        { "just major root A", 3, 9, { { 60, 0 }, { 62, 3910 }, { 69, 586 } } },
        { "root folded into the octave", 10, 14, { { 60, 391 }, { 69, -196 } } },
        { "unknown index", 30, 0, { { 60, 0 } } },
    };
    cTemperament t;
    for (const auto& c : cases)
    {
        Tuning tuning;
        // Key 60 starts at 77, so every case that expects 0 there shows that getTuning overwrites
        // the whole array, even for the unknown index 30.
        tuning.offset[60] = 77;
        t.getTuning(c.index, tuning, c.root);
        for (const auto& [key, value] : c.entries)
            EXPECT_EQ(tuning.offset[key], value) << c.name << " key " << key;
    }
    Tuning flat;
    // A root of 3 on the flat tuning must not shift anything.
    t.getTuning(0, flat, 3);
    EXPECT_TRUE(allZero(flat));
}

TEST(cTemperament, UserTemperamentsRoundTripThroughTheirFiles)
{
    DataFolderSandbox sandbox;
    cTemperament t;
    const auto folder = sandbox.getUserRoot().getChildFile("Temperament");
    // User indices 23 to 25 map to files _1 to _3 in the Temperament folder, and a built-in index
    // gets the fixed name unknow.xml.
    EXPECT_EQ(juce::File(t.getUserFileName(23)), folder.getChildFile("temperament_user_1.xml"));
    EXPECT_EQ(juce::File(t.getUserFileName(25)), folder.getChildFile("temperament_user_3.xml"));
    EXPECT_EQ(juce::File(t.getUserFileName(5)), folder.getChildFile("unknow.xml"));

    Tuning saved;
    for (int k = 0; k < cTemperament::kKeyCount; ++k)
        saved.offset[k] = static_cast<int16_t>((k * 157) % 20001 - 10000);
    EXPECT_EQ(t.saveUserTemperament(25, saved), 0);
    // Built-in index 22 and out-of-range 26 are refused with -1 and write nothing, so only one
    // file exists afterwards.
    EXPECT_EQ(t.saveUserTemperament(22, saved), -1);
    EXPECT_EQ(t.saveUserTemperament(26, saved), -1);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);

    Tuning loaded;
    // Root 4 is passed, yet the loaded values equal the saved ones, so the root does not move a
    // user tuning.
    t.getTuning(25, loaded, 4);
    for (int k = 0; k < cTemperament::kKeyCount; ++k)
        EXPECT_EQ(loaded.offset[k], saved.offset[k]) << "key " << k;
    t.getTuning(24, loaded, 0);
    EXPECT_TRUE(allZero(loaded));

    const auto text = juce::File(t.getUserFileName(25)).loadFileAsString();
    // The file begins with an XML declaration, uses CRLF line breaks and a two-space indent, and
    // writes one tuning element per key.
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                "<temperament type=\"normal\">\r\n"
                                "  <tuning key=\"0\" value=\"-10000\"/>\r\n"))
        << text.substring(0, 200);
}

TEST(cTemperament, BadUserFilesFallBack)
{
    struct Case
    {
        const char* name;
        const char* text; // nullptr: no file
        int result;
        std::vector<std::pair<int, int>> entries; // everything else 0
        bool logged;
    };
    // Result 255 means missing or unparsable, 254 means the wrong root element, and 0 means read.
    // An unknown or absent type is logged and yields all zeros. Keys outside 0..127 and values
    // outside ±10000 are skipped, including the one too large for 32 bits. A tuning element
    // without a key lands on key 0, a later duplicate wins, and other element names are ignored.
    const Case cases[] = {
        { "missing", nullptr, 255, {}, false },
        { "truncated", "<temperament type=\"normal\"><tuning key=\"60\" value=\"5\"/", 255, {}, true },
        { "text after an instruction", "<temperament type=\"normal\"><?p?>\n x<tuning key=\"60\" value=\"5\"/></temperament>", 255,
          {}, true },
        { "wrong root", "<velocity_curve type=\"normal\"><tuning key=\"60\" value=\"5\"/></velocity_curve>", 254, {}, true },
        { "custom type", "<temperament type=\"custom\"><tuning key=\"60\" value=\"5\"/></temperament>", 0, {}, true },
        { "no type", "<temperament><tuning key=\"60\" value=\"5\"/></temperament>", 0, {}, true },
        { "out of range entries", "<temperament type=\"normal\"><tuning key=\"130\" value=\"5\"/><tuning key=\"-1\" value=\"5\"/>"
                                  "<tuning key=\"61\" value=\"12000\"/><tuning key=\"62\" value=\"-10000\"/><tuning key=\"63\" value=\"10000\"/>"
                                  "<tuning key=\"64\" value=\"4294967396\"/></temperament>",
          0, { { 62, -10000 }, { 63, 10000 } }, true },
        { "later wins, others skipped", "<temperament type=\"normal\"><tuning key=\"60\" value=\"1\"/><point key=\"60\" value=\"2\"/>"
                                        "<tuning key=\"60\" value=\"-250\"/><tuning value=\"7\"/></temperament>",
          0, { { 0, 7 }, { 60, -250 } }, false },
    };
    for (const auto& c : cases)
    {
        DataFolderSandbox sandbox;
        cTemperament t;
        const auto path = t.getUserFileName(23);
        if (c.text != nullptr)
            DataFolderSandbox::writeText(juce::File(path), c.text);

        Tuning expected;
        for (const auto& [key, value] : c.entries)
            expected.offset[key] = static_cast<int16_t>(value);

        Tuning tuning;
        // Key 10 starts at 99 and is expected to be 0, so a load clears old values even when it
        // fails.
        tuning.offset[10] = 99;
        testing::internal::CaptureStderr();
        {
            // The load runs under a 60-second Deadline named after the case.
            const testsupport::Deadline deadline(c.name, std::chrono::seconds(60));
            EXPECT_EQ(t.loadFile(path, tuning), c.result) << c.name;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!log.empty(), c.logged) << c.name << ": " << log;

        Tuning viaCatalogue;
        // Reading slot 23 through the catalogue must agree with the direct load of the same file.
        t.getTuning(23, viaCatalogue, 0);
        for (int k = 0; k < cTemperament::kKeyCount; ++k)
        {
            EXPECT_EQ(tuning.offset[k], expected.offset[k]) << c.name << " key " << k;
            EXPECT_EQ(viaCatalogue.offset[k], expected.offset[k]) << c.name << " key " << k;
        }
    }
}
