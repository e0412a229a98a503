#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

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

// Presses the chord on channel 0 in one block and lets it go in another, as a host plays them,
// the organ falling silent between rounds (48 kHz). Reports the mean, median and worst of each
// block with its key events, and the mean of the key events alone; the median stays put when a
// shared machine takes the core now and then.
template <size_t N>
void chordPressRelease(benchmark::State& state, harness::EngineHarness& h, const int (&chord)[N])
{
    using Clock = std::chrono::steady_clock;
    float left[kEngineBlockSize], right[kEngineBlockSize];
    float* outputs[2] = { left, right };
    auto render = [&](int blocks) {
        for (int i = 0; i < blocks; ++i)
            h.engine().render(outputs, kEngineBlockSize);
    };
    struct Figures
    {
        double keys = 0.0, block = 0.0, worst = 0.0;
        std::vector<double> blocks;
        double median()
        {
            if (blocks.empty())
                return 0.0;
            auto middle = blocks.begin() + static_cast<long>(blocks.size() / 2);
            std::nth_element(blocks.begin(), middle, blocks.end());
            return *middle;
        }
    } press, release;
    const size_t expected = static_cast<size_t>(std::min<benchmark::IterationCount>(state.max_iterations, 100000));
    press.blocks.reserve(expected);
    release.blocks.reserve(expected);
    auto timedBlock = [&](Figures& figures, bool on) {
        const auto t0 = Clock::now();
        for (int key : chord)
            on ? h.noteOn(0, key, 100) : h.noteOff(0, key);
        const auto t1 = Clock::now();
        h.engine().render(outputs, kEngineBlockSize);
        const double block = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        figures.keys += std::chrono::duration<double, std::micro>(t1 - t0).count();
        figures.block += block;
        figures.worst = std::max(figures.worst, block);
        figures.blocks.push_back(block);
    };
    render(100);
    long rounds = 0;
    for (auto _ : state)
    {
        timedBlock(press, true);
        state.PauseTiming();
        render(20);
        state.ResumeTiming();
        timedBlock(release, false);
        state.PauseTiming();
        render(200); // past the release tails
        state.ResumeTiming();
        ++rounds;
    }
    const double n = static_cast<double>(std::max(1L, rounds));
    state.counters["press_block_us"] = press.block / n;
    state.counters["press_median_us"] = press.median();
    state.counters["press_worst_us"] = press.worst;
    state.counters["press_keys_us"] = press.keys / n;
    state.counters["release_block_us"] = release.block / n;
    state.counters["release_median_us"] = release.median();
    state.counters["release_worst_us"] = release.worst;
    state.counters["release_keys_us"] = release.keys / n;
}
}
