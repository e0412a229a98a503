#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bank/files/cFileXWriter.h"
#include "bank/model/cXPreset.h"
#include "bank/model/cXSampleStore.h"
#include "bank/model/cXfont.h"
#include "bankwriter/Sf2Writer.h"
#include "support/AudioMeasure.h"
#include "support/EngineHarness.h"
#include "support/TempPath.h"

namespace
{
constexpr int kWords = 12000;

// A one-sample bank with 24-bit samples; `seed` changes every word but not the file's size.
std::vector<uint8_t> bankBytes(int seed, int words = kWords)
{
    sf2::Sf2Writer w;
    w.setWrite24(true);
    std::vector<float> data(static_cast<size_t>(words));
    for (int i = 0; i < words; ++i)
        data[static_cast<size_t>(i)] = static_cast<float>(((i * (7 + seed)) % 2000) - 1000) / 1100.0f;
    const int sample = w.addSample("Ramp", data, 48000, 100, static_cast<uint32_t>(words - 100), 60, true);
    const int instrument = w.addInstrument("Ramp");
    w.instrumentZone(instrument).sample(sample);
    w.presetZone(w.addPreset("Ramp", 0, 0)).instrument(instrument);
    return w.bytes();
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
}

std::unique_ptr<cXfont> load(const std::string& path)
{
    auto bank = std::make_unique<cXfont>();
    EXPECT_EQ(0, bank->load(path));
    return bank;
}

std::vector<int16_t> wordsOf(const cXfont& bank)
{
    const cXSampleData& data = bank.getSampleData();
    return std::vector<int16_t>(data.getWords(), data.getWords() + data.getCount());
}

// A looped 480 Hz sine on key 60 whose words from `from` on are scaled by `gainDb`: the head a
// reader might compare stays the same, the loop that sounds is quieter.
std::vector<uint8_t> sineBank(double gainDb, uint32_t from)
{
    constexpr uint32_t kLength = 48000;
    std::vector<int16_t> words(kLength);
    const double tail = std::pow(10.0, gainDb / 20.0);
    for (uint32_t i = 0; i < kLength; ++i)
        words[i] = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * 480.0 * i / 48000.0)
                                                    * (i < from ? 1.0 : tail)));
    sf2::Sf2Writer w;
    const int sample = w.addSample("Sine", words, 48000, 4800, kLength - 100, 60);
    const int instrument = w.addInstrument("Sine");
    w.instrumentZone(instrument).gen(sf2::SampleModes, 1).sample(sample);
    w.presetZone(w.addPreset("Sine", 0, 0)).instrument(instrument);
    return w.bytes();
}

// The level in dB of key 60 held from 0.2 s to 0.5 s, on the loop.
double heldLevel(harness::EngineHarness& h)
{
    h.noteOn(0, 60, 100);
    const std::vector<float> left = h.renderLeft(h.blocksFor(0.5));
    h.noteOff(0, 60);
    h.renderLeft(h.blocksFor(0.3));
    const size_t from = static_cast<size_t>(0.2 * h.sampleRate());
    return audio::toDecibels(audio::rms(left.data() + from, left.size() - from));
}

struct TempFile
{
    explicit TempFile(const std::string& name) : path(sf2::tempPath(name)) {}
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};
}

// Banks read from one unchanged file, plain or in the container, share one copy of the sample
// words and low bytes, while each keeps its own model; the copy lives until its last bank goes.
TEST(cXSampleStore, BanksFromOneFileShareTheirSamplesUntilTheLastGoes)
{
    const std::vector<uint8_t> plain = bankBytes(0);
    TempFile sf2("share.sf2");
    TempFile container("share.kqs");
    writeFile(sf2.path, plain);
    ASSERT_EQ(0, cFileXWriter::writeFile(container.path, plain.data(), plain.size()));

    for (const std::string& path : { sf2.path, container.path })
    {
        SCOPED_TRACE(path);
        const int before = cXSampleStore::getBlockCount();
        std::unique_ptr<cXfont> first = load(path);
        std::unique_ptr<cXfont> second = load(path);
        const std::vector<int16_t> expected = wordsOf(*first);
        ASSERT_GE(expected.size(), static_cast<size_t>(kWords));
        EXPECT_EQ(first->getSampleData().getWords(), second->getSampleData().getWords());
        ASSERT_NE(nullptr, first->getSampleData().getLowBytes());
        EXPECT_EQ(first->getSampleData().getLowBytes(), second->getSampleData().getLowBytes());
        EXPECT_NE(first->getPresetList().at(0), second->getPresetList().at(0));
        EXPECT_EQ(before + 1, cXSampleStore::getBlockCount());

        first.reset();
        EXPECT_EQ(expected, wordsOf(*second));
        EXPECT_EQ(before + 1, cXSampleStore::getBlockCount());
        second.reset();
        EXPECT_EQ(before, cXSampleStore::getBlockCount());
    }
}

// A file rewritten with other samples is read again, even when its size and time are the same,
// and so is a file of another size at the same path.
TEST(cXSampleStore, ARewrittenFileIsReadAgain)
{
    TempFile file("rewritten.sf2");
    writeFile(file.path, bankBytes(0));
    std::unique_ptr<cXfont> old = load(file.path);
    const auto stamp = std::filesystem::last_write_time(file.path);

    const std::vector<uint8_t> rewritten = bankBytes(5);
    writeFile(file.path, rewritten);
    std::filesystem::last_write_time(file.path, stamp);
    std::unique_ptr<cXfont> fresh = load(file.path);
    EXPECT_NE(old->getSampleData().getWords(), fresh->getSampleData().getWords());
    EXPECT_NE(wordsOf(*old), wordsOf(*fresh));

    std::unique_ptr<cXfont> again = load(file.path);
    EXPECT_EQ(fresh->getSampleData().getWords(), again->getSampleData().getWords());

    writeFile(file.path, bankBytes(5, kWords + 100));
    std::filesystem::last_write_time(file.path, stamp);
    std::unique_ptr<cXfont> other = load(file.path);
    EXPECT_NE(fresh->getSampleData().getWords(), other->getSampleData().getWords());
}

// Two instances in one process, and between their loads the bank is replaced in place by one of
// the same size and time whose first 4,096 words are the same and whose loop is 12 dB down: the
// second instance plays the new samples, the first keeps its own.
TEST(cXSampleStore, ABankReplacedInPlacePlaysItsNewSamples)
{
    TempFile file("replaced.sf2");
    const std::vector<uint8_t> loud = sineBank(0.0, 4096);
    const std::vector<uint8_t> quiet = sineBank(-12.0, 4096);
    ASSERT_EQ(loud.size(), quiet.size());
    writeFile(file.path, loud);
    const auto stamp = std::filesystem::last_write_time(file.path);

    harness::EngineHarness first;
    const cXfont* firstBank = first.addBank(file.path);
    ASSERT_NE(nullptr, firstBank);
    const double before = heldLevel(first);
    EXPECT_GT(before, -30.0);

    writeFile(file.path, quiet);
    std::filesystem::last_write_time(file.path, stamp);
    ASSERT_EQ(stamp, std::filesystem::last_write_time(file.path));
    harness::EngineHarness second;
    const cXfont* secondBank = second.addBank(file.path);
    ASSERT_NE(nullptr, secondBank);
    EXPECT_NE(firstBank->getSampleData().getWords(), secondBank->getSampleData().getWords());
    EXPECT_NEAR(-12.0, heldLevel(second) - before, 0.5);
    EXPECT_NEAR(before, heldLevel(first), 0.1);

    // The same samples again, from this file or another, are shared.
    TempFile copy("replaced-copy.sf2");
    writeFile(copy.path, quiet);
    std::unique_ptr<cXfont> again = load(copy.path);
    EXPECT_EQ(secondBank->getSampleData().getWords(), again->getSampleData().getWords());
}
