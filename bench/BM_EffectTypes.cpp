#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EfxChainRig.h"
#include "core/mixer/cBlockBuffer.h"
#include "core/runtime/EngineConfig.h"
#include "effects/insert/cEfx.h"
#include "effects/insert/cEfxBlock.h"
#include "effects/insert/cEfxPrm.h"
#include "effects/insert/cEfxType.h"

// The insert-effect types at 48 kHz: each type at its defaults in one slot, the three heaviest
// types chained in an instrument's three slots, and the work of the block that carries a type
// change. "rtf" is the share of one core the work takes in real time (1.0 = all of it).
namespace
{
constexpr float kRate = 48000.0f;
// The triple-tap delay: the type whose buffers are the largest.
constexpr int kLargestDelay = 10;
constexpr double kBlockSeconds = static_cast<double>(kEngineBlockSize) / kRate;

// A chord-like stereo input, so level-dependent types do their full work; made once, so the
// timed loops only copy it.
constexpr long kInputBlocks = 750;

const std::vector<float>& inputTable()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(static_cast<size_t>(kInputBlocks * kEngineBlockSize * 2));
        for (size_t n = 0; n < t.size() / 2; ++n)
        {
            const double s = static_cast<double>(n) / kRate;
            t[2 * n] = static_cast<float>(0.2 * std::sin(6.2831853 * 261.6 * s) + 0.2 * std::sin(6.2831853 * 329.6 * s));
            t[2 * n + 1] = static_cast<float>(0.2 * std::sin(6.2831853 * 392.0 * s) + 0.1 * std::sin(6.2831853 * 523.3 * s));
        }
        return t;
    }();
    return table;
}

void fillInput(cBlockBuffer& left, cBlockBuffer& right, long block)
{
    const float* in = inputTable().data() + (block % kInputBlocks) * kEngineBlockSize * 2;
    float* l = left.beginWrite();
    float* r = right.beginWrite();
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        l[i] = in[2 * i];
        r[i] = in[2 * i + 1];
    }
}

void applyDefaults(cEfxBlock& slot, int type)
{
    for (int i = 0; i < cEfxType::getPrmCount(static_cast<unsigned>(type)); ++i)
    {
        const cEfxPrm* prm = cEfxType::getPrm(static_cast<unsigned>(type), i);
        slot.setPrm(prm->getId(), prm->getDefault());
    }
}

// A slot whose room per effect can be set: 0 builds every effect on the heap, as slots did
// before they reserved memory, for a before/after figure in one program.
class cSizedEfxBlock : public cEfxBlock
{
public:
    std::size_t bytes = getLargestEffectBytes();

protected:
    std::size_t getArenaBytes() const override { return bytes; }
};

struct Slot
{
    explicit Slot(int type, bool heapOnly = false)
    {
        if (heapOnly)
            block.bytes = 0;
        g_engineSampleRate = kRate;
        block.setup();
        block.setOutputMode(1);
        block.setType(type);
        block.reset();
        applyDefaults(block, type);
    }

    void run()
    {
        fillInput(in[0], in[1], count++);
        block.process(ins, outs);
    }

    cSizedEfxBlock block;
    cBlockBuffer in[2];
    cBlockBuffer out[2];
    cBlockBuffer* ins[2] = { &in[0], &in[1] };
    cBlockBuffer* outs[3] = { &out[0], &out[1], nullptr };
    long count = 0;
};

void setRealTimeCounter(benchmark::State& state)
{
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EffectType(benchmark::State& state)
{
    Slot slot(static_cast<int>(state.range(0)));
    for (int warm = 0; warm < 100; ++warm)
        slot.run();
    for (auto _ : state)
        slot.run();
    state.SetItemsProcessed(state.iterations() * kEngineBlockSize);
    setRealTimeCounter(state);
}

// Three slots of an instrument's chain, as the engine runs them.
void BM_WorstChain(benchmark::State& state)
{
    g_engineSampleRate = kRate;
    EfxChainRig chain;
    for (int s = 0; s < 3; ++s)
    {
        const int type = static_cast<int>(state.range(s));
        chain.module.setEffectPrm(s * 200, type);
        for (int i = 0; i < cEfxType::getPrmCount(static_cast<unsigned>(type)); ++i)
        {
            const cEfxPrm* prm = cEfxType::getPrm(static_cast<unsigned>(type), i);
            chain.module.setEffectPrm(s * 200 + 100 + prm->getId(), prm->getDefault());
        }
    }
    chain.module.reset();
    long block = 0;
    for (auto _ : state)
    {
        fillInput(chain.voiceLine(0), chain.voiceLine(1), block++);
        chain.process();
    }
    state.SetItemsProcessed(state.iterations() * kEngineBlockSize);
    setRealTimeCounter(state);
}

// A slot playing another type (the previous one, or the largest delay) is told to change to
// this one: the timed work is the change request (it builds the new effect), the block in which
// the change completes, and the next parameter call (it drops the old effect).
void BM_TypeChangeBlock(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    const int from = static_cast<int>(state.range(1));
    const bool heapOnly = state.range(2) != 0;
    double requestTotal = 0.0;
    double blockTotal = 0.0;
    double dropTotal = 0.0;
    double worst = 0.0;
    for (auto _ : state)
    {
        Slot slot(from, heapOnly);
        for (int b = 0; b < 4; ++b)
            slot.run();
        auto start = std::chrono::steady_clock::now();
        slot.block.setType(type);
        applyDefaults(slot.block, type);
        const double request = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The old effect fades out first; the change completes in a later block.
        double block = 0.0;
        while (slot.block.isTypeChangePending())
        {
            start = std::chrono::steady_clock::now();
            slot.run();
            block = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        start = std::chrono::steady_clock::now();
        slot.block.setPrm(0, cEfxType::getPrm(static_cast<unsigned>(type), 0) != nullptr
                                 ? cEfxType::getPrm(static_cast<unsigned>(type), 0)->getDefault()
                                 : 0);
        const double drop = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        requestTotal += request;
        blockTotal += block;
        dropTotal += drop;
        worst = std::max(worst, request + block + drop);
        state.SetIterationTime(request + block + drop);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["request_us"] = requestTotal / n * 1e6;
    state.counters["block_us"] = blockTotal / n * 1e6;
    state.counters["drop_us"] = dropTotal / n * 1e6;
    // The first change in a fresh process touches new pages; later ones may reuse warm memory.
    state.counters["worst_us"] = worst * 1e6;
    state.counters["slot_kB"] = static_cast<double>(Slot(from, heapOnly).block.getReservedBytes()) / 1024.0;
}

// Seconds per block of a type at its defaults, measured briefly to pick the heaviest types.
double quickCost(int type)
{
    Slot slot(type);
    for (int b = 0; b < 200; ++b)
        slot.run();
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < 3000; ++b)
        slot.run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 3000.0;
}
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<std::pair<double, int>> costs;
    for (int type = 1; type < static_cast<int>(cEfxType::kTypeCount); ++type)
    {
        std::unique_ptr<cEfx> effect(cEfxType::create(static_cast<unsigned>(type)));
        const std::string name = std::to_string(type) + ":" + effect->getName();
        benchmark::RegisterBenchmark(("BM_EffectType/" + name).c_str(), BM_EffectType)->Arg(type);
        // heap: the slot without reserved room, as slots were before.
        for (int heapOnly : { 0, 1 })
        {
            const std::string how = heapOnly != 0 ? "/heap" : "";
            benchmark::RegisterBenchmark(("BM_TypeChangeBlock/" + name + how).c_str(), BM_TypeChangeBlock)
                ->Args({ type, type == 1 ? 2 : type - 1, heapOnly })
                ->UseManualTime()
                ->Iterations(200);
            if (type != kLargestDelay)
                benchmark::RegisterBenchmark(("BM_TypeChangeFromLargestDelay/" + name + how).c_str(),
                                             BM_TypeChangeBlock)
                    ->Args({ type, kLargestDelay, heapOnly })
                    ->UseManualTime()
                    ->Iterations(200);
        }
        // An instrument's slot takes types 0 to 17.
        if (type <= 17)
            costs.emplace_back(quickCost(type), type);
    }
    std::sort(costs.rbegin(), costs.rend());
    benchmark::RegisterBenchmark("BM_WorstChain", BM_WorstChain)->Args({ costs[0].second, costs[1].second, costs[2].second });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
