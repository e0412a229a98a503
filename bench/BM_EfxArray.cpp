#include <benchmark/benchmark.h>

#include "EfxChainRig.h"
#include "core/runtime/EngineConfig.h"

// One engine block of an instrument's three-slot chain with its voices playing, as the block
// processor runs it; the second argument changes a slot's type every that many blocks (0: never).
static void BM_EfxArrayBlock(benchmark::State& state)
{
    EfxChainRig chain;
    chain.module.reset();
    chain.module.setEffectPrm(403, 64);
    const long changeEvery = state.range(0);
    long block = 0;
    int type = 0;
    float phase = 0.0f;
    for (auto _ : state)
    {
        if (changeEvery > 0 && ++block % changeEvery == 0)
        {
            type = (type + 1) % 18;
            chain.module.setEffectPrm(200, type);
        }
        float* left = chain.voiceLine(0).beginWrite();
        float* right = chain.voiceLine(1).beginWrite();
        for (int i = 0; i < kEngineBlockSize; ++i)
        {
            phase += 0.01f;
            left[i] = phase - static_cast<float>(static_cast<int>(phase)) - 0.5f;
            right[i] = -left[i];
        }
        chain.process();
    }
    state.SetItemsProcessed(state.iterations() * kEngineBlockSize);
}
BENCHMARK(BM_EfxArrayBlock)->Arg(0)->Arg(64);

// One engine block of a chain whose voices have stopped, as an idle instrument in a host runs
// it: slot 0 holds the effect type of the argument (0 pass-through, 7 reverb, 5 chorus) after
// a short burst of input and ten seconds of silence. Effects that rest cost next to nothing; a
// chorus keeps running so that its LFO stays where the next note expects it.
static void BM_EfxArraySilentBlock(benchmark::State& state)
{
    EfxChainRig chain;
    chain.module.reset();
    chain.module.setEffectPrm(0, static_cast<int>(state.range(0)));
    chain.module.setEffectPrm(403, 64);
    const auto block = [&chain](bool sounding) {
        if (sounding)
        {
            float* left = chain.voiceLine(0).beginWrite();
            float* right = chain.voiceLine(1).beginWrite();
            for (int i = 0; i < kEngineBlockSize; ++i)
                left[i] = right[i] = (i % 16) < 8 ? 0.25f : -0.25f;
        }
        chain.process();
    };
    const int second = static_cast<int>(g_engineSampleRate) / kEngineBlockSize;
    for (int b = 0; b < second / 10; ++b)
        block(true);
    for (int b = 0; b < 10 * second; ++b)
        block(false);
    for (auto _ : state)
        block(false);
    state.counters["resting"] = chain.module.isResting() ? 1.0 : 0.0;
    state.SetItemsProcessed(state.iterations() * kEngineBlockSize);
}
BENCHMARK(BM_EfxArraySilentBlock)->ArgName("type")->Arg(0)->Arg(7)->Arg(5);

BENCHMARK_MAIN();
