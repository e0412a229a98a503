#include <benchmark/benchmark.h>

#include "core/runtime/EngineConfig.h"
#include "core/mixer/cBlockBuffer.h"
#include "core/mixer/cDspBusLine.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"
#include "effects/modules/cDspEffectReverb.h"

// One engine block of the master reverb with a filled send, as the block processor runs it.
static void BM_MasterReverbBlock(benchmark::State& state)
{
    cDspMixerBuffer mixer;
    cDspMixerLine lines;
    cDspEffectReverb reverb;
    reverb.setMixerBuffer(&mixer);
    reverb.setMixerLine(&lines);
    reverb.setOutputLine(cDspBusLine(0, 1, 5));
    reverb.setInputLine(cDspBusLine(8, 5, 5));
    reverb.reset();
    float phase = 0.0f;
    for (auto _ : state)
    {
        float* send = mixer.getThreadLine(8, 0)->beginWrite();
        for (int i = 0; i < kEngineBlockSize; ++i)
        {
            phase += 0.01f;
            send[i] = phase - static_cast<float>(static_cast<int>(phase)) - 0.5f;
        }
        benchmark::DoNotOptimize(reverb.process(0));
        mixer.clearLine(0);
        mixer.clearLine(1);
    }
    state.SetItemsProcessed(state.iterations() * kEngineBlockSize);
}
// The same block once the send has been silent for a while (the tail has died away).
static void BM_MasterReverbSilentBlock(benchmark::State& state)
{
    cDspMixerBuffer mixer;
    cDspMixerLine lines;
    cDspEffectReverb reverb;
    reverb.setMixerBuffer(&mixer);
    reverb.setMixerLine(&lines);
    reverb.setOutputLine(cDspBusLine(0, 1, 5));
    reverb.setInputLine(cDspBusLine(8, 5, 5));
    reverb.reset();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(reverb.process(0));
        mixer.clearLine(0);
        mixer.clearLine(1);
    }
    state.SetItemsProcessed(state.iterations() * kEngineBlockSize);
}

BENCHMARK(BM_MasterReverbBlock);
BENCHMARK(BM_MasterReverbSilentBlock);

BENCHMARK_MAIN();
