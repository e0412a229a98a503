#include <gtest/gtest.h>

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
