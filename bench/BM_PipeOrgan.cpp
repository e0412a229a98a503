// The pipe organ through the whole engine: every register of the upper manual on, the coupler
// playing the lower manual's seven registers too, the tremulant and brilliance on, and a
// 10-note chord held, rendered for 10 s of audio at 48 kHz per iteration. Reports the
// real-time factor, the share of one core and the worst 64-frame block.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/EngineConfig.h"
#include "support/EngineHarness.h"
#include "support/OrganBank.h"
#include "support/PianoTexture.h"

namespace
{
constexpr int kChord[10] = { 48, 52, 55, 60, 64, 67, 72, 76, 79, 84 };

void BM_PipeOrgan_AllRegistersChord10(benchmark::State& state)
{
    harness::EngineHarness h(48000.0f);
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
    for (int key : kChord)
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

BENCHMARK(BM_PipeOrgan_AllRegistersChord10)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
