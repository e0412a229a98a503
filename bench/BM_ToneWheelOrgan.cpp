// The tone-wheel organ through the whole engine: all nine upper drawbars out, full leakage, a
// 10-note chord held through the scanner vibrato and the fast rotary speaker, with the organ's
// noises. Reports the real-time factor, the share of one core and the worst 64-frame block
// (wall clock and thread CPU) at 48 kHz, and the cost of one drawbar move with the chord held
// (all 91 wheels recomputed, voices updated). A 64-frame block lasts 1333 us at 48 kHz.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/EngineConfig.h"
#include "core/synth/cSynth.h"
#include "organs/tonewheel/cPluginCommonToneWheel.h"
#include "support/EngineHarness.h"
#include "support/OrganBank.h"
#include "support/PianoTexture.h"

namespace
{
constexpr int kChord[10] = { 48, 52, 55, 60, 64, 67, 72, 76, 79, 84 };

// Registration and chord on the upper manual (channel 0); other channels play a plain tone.
void setUpOrgan(harness::EngineHarness& h)
{
    h.addBank(organbank::write("bench_organ.sf2"));
    for (int channel = 1; channel < 16; ++channel)
        h.selectPreset(channel, 0, organbank::kPlainProgram);
    h.selectPreset(0, 0, 0);
    auto control = [&h](int index, int value) { h.channelParameter(0, 1000 + index, value); };
    for (int bar = 0; bar < 9; ++bar)
        control(bar, 8);
    control(51, 127); // full leakage
    control(32, 1);   // vibrato on section A
    control(34, 2);   // scanner type V2
    control(36, 1);   // rotary on
    control(37, 1);   // fast
    for (int key : kChord)
        h.noteOn(0, key, 100);
}

cPluginCommonToneWheel* model(harness::EngineHarness& h)
{
    return static_cast<cPluginCommonToneWheel*>(h.synth().getSharedObject("/plugin/tonewheel/0/0/0")->m_object);
}

void BM_ToneWheelOrgan_Chord10(benchmark::State& state)
{
    harness::EngineHarness h(48000.0f);
    setUpOrgan(h);
    float left[kEngineBlockSize], right[kEngineBlockSize];
    float* outputs[2] = { left, right };
    for (int i = 0; i < 2000; ++i) // past the rotor ramps
        h.engine().render(outputs, kEngineBlockSize);

    long blocks = 0;
    double worst = 0.0;
    double worstCpu = 0.0;
    const double cpuStart = pianotexture::threadCpuSeconds();
    for (auto _ : state)
    {
        const double c0 = pianotexture::threadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        h.engine().render(outputs, kEngineBlockSize);
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = pianotexture::threadCpuSeconds();
        benchmark::DoNotOptimize(left[0]);
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        worst = seconds > worst ? seconds : worst;
        worstCpu = c1 - c0 > worstCpu ? c1 - c0 : worstCpu;
        ++blocks;
    }
    const double total = pianotexture::threadCpuSeconds() - cpuStart;
    const double audioSeconds = static_cast<double>(blocks) * kEngineBlockSize / 48000.0;
    state.counters["rt_factor"] = audioSeconds / total;
    state.counters["core_percent"] = 100.0 * total / audioSeconds;
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["worst_block_cpu_us"] = worstCpu * 1e6;
    state.counters["voices"] = h.synth().getVoiceJobCount();
}

// One drawbar move with the chord held, as the model takes it on the audio thread.
void BM_ToneWheelOrgan_DrawbarMove(benchmark::State& state)
{
    harness::EngineHarness h(48000.0f);
    setUpOrgan(h);
    float left[kEngineBlockSize], right[kEngineBlockSize];
    float* outputs[2] = { left, right };
    h.engine().render(outputs, kEngineBlockSize);
    cPluginCommonToneWheel* organ = model(h);
    if (organ == nullptr)
    {
        state.SkipWithError("no organ model");
        return;
    }
    int value = 7;
    long moves = 0;
    for (auto _ : state)
    {
        organ->onPrmChange(0, 4, value);
        value = value == 7 ? 8 : 7;
        // The volume updates queue engine messages; a block every few moves drains them, as
        // a host's blocks would.
        if ((++moves % 16) == 0)
        {
            state.PauseTiming();
            h.engine().commitMessages();
            h.engine().render(outputs, kEngineBlockSize);
            state.ResumeTiming();
        }
    }
}
}

BENCHMARK(BM_ToneWheelOrgan_Chord10)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_ToneWheelOrgan_DrawbarMove)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
