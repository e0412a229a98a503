// The second transistor organ through the whole engine: all 73 synthesized oscillators
// sounding (keys 36 to 108 held with every tab on, vibrato on), rendered for 10 s of audio at
// 48 kHz per iteration. Reports the real-time factor, the share of one core and the worst
// 64-frame block (a block lasts 1333 us at 48 kHz).
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/EngineConfig.h"
#include "support/EngineHarness.h"
#include "support/OrganBank.h"
#include "support/PianoTexture.h"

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
    float left[kEngineBlockSize], right[kEngineBlockSize];
    float* outputs[2] = { left, right };
    for (int i = 0; i < 100; ++i)
        h.engine().render(outputs, kEngineBlockSize);

    const int blocksPer10s = static_cast<int>(10.0 * 48000.0 / kEngineBlockSize);
    long blocks = 0;
    double worst = 0.0;
    const double cpuStart = pianotexture::threadCpuSeconds();
    for (auto _ : state)
        for (int b = 0; b < blocksPer10s; ++b)
        {
            const auto t0 = std::chrono::steady_clock::now();
            h.engine().render(outputs, kEngineBlockSize);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            worst = seconds > worst ? seconds : worst;
            benchmark::DoNotOptimize(left[0]);
            ++blocks;
        }
    const double total = pianotexture::threadCpuSeconds() - cpuStart;
    const double audioSeconds = static_cast<double>(blocks) * kEngineBlockSize / 48000.0;
    state.counters["rt_factor"] = audioSeconds / total;
    state.counters["core_percent"] = 100.0 * total / audioSeconds;
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["voices"] = h.engine().getPolyphonyJobCount();
}
}

BENCHMARK(BM_TransistorOrgan_73Voices10s)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
