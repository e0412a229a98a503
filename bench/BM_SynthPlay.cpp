// The whole engine playing, MIDI in and audio out through cSynth and the block processor, with
// the real bank TimGM6mb.sf2: a dense pedalled piano texture (arpeggios, chords and pedal
// changes, several notes per block at times), and a 320-voice chord held on 16 channels and
// struck again every two seconds. Reports the real-time factor (audio time rendered per second
// of CPU, events included), the share of one core, the worst 64-frame block (events and
// render, wall clock as a host sees it, and thread CPU time) and the voices sounding at the end.
// A 64-frame block lasts 1333 us at 48 kHz. The 320-note strike is also measured on its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynth.h"
#include "support/EngineHarness.h"
#include "support/PianoTexture.h"

namespace
{
bool haveBank()
{
    std::FILE* f = std::fopen(Q7R_TIMGM6MB_PATH, "rb");
    if (f == nullptr)
        return false;
    std::fclose(f);
    return true;
}

// Sends the events of one block; `block` counts from 0 and runs on for the whole benchmark.
using Script = std::function<void(harness::EngineHarness&, long block)>;

// Loads TimGM6mb into the engine, or marks the benchmark skipped and returns false.
bool loadBank(benchmark::State& state, harness::EngineHarness& h)
{
    if (!haveBank())
    {
        state.SkipWithError("TimGM6mb.sf2 is not installed");
        return false;
    }
    if (h.addBank(Q7R_TIMGM6MB_PATH) == nullptr)
    {
        state.SkipWithError("TimGM6mb.sf2 does not load");
        return false;
    }
    return true;
}

void run(benchmark::State& state, const Script& setUp, const Script& step)
{
    harness::EngineHarness h;
    if (!loadBank(state, h))
        return;
    setUp(h, 0);
    float left[kEngineBlockSize], right[kEngineBlockSize];
    float* outputs[2] = { left, right };

    long block = 0;
    double worst = 0.0;
    double worstCpu = 0.0;
    double worstEvents = 0.0;
    double worstRender = 0.0;
    const double cpuStart = pianotexture::threadCpuSeconds();
    for (auto _ : state)
    {
        const double c0 = pianotexture::threadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        step(h, block);
        const double cEvents = pianotexture::threadCpuSeconds();
        h.engine().render(outputs, kEngineBlockSize);
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = pianotexture::threadCpuSeconds();
        worstEvents = cEvents - c0 > worstEvents ? cEvents - c0 : worstEvents;
        worstRender = c1 - cEvents > worstRender ? c1 - cEvents : worstRender;
        benchmark::DoNotOptimize(left[0]);
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        worst = seconds > worst ? seconds : worst;
        worstCpu = c1 - c0 > worstCpu ? c1 - c0 : worstCpu;
        ++block;
    }
    const double total = pianotexture::threadCpuSeconds() - cpuStart;
    const double audioSeconds = static_cast<double>(block) * kEngineBlockSize / g_engineSampleRate;
    state.counters["rt_factor"] = audioSeconds / total;
    state.counters["core_percent"] = 100.0 * total / audioSeconds;
    state.counters["worst_block_us"] = worst * 1e6;
    // The same without the time the thread waited for a core: on a busy machine the wall-clock
    // figure mostly measures the scheduler.
    state.counters["worst_block_cpu_us"] = worstCpu * 1e6;
    // Which side the worst blocks come from: handling one block's MIDI, or rendering it.
    state.counters["worst_events_cpu_us"] = worstEvents * 1e6;
    state.counters["worst_render_cpu_us"] = worstRender * 1e6;
    state.counters["voices_at_end"] = h.synth().getVoiceJobCount();
}

void BM_SynthPlay_PedalledPiano(benchmark::State& state)
{
    run(
        state, [](harness::EngineHarness& h, long) { h.programChange(0, 0); },
        [](harness::EngineHarness& h, long block) { pianotexture::playBlock(h, block); });
}

// 16 channels of a sustaining organ, 20 keys each: 320 voices, the whole pool. Every 2 s all
// keys are released and struck again in one block.
void strikeChord(harness::EngineHarness& h)
{
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 40; key < 60; ++key)
            h.noteOn(channel, key + (channel % 4), 100);
}

void organOnEveryChannel(harness::EngineHarness& h)
{
    for (int channel = 0; channel < 16; ++channel)
        h.programChange(channel, 19);
}

bool loadOrganOnEveryChannel(benchmark::State& state, harness::EngineHarness& h)
{
    if (!loadBank(state, h))
        return false;
    organOnEveryChannel(h);
    return true;
}

// Releases every key and renders until the voices have died out (at most 2000 blocks).
void releaseAndDieOut(harness::EngineHarness& h, float** outputs)
{
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 0; key < 128; ++key)
            h.noteOff(channel, key);
    for (int b = 0; b < 2000 && h.synth().getVoiceJobCount() > 0; ++b)
        h.engine().render(outputs, kEngineBlockSize);
}

void BM_SynthPlay_Chord320(benchmark::State& state)
{
    run(
        state,
        [](harness::EngineHarness& h, long) { organOnEveryChannel(h); },
        [](harness::EngineHarness& h, long block) {
            if (block % 1500 != 0)
                return;
            for (int channel = 0; channel < 16; ++channel)
                for (int key = 40; key < 64; ++key)
                    h.noteOff(channel, key);
            strikeChord(h);
        });
}
}

// The 320-note strike alone: all voices silent, then 320 notes struck in one block and that block
// rendered. Reports the thread CPU time of the strike's events, of the block's render and of the
// whole block (mean, median and worst; the median holds still on a busy machine); releasing and
// letting the voices die out between strikes is not counted.
void BM_SynthPlay_Strike320(benchmark::State& state)
{
    harness::EngineHarness h;
    if (!loadOrganOnEveryChannel(state, h))
        return;
    float left[kEngineBlockSize], right[kEngineBlockSize];
    float* outputs[2] = { left, right };
    double events = 0.0, block = 0.0, worstEvents = 0.0, worstBlock = 0.0;
    std::vector<double> blocks;
    int voices = 0;
    for (auto _ : state)
    {
        const double c0 = pianotexture::threadCpuSeconds();
        strikeChord(h);
        const double c1 = pianotexture::threadCpuSeconds();
        h.engine().render(outputs, kEngineBlockSize);
        const double c2 = pianotexture::threadCpuSeconds();
        events += c1 - c0;
        block += c2 - c0;
        worstEvents = c1 - c0 > worstEvents ? c1 - c0 : worstEvents;
        worstBlock = c2 - c0 > worstBlock ? c2 - c0 : worstBlock;
        blocks.push_back(c2 - c0);
        voices = h.synth().getVoiceJobCount();

        state.PauseTiming();
        releaseAndDieOut(h, outputs);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["strike_events_cpu_us"] = 1e6 * events / n;
    state.counters["strike_render_cpu_us"] = 1e6 * (block - events) / n;
    state.counters["strike_block_cpu_us"] = 1e6 * block / n;
    if (!blocks.empty())
    {
        std::nth_element(blocks.begin(), blocks.begin() + blocks.size() / 2, blocks.end());
        state.counters["median_block_cpu_us"] = 1e6 * blocks[blocks.size() / 2];
    }
    state.counters["worst_events_cpu_us"] = 1e6 * worstEvents;
    state.counters["worst_block_cpu_us"] = 1e6 * worstBlock;
    state.counters["voices"] = voices;
}

// A note flood into a full pool: 320 organ notes sound (held, older than the steal age), then
// `range(0)` note-ons arrive in one block (a 512-frame host block is eight engine blocks, so the
// whole flood lands before one render). Every note-on steals. Reports the thread CPU time of the
// flood's events, per flood and per note-on; the render is not counted.
void BM_SynthPlay_NoteFlood(benchmark::State& state)
{
    harness::EngineHarness h;
    if (!loadOrganOnEveryChannel(state, h))
        return;
    float left[kEngineBlockSize], right[kEngineBlockSize];
    float* outputs[2] = { left, right };
    const int notes = static_cast<int>(state.range(0));
    double events = 0.0, worst = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        strikeChord(h);
        for (int b = 0; b < 400; ++b)
            h.engine().render(outputs, kEngineBlockSize);
        state.ResumeTiming();

        const double c0 = pianotexture::threadCpuSeconds();
        for (int i = 0; i < notes; ++i)
            h.noteOn(i % 16, 36 + (i * 7) % 60, 100);
        const double c1 = pianotexture::threadCpuSeconds();
        events += c1 - c0;
        worst = c1 - c0 > worst ? c1 - c0 : worst;

        state.PauseTiming();
        h.engine().render(outputs, kEngineBlockSize);
        releaseAndDieOut(h, outputs);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["flood_cpu_ms"] = 1e3 * events / n;
    state.counters["worst_flood_cpu_ms"] = 1e3 * worst;
    state.counters["per_note_on_us"] = 1e6 * events / (n * notes);
}

BENCHMARK(BM_SynthPlay_PedalledPiano)->MinTime(2.0);
BENCHMARK(BM_SynthPlay_Chord320)->MinTime(2.0);
BENCHMARK(BM_SynthPlay_Strike320)->MinTime(1.0);
BENCHMARK(BM_SynthPlay_NoteFlood)->Arg(1000)->Arg(10000)->Iterations(5);

BENCHMARK_MAIN();
