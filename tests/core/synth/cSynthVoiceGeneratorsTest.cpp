#include <gtest/gtest.h>

#include <vector>

#include "bank/model/cXModulatorSourceGet.h"
#include "bank/model/cXVoiceZone.h"
#include "core/synth/cSynthVoiceGenerators.h"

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

cXModulator modulator(int32_t kind, int32_t amountKind, int32_t amount, int32_t destination,
                      int32_t curve = Source::kLinear)
{
    return cXModulator(Source(curve, Source::kUnipolar, Source::kPositive, kind),
                       Source(Source::kLinear, Source::kUnipolar, Source::kPositive, amountKind), amount,
                       cXModulatorKey::kLinearValue, destination);
}

struct ZoneCase
{
    const char* name;
    std::vector<cXGenerator> generators;
    std::vector<cXModulator> modulators;
};

// The zone's own lookup, the reference the table must match.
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
}
} // namespace

// Every id reads as the zone itself answers it, with modulators on live controllers read at
// the time of the query (not at resolve), several modulators on one id summed and saturated in
// the zone's order, and modulators aimed outside the table ignored by the table.
TEST(SynthVoiceGenerators, ReadsEveryIdAsTheZoneDoes)
{
    const std::vector<ZoneCase> cases = {
        { "empty zone", {}, {} },
        { "stored amounts, no modulators",
          { { 8, 64 }, { 10, 960 }, { 14, 2000 }, { 17, -12000 }, { 22, 1200 }, { 61, 7 } },
          {} },
        { "velocity and controllers on attenuation, cutoff and pitch",
          { { 10, 100 }, { 14, 9000 }, { 12, -20 } },
          { modulator(Source::kVelocity, Source::kNone, 960, 10, Source::kConcave),
            modulator(Source::kControlChange + 7, Source::kNone, 960, 10, Source::kConcave),
            modulator(Source::kControlChange + 1, Source::kNone, 50, 49),
            modulator(Source::kPitchBender, Source::kPitchBenderSensitivity, 12700, 12),
            modulator(Source::kVelocity, Source::kNone, -2400, 14) } },
        { "saturating sums and destinations outside the table",
          { { 14, 2147483000 }, { 2, -2147483000 } },
          { modulator(Source::kNone, Source::kNone, 32767, 14),
            modulator(Source::kControlChange + 11, Source::kNone, 32767, 14),
            modulator(Source::kNone, Source::kNone, -32768, 2),
            modulator(Source::kControlChange + 11, Source::kNone, -32768, 2),
            modulator(Source::kNone, Source::kNone, 100, 63),
            modulator(Source::kNone, Source::kNone, 100, -1) } },
    };
    for (const ZoneCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cXVoiceZone zone;
        for (const cXGenerator& g : c.generators)
            zone.setGenerator(g);
        for (const cXModulator& m : c.modulators)
            zone.setModulator(m);
        cSynthVoiceGenerators table;
        table.resolve(zone);

        Sources sources;
        sources.set(Source::kVelocity, 100);
        expectSameAsZone(zone, table, sources, "at note-on");
        for (int kind : { Source::kControlChange + 7, Source::kControlChange + 1, Source::kControlChange + 11 })
            sources.set(kind, 127);
        sources.set(Source::kPitchBender, 16383);
        sources.set(Source::kPitchBenderSensitivity, 12);
        expectSameAsZone(zone, table, sources, "after controllers moved");
    }
}

// A zone refilled for the next note leaves nothing of the previous one behind.
TEST(SynthVoiceGenerators, ResolvingAgainForgetsThePreviousZone)
{
    cXVoiceZone zone;
    zone.setGenerator({ 14, 3000 });
    zone.setGenerator({ 58, 99 });
    zone.setModulator(modulator(Source::kVelocity, Source::kNone, 960, 10));
    cSynthVoiceGenerators table;
    table.resolve(zone);

    zone.clear();
    zone.setGenerator({ 8, 60 });
    table.resolve(zone);

    Sources sources;
    sources.set(Source::kVelocity, 64);
    expectSameAsZone(zone, table, sources, "after refill");
    EXPECT_EQ(table.value(14, sources), cXGenerator(14).m_amount);
    EXPECT_EQ(table.value(10, sources), cXGenerator(10).m_amount);
}
