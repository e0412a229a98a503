// Cost of taking a voice from the pool, which runs on the audio thread for every note: a free
// voice at the cursor, a steal that reads all 320 busy voices, a steal that needs the second
// pass (every voice younger than 24000 samples), and steals in a burst between two renders. Also the cost of starting a voice on a
// bank zone (zone merge and every DSP setting), and the pool's memory.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "bank/model/cXZoneIterator.h"
#include "bank/model/cXfont.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynthVoiceFactory.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"
#include "support/VoiceChannel.h"

namespace
{
void fillPool(cSynthVoiceFactory& pool, int32_t age)
{
    for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
    {
        cDspVoice& job = pool.getVoice(i)->getVoiceJob();
        job.m_finished = false;
        job.m_generator.m_gate = 1.0f;
        job.m_generator.m_level = 0.5f;
        job.m_renderedSamples = age;
    }
}

void BM_AllocateFree(benchmark::State& state)
{
    cSynthVoiceFactory pool;
    for (auto _ : state)
        benchmark::DoNotOptimize(pool.allocateVoice());
}
BENCHMARK(BM_AllocateFree);

// Every steal leaves a free spare in the slot; it is made busy again outside the timing.
void stealLoop(benchmark::State& state, int32_t age)
{
    cSynthVoiceFactory pool;
    fillPool(pool, age);
    for (auto _ : state)
    {
        cSynthVoice* voice = pool.allocateVoice();
        state.PauseTiming();
        fillPool(pool, age);
        benchmark::DoNotOptimize(voice);
        state.ResumeTiming();
    }
}

void BM_StealOldVoice(benchmark::State& state) { stealLoop(state, 30000); }
BENCHMARK(BM_StealOldVoice);

void BM_StealYoungVoiceSecondPass(benchmark::State& state) { stealLoop(state, 100); }
BENCHMARK(BM_StealYoungVoiceSecondPass);

// Steals in a burst between two renders, as in a note flood: the pool follows a render clock, so
// the first steal after a render reads every voice and the others read only what changed. Each
// voice handed out is made busy at once, as its noteOn would.
void BM_StealBurst(benchmark::State& state)
{
    std::atomic<uint64_t> clock { 0 };
    cSynthVoiceFactory pool;
    pool.setRenderClock(&clock);
    fillPool(pool, 30000);
    for (auto _ : state)
    {
        cSynthVoice* voice = pool.allocateVoice();
        cDspVoice& job = voice->getVoiceJob();
        job.m_finished = false;
        job.m_generator.m_gate = 0.0f;
        job.m_renderedSamples = 0;
        pool.voiceChanged(voice);
        benchmark::DoNotOptimize(voice);
    }
}
BENCHMARK(BM_StealBurst);

// noteOn on a zone with a global zone and preset offsets; outside the timing the voice is
// killed and its job ends in one render.
void BM_VoiceNoteOn(benchmark::State& state)
{
    sf2::Sf2Writer w;
    w.addSample("Sine", sf2::Sf2Writer::sine(440.0, 48000.0, 4800, 0.5f), 48000, 100, 4700, 60);
    const int instrument = w.addInstrument("Keys");
    w.instrumentZone(instrument).gen(sf2::ReleaseVolEnv, -1200).gen(sf2::FreqVibLfo, 100);
    w.instrumentZone(instrument).gen(sf2::SampleModes, 1).gen(sf2::CoarseTune, 1).sample(0);
    const int preset = w.addPreset("Keys", 0, 0);
    w.presetZone(preset).gen(sf2::FineTune, 5).instrument(instrument);
    const std::string path = sf2::tempPath("bench_voice_pool.sf2");
    sf2::writeFile(path, w.bytes());
    cXfont bank;
    if (bank.load(path) != 0)
    {
        state.SkipWithError("bank did not load");
        return;
    }
    const cXPreset* p = bank.findPreset(cXProgram(0, 0, 0));

    cAudioProcessorThread audio;
    voicefix::Channel channel(&audio);
    cSynthVoice voice;
    for (auto _ : state)
    {
        voice.attach(&channel);
        cXZoneIterator it(p, 60, 100, 0);
        it.first();
        voice.noteOn(60, 100, it);
        state.PauseTiming();
        voice.kill();
        audio.commitMessages();
        float l[64], r[64];
        float* outputs[2] = { l, r };
        audio.render(outputs, 64);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VoiceNoteOn);
}

int main(int argc, char** argv)
{
    std::printf("cSynthVoice: %zu bytes (plus its zone lists); pool of %d + %d voices: %.2f MB\n", sizeof(cSynthVoice),
                cSynthVoiceFactory::kVoiceCount, cSynthVoiceFactory::kVoiceCount,
                2.0 * cSynthVoiceFactory::kVoiceCount * sizeof(cSynthVoice) / (1024.0 * 1024.0));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
