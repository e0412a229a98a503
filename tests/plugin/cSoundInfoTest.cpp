/*
 * Tests cSoundInfo, which reads a sound list into soundfont entries and tones with effect blocks.
 * The list comes either as plain .xml or inside a .kql container written by cFileXWriter.
 * expectParsed holds every check on kSoundList, so both file forms go through the same checks. The
 * failure tests pin load's codes (255 unreadable, 254 wrong root, 253 unsupported extension). A
 * failed load must clear what an earlier good load left, reset version and plugin to "0.0" and
 * "none", and name the file in its stderr log. Hostile XML must be refused in either form.
 */
#include <gtest/gtest.h>

#include "bank/files/cFileXWriter.h"
#include "plugin/cSoundInfo.h"
#include "support/DataFolderSandbox.h"
#include "support/Deadline.h"
#include "support/HostileXml.h"

namespace
{
// The list holds the odd cases that expectParsed checks: a second soundfontlist, a comment among
// the soundfonts, a block of 70000, an efx with block -1, and a tone with id 65537 and no efx at
// all.
const char* const kSoundList = R"(<?xml version="1.0" encoding="UTF-8"?>
<soundinfo version="1.2" plugin="q7r">
  <soundfontlist>
    <soundfont filename="ep_main.kqs" block="1"/>
    <comment>ignored</comment>
    <soundfont filename="organ.sf2" block="70000"/>
  </soundfontlist>
  <soundfontlist>
    <soundfont filename="second list is ignored.sf2" block="9"/>
  </soundfontlist>
  <tonelist>
    <tone name="Stage EP" id="3" cc00="2" cc32="1" pc="4" icon="7" soundfont="ep_main.kqs" group="Electric">
      <efx block="0" type="5" switch="1">
        <prm id="0" value="64"/>
        <prm id="20" value="-3"/>
      </efx>
      <efx block="7" type="9" switch="0"/>
      <efx block="-1" type="6">
        <prm id="1" value="12"/>
      </efx>
    </tone>
    <tone name="Plain" id="65537"/>
  </tonelist>
</soundinfo>
)";

void expectParsed(const cSoundInfo& info)
{
    EXPECT_EQ(info.version, "1.2");
    EXPECT_EQ(info.plugin, "q7r");
    ASSERT_EQ(info.getSoundfontCount(), 2);
    EXPECT_EQ(info.getSoundfont(0)->filename, "ep_main.kqs");
    EXPECT_EQ(info.getSoundfont(0)->block, 1);
    // 70000 & 0xFFFF is 4464, so the block keeps its low 16 bits rather than being refused or
    // clamped.
    EXPECT_EQ(info.getSoundfont(1)->block, static_cast<int16_t>(70000 & 0xFFFF));

    ASSERT_EQ(info.getToneCount(), 2);
    const auto& t = *info.getTone(0);
    EXPECT_EQ(t.name, "Stage EP");
    EXPECT_EQ(t.id, 3);
    EXPECT_EQ(t.cc00, 2);
    EXPECT_EQ(t.cc32, 1);
    EXPECT_EQ(t.pc, 4);
    EXPECT_EQ(t.icon, 7);
    EXPECT_EQ(t.soundfont, "ep_main.kqs");
    EXPECT_EQ(t.group, "Electric");
    // Block -1 lands on block 0: its type and switch replace the first block's, its values add.
    EXPECT_EQ(t.efx[0].type, 6);
    EXPECT_EQ(t.efx[0].efxSwitch, 0);
    // prm id 0 lands in prm[0], but id 20 lands in prm[15], so a prm id does not index the array
    // directly.
    EXPECT_EQ(t.efx[0].prm[0], 64);
    EXPECT_EQ(t.efx[0].prm[1], 12);
    EXPECT_EQ(t.efx[0].prm[15], -3);
    // Block 7 ends up in efx[2] while efx[1] stays empty, so block numbers are mapped to slots
    // rather than used as indexes.
    EXPECT_EQ(t.efx[1].type, 0);
    EXPECT_EQ(t.efx[2].type, 9);

    const auto& plain = *info.getTone(1);
    // 65537 keeps its low 16 bits, giving 1.
    EXPECT_EQ(plain.id, 1);
    EXPECT_EQ(plain.name, "Plain");
    EXPECT_EQ(plain.group, "");
    // A tone without efx children has every block's type, switch and values at zero.
    for (const auto& block : plain.efx)
    {
        EXPECT_EQ(block.type, 0);
        EXPECT_EQ(block.efxSwitch, 0);
        for (auto v : block.prm)
            EXPECT_EQ(v, 0);
    }

    // findToneIndex looks up a tone by id and returns its position, or -1 when no tone has that
    // id. getTone returns nullptr for positions out of range on either side.
    EXPECT_EQ(info.findToneIndex(3), 0);
    EXPECT_EQ(info.findToneIndex(1), 1);
    EXPECT_EQ(info.findToneIndex(99), -1);
    EXPECT_EQ(info.getTone(2), nullptr);
    EXPECT_EQ(info.getTone(-1), nullptr);
}

// Writes the text's UTF-8 bytes through cFileXWriter and returns the file, so it can be called
// inline inside a case table.
juce::File writeContainer(const juce::File& file, const juce::String& text, uint32_t scrambleStart = 0)
{
    const auto utf8 = text.toStdString();
    EXPECT_EQ(cFileXWriter::writeFile(file.getFullPathName().toStdString(),
                                      reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), scrambleStart),
              0);
    return file;
}
}

TEST(cSoundInfo, ReadsPlainXml)
{
    DataFolderSandbox sandbox;
    cSoundInfo info;
    EXPECT_EQ(info.load(DataFolderSandbox::writeText(sandbox.getRoot().getChildFile("sound_list.xml"), kSoundList)), 0);
    expectParsed(info);
}

TEST(cSoundInfo, ReadsTheListInsideAContainer)
{
    DataFolderSandbox sandbox;
    // A nonzero scramble start of 1234 is what hides the text from a plain read, as checked next.
    const auto file = writeContainer(sandbox.getRoot().getChildFile("sound_list.kql"), kSoundList, 1234);
    // The container really hides the text.
    EXPECT_FALSE(file.loadFileAsString().contains("soundinfo"));

    cSoundInfo info;
    EXPECT_EQ(info.load(file), 0);
    expectParsed(info);
}

TEST(cSoundInfo, BadFilesAreReportedAndLeaveEmptyLists)
{
    DataFolderSandbox sandbox;
    const auto dir = sandbox.getRoot();
    // Eight characters followed by zeros up to 40 bytes, with no contents after them.
    juce::MemoryBlock garbage;
    garbage.append("KQSF1.00", 8);
    garbage.setSize(40, true);

    struct Case
    {
        const char* name;
        juce::File file;
        int result;
    };
    // The extension check is case-sensitive, so .XML is refused with 253 just like .txt. A .kql
    // holding plain text fails as a container with 255. A container whose text has the wrong root
    // gives 254, as the plain form does.
    const Case cases[] = {
        { "missing", dir.getChildFile("none.kql"), 255 },
        { "missing xml", dir.getChildFile("none.xml"), 255 },
        { "capital extension", DataFolderSandbox::writeText(dir.getChildFile("list.XML"), kSoundList), 253 },
        { "other extension", DataFolderSandbox::writeText(dir.getChildFile("list.txt"), kSoundList), 253 },
        { "truncated xml", DataFolderSandbox::writeText(dir.getChildFile("cut.xml"), juce::String(kSoundList).substring(0, 300)), 255 },
        { "wrong root", DataFolderSandbox::writeText(dir.getChildFile("root.xml"), "<tonelist><tone name=\"x\"/></tonelist>"), 254 },
        { "plain text as container", DataFolderSandbox::writeText(dir.getChildFile("plain.kql"), kSoundList), 255 },
        { "container header only", [&] { auto f = dir.getChildFile("head.kql"); f.replaceWithData(garbage.getData(), garbage.getSize()); return f; }(), 255 },
        { "empty container", writeContainer(dir.getChildFile("empty.kql"), ""), 255 },
        { "container of broken xml", writeContainer(dir.getChildFile("broken.kql"), "<soundinfo><tonelist>"), 255 },
        { "container of wrong root", writeContainer(dir.getChildFile("foreign.kql"), "<presets/>"), 254 },
        { "container of invalid utf-8", [&] {
              auto f = dir.getChildFile("bytes.kql");
              // The trailing 0xf0 opens a four-byte sequence that is cut short. The result is 255,
              // not the 254 that "<a/>" alone would earn, so the UTF-8 check runs before the root
              // check.
              const uint8_t bytes[] = { '<', 'a', '/', '>', 0xf0 };
              EXPECT_EQ(cFileXWriter::writeFile(f.getFullPathName().toStdString(), bytes, sizeof(bytes)), 0);
              return f; }(), 255 },
    };
    for (const auto& c : cases)
    {
        cSoundInfo info;
        // A good load comes first in each case, so the checks below show that the failed load
        // emptied the earlier results.
        ASSERT_EQ(info.load(DataFolderSandbox::writeText(dir.getChildFile("good.xml"), kSoundList)), 0);

        testing::internal::CaptureStderr();
        const int result = info.load(c.file);
        const std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(info.getSoundfontCount(), 0) << c.name;
        EXPECT_EQ(info.getToneCount(), 0) << c.name;
        EXPECT_EQ(info.version, "0.0") << c.name;
        EXPECT_EQ(info.plugin, "none") << c.name;
        // The log must contain the file's full path.
        EXPECT_NE(log.find(c.file.getFullPathName().toStdString()), std::string::npos) << c.name << ": " << log;
    }
}

TEST(cSoundInfo, HostileListsAreRefusedInEitherForm)
{
    DataFolderSandbox sandbox;
    for (const auto& c : hostileXml::texts())
        for (const char* name : { "sound_list.kql", "sound_list.xml" })
        {
            auto file = sandbox.getRoot().getChildFile(name);
            // The same hostile bytes go in raw for .xml and wrapped by cFileXWriter for .kql.
            const bool written = file.hasFileExtension("kql")
                                     ? cFileXWriter::writeFile(file.getFullPathName().toStdString(),
                                                               reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                               c.bytes.size()) == 0
                                     : file.replaceWithData(c.bytes.data(), c.bytes.size());
            ASSERT_TRUE(written) << name;
            cSoundInfo info;
            testing::internal::CaptureStderr();
            {
                // The Deadline is scoped to the load call alone and names the case and file it
                // covers.
                const testsupport::Deadline deadline(c.name + " in " + name, std::chrono::seconds(60));
                EXPECT_EQ(info.load(file), 255) << c.name << " in " << name;
            }
            // Each refusal must log the text "XML refused".
            EXPECT_NE(testing::internal::GetCapturedStderr().find("XML refused"), std::string::npos) << c.name;
            EXPECT_EQ(info.getToneCount(), 0) << c.name;
        }
}

TEST(cSoundInfo, ControlKindNames)
{
    // Kinds 0..30 have names, and 31 or -1 fall back to "None", the same name as kind 0.
    EXPECT_STREQ(cSoundInfo::getControlKindName(0), "None");
    EXPECT_STREQ(cSoundInfo::getControlKindName(1), "Hammer Noise");
    EXPECT_STREQ(cSoundInfo::getControlKindName(19), "Damper Reso");
    EXPECT_STREQ(cSoundInfo::getControlKindName(29), "Mic");
    EXPECT_STREQ(cSoundInfo::getControlKindName(30), "Crescendo");
    EXPECT_STREQ(cSoundInfo::getControlKindName(31), "None");
    EXPECT_STREQ(cSoundInfo::getControlKindName(-1), "None");
}
