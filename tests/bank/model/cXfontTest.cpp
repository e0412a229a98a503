/*
 * Tests for the bank loader: each test builds SoundFont 2 bytes with Sf2Writer, optionally packs
 * them into the container format with cFileXWriter, loads them through a temp file into a cXfont
 * and checks the model it builds. fingerprint renders everything the model holds as text, so a
 * plain load and a container load of the same bytes can be compared with a single equality. The
 * badBanks table applies targeted byte patches to a known-good bank and states for each one the
 * expected load result, which key must still sound and whether the damage report stays clean.
 * countFile and bruteForcePairs recount zones straight from the file's pdta chunks and match zones
 * by brute force, then check a real bank against the model and the zone iterator.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "bank/files/cFileXWriter.h"
#include "bank/model/cXInstrument.h"
#include "bank/model/cXSample.h"
#include "bank/model/cXZoneIterator.h"
#include "bank/model/cXfont.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"

namespace
{
// Values run (i * step) % 30000 - 15000, so with the default step 7, word 0 is -15000 and word 1
// is -14993; the modulo keeps every value inside int16 range for non-negative i * step.
std::vector<int16_t> ramp(int words, int step = 7)
{
    std::vector<int16_t> data(static_cast<size_t>(words));
    for (int i = 0; i < words; ++i)
        data[static_cast<size_t>(i)] = static_cast<int16_t>((i * step) % 30000 - 15000);
    return data;
}

// Returns an empty vector when the file cannot be opened, which the real-bank test treats as a
// reason to skip.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Loaded
{
    // Starts at -99, which none of the expected load results (0, 1, -1) use, so a load that never
    // ran cannot pass for success or for a known failure.
    int result = -99;
    std::unique_ptr<cXfont> bank;
};

// fontIndex is set before load because the loader stamps it into every preset key, and findPreset
// only matches keys carrying that index.
Loaded loadBytes(const std::vector<uint8_t>& bytes, const std::string& name, int fontIndex = 0)
{
    const std::string path = sf2::tempPath(name);
    {
        // The inner scope closes and flushes the stream before load opens the same path.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(file.good());
    }
    Loaded out;
    out.bank = std::make_unique<cXfont>();
    out.bank->m_fontIndex = fontIndex;
    out.result = out.bank->load(path);
    // The temp file is deleted after loading, so a fixed name such as "bad.sf2" can be reused by
    // every case.
    std::remove(path.c_str());
    return out;
}

// scrambleStart is passed through to cFileXWriter::pack; the tests use several values (0, 1234,
// 4100) and expect the same model from each.
std::vector<uint8_t> containerOf(const std::vector<uint8_t>& plain, uint32_t scrambleStart)
{
    return cFileXWriter::pack(plain.data(), plain.size(), scrambleStart);
}

uint64_t hashBytes(const void* data, size_t size, uint64_t h = 1469598103934665603ull)
{
    // Each byte is folded in by xor and then a multiply, so a single changed sample word almost
    // surely changes the hash that fingerprint prints.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

template <class tZone>
void printLists(std::ostream& out, const tZone& zone)
{
    out << " r" << zone.getLowKey() << '-' << zone.getHighKey() << '/' << zone.getLowVelocity() << '-'
        << zone.getHighVelocity() << " g";
    for (const cXGenerator& g : zone.generators())
        out << g.m_id << '=' << g.m_amount << ',';
    out << " m";
    for (const cXModulator& m : zone.modulators())
        out << m.m_key.m_destination << ':' << m.m_key.m_source.m_kind << ':' << m.m_amount << ',';
}

// Everything the model holds, as text, so two loads can be compared at once.
std::string fingerprint(const cXfont& bank)
{
    std::ostringstream out;
    const cXSampleData& data = bank.getSampleData();
    out << "title " << bank.getTitle() << " words " << data.getCount() << " hash "
        << hashBytes(data.getWords(), data.getCount() * 2u);
    // The low-byte array exists only for 24-bit data, so a 16-bit bank prints no "low" field and
    // still compares equal to another 16-bit load.
    if (data.getLowBytes() != nullptr)
        out << " low " << hashBytes(data.getLowBytes(), data.getCount());
    out << '\n';
    const cXSampleList& samples = bank.getSampleList();
    for (int i = 0; i < samples.size(); ++i)
    {
        const cXSample* s = samples.at(i);
        out << "S " << s->getName() << ' ' << s->getStart() << ' ' << s->getEnd() << ' ' << s->getLoopStart() << ' '
            << s->getLoopEnd() << ' ' << s->getSampleRate() << ' ' << int(s->getRootKey()) << ' '
            << int(s->getFineCorrection()) << ' ' << s->getLink() << ' ' << s->getType() << '\n';
    }
    const cXInstrumentList& instruments = bank.getInstrumentList();
    for (int i = 0; i < instruments.size(); ++i)
    {
        const cXInstrument* instrument = instruments.at(i);
        out << "I " << instrument->getName();
        if (const cXInstrumentZone* g = instrument->getGlobalZone())
            printLists(out << " global", *g);
        out << '\n';
        const cXInstrumentZoneList& zones = instrument->getZones();
        for (int z = 0; z < zones.size(); ++z)
        {
            const cXInstrumentZone* zone = zones.at(z);
            // The sample is printed as its index in the sample list rather than as a pointer, so
            // two separate loads give the same text.
            out << "  z t" << zone->getComponentType() << " s" << samples.indexOf(zone->getSample());
            printLists(out, *zone);
            out << '\n';
        }
    }
    const cXPresetList& presets = bank.getPresetList();
    for (int i = 0; i < presets.size(); ++i)
    {
        const cXPreset* preset = presets.at(i);
        out << "P " << preset->getName() << ' ' << preset->getProgram().getKey48() << " type "
            << preset->getPluginType() << " sub " << preset->getPluginSub();
        // All effect parameters and all six control slots are printed, so parameter defaults
        // filled in by the loader are compared too, not only values the file sets.
        for (const cXEffectPrm& p : preset->getEffect().m_prmList.getAllParameters())
            out << ' ' << p.m_id << '=' << p.m_value;
        for (int slot = 0; slot < 6; ++slot)
            out << " c" << preset->getControls().getControl(slot);
        if (const cXPresetZone* g = preset->getGlobalZone())
            printLists(out << " global", *g);
        out << '\n';
        const cXPresetZoneList& zones = preset->getZones();
        for (int z = 0; z < zones.size(); ++z)
        {
            out << "  z i" << instruments.indexOf(zones.at(z)->getInstrument());
            printLists(out, *zones.at(z));
            out << '\n';
        }
    }
    return out.str();
}

// A small bank with a 24-bit sample, a long looped sample, a global zone on both levels and
// effect settings, so that every part of the model shows up in a fingerprint.
std::vector<uint8_t> richBank()
{
    sf2::Sf2Writer w;
    w.setName("Rich");
    // 24-bit output adds the low-byte chunk, so the fingerprint also covers getLowBytes.
    w.setWrite24(true);
    w.addSample("Short", sf2::Sf2Writer::sine(440.0, 48000.0, 301), 48000, 10, 290, 69, true);
    sf2::Sample longSample;
    longSample.name = "Long";
    longSample.data = ramp(4000);
    longSample.loopStart = 500;
    longSample.loopEnd = 3000;
    longSample.sampleRate = 22050;
    longSample.rootKey = 57;
    longSample.correction = -12;
    w.addSample(longSample);
    const int inst = w.addInstrument("Inst");
    // A zone without a sample is the instrument's global zone; it sets a component type that both
    // local zones inherit.
    w.instrumentZone(inst).gen(sf2::AttackVolEnv, -1200).gen(sf2::ComponentType, 1);
    w.instrumentZone(inst).keyRange(0, 60).sample(0);
    w.instrumentZone(inst).keyRange(61, 127).gen(sf2::SampleModes, 1).sample(1);
    const int preset = w.addPreset("Rich Preset", 3, 1);
    // The preset's global zone carries the plugin type, an effect selector and a control value, so
    // the effect and control parts of the model are not empty.
    w.presetZone(preset).gen(sf2::PluginType, 2).gen(sf2::EffectSelectorA + 1, 0).gen(sf2::Control, 9);
    w.presetZone(preset).gen(sf2::Pan, -200).instrument(inst);
    return w.bytes();
}

TEST(cXfont, PlainAndContainerBuildTheSameModel)
{
    // Checked at compile time: getSize must return int64_t, as the message explains.
    static_assert(std::is_same_v<decltype(std::declval<cXfont>().getSize()), int64_t>,
                  "bank sizes are summed over many banks");
    const std::vector<uint8_t> plain = richBank();
    Loaded a = loadBytes(plain, "rich.sf2");
    // The container load must build a model identical to the plain one even though its file is
    // laid out differently.
    Loaded b = loadBytes(containerOf(plain, 4100), "rich.kqs");
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(fingerprint(*a.bank), fingerprint(*b.bank));
    EXPECT_EQ(a.bank->getSize(), static_cast<int64_t>(plain.size()));
    EXPECT_EQ(b.bank->getSize(), static_cast<int64_t>(plain.size())); // the section, not the file
    EXPECT_EQ(a.bank->getTitle(), "Rich");
    EXPECT_NE(a.bank->getName(), b.bank->getName());
}

TEST(cXfont, ReaderIsChosenByExtension)
{
    const std::vector<uint8_t> plain = richBank();
    // Container bytes are packed once with scrambleStart 0 and reused for every case.
    const std::vector<uint8_t> container = containerOf(plain, 0);
    struct Case
    {
        const char* name;
        bool containerBytes;
        int result;
    };
    // ".kqs" is matched without regard to case, a longer extension such as ".kqsx" is not taken as
    // a container, a file with no extension is read as plain SoundFont, and a format mismatch in
    // either direction fails with -1.
    const Case cases[] = {
        { "a.sf2", false, 0 },   { "noextension", false, 0 }, { "b.kqs", true, 0 },
        { "c.KQS", true, 0 },    { "d.kqsx", true, -1 },      { "e.kqs", false, -1 },
        { "f.sf2", true, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(loadBytes(c.containerBytes ? container : plain, c.name).result, c.result) << c.name;

    cXfont missing;
    EXPECT_EQ(missing.load(sf2::tempPath("does_not_exist.sf2")), -1);
    // A directory path must fail like a missing file.
    EXPECT_EQ(missing.load("/tmp"), -1);
    // After only failed loads the bank reports size 0.
    EXPECT_EQ(missing.getSize(), 0);
}

TEST(cXfont, SamplesAreStoredRelativeToTheirStart)
{
    Loaded l = loadBytes(richBank(), "samples.sf2");
    ASSERT_EQ(l.result, 0);
    const cXSampleList& samples = l.bank->getSampleList();
    ASSERT_EQ(samples.size(), 3); // two samples and the terminal record
    const cXSample* s = samples.at(1);
    EXPECT_EQ(s->getName(), "Long");
    // "Long" is stored after the 301 words of "Short", so its start in the shared word array lies
    // past 301.
    EXPECT_GT(s->getStart(), 301);
    // End and loop points are read back relative to the sample's own start: the file gave 500 and
    // 3000 within a 4000-word sample, and exactly those come back.
    EXPECT_EQ(s->getEnd(), 4000);
    EXPECT_EQ(s->getLoopStart(), 500);
    EXPECT_EQ(s->getLoopEnd(), 3000);
    EXPECT_EQ(s->getSampleRate(), 22050);
    EXPECT_EQ(s->getRootKey(), 57);
    EXPECT_EQ(s->getFineCorrection(), -12);
    const cXSampleData& data = l.bank->getSampleData();
    // getStart is an absolute index into the bank's word array, so start + 1 reaches the second
    // word of ramp(4000).
    EXPECT_EQ(data.getWords()[s->getStart() + 1], ramp(4000)[1]);
    ASSERT_NE(data.getLowBytes(), nullptr);
    EXPECT_FALSE(data.isWordsLocked());

    // Without sm24 there is no low-byte array.
    sf2::Sf2Writer w;
    w.addSample("S", ramp(64), 48000, 8, 56);
    w.addInstrument("I");
    w.instrumentZone(0).sample(0);
    w.addPreset("P", 0, 0);
    w.presetZone(0).instrument(0);
    Loaded plain16 = loadBytes(w.bytes(), "no24.sf2");
    ASSERT_EQ(plain16.result, 0);
    EXPECT_EQ(plain16.bank->getSampleData().getLowBytes(), nullptr);
}

TEST(cXfont, FontIndexIsStampedIntoPresetKeys)
{
    // Font index 65537 must be stamped as 1: presets are found with index 1 and not with 2.
    Loaded l = loadBytes(richBank(), "index.sf2", 65537);
    ASSERT_EQ(l.result, 0);
    EXPECT_NE(l.bank->findPreset(cXProgram(3, 1, 1)), nullptr);
    EXPECT_EQ(l.bank->findPreset(cXProgram(3, 1, 2)), nullptr);
    // setFontIndex re-stamps the loaded presets, so lookups with the old index 1 fail afterwards.
    l.bank->setFontIndex(7);
    EXPECT_EQ(l.bank->getFontIndex(), 7);
    EXPECT_NE(l.bank->findPreset(cXProgram(3, 1, 7)), nullptr);
    EXPECT_EQ(l.bank->findPreset(cXProgram(3, 1, 1)), nullptr);

    cXfont empty;
    // setFontIndex must also work on a bank that never loaded.
    empty.setFontIndex(4);
    EXPECT_EQ(empty.getFontIndex(), 4);
}

TEST(cXfont, OperatorsAreConvertedToGeneratorIds)
{
    sf2::Sf2Writer w;
    w.addSample("S", ramp(64), 48000, 8, 56);
    w.addInstrument("I");
    // Coarse and fine start offsets merge into id 1: 2 coarse units of 32768 plus 100 gives 65636.
    w.instrumentZone(0).gen(sf2::StartAddrsCoarseOffset, 2).gen(sf2::StartAddrsOffset, 100).sample(0);
    // Attenuation 105 is expected back as 42 under id 10, and sample mode 3 as 2 under id 5.
    w.instrumentZone(0).gen(sf2::InitialAttenuation, 105).gen(sf2::SampleModes, 3).sample(0);
    // Attenuation -7 is expected as -2, so the scaling truncates toward zero; sample mode 4 must
    // leave no id 5 at all.
    w.instrumentZone(0).gen(sf2::InitialAttenuation, -7).gen(sf2::SampleModes, 4).sample(0);
    // Generators after the sample are not read.
    w.instrumentZone(0).gen(sf2::StartAddrsCoarseOffset, 2).sample(0).gen(sf2::CoarseTune, 9);
    w.addPreset("P", 0, 0);
    w.presetZone(0).instrument(0);
    Loaded l = loadBytes(w.bytes(), "convert.sf2");
    ASSERT_EQ(l.result, 0);
    const cXInstrumentZoneList& zones = l.bank->getInstrumentList().at(0)->getZones();
    ASSERT_EQ(zones.size(), 4);
    EXPECT_EQ(zones.at(0)->getGenerator(1).m_amount, 65636);
    EXPECT_EQ(zones.at(1)->getGenerator(10).m_amount, 42);
    EXPECT_EQ(zones.at(1)->getGenerator(5).m_amount, 2);
    EXPECT_EQ(zones.at(2)->getGenerator(10).m_amount, -2);
    EXPECT_EQ(zones.at(2)->findGenerator(5), nullptr);
    // With only the coarse offset present, id 1 is 2 times 32768, which is 65536.
    EXPECT_EQ(zones.at(3)->getGenerator(1).m_amount, 65536);
    EXPECT_EQ(zones.at(3)->findGenerator(11), nullptr);
}

// A preset's global zone carries its instrument's own parameters 0..99 under ids 1000..1099;
// operators just outside that block are ignored like any other unknown operator.
TEST(cXfont, PresetCarriesInstrumentParameters)
{
    sf2::Sf2Writer w;
    w.addSample("S", ramp(64), 48000, 8, 56);
    w.addInstrument("I");
    w.instrumentZone(0).sample(0);
    w.addPreset("P", 0, 0);
    // InstrumentParam and InstrumentParam + 99 are the two ends of the carried block, while
    // InstrumentParam - 1 and + 100 lie just outside it and must be dropped.
    w.presetZone(0).gen(sf2::PluginType, 8).gen(sf2::InstrumentParam, 8).gen(sf2::InstrumentParam + 99, -3)
        .gen(sf2::InstrumentParam - 1, 1).gen(sf2::InstrumentParam + 100, 2);
    w.presetZone(0).instrument(0);
    Loaded l = loadBytes(w.bytes(), "instrument_parameters.sf2");
    ASSERT_EQ(l.result, 0);
    const cXEffectPrmList& list = l.bank->getPresetList().at(0)->getEffect().m_prmList;
    ASSERT_NE(list.findParameter(1000), nullptr);
    EXPECT_EQ(list.findParameter(1000)->m_value, 8);
    ASSERT_NE(list.findParameter(1099), nullptr);
    EXPECT_EQ(list.findParameter(1099)->m_value, -3);
    EXPECT_EQ(list.findParameter(999), nullptr);
    EXPECT_EQ(list.findParameter(1100), nullptr);
    // 599 is checked as well, so the operator just below the block does not land on some other id
    // either.
    EXPECT_EQ(list.findParameter(599), nullptr);
}

// Broken and hostile banks: each either loads with the damage contained or fails with a
// non-zero result; none reads outside its arrays (the sanitizer build checks that).
struct BadBank
{
    const char* name;
    // Builds the bank bytes on demand, so each case constructs a fresh file.
    std::function<std::vector<uint8_t>()> make;
    // Expected return value of load: 0 loads, 1 and -1 are the refusals the table uses.
    int result;
    // Keys at which preset 0 (bank 0) must still sound, -1 for none.
    int soundingKey;
    // No repair or refusal to report: the bank is intact as far as loading can tell.
    bool clean = false;
};

// Two samples; preset 0 plays S0 over the keyboard through instrument I0, preset 1 plays S1.
sf2::Sf2Writer goodWriter(int presetZoneInstrument = 0, int zoneSample = 0)
{
    sf2::Sf2Writer w;
    w.addSample("S0", ramp(64), 48000, 8, 56);
    w.addSample("S1", ramp(64), 48000, 8, 56);
    w.addInstrument("I0");
    // zoneSample lets a case point I0's only zone at the terminal record (2) or past the end of
    // the sample list.
    w.instrumentZone(0).sample(zoneSample);
    w.addInstrument("I1");
    w.instrumentZone(1).sample(1);
    w.addPreset("P0", 0, 0);
    w.presetZone(0).instrument(presetZoneInstrument);
    w.addPreset("P1", 1, 0);
    w.presetZone(1).instrument(1);
    return w;
}

std::vector<uint8_t> patched(const std::function<void(sf2::Chunk&)>& patch)
{
    // The good bank is turned into a chunk tree, one field is patched, and the tree is serialized
    // back, so each patch touches only the bytes it names.
    sf2::Chunk tree = goodWriter().buildTree();
    patch(tree);
    return sf2::Sf2Writer::serialize(tree);
}

void patchSample(sf2::Chunk& tree, int sample, size_t field, uint32_t value)
{
    // Writes a 32-bit field of one sample header; headers are kShdrSize bytes apart in shdr, and
    // sample 2 is the terminal record of the two-sample bank.
    sf2::putU32(tree.find("pdta/shdr")->data, sample * sf2::kShdrSize + field, value);
}

// Byte offsets of the start and end words inside a sample header, following the 20-byte name.
constexpr size_t kShdrStart = 20, kShdrEnd = 24;

std::vector<BadBank> badBanks()
{
    return {
        { "good", [] { return goodWriter().bytes(); }, 0, 60, true },
        { "zone names the terminal sample", [] { return goodWriter(0, 2).bytes(); }, 0, -1 },
        { "zone names a sample past the end", [] { return goodWriter(0, 40).bytes(); }, 0, -1 },
        { "zone without a sample",
          [] {
              sf2::Sf2Writer w = goodWriter();
              // A zone with only a pan generator and no sample is added; it must not sound, and
              // the bank still counts as clean.
              w.instrumentZone(0).keyRange(0, 127).gen(sf2::Pan, 10);
              return w.bytes();
          },
          0, 60, true },
        { "preset names an instrument past the end", [] { return goodWriter(9).bytes(); }, 0, -1 },
        { "sample end beyond the data",
          [] { return patched([](sf2::Chunk& t) { patchSample(t, 0, kShdrEnd, 0x7FFFFFF0u); }); }, 0, -1 },
        { "sample start after its end",
          [] { return patched([](sf2::Chunk& t) { patchSample(t, 0, kShdrStart, 100); }); }, 0, -1 },
        { "terminal header points outside the data",
          [] {
              return patched([](sf2::Chunk& t) {
                  // Both values are out of range for the terminal header, which plays nothing, so
                  // the bank still loads clean with S0 sounding.
                  patchSample(t, 2, kShdrStart, 0xFFFFFF00u);
                  patchSample(t, 2, kShdrEnd, 0xFFFFFFF0u);
              });
          },
          0, 60, true },
        { "every sample outside the data",
          [] {
              return patched([](sf2::Chunk& t) {
                  // With both real samples past the data nothing is playable, and load refuses the
                  // bank with 1.
                  patchSample(t, 0, kShdrEnd, 0x7FFFFFF0u);
                  patchSample(t, 1, kShdrEnd, 0x7FFFFFF0u);
              });
          },
          1, -1 },
        { "no smpl chunk",
          [] { return patched([](sf2::Chunk& t) { t.find("sdta")->children.clear(); }); }, 1, -1 },
        { "empty smpl chunk",
          [] { return patched([](sf2::Chunk& t) { t.find("sdta/smpl")->data.clear(); }); }, 1, -1 },
        { "preset bag index past pbag",
          [] { return patched([](sf2::Chunk& t) { sf2::putU16(t.find("pdta/phdr")->data, 24, 0x7FFF); }); },
          0, -1 },
        { "bag indices run backwards",
          [] {
              return patched([](sf2::Chunk& t) {
                  // The second preset header's bag index is set to 0, below the first preset's,
                  // and offset 20 of inst (the first instrument's bag index) is set to 2.
                  sf2::putU16(t.find("pdta/phdr")->data, sf2::kPhdrSize + 24, 0);
                  sf2::putU16(t.find("pdta/inst")->data, 20, 2);
              });
          },
          0, -1 },
        { "generator index past igen",
          [] { return patched([](sf2::Chunk& t) { sf2::putU16(t.find("pdta/ibag")->data, 0, 0xFFFF); }); }, 0,
          -1 },
        { "modulator index past pmod",
          [] { return patched([](sf2::Chunk& t) { sf2::putU16(t.find("pdta/pbag")->data, 2, 0xFFFF); }); }, 0,
          60 },
        { "missing pgen",
          [] {
              return patched([](sf2::Chunk& t) {
                  auto& c = t.find("pdta")->children;
                  // Child 3 of pdta is pgen in the order the writer emits, which makes a required
                  // chunk missing and a hard -1 failure.
                  c.erase(c.begin() + 3);
              });
          },
          -1, -1 },
        { "form is not sfbk", [] { return patched([](sf2::Chunk& t) { t.listType = "sfbx"; }); }, -1, -1 },
        { "truncated file",
          [] {
              std::vector<uint8_t> b = goodWriter().bytes();
              // Cutting the file in half leaves chunk sizes pointing past the end of the data.
              b.resize(b.size() / 2);
              return b;
          },
          -1, -1 },
        { "empty file", [] { return std::vector<uint8_t>(); }, -1, -1 },
    };
}

TEST(cXfont, BadBanksAreContainedOrRefused)
{
    for (const BadBank& c : badBanks())
    {
        SCOPED_TRACE(c.name);
        Loaded l = loadBytes(c.make(), "bad.sf2");
        EXPECT_EQ(l.result, c.result);
        // A refused bank has no model to walk, so only the load result is checked.
        if (l.result != 0)
            continue;
        EXPECT_GT(l.bank->getSize(), 0);
        EXPECT_EQ(l.bank->getDamage().isClean(), c.clean);
        // Preset 0 in bank 0 is looked up with font index 0, the value loadBytes stamps by
        // default.
        const cXPreset* p0 = l.bank->findPreset(cXProgram(0, 0, 0));
        for (int key = 0; key < 128; ++key)
        {
            cXZoneIterator it(p0, key, 100, 0);
            int pairs = 0;
            // Capped at 10 pairs, so an iterator that never ends fails the count instead of
            // hanging the test.
            for (it.first(); !it.isEnd() && pairs < 10; it.next())
            {
                const cXSample* s = it.getSample();
                ASSERT_NE(s, nullptr);
                // Every yielded sample must be non-null and playable, even in a damaged bank.
                EXPECT_TRUE(s->isPlayable());
                ++pairs;
            }
            // A case that sounds must give exactly one pair at its key; other keys are not
            // checked, and a case with -1 must give none at any key.
            if (key == c.soundingKey)
            {
                EXPECT_EQ(pairs, 1);
            }
            else if (c.soundingKey < 0)
            {
                EXPECT_EQ(pairs, 0);
            }
        }
    }
}

// Independent count of what a SoundFont 2 file holds, read straight from its pdta chunks.
struct FileCounts
{
    size_t presets = 0, instruments = 0, samples = 0, presetZones = 0, instrumentZones = 0;
};

bool findChunk(const std::vector<uint8_t>& f, size_t pos, size_t end, const std::string& id, size_t& dataPos,
               size_t& size)
{
    // A chunk header is 4 id bytes and a 4-byte little-endian size, so a walk needs 8 bytes left
    // before reading one.
    while (pos + 8 <= end)
    {
        const std::string cid(f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos) + 4);
        const size_t csize = sf2::getU32(f, pos + 4);
        if (cid == "LIST" || cid == "RIFF")
        {
            // LIST and RIFF carry a 4-byte list type after the header, so children start at pos +
            // 12; the search is bounded by both the parent's end and this chunk's declared end.
            if (findChunk(f, pos + 12, std::min(end, pos + 8 + csize), id, dataPos, size))
                return true;
        }
        else if (cid == id)
        {
            dataPos = pos + 8;
            size = csize;
            return true;
        }
        // RIFF pads odd-sized chunks with one byte, which the step must skip to land on the next
        // header.
        pos += 8 + csize + (csize & 1);
    }
    return false;
}

FileCounts countFile(const std::vector<uint8_t>& f)
{
    FileCounts counts;
    size_t phdr, phdrSize, pbag, pbagSize, pgen, pgenSize, inst, instSize, ibag, ibagSize, igen, igenSize, shdr,
        shdrSize;
    // A file missing any of the seven pdta chunks yields all counts zero.
    if (!findChunk(f, 0, f.size(), "phdr", phdr, phdrSize) || !findChunk(f, 0, f.size(), "pbag", pbag, pbagSize)
        || !findChunk(f, 0, f.size(), "pgen", pgen, pgenSize) || !findChunk(f, 0, f.size(), "inst", inst, instSize)
        || !findChunk(f, 0, f.size(), "ibag", ibag, ibagSize) || !findChunk(f, 0, f.size(), "igen", igen, igenSize)
        || !findChunk(f, 0, f.size(), "shdr", shdr, shdrSize))
        return counts;
    // Zones of one header: its bags, less a first bag that names no instrument/sample.
    auto zones = [&](size_t headers, size_t headerSize, size_t bagOffset, size_t bags, size_t gens, uint16_t op) {
        size_t total = 0;
        // The last header is the terminal record; it is read only for its bag index, which ends
        // the previous header's bag range.
        for (size_t h = 0; h + 1 < headers; ++h)
        {
            const size_t b0 = sf2::getU16(f, bagOffset + h * headerSize);
            const size_t b1 = sf2::getU16(f, bagOffset + (h + 1) * headerSize);
            for (size_t b = b0; b < b1; ++b)
            {
                // Bags are 4-byte records whose first word is a generator index; the next bag's
                // index ends this bag's generator range.
                const size_t g0 = sf2::getU16(f, bags + b * 4), g1 = sf2::getU16(f, bags + (b + 1) * 4);
                bool names = false;
                for (size_t g = g0; g < g1; ++g)
                    names = names || sf2::getU16(f, gens + g * 4) == op;
                // A bag counts as a zone unless it is the header's first bag and lacks op, since
                // such a first bag is the global zone.
                if (names || b != b0)
                    ++total;
            }
        }
        return total;
    };
    // The terminal records are excluded from the preset and instrument counts, but the sample
    // count keeps its terminal record, as the model's sample list does.
    counts.presets = phdrSize / sf2::kPhdrSize - 1;
    counts.instruments = instSize / sf2::kInstSize - 1;
    counts.samples = shdrSize / sf2::kShdrSize;
    // The bag index of a preset header sits at offset 24 after its name, program and bank; for an
    // instrument header it sits at offset 20, right after the name.
    counts.presetZones = zones(phdrSize / sf2::kPhdrSize, sf2::kPhdrSize, phdr + 24, pbag, pgen, 41);
    counts.instrumentZones = zones(instSize / sf2::kInstSize, sf2::kInstSize, inst + 20, ibag, igen, 53);
    return counts;
}

// Pairs for (key, velocity, layer 0) by the matching rules, without key index or early stop.
int bruteForcePairs(const cXPreset& preset, int key, int velocity)
{
    int pairs = 0;
    const cXPresetZoneList& pzs = preset.getZones();
    for (int p = 0; p < pzs.size(); ++p)
    {
        const cXPresetZone* pz = pzs.at(p);
        // Preset zones without an instrument or outside key or velocity are skipped before their
        // instruments are looked at.
        if (pz->getInstrument() == nullptr || !pz->coversKey(key) || !pz->coversVelocity(velocity))
            continue;
        const cXInstrumentZoneList& izs = pz->getInstrument()->getZones();
        for (int i = 0; i < izs.size(); ++i)
        {
            const cXInstrumentZone* iz = izs.at(i);
            // Only component type 0 (layer 0) with a playable sample counts, mirroring what the
            // iterator must yield for layer 0.
            if (iz->coversKey(key) && iz->coversVelocity(velocity) && iz->getComponentType() == 0
                && iz->getSample() != nullptr && iz->getSample()->isPlayable())
                ++pairs;
        }
    }
    return pairs;
}

TEST(cXfont, RealBankLoadsWholePlainAndAsContainer)
{
    const std::vector<uint8_t> file = readFile(Q7R_TIMGM6MB_PATH);
    // The real bank is optional; without it the test is skipped rather than failed.
    if (file.empty())
        GTEST_SKIP() << "no " << Q7R_TIMGM6MB_PATH;
    const FileCounts expected = countFile(file);
    // Over 100 presets guards against countFile silently finding nothing and comparing zero with
    // zero.
    ASSERT_GT(expected.presets, 100u);

    cXfont plain;
    ASSERT_EQ(plain.load(Q7R_TIMGM6MB_PATH), 0);
    // The plain load's size must equal the whole file's length.
    EXPECT_EQ(plain.getSize(), static_cast<int64_t>(file.size()));
    EXPECT_EQ(static_cast<size_t>(plain.getPresetList().size()), expected.presets);
    EXPECT_EQ(static_cast<size_t>(plain.getInstrumentList().size()), expected.instruments);
    EXPECT_EQ(static_cast<size_t>(plain.getSampleList().size()), expected.samples);
    size_t presetZones = 0, instrumentZones = 0;
    for (int i = 0; i < plain.getPresetList().size(); ++i)
        presetZones += static_cast<size_t>(plain.getPresetList().at(i)->getZones().size());
    for (int i = 0; i < plain.getInstrumentList().size(); ++i)
        instrumentZones += static_cast<size_t>(plain.getInstrumentList().at(i)->getZones().size());
    EXPECT_EQ(presetZones, expected.presetZones);
    EXPECT_EQ(instrumentZones, expected.instrumentZones);

    // Packing with scrambleStart 1234 checks that a large bank survives the container round trip
    // with an identical fingerprint and size.
    Loaded container = loadBytes(containerOf(file, 1234), "TimGM6mb.kqs");
    ASSERT_EQ(container.result, 0);
    EXPECT_EQ(container.bank->getSize(), plain.getSize());
    EXPECT_EQ(fingerprint(*container.bank), fingerprint(plain));

    // Every preset sounds, and at every key and velocity the iterator yields exactly the pairs
    // that the matching rules give.
    for (int i = 0; i < plain.getPresetList().size(); ++i)
    {
        const cXPreset& preset = *plain.getPresetList().at(i);
        int soundingKeys = 0;
        for (int key = 0; key < 128; ++key)
            for (int velocity : { 1, 64, 127 })
            {
                const int expectedPairs = bruteForcePairs(preset, key, velocity);
                cXZoneIterator it(&preset, key, velocity, 0);
                int pairs = 0;
                // Counting stops one past the expected number, so a surplus pair still fails the
                // assert without looping forever.
                for (it.first(); !it.isEnd() && pairs <= expectedPairs; it.next())
                    ++pairs;
                ASSERT_EQ(pairs, expectedPairs) << preset.getName() << " key " << key << " velocity " << velocity;
                // Counts key and velocity combinations that sound; every preset needs at least
                // one.
                soundingKeys += pairs > 0 ? 1 : 0;
            }
        EXPECT_GT(soundingKeys, 0) << preset.getName();
    }
}
}
