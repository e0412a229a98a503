#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"
#include "bank/model/cXInstrument.h"
#include "bank/model/cXModulatorListDefault.h"
#include "bank/model/cXSample.h"
#include "bank/model/cXVoiceZone.h"
#include "bank/model/cXZoneIterator.h"
#include "bank/model/cXfont.h"

namespace
{
using sf2::Zone;

// Generator ids of the system.
constexpr int kGenCoarseTune = 11;
constexpr int kGenFineTune = 12;
constexpr int kGenFilterType = 13;
constexpr int kGenAttenuation = 10;
constexpr int kGenComponentType = 28;

std::vector<int16_t> ramp(int words)
{
    std::vector<int16_t> data(static_cast<size_t>(words));
    for (int i = 0; i < words; ++i)
        data[static_cast<size_t>(i)] = static_cast<int16_t>(i * 100);
    return data;
}

// The fixture bank. Instrument "Keys" lists its zones out of key order on purpose, carries
// zones that must never sound (no sample, the terminal sample, the "No Sound" type) and a
// hammer layer; "Top" only covers keys above the key index; "Split" has a global zone whose
// range and component type its zones inherit.
std::vector<uint8_t> fixtureBank()
{
    sf2::Sf2Writer w;
    w.setName("Iterator Fixture");
    const char* names[] = { "A", "B", "C", "D", "E", "H" };
    for (const char* n : names)
        w.addSample(n, ramp(64), 44100, 8, 56, 60);
    const int terminalSample = 6;

    const int keys = w.addInstrument("Keys");
    w.instrumentZone(keys).gen(sf2::CoarseTune, 3).gen(sf2::FilterType, 2); // global
    w.instrumentZone(keys).keyRange(64, 127).velRange(0, 63).sample(1);
    w.instrumentZone(keys).keyRange(64, 127).velRange(64, 127).sample(2);
    w.instrumentZone(keys)
        .keyRange(0, 63)
        .mod({ 0x0002, sf2::InitialAttenuation, 100, 0, 0 }) // velocity, linear -> attenuation
        .sample(0);
    w.instrumentZone(keys).keyRange(0, 127).gen(sf2::ComponentType, 6).sample(5);
    w.instrumentZone(keys).keyRange(0, 127).gen(sf2::ComponentType, 13).sample(0);
    w.instrumentZone(keys).keyRange(0, 127).gen(sf2::Pan, 100); // no sample
    w.instrumentZone(keys).keyRange(0, 127).sample(terminalSample);
    w.instrumentZone(keys).keyRange(50, 70).sample(3);

    const int top = w.addInstrument("Top");
    w.instrumentZone(top).keyRange(110, 127).sample(4);

    const int split = w.addInstrument("Split");
    w.instrumentZone(split).keyRange(30, 90).gen(sf2::ComponentType, 5); // global
    w.instrumentZone(split).sample(3);
    w.instrumentZone(split).keyRange(40, 50).gen(sf2::ComponentType, 0).sample(4);

    const int grand = w.addPreset("Grand", 0, 0);
    w.presetZone(grand)
        .gen(sf2::PluginType, 1)
        .gen(sf2::PluginSub, 3)
        .gen(sf2::FineTune, 10)
        .gen(sf2::EffectParamA + 0, 12)
        .gen(sf2::EffectSelectorA + 0, 5)
        .gen(sf2::EffectSelectorB + 2, 90)
        .gen(sf2::Control + 2, 4); // global
    w.presetZone(grand)
        .gen(sf2::CoarseTune, 2)
        .mod({ 0x0002, sf2::InitialAttenuation, 50, 0, 0 })
        .instrument(keys);

    const int layered = w.addPreset("Layered", 5, 8);
    w.presetZone(layered).keyRange(0, 59).instrument(keys);
    w.presetZone(layered).keyRange(60, 127).instrument(keys);
    w.presetZone(layered).instrument(top);
    w.presetZone(layered).keyRange(0, 127); // local zone without an instrument
    w.presetZone(layered).keyRange(40, 80).instrument(split);

    w.addPreset("Duplicate", 0, 0);
    w.presetZone(2).instrument(top);
    const int drums = w.addPreset("Drums", 0, 128);
    w.presetZone(drums).instrument(top);
    return w.bytes();
}

class cXZoneIteratorTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string path = sf2::tempPath("iterator_fixture.sf2");
        ASSERT_TRUE(sf2::writeFile(path, fixtureBank()));
        s_bank = std::make_unique<cXfont>();
        s_bank->m_fontIndex = 3;
        ASSERT_EQ(s_bank->load(path), 0);
    }
    static void TearDownTestSuite() { s_bank.reset(); }

    static const cXPreset* preset(int program, int bank)
    {
        return s_bank->findPreset(cXProgram(program, bank, 3));
    }

    // Sample names of every pair the iterator yields, in order.
    static std::vector<std::string> walk(const cXPreset* p, int key, int velocity, int layer)
    {
        std::vector<std::string> names;
        cXZoneIterator it(p, key, velocity, layer);
        for (it.first(); !it.isEnd(); it.next())
        {
            names.push_back(it.getSample()->getName());
            if (names.size() > 16)
                break;
        }
        return names;
    }

    static std::unique_ptr<cXfont> s_bank;
};

std::unique_ptr<cXfont> cXZoneIteratorTest::s_bank;

TEST_F(cXZoneIteratorTest, PresetsAreFoundByProgramBankAndFontIndex)
{
    ASSERT_NE(preset(0, 0), nullptr);
    EXPECT_EQ(preset(0, 0)->getName(), "Grand"); // the first of two equal keys
    EXPECT_EQ(preset(5, 8)->getName(), "Layered");
    EXPECT_EQ(preset(0, 128)->getName(), "Drums");
    EXPECT_EQ(preset(5, 0), nullptr);
    EXPECT_EQ(s_bank->findPreset(cXProgram(0, 0, 2)), nullptr);
    EXPECT_EQ(preset(0, 0)->getBank(), s_bank.get());
}

TEST_F(cXZoneIteratorTest, MatchesKeyVelocityAndLayer)
{
    struct Case
    {
        int program, bank, key, velocity, layer;
        std::vector<std::string> samples;
    };
    const Case cases[] = {
        // Zones are walked in key order, not file order: D (50..70) comes before B (64..).
        { 0, 0, 64, 10, 0, { "D", "B" } },
        { 0, 0, 64, 63, 0, { "D", "B" } },
        { 0, 0, 64, 64, 0, { "D", "C" } },
        { 0, 0, 60, 100, 0, { "A", "D" } },
        { 0, 0, 0, 0, 0, { "A" } },          // velocity 0 matches a range starting at 0
        { 0, 0, 20, 100, 0, { "A" } },       // below the key index
        { 0, 0, 71, 127, 0, { "C" } },
        { 0, 0, 127, 127, 0, { "C" } },
        { 0, 0, 60, 100, 6, { "H" } },       // the hammer layer
        { 0, 0, 60, 100, 13, {} },           // "No Sound" zones are not in the bank
        { 0, 0, 60, 100, 35, {} },
        { 0, 0, 60, 100, -1, {} },
        { 0, 0, 128, 100, 0, {} },
        { 5, 8, 45, 100, 0, { "A", "E" } },  // two preset zones, then the split's own zone
        { 5, 8, 60, 100, 0, { "A", "D" } },  // only the second preset zone covers 60
        { 5, 8, 59, 100, 0, { "A", "D" } },  // only the first does
        { 5, 8, 45, 100, 5, { "D" } },       // range and type inherited from the global zone
        { 5, 8, 85, 100, 5, {} },            // preset zone ends at 80
        { 5, 8, 35, 100, 5, {} },            // preset zone starts at 40
        { 5, 8, 100, 100, 0, { "C" } },
        { 5, 8, 115, 100, 0, { "C", "E" } }, // above the key index, instrument not covering 108
        { 0, 128, 115, 1, 0, { "E" } },
        { 0, 128, 108, 1, 0, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("program " + std::to_string(c.program) + " bank " + std::to_string(c.bank) + " key "
                     + std::to_string(c.key) + " velocity " + std::to_string(c.velocity) + " layer "
                     + std::to_string(c.layer));
        EXPECT_EQ(walk(preset(c.program, c.bank), c.key, c.velocity, c.layer), c.samples);
    }
    EXPECT_TRUE(walk(nullptr, 60, 100, 0).empty());
}

TEST_F(cXZoneIteratorTest, StepsThroughPairsAndEnds)
{
    cXZoneIterator it(preset(5, 8), 45, 100, 0);
    EXPECT_TRUE(it.isEnd());
    it.next(); // no current pair: stays ended
    EXPECT_TRUE(it.isEnd());
    ASSERT_TRUE(it.first());
    EXPECT_EQ(it.getPresetZoneIndex(), 0);
    it.next();
    EXPECT_EQ(it.getPresetZoneIndex(), 4); // past "Top" (no zone at 45) and the zone without an instrument
    EXPECT_EQ(it.getSample()->getName(), "E");
    it.next();
    EXPECT_TRUE(it.isEnd());
    EXPECT_EQ(it.getPresetZoneIndex(), -1);
    EXPECT_EQ(it.getInstrumentZoneIndex(), -1);

    cXVoiceZone zone;
    zone.setKeyRange(5, 6);
    it.getVoiceZone(zone);
    EXPECT_EQ(zone.getLowKey(), 0);
    EXPECT_EQ(zone.getHighKey(), 127);
    EXPECT_TRUE(zone.generators().empty());
    EXPECT_EQ(it.getSample(), nullptr);
    EXPECT_EQ(it.getGenerator(kGenCoarseTune).m_amount, 0);
}

TEST_F(cXZoneIteratorTest, VoiceZoneMergesPresetOffsetsOntoInstrumentValues)
{
    cXZoneIterator it(preset(0, 0), 60, 100, 0);
    ASSERT_TRUE(it.first());
    cXVoiceZone zone;
    it.getVoiceZone(zone);

    EXPECT_EQ(zone.getSample()->getName(), "A");
    EXPECT_EQ(zone.getName(), "Keys");
    EXPECT_EQ(zone.getLowKey(), 0);
    EXPECT_EQ(zone.getHighKey(), 63);
    EXPECT_EQ(zone.getComponentType(), 0u);
    EXPECT_EQ(zone.getGenerator(kGenCoarseTune).m_amount, 5); // instrument 3 + preset 2
    EXPECT_EQ(zone.getGenerator(kGenFineTune).m_amount, 10);  // default 0 + preset global 10
    EXPECT_EQ(zone.getGenerator(kGenFilterType).m_amount, 2); // instrument global zone
    for (int id : { kGenCoarseTune, kGenFineTune, kGenFilterType, kGenAttenuation })
        EXPECT_EQ(it.getGenerator(id).m_amount, zone.getGenerator(id).m_amount) << id;

    // The velocity modulator of the instrument zone (100) plus that of the preset zone (50),
    // on top of the eight defaults.
    const cXModulatorListDefault& defaults = cXModulatorListDefault::getInstance();
    EXPECT_EQ(zone.modulators().size(), defaults.size() + 1);
    const cXModulatorKey velocityLinear(cXModulatorSource(0, 0, 0, 2), cXModulatorSource(), 0, kGenAttenuation);
    const cXModulator* merged = zone.modulators().findModulator(velocityLinear);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->m_amount, 150);

    cXGeneratorList generators;
    it.getGenerators(generators);
    EXPECT_EQ(generators.size(), zone.generators().size());
    cXModulatorList modulators;
    it.getModulators(modulators);
    EXPECT_EQ(modulators.size(), zone.modulators().size());
}

TEST_F(cXZoneIteratorTest, VoiceZoneIntersectsRangesAndTakesTheLayer)
{
    cXZoneIterator it(preset(5, 8), 45, 100, 5);
    ASSERT_TRUE(it.first());
    cXVoiceZone zone;
    it.getVoiceZone(zone);
    EXPECT_EQ(zone.getName(), "Split");
    EXPECT_EQ(zone.getLowKey(), 40); // preset 40..80, instrument 30..90
    EXPECT_EQ(zone.getHighKey(), 80);
    EXPECT_EQ(zone.getComponentType(), 5u);
    EXPECT_EQ(zone.getGenerator(kGenComponentType).m_amount, 5);
}

TEST_F(cXZoneIteratorTest, SystemOperatorsReachTheModel)
{
    const cXPreset* grand = preset(0, 0);
    EXPECT_EQ(grand->getPluginType(), 1u);
    EXPECT_EQ(grand->getPluginSub(), 3u);
    // The group parameter wins over the defaults its selector loads, whatever their order.
    EXPECT_EQ(grand->getEffect().m_prmList.getParameter(0).m_value, 5);
    EXPECT_EQ(grand->getEffect().m_prmList.getParameter(100).m_value, 12);
    EXPECT_EQ(grand->getEffect().m_prmList.getParameter(202).m_value, 90);
    EXPECT_EQ(grand->getEffect().m_prmList.getParameter(402).m_value, 127);
    EXPECT_EQ(grand->getControls().getControl(2), 4);

    // Without a global zone: model 0, reset effect groups, no controls.
    const cXPreset* layered = preset(5, 8);
    EXPECT_EQ(layered->getPluginType(), 0u);
    std::vector<cXEffectPrm> all;
    layered->getEffect().m_prmList.getParameters(0, 1000, all);
    EXPECT_EQ(all.size(), 12u);
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ(layered->getControls().getControl(slot), 0);
}
}
