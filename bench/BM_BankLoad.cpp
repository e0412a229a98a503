// Bank load throughput (plain and container), the content hash the reader takes of the sample
// words, and the zone walk that every note-on runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bank/files/cFileXWriter.h"
#include "bank/model/cXSampleStore.h"
#include "bank/model/cXVoiceZone.h"
#include "bank/model/cXZoneIterator.h"
#include "bank/model/cXfont.h"
#include "bankwriter/Sf2Writer.h"

namespace
{
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& containerPath()
{
    static const std::string path = [] {
        const std::vector<uint8_t> plain = readFile(Q7R_TIMGM6MB_PATH);
        const std::string p = "/tmp/q7r_bm_bankload_TimGM6mb.kqs";
        if (!plain.empty())
            cFileXWriter::writeFile(p, plain.data(), plain.size(), 1234);
        return p;
    }();
    return path;
}

void loadLoop(benchmark::State& state, const std::string& path)
{
    int64_t bytes = 0;
    for (auto _ : state)
    {
        cXfont bank;
        if (bank.load(path) != 0)
        {
            state.SkipWithError("bank did not load");
            return;
        }
        bytes += bank.getSize();
        benchmark::DoNotOptimize(bank.getPresetList().size());
    }
    state.counters["MB"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
    state.counters["bank MB"] = static_cast<double>(bytes) / 1e6 / static_cast<double>(state.iterations());
}

void BM_LoadPlain(benchmark::State& state)
{
    loadLoop(state, Q7R_TIMGM6MB_PATH);
}
BENCHMARK(BM_LoadPlain)->Unit(benchmark::kMillisecond);

void BM_LoadContainer(benchmark::State& state)
{
    loadLoop(state, containerPath());
}
BENCHMARK(BM_LoadContainer)->Unit(benchmark::kMillisecond);

// A bank of about 150 MB written by the test writer: 300 samples of 250000 points, one zone each
// (plain and in a container). Loaded from a warm page cache after the first iteration.
const std::string& largeBankPath(bool container)
{
    static const std::string plainPath = [] {
        const std::string p = "/tmp/q7r_bm_bankload_large.sf2";
        sf2::Sf2Writer w;
        w.setName("Large");
        const int inst = w.addInstrument("Large");
        for (int s = 0; s < 300; ++s)
        {
            std::vector<int16_t> data(250000);
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<int16_t>((i * 2654435761u + static_cast<size_t>(s)) >> 16);
            const int sample = w.addSample("S" + std::to_string(s), data, 48000, 1000, 240000, 60);
            w.instrumentZone(inst).keyRange(s % 128, s % 128).sample(sample);
        }
        w.addPreset("Large", 0, 0);
        w.presetZone(0).instrument(inst);
        sf2::writeFile(p, w.bytes());
        return p;
    }();
    static const std::string containerPath = [] {
        const std::vector<uint8_t> plain = readFile(plainPath);
        const std::string p = "/tmp/q7r_bm_bankload_large.kqs";
        cFileXWriter::writeFile(p, plain.data(), plain.size(), 77);
        return p;
    }();
    return container ? containerPath : plainPath;
}

void BM_LoadLarge(benchmark::State& state)
{
    loadLoop(state, largeBankPath(state.range(0) != 0));
}
BENCHMARK(BM_LoadLarge)->ArgName("container")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The content hash a bank's sample words get while they are read (what sharing them costs a
// load), over 150 MB in memory, in the reader's 256 KB pieces.
void BM_SampleHash(benchmark::State& state)
{
    std::vector<int16_t> words(75u * 1000u * 1000u);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<int16_t>((i * 2654435761u) >> 16);
    const size_t bytes = words.size() * 2;
    const auto* data = reinterpret_cast<const uint8_t*>(words.data());
    for (auto _ : state)
    {
        cXSampleStore::Hash hash;
        for (size_t done = 0; done < bytes; done += 256 * 1024)
            hash.add(data + done, std::min<size_t>(256 * 1024, bytes - done));
        benchmark::DoNotOptimize(hash.value());
    }
    state.counters["MB"] = benchmark::Counter(static_cast<double>(bytes) / 1e6 * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleHash)->Unit(benchmark::kMillisecond);

// A piano-like preset: one sample per key in two velocity layers plus a hammer layer, so the
// instrument has zonesPerKey x 88 zones (above 256 the key index is off and the walk starts
// at the first zone).
std::unique_ptr<cXfont> manyZoneBank(int velocityLayers)
{
    sf2::Sf2Writer w;
    std::vector<int16_t> data(256, 1000);
    const int sample = w.addSample("S", data, 48000, 16, 240);
    const int inst = w.addInstrument("Many");
    for (int key = 21; key <= 108; ++key)
    {
        for (int layer = 0; layer < velocityLayers; ++layer)
        {
            const int lo = layer * 128 / velocityLayers;
            const int hi = (layer + 1) * 128 / velocityLayers - 1;
            w.instrumentZone(inst).keyRange(key, key).velRange(lo, hi).sample(sample);
        }
        w.instrumentZone(inst).keyRange(key, key).gen(sf2::ComponentType, 6).sample(sample);
    }
    w.addPreset("Many", 0, 0);
    w.presetZone(0).instrument(inst);
    const std::string path = "/tmp/q7r_bm_bankload_many.sf2";
    sf2::writeFile(path, w.bytes());
    auto bank = std::make_unique<cXfont>();
    bank->load(path);
    std::remove(path.c_str());
    return bank;
}

// One note-on of one layer: walk the pairs and merge each into a voice zone.
void BM_ZoneWalkPerNoteOn(benchmark::State& state)
{
    const std::unique_ptr<cXfont> bank = manyZoneBank(static_cast<int>(state.range(0)));
    const cXPreset* preset = bank->findPreset(cXProgram(0, 0, 0));
    if (preset == nullptr)
    {
        state.SkipWithError("fixture did not load");
        return;
    }
    const int zoneCount = preset->getZones().at(0)->getInstrument()->getZones().size();
    cXVoiceZone voiceZone;
    int key = 21;
    int pairs = 0;
    for (auto _ : state)
    {
        cXZoneIterator it(preset, key, 100, 0);
        for (it.first(); !it.isEnd(); it.next())
        {
            it.getVoiceZone(voiceZone);
            ++pairs;
        }
        key = key == 108 ? 21 : key + 1;
    }
    benchmark::DoNotOptimize(pairs);
    state.counters["zones"] = zoneCount;
    state.counters["pairs/note"] = benchmark::Counter(pairs, benchmark::Counter::kAvgIterations);
}
// 2 layers: 264 zones (walked without key index); 1 layer: 176 zones (key index).
BENCHMARK(BM_ZoneWalkPerNoteOn)->Arg(1)->Arg(2);

// The walk alone, without the merge, on the same fixtures.
void BM_ZoneSeekPerNoteOn(benchmark::State& state)
{
    const std::unique_ptr<cXfont> bank = manyZoneBank(static_cast<int>(state.range(0)));
    const cXPreset* preset = bank->findPreset(cXProgram(0, 0, 0));
    if (preset == nullptr)
    {
        state.SkipWithError("fixture did not load");
        return;
    }
    int key = 21;
    int pairs = 0;
    for (auto _ : state)
    {
        cXZoneIterator it(preset, key, 100, 0);
        for (it.first(); !it.isEnd(); it.next())
            ++pairs;
        key = key == 108 ? 21 : key + 1;
    }
    benchmark::DoNotOptimize(pairs);
}
BENCHMARK(BM_ZoneSeekPerNoteOn)->Arg(1)->Arg(2);
}

BENCHMARK_MAIN();
