// The time the musician's files and a host's states take by their size: a state saved with N
// preset tags, and the salvage scan over damaged settings files of N bytes in the forms that once
// made it search the rest of the file at each tag, beside plain damage of the same size.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PluginProcessor.h"
#include "plugin/userdata/cSettings.h"
#include "support/HostileXml.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
struct Session
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<AudioPluginAudioProcessor> processor{ dynamic_cast<AudioPluginAudioProcessor*>(createPluginFilter()) };
};

Session& session()
{
    static Session s;
    return s;
}

void saveWithTags(benchmark::State& state)
{
    auto& processor = *session().processor;
    const std::string text = hostileXml::framed("<data><TAVU_Parameters/><preset_data name=\"A\" filename=\"A.kqb\" type=\"1\"><tags_data>"
                                                + hostileXml::repeat("<tag name=\"t\"/>", static_cast<int>(state.range(0)))
                                                + "</tags_data></preset_data></data>");
    processor.setStateInformation(text.data(), static_cast<int>(text.size()));
    juce::MemoryBlock saved;
    for (auto _ : state)
    {
        processor.getStateInformation(saved);
        benchmark::DoNotOptimize(saved.getData());
    }
    state.SetLabel(std::to_string(saved.getSize()) + " bytes saved");
}
BENCHMARK(saveWithTags)->Name("BM_StateSave/Tags")->Arg(5000)->Arg(20000)->Arg(45000)->Unit(benchmark::kMillisecond)->Iterations(3);

const bool registered = [] {
    for (const int bytes : { 64 * 1024, 256 * 1024, 1024 * 1024 })
        for (const auto& pair : hostileXml::damagedSettings(bytes))
            for (const auto& [form, text] : { std::make_pair("Slow", pair.slow), std::make_pair("Plain", pair.plain) })
                benchmark::RegisterBenchmark(("BM_SettingsSalvage/" + pair.name + "/" + form + "/" + std::to_string(bytes / 1024) + "K").c_str(),
                                             [text = text](benchmark::State& state) {
                                                 for (auto _ : state)
                                                     benchmark::DoNotOptimize(cSettings::scan(text));
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(3);
    return true;
}();
}

BENCHMARK_MAIN();
