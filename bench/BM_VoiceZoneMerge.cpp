// Cost of what every voice start does with a zone's lists: merge the instrument and preset
// generators and modulators into the voice's lists, then read the generators the voice
// needs through the modulators.
#include <benchmark/benchmark.h>

#include "bank/model/cXGeneratorList.h"
#include "bank/model/cXModulatorList.h"
#include "bank/model/cXModulatorListDefault.h"
#include "bank/model/cXModulatorSourceGet.h"

namespace
{
// Answers every source query with a fixed value, 8192 for kind 14 and 100 for any other, so each
// modulator read does the same work in every iteration.
class Voice : public cXModulatorSourceGet
{
public:
    int16_t getSourceValue(int32_t kind) override { return static_cast<int16_t>(kind == 14 ? 8192 : 100); }
};

// Filled once in the constructor, outside the timing; the loop only reads it.
struct Zone
{
    cXGeneratorList instrumentGlobal, instrumentZone, presetGlobal, presetZone;
    cXModulatorList instrumentModulators, presetModulators;

    Zone()
    {
        // Each amount is three times its id, so generator 10 holds 30. Generator 8 is set in both
        // instrument lists, and 10 and 23 in both the instrument global and the preset zone, so
        // the merges meet repeated ids.
        for (int32_t id : { 10, 16, 17, 18, 19, 20, 22, 23, 28, 8 })
            instrumentGlobal.setGenerator(cXGenerator(id, id * 3));
        for (int32_t id : { 1, 2, 3, 4, 5, 8, 11, 12, 14, 15 })
            instrumentZone.setGenerator(cXGenerator(id, id));
        for (int32_t id : { 29, 61 })
            presetGlobal.setGenerator(cXGenerator(id, 2));
        for (int32_t id : { 10, 11, 23 })
            presetZone.setGenerator(cXGenerator(id, 5));
        using S = cXModulatorSource;
        instrumentModulators.setModulator(cXModulator(S(1, 0, 1, 2), S(), 480, 0, 14));
        presetModulators.setModulator(cXModulator(S(0, 0, 0, 129), S(), 100, 0, 49));
    }
};

void BM_VoiceZoneMerge(benchmark::State& state)
{
    const Zone zone;
    Voice voice;
    cXGeneratorList generators;
    cXModulatorList modulators;
    cXGeneratorList presetGenerators;
    cXModulatorList presetModulators;
    // Ids 13, 48 to 53 and 60 are set in none of the zone's lists, so these reads also cover
    // absent generators.
    const int32_t read[] = { 1, 2, 3, 4, 5, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23, 48, 49, 50, 51, 53, 60 };

    for (auto _ : state)
    {
        // The lists outlive the loop, so each merge starts from a clear; without it, entries from
        // the last iteration would stay.
        generators.clear();
        generators.overrideWith(zone.instrumentGlobal);
        generators.overrideWith(zone.instrumentZone);
        presetGenerators.clear();
        presetGenerators.overrideWith(zone.presetGlobal);
        presetGenerators.overrideWith(zone.presetZone);
        generators.addFrom(presetGenerators);

        modulators.clear();
        modulators.overrideWith(cXModulatorListDefault::getInstance());
        modulators.overrideWith(zone.instrumentModulators);
        presetModulators.clear();
        presetModulators.overrideWith(zone.presetModulators);
        modulators.addFrom(presetModulators);

        int64_t sum = 0;
        for (int32_t id : read)
        {
            cXGenerator g = generators.getGenerator(id);
            modulators.applyToGenerator(g, voice);
            sum += g.m_amount;
        }
        // Summing the amounts and keeping the sum stops the reads from being optimised away.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_VoiceZoneMerge);
} // namespace

BENCHMARK_MAIN();
