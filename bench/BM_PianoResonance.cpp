// The cost of the acoustic piano's string resonance: one pedalled piano texture (left-hand
// arpeggio, right-hand chords and melody, the sustain pedal lifted every 2 s and put down again
// in two steps, so resonances are damped, started and re-excited) played through the whole
// engine on three instruments of a fixture bank whose every zone is a looped sine:
//   Standard     the standard kind, its key layer only;
//   PianoDry     the acoustic piano kind with no resonance zones (its layers all run, the
//                resonance layer finds nothing to start);
//   Resonance    the acoustic piano kind with string resonance zones.
// Reports the real-time factor (audio time rendered per second of CPU, events included), the
// worst 64-frame block (wall clock and thread CPU time, events and render), the blocks whose CPU
// time exceeded their duration, and the voices and resonances sounding at the end. A 64-frame block lasts 1333 us at 48 kHz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginComponentResonanceRealPro.h"
#include "instruments/model/cPluginPipe.h"
#include "support/EngineHarness.h"
#include "support/LayerBank.h"
#include "support/PianoTexture.h"

namespace
{
enum Program
{
    kStandard = 0,
    kPianoDry = 1,
    kResonance = 2,
};

const std::string& bank()
{
    static const std::string path = [] {
        layerbank::Zone key;
        key.frequency = 400.0;
        key.releaseTimecents = -1200; // 0.5 s
        layerbank::Zone resonance;
        resonance.layer = cPluginComponentResonanceRealPro::kZoneLayer;
        resonance.frequency = 480.0;
        resonance.amplitude = 0.2f;
        resonance.releaseTimecents = -1200;
        std::vector<layerbank::Preset> presets(3);
        presets[kStandard].name = "Standard";
        presets[kStandard].pluginType = 0;
        key.layer = 0;
        presets[kStandard].zones = { key };
        presets[kPianoDry].name = "Piano Dry";
        presets[kPianoDry].pluginType = 1;
        key.layer = 1; // the acoustic piano's key layer
        presets[kPianoDry].zones = { key };
        presets[kResonance] = presets[kPianoDry];
        presets[kResonance].name = "Piano Resonance";
        presets[kResonance].zones.push_back(resonance);
        for (int p = 0; p < 3; ++p)
            presets[p].program = p;
        return layerbank::write("bench_piano_resonance.sf2", presets);
    }();
    return path;
}

int resonanceCount(harness::EngineHarness& h)
{
    cPluginPipe& pipe = h.synth().getChannel(0)->getPipe();
    if (pipe.getNodeCount() == 0)
        return 0;
    auto* piano = dynamic_cast<cPluginBase*>(pipe.getPlugin(pipe.getNodeCount() - 1));
    for (int i = 0; piano != nullptr && i < piano->getComponentCount(); ++i)
        if (auto* layer = dynamic_cast<cPluginComponentResonanceRealPro*>(piano->getComponent(i)))
            return layer->getRecordCount();
    return 0;
}

void run(benchmark::State& state, int program)
{
    harness::EngineHarness h;
    h.engine().postSetReverbParameter(6, 0);
    if (h.addBank(bank()) == nullptr)
    {
        state.SkipWithError("the fixture bank does not load");
        return;
    }
    h.selectPreset(0, 0, program);
    float left[kEngineBlockSize], right[kEngineBlockSize];
    float* outputs[2] = { left, right };

    long block = 0;
    double worst = 0.0;
    double worstCpu = 0.0;
    double worstEvents = 0.0;
    double worstRender = 0.0;
    long lateBlocks = 0;
    const double blockSeconds = kEngineBlockSize / g_engineSampleRate;
    const double cpuStart = pianotexture::threadCpuSeconds();
    for (auto _ : state)
    {
        const double c0 = pianotexture::threadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        pianotexture::playBlock(h, block, true);
        const double cEvents = pianotexture::threadCpuSeconds();
        h.engine().render(outputs, kEngineBlockSize);
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = pianotexture::threadCpuSeconds();
        benchmark::DoNotOptimize(left[0]);
        worstEvents = cEvents - c0 > worstEvents ? cEvents - c0 : worstEvents;
        worstRender = c1 - cEvents > worstRender ? c1 - cEvents : worstRender;
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        worst = seconds > worst ? seconds : worst;
        worstCpu = c1 - c0 > worstCpu ? c1 - c0 : worstCpu;
        lateBlocks += c1 - c0 > blockSeconds ? 1 : 0;
        ++block;
    }
    const double total = pianotexture::threadCpuSeconds() - cpuStart;
    const double audioSeconds = static_cast<double>(block) * kEngineBlockSize / g_engineSampleRate;
    state.counters["rt_factor"] = audioSeconds / total;
    state.counters["core_percent"] = 100.0 * total / audioSeconds;
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["worst_block_cpu_us"] = worstCpu * 1e6;
    state.counters["worst_events_cpu_us"] = worstEvents * 1e6;
    state.counters["worst_render_cpu_us"] = worstRender * 1e6;
    // Blocks whose own CPU time exceeded the block's duration: each one a dropout on a host.
    state.counters["late_blocks"] = static_cast<double>(lateBlocks);
    state.counters["voices_at_end"] = h.synth().getVoiceJobCount();
    state.counters["resonances_at_end"] = resonanceCount(h);
}

// 20 s of audio each, so every run sees ten pedal cycles.
constexpr int kBlocks = 15000;

void BM_PianoResonance_Standard(benchmark::State& state) { run(state, kStandard); }
void BM_PianoResonance_PianoDry(benchmark::State& state) { run(state, kPianoDry); }
void BM_PianoResonance_Resonance(benchmark::State& state) { run(state, kResonance); }
}

BENCHMARK(BM_PianoResonance_Standard)->Iterations(kBlocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PianoResonance_PianoDry)->Iterations(kBlocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PianoResonance_Resonance)->Iterations(kBlocks)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
