#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bank/model/cXModulatorListDefault.h"
#include "bank/model/cXModulatorListDisable.h"
#include "bank/model/cXModulatorSourceGet.h"
#include "bank/model/cXVoiceZone.h"
#include "bank/model/cXZoneIterator.h"
#include "bank/model/cXInstrument.h"
#include "bank/model/cXfont.h"
#include "bankwriter/Sf2Writer.h"
#include "core/synth/cSynthVoiceGenerators.h"
#include "support/TempPath.h"

namespace
{
// Answers every source kind from a table the test changes between reads.
class Sources : public cXModulatorSourceGet
{
public:
    int16_t getSourceValue(int32_t kind) override { return kind >= 0 && kind < 256 ? m_value[kind] : 0; }
    void set(int32_t kind, int16_t value) { m_value[kind] = value; }

private:
    int16_t m_value[256] = {};
};

using Source = cXModulatorSource;

// SoundFont 2 source words: controller flag and curve types.
constexpr uint16_t kCc = 0x0080;
constexpr uint16_t kConcave = 0x0400;
constexpr uint16_t kVelocity = 2;
constexpr uint16_t kPitchWheel = 14;

// Program 0: no level has modulators of its own. Program 1: modulators at all four levels, one
// key at three of them (the instrument zone replaces the global zone's amount, the preset zone
// replaces the preset global zone's and adds onto the instrument level), preset offsets over a
// preset global zone, large address offsets, a controller as an amount source. Program 2: the
// instrument zone alone holds a modulator, aimed at a default one's key.
std::string writeBank()
{
    sf2::Sf2Writer w;
    w.setName("Generator Table Fixture");
    const int sample = w.addSample("Sine", sf2::Sf2Writer::sine(480.0, 48000.0, 4800), 48000, 480, 4800, 60);

    const int plain = w.addInstrument("Plain");
    w.instrumentZone(plain).gen(sf2::DecayVolEnv, 1200).gen(sf2::Pan, -100);
    w.instrumentZone(plain).keyRange(0, 63).sample(sample).gen(sf2::SampleModes, 1).gen(sf2::Pan, 250);
    w.instrumentZone(plain).keyRange(64, 127).sample(sample).gen(sf2::CoarseTune, 12).gen(sf2::Velocity, 90);

    const int modulated = w.addInstrument("Modulated");
    w.instrumentZone(modulated)
        .gen(sf2::InitialFilterFc, 8000)
        .mod({ static_cast<uint16_t>(kCc | 1), sf2::InitialFilterFc, 1200, 0, 0 })
        .mod({ static_cast<uint16_t>(kVelocity | kConcave), sf2::InitialAttenuation, 300, 0, 0 });
    w.instrumentZone(modulated)
        .sample(sample)
        .gen(sf2::InitialAttenuation, 100)
        .gen(sf2::EndAddrsOffset, 30000)
        .gen(sf2::EndAddrsCoarseOffset, 32767)
        .mod({ static_cast<uint16_t>(kCc | 1), sf2::InitialFilterFc, -600, 0, 0 })
        .mod({ static_cast<uint16_t>(kCc | 11), sf2::Pan, 500, 0, 0 });

    const int replacing = w.addInstrument("Replacing");
    w.instrumentZone(replacing).sample(sample).mod({ static_cast<uint16_t>(kCc | 7), sf2::InitialAttenuation,
                                                    static_cast<int16_t>(-400), 0, 0 });

    const int p0 = w.addPreset("Plain", 0, 0);
    w.presetZone(p0).gen(sf2::FineTune, -7);
    w.presetZone(p0).keyRange(0, 80).gen(sf2::InitialAttenuation, 40).instrument(plain);

    const int p1 = w.addPreset("Modulated", 1, 0);
    w.presetZone(p1)
        .gen(sf2::Pan, 100)
        .gen(sf2::CoarseTune, 120)
        .mod({ static_cast<uint16_t>(kCc | 1), sf2::InitialFilterFc, 300, 0, 0 });
    w.presetZone(p1)
        .gen(sf2::CoarseTune, 5)
        .gen(sf2::InitialFilterFc, 2000)
        .mod({ static_cast<uint16_t>(kPitchWheel | 0x0200), sf2::FineTune, 40, 16, 0 })
        .mod({ static_cast<uint16_t>(kCc | 1), sf2::InitialFilterFc, 700, 0, 0 })
        .mod({ static_cast<uint16_t>(kVelocity), sf2::Pan, 200, static_cast<uint16_t>(kCc | 74), 0 })
        .instrument(modulated);

    const int p2 = w.addPreset("Replacing", 2, 0);
    w.presetZone(p2).instrument(replacing);

    const std::string path = sf2::tempPath("generator_table_fixture.sf2");
    EXPECT_TRUE(sf2::writeFile(path, w.bytes()));
    return path;
}

// The merged voice zone's own lookup, the reference the table must match.
int32_t zoneValue(const cXVoiceZone& zone, int32_t id, cXModulatorSourceGet& getter, bool noteOnOnly)
{
    cXGenerator g = zone.getGenerator(id);
    if (noteOnOnly)
        zone.applyNoteOnModulators(g, getter);
    else
        zone.applyToGenerator(g, getter);
    return g.m_amount;
}

void expectSameAsZone(const cXVoiceZone& zone, const cSynthVoiceGenerators& table, Sources& sources,
                      const char* when)
{
    for (int32_t id = -2; id < cSynthVoiceGenerators::kCount + 3; ++id)
    {
        EXPECT_EQ(table.value(id, sources), zoneValue(zone, id, sources, false)) << when << ", id " << id;
        EXPECT_EQ(table.noteOnValue(id, sources), zoneValue(zone, id, sources, true)) << when << ", id " << id;
        EXPECT_EQ(table.base(id), zone.getGenerator(id).m_amount) << when << ", id " << id;
    }
    // What a held voice skips when a controller moves must be what its modulators never read.
    for (int cc = 0; cc < 128; ++cc)
        EXPECT_EQ(table.readsController(cc), zone.modulators().usesSource(Source::kControlChange + cc))
            << when << ", controller " << cc;
    ASSERT_EQ(table.modulators().size(), zone.modulators().size()) << when;
    auto merged = zone.modulators().begin();
    for (const cXModulator& m : table.modulators())
    {
        EXPECT_TRUE(m.m_key == merged->m_key) << when;
        EXPECT_EQ(m.m_amount, merged->m_amount) << when;
        ++merged;
    }
}

class SynthVoiceGenerators : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_bank = std::make_unique<cXfont>();
        ASSERT_EQ(s_bank->load(writeBank()), 0);
    }
    static void TearDownTestSuite() { s_bank.reset(); }

    static const cXPreset* preset(int program) { return s_bank->findPreset(cXProgram(program, 0, 0)); }

    static std::unique_ptr<cXfont> s_bank;
};

std::unique_ptr<cXfont> SynthVoiceGenerators::s_bank;
} // namespace

// Every id reads as the merged voice zone answers it, for zone pairs with and without
// modulators of their own and with the default modulators on and off; modulators on live
// controllers are read at the time of the query, not at resolve.
TEST_F(SynthVoiceGenerators, ReadsEveryIdAsTheMergedZoneDoes)
{
    struct Case
    {
        const char* name;
        int program;
        int key;
        int velocity;
        bool defaultModulators;
    };
    const Case cases[] = {
        { "no modulators of its own, low zone", 0, 40, 100, true },
        { "no modulators of its own, high zone", 0, 70, 30, true },
        { "defaults off", 0, 40, 100, false },
        { "modulators at every level", 1, 60, 100, true },
        { "modulators at every level, defaults off", 1, 60, 100, false },
        { "zone modulator on a default key", 2, 60, 64, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cXZoneIterator it(preset(c.program), c.key, c.velocity, 0);
        it.setUseDefaultModulators(c.defaultModulators);
        ASSERT_TRUE(it.first());
        cXVoiceZone zone;
        it.getVoiceZone(zone);
        cSynthVoiceGenerators table;
        cXZoneIterator::VoicePair pair;
        ASSERT_TRUE(table.resolve(it, pair));
        EXPECT_EQ(pair.sample, zone.getSample());
        EXPECT_EQ(pair.instrument->getName(), zone.getName());
        EXPECT_EQ(pair.ranges.getLowKey(), zone.getLowKey());
        EXPECT_EQ(pair.ranges.getHighKey(), zone.getHighKey());
        EXPECT_EQ(pair.ranges.getLowVelocity(), zone.getLowVelocity());
        EXPECT_EQ(pair.ranges.getHighVelocity(), zone.getHighVelocity());

        Sources sources;
        sources.set(Source::kVelocity, static_cast<int16_t>(c.velocity));
        sources.set(Source::kControlChange + 7, 100);
        expectSameAsZone(zone, table, sources, "at note-on");
        for (int kind : { Source::kControlChange + 1, Source::kControlChange + 7, Source::kControlChange + 11 })
            sources.set(kind, 127);
        sources.set(Source::kPitchBender, 16383);
        sources.set(Source::kPitchBenderSensitivity, 12);
        expectSameAsZone(zone, table, sources, "after controllers moved");
    }
}

// A pair without modulators of its own reads the shared list instead of a copy of it.
TEST_F(SynthVoiceGenerators, PairsWithoutModulatorsShareTheDefaultList)
{
    cSynthVoiceGenerators table;
    cXZoneIterator::VoicePair pair;
    cXZoneIterator plain(preset(0), 40, 100, 0);
    ASSERT_TRUE(plain.first());
    ASSERT_TRUE(table.resolve(plain, pair));
    EXPECT_EQ(&table.modulators(), &cXModulatorListDefault::getInstance());
    plain.setUseDefaultModulators(false);
    ASSERT_TRUE(table.resolve(plain, pair));
    EXPECT_EQ(&table.modulators(), &cXModulatorListDisable::getInstance());

    cXZoneIterator own(preset(2), 60, 100, 0);
    ASSERT_TRUE(own.first());
    ASSERT_TRUE(table.resolve(own, pair));
    EXPECT_NE(&table.modulators(), &cXModulatorListDefault::getInstance());
}

// Resolving the next zone leaves nothing of the previous one behind, and an iterator standing
// on no pair leaves the defaults without modulators.
TEST_F(SynthVoiceGenerators, ResolvingAgainForgetsThePreviousZone)
{
    cSynthVoiceGenerators table;
    cXZoneIterator::VoicePair pair;
    cXZoneIterator modulated(preset(1), 60, 100, 0);
    ASSERT_TRUE(modulated.first());
    ASSERT_TRUE(table.resolve(modulated, pair));

    cXZoneIterator plain(preset(0), 70, 30, 0);
    ASSERT_TRUE(plain.first());
    ASSERT_TRUE(table.resolve(plain, pair));
    cXVoiceZone zone;
    plain.getVoiceZone(zone);
    Sources sources;
    sources.set(Source::kControlChange + 1, 127);
    expectSameAsZone(zone, table, sources, "after the modulated zone");

    cXZoneIterator nothing(preset(0), 100, 100, 0); // the preset zone ends at key 80
    EXPECT_FALSE(nothing.first());
    EXPECT_FALSE(table.resolve(nothing, pair));
    EXPECT_TRUE(table.modulators().empty());
    for (int cc = 0; cc < 128; ++cc)
        EXPECT_FALSE(table.readsController(cc)) << cc;
    for (int32_t id = 0; id < cSynthVoiceGenerators::kCount; ++id)
        EXPECT_EQ(table.value(id, sources), cXGenerator(id).m_amount) << id;
}
