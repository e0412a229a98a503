/*
 * Tests cSfontFile::load on SoundFont 2 banks built with sf2::Sf2Writer, read through a plain
 * cFile or a cFileX container. loadBytes writes each bank to a temporary file and raises the log
 * level, so info lines such as "Found Chunk" appear in the captured stderr. It returns the reader
 * with its result and log. The tests check each parsed array against the makeBank fixture, the
 * repair of out-of-range indices and sample positions, refusals with their messages and the
 * hand-over of sample memory. After any load the file must be closed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bank/files/cFileX.h"
#include "bank/files/cFileXWriter.h"
#include "bank/files/cSfontFile.h"
#include "core/runtime/cFile.h"
#include "core/runtime/cLog.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"

namespace
{
using sf2::Chunk;

// result stays -1 until load sets it. The reader is held by pointer, so the arrays it read outlive
// loadBytes.
struct Loaded
{
    int result = -1;
    std::string log;
    std::unique_ptr<cSfontFile> reader;
};

// Reads bytes through a plain file, or through a container when asked; info lines are captured
// too, so a test can see which chunks were found.
Loaded loadBytes(const std::vector<uint8_t>& bytes, bool container = false)
{
    Loaded out;
    out.reader = std::make_unique<cSfontFile>();
    const std::string path = sf2::tempPath(container ? "bank.kqs" : "bank.sf2");
    // A container is written with scramble start 1234, so its section differs from the plain bytes
    // on disk.
    if (container)
        EXPECT_EQ(cFileXWriter::writeFile(path, bytes.data(), bytes.size(), 1234), 0);
    else
        EXPECT_TRUE(sf2::writeFile(path, bytes));
    // cFileX is used through its cFile base, so load reads either kind of file the same way.
    std::unique_ptr<cFile> file = container ? std::make_unique<cFileX>() : std::make_unique<cFile>();
    file->setPath(path);
    // Level 1 is on for this load only, so the info lines are captured; it is switched off again
    // afterwards.
    cLog::getInstance().setLevel(1, true);
    testing::internal::CaptureStderr();
    out.result = out.reader->load(*file);
    out.log = testing::internal::GetCapturedStderr();
    cLog::getInstance().setLevel(1, false);
    // load must close the file it opened, whatever its result.
    EXPECT_FALSE(file->isOpen());
    std::remove(path.c_str());
    return out;
}

bool has(const std::string& log, const std::string& text)
{
    return log.find(text) != std::string::npos;
}

// Two instruments over three samples, two presets; one preset with a global zone carrying the
// system's own preset-level operators.
sf2::Sf2Writer makeBank()
{
    // Sine is 1000 words with a loop from 100 to 900 and root key 69; Short (19 words) and Twenty
    // (20 words) have no loop. Piano has a global zone and two zones split at keys 60/61. Organ
    // has one zone limited to velocities 1..100. Drawbars has a global zone with three generators
    // and one modulator ahead of its instrument zone.
    sf2::Sf2Writer w;
    w.setName("Fixture Bank");
    w.addInfo("ISFT", "q7r tests");
    w.addInfo("ICMT", "A comment");
    const int sine = w.addSample("Sine", sf2::Sf2Writer::sine(440.0, 44100.0, 1000), 44100, 100, 900, 69);
    const int shortSample = w.addSample("Short", std::vector<int16_t>(19, 1000));
    const int twenty = w.addSample("Twenty", std::vector<int16_t>(20, -1000));
    const int piano = w.addInstrument("Piano");
    w.instrumentZone(piano).gen(sf2::ComponentType, 3).keyRange(0, 127);
    w.instrumentZone(piano).keyRange(0, 60).sample(sine);
    w.instrumentZone(piano).keyRange(61, 127).gen(sf2::FilterType, 2).sample(shortSample);
    const int organ = w.addInstrument("Organ");
    w.instrumentZone(organ).velRange(1, 100).sample(twenty);
    const int p0 = w.addPreset("Grand", 0, 0);
    w.presetZone(p0).instrument(piano);
    const int p1 = w.addPreset("Drawbars", 5, 8);
    w.presetZone(p1).gen(sf2::PluginType, 7).gen(sf2::EffectSelectorA, 5).gen(sf2::EffectParamA, 12).mod(
        { 0x0502, 48, 960, 0, 0 });
    w.presetZone(p1).instrument(organ);
    return w;
}
}

TEST(cSfontFile, ReadsEveryArrayOfAWrittenBank)
{
    const Loaded l = loadBytes(makeBank().bytes());
    ASSERT_EQ(l.result, 0) << l.log;
    const cSfontFile& r = *l.reader;
    EXPECT_TRUE(has(l.log, "Found Chunk: /sfbk/INFO/ifil (4)")) << l.log;
    EXPECT_EQ(r.getVersionMajor(), 2);
    EXPECT_EQ(r.getVersionMinor(), 1);
    EXPECT_STREQ(r.getInfoText(cSfontFile::kInfoInam), "Fixture Bank");
    EXPECT_STREQ(r.getInfoText(cSfontFile::kInfoIsft), "q7r tests");
    EXPECT_STREQ(r.getComment(), "A comment");

    const auto& phdr = r.getPresetHeaders().getRecords();
    // Three headers: the two presets plus the terminal record. Grand owns bag 0 and Drawbars bags
    // 1 and 2, so the terminal points at bag 3 and pbag holds 4 records.
    ASSERT_EQ(phdr.size(), 3u);
    EXPECT_EQ(cSfontFile::nameText(phdr[1].name), "Drawbars");
    EXPECT_EQ(phdr[1].preset, 5);
    EXPECT_EQ(phdr[1].bank, 8);
    EXPECT_EQ(phdr[1].bagIndex, 1);
    EXPECT_EQ(phdr[2].bagIndex, 3);
    EXPECT_EQ(r.getPresetBags().getCount(), 4u);
    const auto& pgen = r.getPresetGenerators().getRecords();
    // pgen in order: Grand's instrument, then Drawbars' global PluginType (62), EffectSelectorA
    // (300) and EffectParamA (400, amount 12), then Drawbars' instrument, then the terminal: 6
    // records.
    ASSERT_EQ(pgen.size(), 6u);
    EXPECT_EQ(pgen[1].op, 62);
    EXPECT_EQ(pgen[2].op, 300);
    EXPECT_EQ(pgen[3].op, 400);
    EXPECT_EQ(pgen[3].amount, 12);
    ASSERT_EQ(r.getPresetModulators().getCount(), 2u);
    EXPECT_EQ(r.getPresetModulators().getRecords()[0].source, 0x0502);
    EXPECT_EQ(r.getPresetModulators().getRecords()[0].amount, 960);

    const auto& inst = r.getInstrumentHeaders().getRecords();
    ASSERT_EQ(inst.size(), 3u);
    EXPECT_EQ(cSfontFile::nameText(inst[1].name), "Organ");
    // Piano's three bags put Organ's first bag at index 3.
    EXPECT_EQ(inst[1].bagIndex, 3);
    const auto& igen = r.getInstrumentGenerators().getRecords();
    // igen: Piano's global ComponentType and key range (127 in the high byte); zone 1's key range
    // and sample; zone 2's key range, FilterType and sample; Organ's velocity range (1 | 100 << 8)
    // and sample; the terminal. That makes 10 records.
    ASSERT_EQ(igen.size(), 10u);
    EXPECT_EQ(igen[0].op, 61);
    EXPECT_EQ(igen[0].amount, 3);
    EXPECT_EQ(igen[1].amount, 127 << 8);
    EXPECT_EQ(igen[7].amount, 1 | (100 << 8));

    // Samples follow each other with 46 zero words between them.
    const auto& shdr = r.getSampleHeaders().getRecords();
    ASSERT_EQ(shdr.size(), 4u);
    // 1177 words: the 1000 + 19 + 20 sample words plus 46 zero words after each of the three
    // samples.
    EXPECT_EQ(r.getSampleWordCount(), 1000u + 19u + 20u + 3 * 46u);
    EXPECT_EQ(shdr[0].start, 0u);
    EXPECT_EQ(shdr[0].end, 1000u);
    EXPECT_EQ(shdr[0].loopStart, 100u);
    EXPECT_EQ(shdr[0].loopEnd, 900u);
    EXPECT_EQ(shdr[0].sampleRate, 44100u);
    EXPECT_EQ(shdr[0].pitchKey, 69);
    // Short starts at 1000 + 46 = 1046, and every one of its words is 1000.
    EXPECT_EQ(r.getSampleWords()[shdr[1].start], 1000);
    // Samples without a loop get one: below 20 words one word in from each end, else eight.
    EXPECT_EQ(shdr[1].loopStart, shdr[1].start + 1);
    EXPECT_EQ(shdr[1].loopEnd, shdr[1].end - 1);
    EXPECT_EQ(shdr[2].loopStart, shdr[2].start + 8);
    EXPECT_EQ(shdr[2].loopEnd, shdr[2].end - 8);
    EXPECT_TRUE(has(l.log, "Bad Loop index in Sample 1: Short"));
    // No sm24 chunk was written, so there are no low bytes.
    EXPECT_FALSE(r.hasLowBytes());

    // The sine survives the trip: a quarter period in (25 samples at 440 Hz / 44.1 kHz) is near +0.5.
    EXPECT_NEAR(r.getSampleWords()[25] / 32767.0, 0.5, 0.01);
}

TEST(cSfontFile, ReadsLowBytesAndHandsSampleMemoryOver)
{
    sf2::Sf2Writer w = makeBank();
    // setWrite24 makes the writer emit low bytes too, and Deep is added as 24-bit float data.
    w.setWrite24(true);
    w.addSample("Deep", std::vector<float> { 0.25f, -0.25f, 0.0f, 1.0f, -1.0f }, 48000, 0, 0, 60, true);
    const Loaded l = loadBytes(w.bytes());
    ASSERT_EQ(l.result, 0) << l.log;
    cSfontFile& r = *l.reader;
    const uint32_t words = r.getSampleWordCount();
    ASSERT_TRUE(r.hasLowBytes());
    // The low-byte count is rounded up to even: 1229 words would give 1230, while an even count
    // stays as it is.
    EXPECT_EQ(r.getLowByteCount(), (words + 1) & ~1u);
    const cSfSampleHeader& deep = r.getSampleHeaders().getRecords()[3];
    // A 24-bit value is the 16-bit word shifted up by 8 with the low byte beneath it: 0.25 gives
    // word 8192 and low byte 0.
    const int32_t value = (static_cast<int32_t>(r.getSampleWords()[deep.start]) << 8) | r.getLowBytes()[deep.start];
    EXPECT_EQ(value, 2097152); // 0.25 of 2^23

    uint32_t count = 0;
    // takeSampleWords hands the words over with their count, and the reader keeps none afterwards.
    std::unique_ptr<int16_t[]> taken = r.takeSampleWords(count);
    EXPECT_EQ(count, words);
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(r.getSampleWords(), nullptr);
    EXPECT_EQ(r.getSampleWordCount(), 0u);
    // takeLowBytes puts the even low-byte count into count and leaves the reader without low
    // bytes.
    std::unique_ptr<uint8_t[]> low = r.takeLowBytes(count);
    EXPECT_EQ(count, (words + 1) & ~1u);
    EXPECT_FALSE(r.hasLowBytes());
}

TEST(cSfontFile, ContainerAndPlainFileReadAlike)
{
    const std::vector<uint8_t> bytes = makeBank().bytes();
    const Loaded plain = loadBytes(bytes);
    const Loaded packed = loadBytes(bytes, true);
    ASSERT_EQ(plain.result, 0);
    ASSERT_EQ(packed.result, 0) << packed.log;
    ASSERT_EQ(plain.reader->getSampleWordCount(), packed.reader->getSampleWordCount());
    // The words of both loads compare byte for byte: count * 2 bytes.
    EXPECT_EQ(std::memcmp(plain.reader->getSampleWords(), packed.reader->getSampleWords(),
                          plain.reader->getSampleWordCount() * 2),
              0);
    EXPECT_EQ(packed.reader->getPresetGenerators().getCount(), plain.reader->getPresetGenerators().getCount());
    EXPECT_STREQ(packed.reader->getInfoText(cSfontFile::kInfoInam), "Fixture Bank");
}

TEST(cSfontFile, ReadsTheRealBankPlainAndAsContainer)
{
    std::vector<uint8_t> bytes;
    {
        // The bank path comes from the build macro Q7R_TIMGM6MB_PATH. The test is skipped when the
        // file cannot be opened, and otherwise the file is read whole in 64 KiB pieces.
        FILE* f = std::fopen(Q7R_TIMGM6MB_PATH, "rb");
        if (f == nullptr)
            GTEST_SKIP() << "no " << Q7R_TIMGM6MB_PATH;
        uint8_t buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    for (bool container : { false, true })
    {
        const Loaded l = loadBytes(bytes, container);
        ASSERT_EQ(l.result, 0) << l.log.substr(0, 2000);
        const cSfontFile& r = *l.reader;
        EXPECT_GT(r.getPresetHeaders().getCount(), 100u);
        EXPECT_GT(r.getInstrumentHeaders().getCount(), 50u);
        EXPECT_GT(r.getSampleHeaders().getCount(), 50u);
        EXPECT_GT(r.getSampleWordCount(), 1000000u);
        // The real bank needs no position or index repair in either form, and every header stays
        // inside the sample data.
        EXPECT_FALSE(has(l.log, "Bad End/Start")) << container;
        EXPECT_FALSE(has(l.log, "Repaired")) << container;
        for (const cSfSampleHeader& h : r.getSampleHeaders().getRecords())
        {
            EXPECT_LE(h.end, r.getSampleWordCount());
            EXPECT_LE(h.loopEnd, h.end);
        }
    }
}

TEST(cSfontFile, SampleHeadersAreCheckedAgainstTheSampleData)
{
    // Each case sets one sample header's start, end, loop and rate, and gives the values the
    // reader must keep.
    struct Case
    {
        uint32_t start, end, loopStart, loopEnd, rate;
        uint32_t wantStart, wantEnd, wantLoopStart, wantLoopEnd, wantRate;
        const char* message;
    };
    // One sample of 100 words: the data holds 146 words with the trailing zeros.
    const std::vector<Case> cases = {
        { 0, 100, 10, 90, 44100, 0, 100, 10, 90, 44100, nullptr },
        { 0, 146, 10, 90, 44100, 0, 146, 10, 90, 44100, nullptr },
        { 0, 147, 10, 90, 44100, 0, 0, 0, 0, 44100, "Bad End/Start index in Sample 0: S" },
        { 10, 13, 11, 12, 44100, 0, 0, 0, 0, 44100, "Bad End/Start index in Sample 0: S" },
        { 50, 10, 20, 30, 44100, 0, 0, 0, 0, 44100, "Bad End/Start index in Sample 0: S" },
        { 0xfffffffeu, 2, 0, 1, 44100, 0, 0, 0, 0, 44100, "Bad End/Start index in Sample 0: S" },
        { 0, 100, 10, 101, 44100, 0, 100, 8, 92, 44100, "Bad Loop index in Sample 0: S" },
        { 10, 100, 5, 50, 44100, 10, 100, 18, 92, 44100, "Bad Loop index in Sample 0: S" },
        { 0, 19, 5, 5, 44100, 0, 19, 1, 18, 44100, "Bad Loop index in Sample 0: S" },
        { 0, 20, 0, 0, 44100, 0, 20, 8, 12, 44100, "Bad Loop index in Sample 0: S" },
        { 0, 100, 10, 90, 0, 0, 100, 10, 90, 400, "Bad Sample Rate in Sample 0: S" },
        { 0, 100, 10, 90, 0xffffffffu, 0, 100, 10, 90, 192000, "Bad Sample Rate in Sample 0: S" },
    };
    // An end of up to 146 is kept. The cases with end 147, an end before its start, a 3-word
    // sample and a start near 2^32 all have the header zeroed. A bad loop is replaced by one 8
    // words in from each end, or 1 word in below 20 words: start 10, end 100 gives 18..92. A rate
    // of 0 becomes 400 and 2^32 - 1 becomes 192000.
    for (const Case& c : cases)
    {
        sf2::Sf2Writer w;
        w.addSample("S", std::vector<int16_t>(100, 7));
        Chunk tree = w.buildTree();
        std::vector<uint8_t>& shdr = tree.find("pdta/shdr")->data;
        // shdr fields after the 20-byte name: start at 20, end at 24, loop start at 28, loop end
        // at 32, rate at 36.
        sf2::putU32(shdr, 20, c.start);
        sf2::putU32(shdr, 24, c.end);
        sf2::putU32(shdr, 28, c.loopStart);
        sf2::putU32(shdr, 32, c.loopEnd);
        sf2::putU32(shdr, 36, c.rate);
        const Loaded l = loadBytes(sf2::Sf2Writer::serialize(tree));
        ASSERT_EQ(l.result, 0) << l.log;
        const cSfSampleHeader& h = l.reader->getSampleHeaders().getRecords()[0];
        const std::string name = std::to_string(c.start) + ".." + std::to_string(c.end);
        EXPECT_EQ(h.start, c.wantStart) << name;
        EXPECT_EQ(h.end, c.wantEnd) << name;
        EXPECT_EQ(h.loopStart, c.wantLoopStart) << name;
        EXPECT_EQ(h.loopEnd, c.wantLoopEnd) << name;
        EXPECT_EQ(h.sampleRate, c.wantRate) << name;
        if (c.message != nullptr)
        {
            EXPECT_TRUE(has(l.log, c.message)) << name << "\n" << l.log;
        }
        else
        {
            // A case without a message must log no error at all.
            EXPECT_FALSE(has(l.log, "[ERROR]")) << name << "\n" << l.log;
        }
    }
}

TEST(cSfontFile, InfoTextsKeepTheirLimitsAndStayTerminated)
{
    struct Case
    {
        std::vector<uint8_t> data;
        const char* message;
        size_t wantLength;
    };
    std::vector<uint8_t> full(256, 'a');
    full.back() = 0;
    std::vector<uint8_t> unterminated(256, 'b');
    std::vector<uint8_t> tooLong(257, 'c');
    tooLong.back() = 0;
    // 256 bytes with a terminator give 255 characters. 256 bytes without one are kept whole with a
    // warning. 257 bytes exceed the limit and leave the text empty. Empty data counts as
    // unterminated.
    const std::vector<Case> cases = {
        { full, "Found INAM: \"aaaa", 255 },
        { unterminated, "Unterminated string INAM", 256 },
        { tooLong, "Wrong INAM size", 0 },
        { {}, "Unterminated string INAM", 0 },
    };
    for (const Case& c : cases)
    {
        sf2::Sf2Writer w;
        Chunk tree = w.buildTree();
        tree.find("INFO/INAM")->data = c.data;
        const Loaded l = loadBytes(sf2::Sf2Writer::serialize(tree));
        // None of these malformed texts refuses the bank.
        ASSERT_EQ(l.result, 0) << l.log;
        EXPECT_TRUE(has(l.log, c.message)) << c.message << "\n" << l.log;
        EXPECT_EQ(std::strlen(l.reader->getInfoText(cSfontFile::kInfoInam)), c.wantLength);
    }
}

// Broken structure: each file is refused with a clear message and without reading outside it.
TEST(cSfontFile, BrokenFilesAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<void(Chunk&)> breakIt;
        const char* message;
    };
    // sized rewrites the size declared in a chunk's header; an empty path means the root.
    auto sized = [](const char* path, int64_t size) {
        return [path, size](Chunk& root) { (path[0] ? root.find(path) : &root)->sizeOverride = size; };
    };
    // 0x80000026 is 2^31 plus one 38-byte phdr record. Dropping the last root child removes pdta.
    // A pdta chunk whose size disagrees with what the earlier chunks imply is refused. In the
    // standard pdta order, children 0 and 1 are phdr and pbag, and children 5 and 7 are ibag and
    // igen, so each swap reads a chunk before the one its size depends on.
    const std::vector<Case> cases = {
        { "riff size 2^31", sized("", 0x80000000LL), "Invalid chunk size. Out of file size." },
        { "riff size 2^32-1", sized("", 0xffffffffLL), "Invalid chunk size. Out of file size." },
        { "pdta size 2^31", sized("pdta", 0x80000000LL), "Invalid chunk size. Out of file size." },
        { "phdr size 2^31+38", sized("pdta/phdr", 0x80000026LL), "Invalid chunk size. Out of file size." },
        { "smpl larger than sdta", [](Chunk& r) { r.find("sdta/smpl")->sizeOverride = r.find("sdta/smpl")->data.size() + 8; },
          "Out of parent size" },
        { "info larger than riff", [](Chunk& r) { r.find("INFO")->sizeOverride = 100000; }, "Invalid chunk size" },
        { "other form", [](Chunk& r) { r.listType = "WAVE"; }, "It is not a sound font file !!!" },
        { "list in pdta", [](Chunk& r) { r.find("pdta")->children.push_back(Chunk::list("LIST", "deep", {})); },
          "Too deeply nested LIST in sound font file !!!" },
        { "riff in info",
          [](Chunk& r) { r.find("INFO")->children.push_back(Chunk::list("RIFF", "sfbk", { Chunk::leaf("abcd", {}) })); },
          "Too deeply nested LIST in sound font file !!!" },
        { "no pdta", [](Chunk& r) { r.children.pop_back(); }, "Missing mandatory chunk in file !!!" },
        { "phdr not whole records", [](Chunk& r) { r.find("pdta/phdr")->data.resize(37); }, "Wrong phdr size" },
        { "empty phdr", [](Chunk& r) { r.find("pdta/phdr")->data.clear(); }, "Missing mandatory chunk in file !!!" },
        { "pbag size", [](Chunk& r) { r.find("pdta/pbag")->data.resize(8); }, "Wrong expected size in pbag tag" },
        { "ibag size", [](Chunk& r) { r.find("pdta/ibag")->data.resize(200); }, "Wrong expected size in ibag tag" },
        { "pmod size", [](Chunk& r) { r.find("pdta/pmod")->data.resize(30); }, "Wrong expected size in pmod tag" },
        { "imod size", [](Chunk& r) { r.find("pdta/imod")->data.resize(0); }, "Wrong expected size in imod tag" },
        { "pgen size", [](Chunk& r) { r.find("pdta/pgen")->data.resize(4); }, "Wrong expected size in pgen tag" },
        { "igen size", [](Chunk& r) { r.find("pdta/igen")->data.resize(36); }, "Wrong expected size in igen tag" },
        { "pbag before phdr",
          [](Chunk& r) { std::swap(r.find("pdta")->children[0], r.find("pdta")->children[1]); },
          "Wrong expected size in pbag tag" },
        { "igen before ibag",
          [](Chunk& r) { std::swap(r.find("pdta")->children[5], r.find("pdta")->children[7]); },
          "Wrong expected size in igen tag" },
        { "empty shdr", [](Chunk& r) { r.find("pdta/shdr")->data.clear(); }, "Missing mandatory chunk in file !!!" },
    };
    for (const Case& c : cases)
    {
        Chunk tree = makeBank().buildTree();
        c.breakIt(tree);
        const Loaded l = loadBytes(sf2::Sf2Writer::serialize(tree));
        EXPECT_EQ(l.result, -1) << c.name;
        EXPECT_TRUE(has(l.log, c.message)) << c.name << "\n" << l.log;
    }
}

TEST(cSfontFile, TruncationAtEveryChunkBoundaryFails)
{
    std::vector<size_t> boundaries;
    // serialize also fills boundaries with the offsets where chunks start and end.
    const std::vector<uint8_t> bytes = sf2::Sf2Writer::serialize(makeBank().buildTree(), &boundaries);
    ASSERT_GT(boundaries.size(), 15u);
    for (size_t boundary : boundaries)
    {
        if (boundary == bytes.size())
            continue;
        // Cuts at each boundary and 3 and 9 bytes past it, skipping any cut at or past the end;
        // each cut must fail with an error line.
        for (size_t cut : { boundary, boundary + 3, boundary + 9 })
        {
            if (cut >= bytes.size())
                continue;
            const Loaded l = loadBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
            EXPECT_EQ(l.result, -1) << "cut at " << cut;
            EXPECT_TRUE(has(l.log, "[ERROR]")) << "cut at " << cut;
        }
    }
    // The container cut short the same way.
    const Loaded l = loadBytes(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), true);
    EXPECT_EQ(l.result, -1);
}

// Damage the reader can mend: the load goes on, with a log line, and every index and position
// afterwards lies inside its array or the sample data.
TEST(cSfontFile, OutOfRangeIndicesAreRepaired)
{
    sf2::Sf2Writer w = makeBank();
    Chunk tree = w.buildTree();
    std::vector<uint8_t>& phdr = tree.find("pdta/phdr")->data;
    sf2::putU16(phdr, 1 * sf2::kPhdrSize + 24, 900);        // past the bags and above the terminal
    std::vector<uint8_t>& ibag = tree.find("pdta/ibag")->data;
    sf2::putU16(ibag, 2 * sf2::kBagSize, 0);                // generator index going backwards
    sf2::putU16(ibag, 1 * sf2::kBagSize + 2, 50);           // modulator index out of range
    std::vector<uint8_t>& inst = tree.find("pdta/inst")->data;
    sf2::putU16(inst, 1 * sf2::kInstSize + 20, 1);          // another split, still in order: no repair
    std::vector<uint8_t>& shdr = tree.find("pdta/shdr")->data;
    sf2::putU32(shdr, 3 * sf2::kShdrSize + 20, 5);          // the terminal record pointing anywhere
    sf2::putU32(shdr, 3 * sf2::kShdrSize + 24, 0xffffffffu);
    std::memset(phdr.data(), 'N', 20);                      // a name without terminator

    const Loaded l = loadBytes(sf2::Sf2Writer::serialize(tree));
    ASSERT_EQ(l.result, 0) << l.log;
    const cSfontFile& r = *l.reader;
    EXPECT_TRUE(has(l.log, "Repaired bag indices in phdr")) << l.log;
    EXPECT_TRUE(has(l.log, "Repaired generator indices in ibag"));
    EXPECT_TRUE(has(l.log, "Repaired modulator indices in ibag"));
    // Organ's bag index 1 is still not below Piano's 0, so the inst indices are left alone.
    EXPECT_FALSE(has(l.log, "Repaired bag indices in inst"));

    // check requires each index to be no lower than the one before it and below limit, the record
    // count of the array it points into.
    const auto check = [](const char* what, auto get, const auto& records, uint32_t limit) {
        uint32_t previous = 0;
        for (const auto& rec : records)
        {
            EXPECT_GE(get(rec), previous) << what;
            EXPECT_LT(get(rec), limit) << what;
            previous = get(rec);
        }
    };
    const auto bagOf = [](const auto& h) { return static_cast<uint32_t>(h.bagIndex); };
    const auto genOf = [](const cSfBag& b) { return static_cast<uint32_t>(b.generatorIndex); };
    const auto modOf = [](const cSfBag& b) { return static_cast<uint32_t>(b.modulatorIndex); };
    check("phdr", bagOf, r.getPresetHeaders().getRecords(), r.getPresetBags().getCount());
    check("inst", bagOf, r.getInstrumentHeaders().getRecords(), r.getInstrumentBags().getCount());
    check("ibag gen", genOf, r.getInstrumentBags().getRecords(), r.getInstrumentGenerators().getCount());
    check("ibag mod", modOf, r.getInstrumentBags().getRecords(), r.getInstrumentModulators().getCount());
    check("pbag gen", genOf, r.getPresetBags().getRecords(), r.getPresetGenerators().getCount());

    const cSfSampleHeader& terminal = r.getSampleHeaders().getRecords().back();
    // The terminal sample header, written with start 5 and end 2^32 - 1, is reset to 0..0.
    EXPECT_EQ(terminal.start, 0u);
    EXPECT_EQ(terminal.end, 0u);
    // A 20-byte name with no terminator reads back as all 20 characters.
    EXPECT_EQ(cSfontFile::nameText(r.getPresetHeaders().getRecords()[0].name), std::string(20, 'N'));
}

TEST(cSfontFile, SampleDataProblemsLeaveNoSampleOutside)
{
    struct Case
    {
        const char* name;
        std::function<void(Chunk&)> breakIt;
        const char* message;
    };
    // Clearing sdta leaves no sample words, so the first sample's positions fall outside them. The
    // third case sizes sm24 to the first smpl's word count rounded up to even, then appends a
    // 200-byte smpl, so sm24 no longer matches the words. Every case still loads.
    const std::vector<Case> cases = {
        { "no smpl", [](Chunk& r) { r.find("sdta")->children.clear(); }, "Bad End/Start index in Sample 0: Sine" },
        { "odd smpl", [](Chunk& r) { r.find("sdta/smpl")->data.push_back(0); }, "Wrong smpl size" },
        { "smpl after sm24 of another size",
          [](Chunk& r) {
              Chunk& sdta = *r.find("sdta");
              sdta.children.push_back(Chunk::leaf("sm24", std::vector<uint8_t>((sdta.children[0].data.size() / 2 + 1) & ~size_t { 1 }, 0)));
              sdta.children.push_back(Chunk::leaf("smpl", std::vector<uint8_t>(200, 0)));
          },
          "Wrong expected size in sm24 tag" },
        { "sm24 without smpl", [](Chunk& r) { r.find("sdta")->children[0] = Chunk::leaf("sm24", { 0, 0 }); },
          "Wrong expected size in sm24 tag" },
    };
    for (const Case& c : cases)
    {
        Chunk tree = makeBank().buildTree();
        c.breakIt(tree);
        const Loaded l = loadBytes(sf2::Sf2Writer::serialize(tree));
        ASSERT_EQ(l.result, 0) << c.name << "\n" << l.log;
        EXPECT_TRUE(has(l.log, c.message)) << c.name << "\n" << l.log;
        const cSfontFile& r = *l.reader;
        // Any low bytes kept match the kept word count rounded up to even.
        if (r.hasLowBytes())
        {
            EXPECT_EQ(r.getLowByteCount(), (r.getSampleWordCount() + 1) & ~1u) << c.name;
        }
        for (const cSfSampleHeader& h : r.getSampleHeaders().getRecords())
        {
            EXPECT_LE(h.end, r.getSampleWordCount()) << c.name;
            EXPECT_LE(h.loopEnd, h.end) << c.name;
        }
    }
}

TEST(cSfontFile, UnknownChunksAndLateWarningsStillLoad)
{
    Chunk tree = makeBank().buildTree();
    // Unknown chunks in pdta and INFO are logged as found, and the bank still loads.
    tree.find("pdta")->children.push_back(Chunk::leaf("zzzz", { 1, 2 }));
    tree.find("INFO")->children.push_back(Chunk::leaf("IXYZ", { 'a', 0 }));
    // Third preset bag index below the second: a warning, the file loads.
    sf2::Sf2Writer w = makeBank();
    w.addPreset("Third", 1, 0);
    // Zone 2 belongs to Third and plays Piano (instrument 0). Third's bag index is then set to 0,
    // below Drawbars' index 1.
    w.presetZone(2).instrument(0);
    Chunk three = w.buildTree();
    std::vector<uint8_t>& phdr = three.find("pdta/phdr")->data;
    sf2::putU16(phdr, 2 * sf2::kPhdrSize + 24, 0);

    Loaded l = loadBytes(sf2::Sf2Writer::serialize(tree));
    EXPECT_EQ(l.result, 0) << l.log;
    EXPECT_TRUE(has(l.log, "Found Chunk: /sfbk/pdta/zzzz (2)"));

    // A chunk behind the form is outside the bank.
    std::vector<uint8_t> trailing = makeBank().bytes();
    // An 8-byte junk chunk of size 0 placed after the RIFF form.
    trailing.insert(trailing.end(), { 'j', 'u', 'n', 'k', 0, 0, 0, 0 });
    l = loadBytes(trailing);
    EXPECT_EQ(l.result, -1);
    EXPECT_TRUE(has(l.log, "It is not a sound font file !!!")) << l.log;
    l = loadBytes(sf2::Sf2Writer::serialize(three));
    EXPECT_EQ(l.result, 0) << l.log;
    EXPECT_TRUE(has(l.log, "Non-Monotonic Preset header bag index")) << l.log;

    // One reader reads twice: the second load starts from nothing.
    cSfontFile reader;
    const std::string path = sf2::tempPath("twice.sf2");
    ASSERT_TRUE(sf2::writeFile(path, makeBank().bytes()));
    cFile file;
    file.setPath(path);
    ASSERT_EQ(reader.load(file), 0);
    ASSERT_EQ(reader.load(file), 0);
    // The second load gives 3 headers, not 6.
    EXPECT_EQ(reader.getPresetHeaders().getCount(), 3u);
    std::remove(path.c_str());
}

// Bag, generator and modulator indices are 16-bit in the file: the fixture writer refuses a list
// longer than that (the indices would wrap and the reader refuse the bank as non-monotonic)
// and writes one exactly at the limit, which reads back whole.
TEST(cSfontFile, TheWriterRefusesListsTheFormatCannotIndex)
{
    struct Case
    {
        const char* name;
        size_t instrumentGenerators;
        size_t presetModulators;
        const char* refusal; // empty when the bank fits
    };
    const Case cases[] = {
        { "igen at the limit", 65535, 0, "" },
        { "igen one over", 65536, 0, "the bank needs 65536 instrument generators (igen)" },
        { "pmod one over", 2, 65536, "the bank needs 65536 preset modulators (pmod)" },
    };
    for (const Case& c : cases)
    {
        sf2::Sf2Writer w;
        w.addSample("Tone", sf2::Sf2Writer::sine(480.0, 48000.0, 100), 48000, 10, 90);
        const int instrument = w.addInstrument("Many");
        // A global zone takes an odd count; the other zones hold a key range and the sample each.
        sf2::Zone& global = w.instrumentZone(instrument);
        // The global zone takes n mod 2 Pan generators and every further zone takes two (key range
        // and sample), so the instrument holds n generators: 65535 is 1 + 2 * 32767.
        for (size_t g = 0; g < c.instrumentGenerators % 2; ++g)
            global.gen(sf2::Pan, 0);
        for (size_t z = 0; z < c.instrumentGenerators / 2; ++z)
            w.instrumentZone(instrument).keyRange(static_cast<int>(z % 128), static_cast<int>(z % 128)).sample(0);
        const int preset = w.addPreset("Many", 0, 0);
        sf2::Zone& zone = w.presetZone(preset).instrument(instrument);
        for (size_t m = 0; m < c.presetModulators; ++m)
            zone.mod({ 2, sf2::InitialAttenuation, 1, 0, 0 });

        // checkLimits returns an empty string when the bank fits, and the reason otherwise.
        const std::string refusal = w.checkLimits();
        if (*c.refusal == '\0')
        {
            EXPECT_EQ(refusal, "") << c.name;
            const Loaded loaded = loadBytes(w.bytes());
            EXPECT_EQ(loaded.result, 0) << c.name << "\n" << loaded.log.substr(0, 2000);
            continue;
        }
        // rfind from position 0 tests that the refusal starts with the expected text.
        EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << c.name << ": " << refusal;
        EXPECT_NE(refusal.find("at most 65535"), std::string::npos) << refusal;
        // bytes() throws std::length_error for a bank that checkLimits refuses.
        EXPECT_THROW(w.bytes(), std::length_error) << c.name;
    }
}
