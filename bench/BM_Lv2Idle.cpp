// What silent instances of the built LV2 plug-in cost a host's other threads: 1, 4 and 8
// instances of the bundle in this process through JUCE's LV2 host, each prepared and played a
// note on a host audio thread of its own that then goes on running silent blocks at real pace,
// while this thread runs the host's message loop. After Q7R_IDLE_SETTLE seconds (2 by default)
// from the last note, the wake-ups per second (voluntary context switches) of each of the
// plug-in's threads, by name ("JUCE Plugin Msg", the message thread it starts; "JUCE Timer";
// "Tones"), are printed over Q7R_IDLE_SECONDS (10 by default), and their sum. The host's own
// threads (this one, the audio threads and the LV2 host's unnamed worker) are left out. The
// instances play whatever sounds the factory folder holds (none in a scratch setup: the threads
// are the same). Q7R_IDLE_LV2_DIR names another folder holding a bundle (an earlier build's, to
// compare). Asserts nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "IdleThreads.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
const char* const kUri = "https://kestrano.example/plugins/q7r-electric-piano";

// Counter names hold no spaces.
std::string counterName(std::string name)
{
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

void BM_Lv2Idle(benchmark::State& state)
{
    const int instances = static_cast<int>(state.range(0));
    juce::ScopedJuceInitialiser_GUI gui;
    juce::LV2PluginFormat format;
    // The host's own threads: every thread there is before the first instance, its timer thread
    // (which its LV2 instances use) among them.
    struct Nothing final : juce::Timer
    {
        void timerCallback() override {}
    } nothing;
    nothing.startTimer(1000);
    nothing.stopTimer();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50); // the thread starts from the loop
    std::set<std::string> hostIds;
    for (const auto& [tid, count] : idlethreads::threadSwitches())
        hostIds.insert(tid);
    const char* other = std::getenv("Q7R_IDLE_LV2_DIR");
    format.searchPathsForPlugins(juce::FileSearchPath(other != nullptr ? other : Q7R_LV2_DIR), false, false);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, kUri);
    if (found.isEmpty())
    {
        state.SkipWithError("the LV2 bundle is not built");
        return;
    }
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < instances; ++i)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription(*found[0], kRate, kBlock, error);
        if (instance == nullptr)
        {
            state.SkipWithError(error.toRawUTF8());
            return;
        }
        instance->setPlayConfigDetails(0, 2, kRate, kBlock);
        instance->prepareToPlay(kRate, kBlock);
        plugins.push_back(std::move(instance));
    }
    auto* messages = juce::MessageManager::getInstance();
    messages->runDispatchLoopUntil(500);

    std::atomic<bool> stop { false };
    std::vector<std::thread> audioThreads;
    std::mutex idsMutex;
    for (auto& plugin : plugins)
        audioThreads.emplace_back([&, p = plugin.get()] {
            {
                const std::lock_guard<std::mutex> lock(idsMutex);
                hostIds.insert(std::to_string(::syscall(SYS_gettid)));
            }
            juce::AudioBuffer<float> buffer(2, kBlock);
            juce::MidiBuffer midi;
            const auto start = std::chrono::steady_clock::now();
            for (long block = 0; !stop.load(); ++block)
            {
                midi.clear();
                if (block == 1)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 69, uint8_t(100)), 0);
                if (block == 40)
                    midi.addEvent(juce::MidiMessage::noteOff(1, 69), 0);
                p->processBlock(buffer, midi);
                std::this_thread::sleep_until(start + (block + 1) * std::chrono::microseconds(1000000 * kBlock / static_cast<int>(kRate)));
            }
        });
    messages->runDispatchLoopUntil(static_cast<int>(1000 * idlethreads::secondsFrom("Q7R_IDLE_SETTLE", 2.0)));

    const std::string program = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                    .getFileName().substring(0, 15).toStdString();
    for (auto _ : state)
    {
        const auto before = idlethreads::threadSwitches();
        const auto start = std::chrono::steady_clock::now();
        messages->runDispatchLoopUntil(static_cast<int>(1000 * idlethreads::secondsFrom("Q7R_IDLE_SECONDS", 10.0)));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto after = idlethreads::threadSwitches();
        double sum = 0.0;
        for (const auto& [tid, count] : after)
        {
            const auto it = before.find(tid);
            // The plug-in names every thread it starts; the host's worker keeps the program's name.
            if (it == before.end() || hostIds.count(tid) != 0 || count.name == program)
                continue;
            const double perSecond = static_cast<double>(count.switches - it->second.switches) / elapsed;
            state.counters[counterName(count.name)] += perSecond;
            sum += perSecond;
        }
        state.counters["wakeups_per_s"] = sum;
    }
    stop = true;
    for (auto& thread : audioThreads)
        thread.join();
    for (auto& plugin : plugins)
        plugin->releaseResources();
    plugins.clear();
}
BENCHMARK(BM_Lv2Idle)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_MAIN();
