#include <benchmark/benchmark.h>

#include "core/mixer/cBlockBuffer.h"
#include "core/runtime/EngineConfig.h"
#include "effects/insert/cEfxBlock.h"
#include "effects/insert/cEfxPrm.h"
#include "effects/insert/cEfxType.h"

// One insert slot holding one modulation type at its defaults at 48 kHz, fed a stereo saw, one
// engine block per iteration. "rtf" is the real-time factor of one instance: processing seconds
// per second of audio, printed with SI prefixes (10m is 1 % of one core, 500u is 0.05 %).
static void BM_ModulationTypeInSlot(benchmark::State& state)
{
    g_engineSampleRate = 48000.0f;
    const unsigned type = static_cast<unsigned>(state.range(0));
    cEfxBlock slot;
    slot.setup();
    slot.setOutputMode(1);
    slot.setType(static_cast<int>(type));
    for (int i = 0; i < cEfxType::getPrmCount(type); ++i)
        slot.setPrm(i, cEfxType::getPrm(type, i)->getDefault());
    if (type == 22)
        slot.setPrm(0, 1); // the tremulant's work is the same switched off, but be fair
    slot.reset();
    state.SetLabel(slot.getEffectName());

    cBlockBuffer in[2], out[2];
    cBlockBuffer* inputs[2] = { &in[0], &in[1] };
    cBlockBuffer* outputs[3] = { &out[0], &out[1], nullptr };
    float phase = 0.0f;
    for (auto _ : state)
    {
        float* left = in[0].beginWrite();
        float* right = in[1].beginWrite();
        for (int i = 0; i < kEngineBlockSize; ++i)
        {
            phase += 0.0091f;
            if (phase > 1.0f)
                phase -= 2.0f;
            left[i] = 0.5f * phase;
            right[i] = -0.5f * phase;
        }
        slot.process(inputs, outputs);
        benchmark::DoNotOptimize(out[0].getData()[0]);
        benchmark::DoNotOptimize(out[1].getData()[0]);
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kEngineBlockSize / 48000.0;
    state.counters["rtf"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModulationTypeInSlot)
    ->ArgName("type")
    ->Arg(1)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Arg(12)->Arg(13)->Arg(18)->Arg(19)->Arg(20)->Arg(22);

BENCHMARK_MAIN();
