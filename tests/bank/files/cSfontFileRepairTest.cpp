#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bank/model/cXfont.h"
#include "core/audio/cAudioProcessorThread.h"
#include "support/AudioMeasure.h"
#include "support/EngineHarness.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"

// Bent record indices, played: a preset whose records cannot be told apart from its neighbours'
// falls silent, every other preset plays exactly what it played in the intact bank, and none
// plays zones of another (more voices, another pitch or a louder note).
namespace
{
constexpr int kPresets = 5;
// Frequencies that divide 48000 Hz, so each loop holds whole periods; a zone is known by its pitch.
constexpr double kFrequencies[kPresets] = { 300.0, 400.0, 480.0, 600.0, 800.0 };

// Every preset and instrument has a global zone and one local zone, so each header owns two bags
// and a bent index can fall inside one header's records or between two headers'. Preset i plays
// instrument i, which plays sample i at its own pitch. Local zones carry a modulator on the
// modulation wheel, which is at rest while the tests play.
sf2::Sf2Writer fivePresets()
{
    sf2::Sf2Writer w;
    const sf2::Modulator wheelToFineTune { 0x0081, sf2::FineTune, 10, 0, 0 };
    for (int i = 0; i < kPresets; ++i)
    {
        const double period = 48000.0 / kFrequencies[i];
        const uint32_t loopEnd = static_cast<uint32_t>(std::lround(std::floor(4800.0 / period) * period));
        const std::string name = "Tone" + std::to_string(i);
        const int sample = w.addSample(name, sf2::Sf2Writer::sine(kFrequencies[i], 48000.0, loopEnd + 8, 0.25f),
                                       48000, 0, loopEnd, 60);
        const int instrument = w.addInstrument(name);
        w.instrumentZone(instrument).gen(sf2::SampleModes, 1).gen(sf2::ReleaseVolEnv, -3986);
        w.instrumentZone(instrument).keyRange(0, 127).mod(wheelToFineTune).sample(sample);
        const int preset = w.addPreset(name, i, 0);
        w.presetZone(preset).gen(sf2::PluginType, 0);
        w.presetZone(preset).keyRange(0, 127).mod(wheelToFineTune).instrument(instrument);
    }
    return w;
}

struct Heard
{
    int voices = 0;
    double peakDb = -200.0;
    double frequency = 0.0;
};

// Each preset in turn: key 60 struck, voices counted after the first block, level and pitch
// measured while it holds, then released until silent.
std::vector<Heard> playEveryPreset(const std::string& path, cXBankDamage* damage = nullptr)
{
    std::vector<Heard> heard(kPresets);
    harness::EngineHarness h;
    cXfont* bank = h.addBank(path);
    EXPECT_NE(bank, nullptr);
    if (bank == nullptr)
        return heard;
    if (damage != nullptr)
        *damage = bank->getDamage();
    for (int p = 0; p < kPresets; ++p)
    {
        h.selectPreset(0, 0, p);
        h.noteOn(0, 60, 100);
        std::vector<float> left = h.renderLeft(1);
        heard[p].voices = h.engine().getPolyphonyJobCount();
        const std::vector<float> held = h.renderLeft(h.blocksFor(0.15));
        left.insert(left.end(), held.begin(), held.end());
        heard[p].peakDb = audio::toDecibels(std::max(audio::peak(left), 1e-10));
        heard[p].frequency = audio::zeroCrossingFrequency(held, 48000.0);
        h.noteOff(0, 60);
        h.renderLeft(h.blocksFor(0.5));
    }
    return heard;
}

std::string writeBank(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = sf2::tempPath(name);
    EXPECT_TRUE(sf2::writeFile(path, bytes));
    return path;
}

struct Bend
{
    const char* name;
    const char* chunk;     // pdta chunk holding the index
    size_t recordSize;
    size_t record;
    size_t field;          // byte offset of the index in its record
    uint16_t value;
    std::set<int> silent;  // presets that must fall silent
    uint32_t repairs;
    uint32_t refusals;
};

// Record layout of the fixture: preset i owns bags 2i (global) and 2i+1 (local), 3 generators
// and 1 modulator; instrument i owns bags 2i and 2i+1, 4 generators and 1 modulator. So pbag has
// 11 records over 16 pgen and 6 pmod records, ibag 11 over 21 igen and 6 imod.
const std::vector<Bend>& bends()
{
    using sf2::kBagSize, sf2::kInstSize, sf2::kPhdrSize;
    constexpr size_t kBagOfHeader = 24, kBagOfInst = 20, kGen = 0, kMod = 2;
    static const std::vector<Bend> table = {
        // Bag index of a header. Below an earlier one: only the two presets that share it fall.
        { "preset bag index below an earlier one", "pdta/phdr", kPhdrSize, 3, kBagOfHeader, 1, { 2, 3 }, 0, 2 },
        // Below its neighbour only: either of the two could be the bent one, so three fall.
        { "preset bag index below its neighbour", "pdta/phdr", kPhdrSize, 2, kBagOfHeader, 0, { 0, 1, 2 }, 0, 3 },
        { "preset bag index out of range", "pdta/phdr", kPhdrSize, 2, kBagOfHeader, 0xFFFF, { 1, 2 }, 0, 2 },
        { "preset bag index at the terminal bag", "pdta/phdr", kPhdrSize, 2, kBagOfHeader, 10, { 1, 2 }, 0, 2 },
        { "preset bag index past the terminal bag", "pdta/phdr", kPhdrSize, 2, kBagOfHeader, 11, { 1, 2 }, 0, 2 },
        { "instrument bag index below an earlier one", "pdta/inst", kInstSize, 3, kBagOfInst, 1, { 2, 3 }, 0, 2 },
        { "instrument bag index out of range", "pdta/inst", kInstSize, 2, kBagOfInst, 0xFFFF, { 1, 2 }, 0, 2 },
        { "instrument bag index past the terminal bag", "pdta/inst", kInstSize, 2, kBagOfInst, 11, { 1, 2 }, 0, 2 },
        // Generator index of a bag: inside one header only that header falls; on the first bag
        // of a header it also ends the header before.
        { "preset generator index below an earlier one", "pdta/pbag", kBagSize, 5, kGen, 0, { 2 }, 0, 1 },
        { "preset generator index out of range", "pdta/pbag", kBagSize, 4, kGen, 0xFFFF, { 1, 2 }, 0, 2 },
        { "preset generator index past the terminal generator", "pdta/pbag", kBagSize, 5, kGen, 16, { 2 }, 0, 1 },
        { "instrument generator index below an earlier one", "pdta/ibag", kBagSize, 5, kGen, 0, { 2 }, 0, 1 },
        { "instrument generator index out of range", "pdta/ibag", kBagSize, 4, kGen, 0xFFFF, { 1, 2 }, 0, 2 },
        { "instrument generator index past the terminal generator", "pdta/ibag", kBagSize, 5, kGen, 21, { 2 }, 0,
          1 },
        // Modulator index of a bag: the two bags that share it lose their modulators, and play.
        { "preset modulator index below an earlier one", "pdta/pbag", kBagSize, 5, kMod, 0, {}, 2, 0 },
        { "preset modulator index out of range", "pdta/pbag", kBagSize, 4, kMod, 0xFFFF, {}, 2, 0 },
        { "preset modulator index past the terminal modulator", "pdta/pbag", kBagSize, 5, kMod, 6, {}, 2, 0 },
        { "instrument modulator index below an earlier one", "pdta/ibag", kBagSize, 5, kMod, 0, {}, 2, 0 },
        { "instrument modulator index out of range", "pdta/ibag", kBagSize, 4, kMod, 0xFFFF, {}, 2, 0 },
        { "instrument modulator index past the terminal modulator", "pdta/ibag", kBagSize, 5, kMod, 6, {}, 2, 0 },
    };
    return table;
}
}

TEST(cSfontFileRepair, BentIndicesSilenceTheirOwnersAndLeaveTheOthersAsTheyWere)
{
    const std::string intactPath = writeBank("repair_intact.sf2", fivePresets().bytes());
    cXBankDamage intactDamage;
    const std::vector<Heard> intact = playEveryPreset(intactPath, &intactDamage);
    std::remove(intactPath.c_str());
    EXPECT_TRUE(intactDamage.isClean());
    for (int p = 0; p < kPresets; ++p)
    {
        ASSERT_EQ(intact[p].voices, 1) << p;
        ASSERT_NEAR(audio::centsBetween(intact[p].frequency, kFrequencies[p]), 0.0, 5.0) << p;
    }

    for (const Bend& bend : bends())
    {
        SCOPED_TRACE(bend.name);
        sf2::Chunk tree = fivePresets().buildTree();
        sf2::putU16(tree.find(bend.chunk)->data, bend.record * bend.recordSize + bend.field, bend.value);
        const std::string path = writeBank("repair_bent.sf2", sf2::Sf2Writer::serialize(tree));
        cXBankDamage damage;
        const std::vector<Heard> heard = playEveryPreset(path, &damage);
        std::remove(path.c_str());

        EXPECT_EQ(damage.getRepairs(), bend.repairs);
        EXPECT_EQ(damage.getRefusals(), bend.refusals);
        for (int p = 0; p < kPresets; ++p)
        {
            SCOPED_TRACE(p);
            // Never more voices or level than the intact preset, whatever happened to it.
            EXPECT_LE(heard[p].voices, intact[p].voices);
            EXPECT_LE(heard[p].peakDb, intact[p].peakDb + 0.5);
            if (bend.silent.count(p) != 0)
            {
                EXPECT_EQ(heard[p].voices, 0);
                EXPECT_LT(heard[p].peakDb, -100.0);
                continue;
            }
            EXPECT_EQ(heard[p].voices, intact[p].voices);
            EXPECT_NEAR(heard[p].peakDb, intact[p].peakDb, 0.5);
            EXPECT_NEAR(audio::centsBetween(heard[p].frequency, kFrequencies[p]), 0.0, 5.0);
        }
    }
}
