// Sample-voice render cost: 1, 32 and 320 looping voices at 48 kHz through the block processor,
// on the cubic (three-line) and the windowed-sinc (two-line) path, one sample at a time
// (kernels 0) and with the CPU's block kernels (kernels 1), with the filter at 9000 cents, at
// the banks' usual wide-open 13500 and low at 4000, settled (sweep 0) or swept by the modulation
// LFO so that the coefficients glide in every block, as a bank's filter envelope does (sweep 1).
// Reports voice-samples per
// second, the real-time factor (audio time rendered per second of CPU), the share of one core
// the engine needs, and the worst 64-frame block. The figures include the block processor's
// own per-block work (master reverb, mixing), which the 1-voice runs show.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <memory>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "instruments/voice/cDspVoice.h"

namespace
{
std::vector<int16_t> makeSample()
{
    // Two partials, so the filter and interpolation see a realistic signal.
    std::vector<int16_t> data(48000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<int16_t>(20000.0 * std::sin(2.0 * M_PI * i / 109.0) + 8000.0 * std::sin(2.0 * M_PI * i / 36.3));
    return data;
}

void setUpVoice(cDspVoice& voice, const std::vector<int16_t>& data, double increment, bool sinc, bool kernels,
                float cutoff, bool sweep)
{
    cDspVoiceWg& wg = voice.m_generator;
    wg.m_kernels = kernels ? &cDspVoiceKernels::best() : nullptr;
    wg.m_sample.m_data = data.data();
    wg.m_sample.m_dataLength = static_cast<uint32_t>(data.size());
    wg.m_sample.m_start = 0;
    wg.m_sample.m_end = static_cast<uint32_t>(data.size());
    wg.m_sample.m_loop = true;
    wg.m_sample.m_loopStart = 1000;
    wg.m_sample.m_loopEnd = 47000;
    wg.m_ampEnv.m_attack.m_length = 10;
    wg.m_ampEnv.m_decay.m_length = 0;
    wg.m_ampEnv.m_decay.m_target = 0.5f;
    wg.m_ampEnv.m_sustain.m_length = 0xFFFFFFFFu;
    wg.setGain(0.01f);
    wg.setLevelScale(0.01f);
    wg.setFilter(1, cutoff, 1.2f, 0.0f);
    wg.setPitchIncrement(increment);
    wg.m_vibLfo.setShape(4);
    wg.m_vibLfo.setFrequency(5.0f);
    wg.setVibLfoToPitch(10.0f); // a little vibrato keeps the fraction and the pitch moving
    if (sweep)
    {
        wg.m_modLfo.setShape(0);
        wg.m_modLfo.setBipolar(false); // upwards only: the 9000-cent filter stays in its range
        wg.m_modLfo.setFrequency(0.7f);
        wg.setModLfoToFilter(600.0f);
    }
    voice.setBusLine(cDspBusLine(0, 1, sinc ? -1 : 3));
    voice.m_finished = false;
    voice.m_renderedSamples = 0;
}

void BM_VoiceRender(benchmark::State& state)
{
    const int voiceCount = static_cast<int>(state.range(0));
    const bool sinc = state.range(1) != 0;
    const bool kernels = state.range(2) != 0;
    const float cutoff = static_cast<float>(state.range(3));
    const bool sweep = state.range(4) != 0;
    const std::vector<int16_t> data = makeSample();
    // The voices outlive the engine: its "Polyphony" list still holds them when it is torn down.
    std::vector<std::unique_ptr<cDspVoice>> voices;
    cAudioProcessorThread engine;
    engine.setMasterJoins(true);
    for (int v = 0; v < voiceCount; ++v)
    {
        voices.push_back(std::make_unique<cDspVoice>());
        setUpVoice(*voices.back(), data, 0.5 + 1.5 * v / kVoicePoolSize, sinc, kernels, cutoff, sweep);
        engine.postAddVoice(voices.back().get());
    }
    engine.commitMessages();

    float left[kEngineBlockSize], right[kEngineBlockSize];
    float* outputs[2] = {left, right};
    engine.render(outputs, kEngineBlockSize); // first run of every voice

    // Rates from the thread's CPU time (other programs sharing the machine do not count); the
    // worst block in wall-clock time, as a host would see it.
    auto cpuSeconds = [] {
        timespec ts {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
    };
    double worst = 0.0;
    int64_t blocks = 0;
    const double cpuStart = cpuSeconds();
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        engine.render(outputs, kEngineBlockSize);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(left[0]);
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        worst = seconds > worst ? seconds : worst;
        ++blocks;
    }
    const double total = cpuSeconds() - cpuStart;
    if (engine.getPolyphonyJobCount() != voiceCount)
        state.SkipWithError("voices finished during the benchmark");

    const double audioSeconds = static_cast<double>(blocks) * kEngineBlockSize / g_engineSampleRate;
    state.counters["voice_samples_per_s"] = static_cast<double>(voiceCount) * blocks * kEngineBlockSize / total;
    state.counters["rt_factor"] = audioSeconds / total;
    state.counters["core_percent"] = 100.0 * total / audioSeconds;
    state.counters["worst_block_us"] = worst * 1e6;
}
}

BENCHMARK(BM_VoiceRender)
    ->ArgNames({"voices", "sinc", "kernels", "cutoff", "sweep"})
    ->ArgsProduct({{1, 32, 320}, {0, 1}, {0, 1}, {9000, 13500, 4000}, {0, 1}})
    ->MinTime(0.2);

BENCHMARK_MAIN();
