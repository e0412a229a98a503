// The pipe organ through the whole engine: every register of the upper manual on, the coupler
// playing the lower manual's seven registers too, the tremulant and brilliance on, and a
// 10-note chord held, rendered for 10 s of audio at 48 kHz per iteration. Reports the
// real-time factor, the share of one core and the worst 64-frame block; and the blocks that
// press and let go of that chord.
#include <benchmark/benchmark.h>

#include "OrganBench.h"
#include "support/EngineHarness.h"
#include "support/OrganBank.h"

namespace
{
constexpr int kChord[10] = { 48, 52, 55, 60, 64, 67, 72, 76, 79, 84 };

// Every register of the upper manual, the lower manual's through the coupler, tremulant and
// brilliance on.
void setUpAllRegisters(harness::EngineHarness& h)
{
    h.addBank(organbank::writeStops("bench_pipe.sf2", 12));
    for (int channel = 2; channel < 16; ++channel)
        h.selectPreset(channel, 0, organbank::kPlainProgram);
    h.selectPreset(0, 0, 0);
    h.selectPreset(1, 0, 1);
    for (int reg = 0; reg < 7; ++reg)
    {
        h.channelParameter(0, 1000 + reg, 8);
        h.channelParameter(1, 1014 + reg, 8);
    }
    h.channelParameter(0, 1008, 8);  // coupler
    h.channelParameter(0, 1032, 1);  // tremulant
    h.channelParameter(0, 1048, 6);  // brilliance
}

void BM_PipeOrgan_AllRegistersChord10(benchmark::State& state)
{
    harness::EngineHarness h(48000.0f);
    setUpAllRegisters(h);
    for (int key : kChord)
        h.noteOn(0, key, 100);
    organbench::renderHeld10s(state, h);
}

// The blocks that press and let go of the chord: every register's pipes started, then released
// with their off noises.
void BM_PipeOrgan_ChordPressRelease(benchmark::State& state)
{
    harness::EngineHarness h(48000.0f);
    setUpAllRegisters(h);
    organbench::chordPressRelease(state, h, kChord);
}
}

BENCHMARK(BM_PipeOrgan_AllRegistersChord10)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PipeOrgan_ChordPressRelease)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK_MAIN();
