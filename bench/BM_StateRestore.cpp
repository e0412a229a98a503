// The time a host waits for setStateInformation on hostile saved states (each is refused) and,
// for comparison, on a real one. Target: every refusal under 100 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PluginProcessor.h"
#include "support/HostileXml.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
struct Session
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<AudioPluginAudioProcessor> processor{ dynamic_cast<AudioPluginAudioProcessor*>(
        createPluginFilter()) };
    std::string saved = [this] {
        juce::MemoryBlock block;
        processor->getStateInformation(block);
        return std::string(static_cast<const char*>(block.getData()), block.getSize());
    }();
};

Session& session()
{
    static Session s;
    return s;
}

void restore(benchmark::State& state, const std::string& bytes, bool refused)
{
    auto& processor = *session().processor;
    for (auto _ : state)
        processor.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    if (processor.state_refused != refused)
        state.SkipWithError(refused ? "the state was taken" : "the state was refused");
    state.SetLabel(std::to_string(bytes.size()) + " bytes");
}

// The states are built from the saved state of a processor, so they are registered once it exists.
const bool registered = [] {
    benchmark::RegisterBenchmark("BM_StateRestore/Saved",
                                 [](benchmark::State& state) { restore(state, session().saved, false); })
        ->Unit(benchmark::kMillisecond);
    const std::string saved = hostileXml::framed(
        "<data><TAVU_Parameters>" + hostileXml::repeat("<PARAM id=\"dummy\" value=\"0\"/>", 460)
        + "</TAVU_Parameters></data>");
    for (const auto& c : hostileXml::states(saved))
        benchmark::RegisterBenchmark(("BM_StateRestore/" + c.name).c_str(),
                                     [bytes = c.bytes](benchmark::State& state) { restore(state, bytes, true); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    // The longest scan: text up to the size bound, the nesting that is refused at its very end.
    const std::string late = hostileXml::framed("<data><TAVU_Parameters>" + std::string(16 * 1024 * 1024 - 300, ' ')
                                                + hostileXml::repeat("<n>", 70));
    benchmark::RegisterBenchmark("BM_StateRestore/NestingAfterSixteenMegabytes",
                                 [late](benchmark::State& state) { restore(state, late, true); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    return true;
}();
}

BENCHMARK_MAIN();
