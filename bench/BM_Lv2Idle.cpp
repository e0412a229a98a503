// What silent instances of the built LV2 plug-in cost a host's other threads: 1, 4 and 8
// instances of the bundle in this process through JUCE's LV2 host, each prepared and played a
// note on a host audio thread of its own that then goes on running silent blocks at real pace,
// while this thread runs the host's message loop. After Q7R_IDLE_SETTLE seconds (2 by default)
// from the last note, the wake-ups per second (voluntary context switches) of each of the
// plug-in's threads, by name ("JUCE Plugin Msg", the message thread it starts; "JUCE Timer";
// "Tones"), are printed over Q7R_IDLE_SECONDS (10 by default), and their sum. The host's own
// threads (this one, the audio threads and the LV2 host's unnamed worker) are left out. The
// instances play whatever sounds the factory folder holds (none in a scratch setup: the threads
// are the same). Each count's sum is also printed against the bound of 10 a second. Q7R_IDLE_LV2_DIR
// names another folder holding a bundle (an earlier build's, to compare). Asserts nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "IdleThreads.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr double kBoundPerSecond = 10.0;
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
    juce::MessageManager::getInstance()->runDispatchLoopUntil(500);

    std::vector<juce::AudioProcessor*> played;
    for (auto& plugin : plugins)
        played.push_back(plugin.get());
    {
        const idlethreads::AudioThreads audio(played, kRate, kBlock, hostIds);
        const std::string program = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                        .getFileName().substring(0, 15).toStdString();
        for (auto _ : state)
        {
            double sum = 0.0;
            for (const auto& [tid, rate] : idlethreads::wakeUpsPerSecond())
            {
                // The plug-in names every thread it starts; the host's worker keeps the program's name.
                if (hostIds.count(tid) != 0 || rate.first == program)
                    continue;
                state.counters[counterName(rate.first)] += rate.second;
                sum += rate.second;
            }
            state.counters["wakeups_per_s"] = sum;
            std::printf("%d instance%s: %.1f wake-ups a second outside the audio threads: %s the bound of %.0f\n",
                        instances, instances == 1 ? "" : "s", sum, sum <= kBoundPerSecond ? "within" : "OVER", kBoundPerSecond);
            std::fflush(stdout);
        }
    }
    for (auto& plugin : plugins)
        plugin->releaseResources();
    plugins.clear();
}
BENCHMARK(BM_Lv2Idle)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_MAIN();
