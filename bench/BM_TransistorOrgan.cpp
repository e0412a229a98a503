// The second transistor organ through the whole engine: all 73 synthesized oscillators
// sounding (keys 36 to 108 held with every tab on, vibrato on), rendered for 10 s of audio at
// 48 kHz per iteration. Reports the real-time factor, the share of one core and the worst
// 64-frame block (a block lasts 1333 us at 48 kHz).
#include <benchmark/benchmark.h>

#include "OrganBench.h"
#include "support/EngineHarness.h"
#include "support/OrganBank.h"

namespace
{
void BM_TransistorOrgan_73Voices10s(benchmark::State& state)
{
    harness::EngineHarness h(48000.0f);
    h.addBank(organbank::writeStops("bench_transistor.sf2", 11));
    for (int channel = 1; channel < 16; ++channel)
        h.selectPreset(channel, 0, organbank::kPlainProgram);
    h.selectPreset(0, 0, 0);
    for (int tab = 0; tab < 9; ++tab)
        h.channelParameter(0, 1000 + tab, 8);
    h.channelParameter(0, 1032, 1); // vibrato on
    for (int key = 36; key <= 108; ++key)
        h.noteOn(0, key, 100);
    organbench::renderHeld10s(state, h);
}
}

BENCHMARK(BM_TransistorOrgan_73Voices10s)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
