// What silent plug-in instances in one host process cost their threads: 1, 4 and 8 processors,
// each prepared and played a note on a host's audio thread of its own that then goes on calling
// it with silent blocks at real pace, while this thread runs the message loop as a host's main
// thread does. After Q7R_IDLE_SETTLE seconds (2 by default) from the last note, the wake-ups per
// second (voluntary context switches: each is a sleep that ended) of every thread but the audio
// threads are printed over Q7R_IDLE_SECONDS (10 by default): the "Tones" thread and the rest
// apart, and their sum. The message thread here is JUCE's own dispatch loop, which sleeps a
// millisecond at a time whatever the instances do: it is printed apart and left out of the sum
// (bench/idle-cpu.sh measures a real host's). Asserts nothing.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "BenchFolders.h"
#include "IdleThreads.h"
#include "bankwriter/Sf2Writer.h"
#include "core/runtime/cLog.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cPluginPath.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

bool writeBank(const juce::File& soundFolder)
{
    sf2::Sf2Writer writer;
    const int sample = writer.addSample("Sine", sf2::Sf2Writer::sine(440.0, 48000.0, 48008, 0.5f), 48000, 0, 48000, 69);
    const int instrument = writer.addInstrument("Sine");
    writer.instrumentZone(instrument).gen(sf2::SampleModes, 1).gen(sf2::ReleaseVolEnv, -3986).sample(sample);
    writer.presetZone(writer.addPreset("Sine", 0, 0)).instrument(instrument);
    const std::vector<uint8_t> bytes = writer.bytes();
    return soundFolder.createDirectory().wasOk() && soundFolder.getChildFile("sine.sf2").replaceWithData(bytes.data(), bytes.size())
           && benchfolders::writeSoundList(soundFolder, "sine.sf2", "Sine");
}

void BM_ProcessorIdle(benchmark::State& state)
{
    const int instances = static_cast<int>(state.range(0));
    juce::ScopedJuceInitialiser_GUI gui;
    benchfolders::Scope folders;
    if (!writeBank(cPluginPath().getFactorySoundFolder()))
    {
        state.SkipWithError("cannot write the bank");
        return;
    }
    std::vector<std::unique_ptr<juce::AudioProcessor>> processors;
    for (int i = 0; i < instances; ++i)
    {
        processors.emplace_back(createPluginFilter());
        processors.back()->prepareToPlay(kRate, kBlock);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(500);

    std::set<std::string> audioIds;
    std::vector<juce::AudioProcessor*> played;
    for (auto& processor : processors)
        played.push_back(processor.get());
    {
        const idlethreads::AudioThreads audio(played, kRate, kBlock, audioIds,
                                              [] { return std::make_shared<cLog::ScopedRealtime>(); });
        const std::string self = std::to_string(::syscall(SYS_gettid));
        for (auto _ : state)
        {
            double message = 0.0, tones = 0.0, others = 0.0;
            for (const auto& [tid, rate] : idlethreads::wakeUpsPerSecond())
                if (audioIds.count(tid) == 0)
                    (tid == self ? message : rate.first == "Tones" ? tones : others) += rate.second;
            state.counters["wakeups_per_s"] = tones + others;
            state.counters["message_thread"] = message;
            state.counters["tones"] = tones;
            state.counters["other_threads"] = others;
        }
    }
    for (auto& processor : processors)
        processor->releaseResources();
    processors.clear();
}
BENCHMARK(BM_ProcessorIdle)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_MAIN();
