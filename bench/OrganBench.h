#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/EngineConfig.h"
#include "support/EngineHarness.h"
#include "support/PianoTexture.h"

namespace organbench
{
// Renders the organ as set up and held in `h` (48 kHz): 100 blocks to settle, then 10 s of
// audio per iteration. Reports the real-time factor, the share of one core, the worst 64-frame
// block and the voices sounding.
inline void renderHeld10s(benchmark::State& state, harness::EngineHarness& h)
{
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
