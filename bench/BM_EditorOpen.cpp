// The editor's cost on the message thread: opening it (everything built, laid out and the
// resources decoded) and one full repaint at the design size and at the largest size. Run it
// under xvfb-run on a machine without a display. Targets: open under 150 ms, repaint under 8 ms.
#include <benchmark/benchmark.h>

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/PluginProcessor.h"
#include "ui/AudioPluginAudioProcessorEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
struct Session
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<AudioPluginAudioProcessor> processor {
        dynamic_cast<AudioPluginAudioProcessor*>(createPluginFilter())
    };
};

Session& session()
{
    static Session s;
    return s;
}

void BM_EditorOpen(benchmark::State& state)
{
    auto& processor = *session().processor;
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        benchmark::DoNotOptimize(editor.get());
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
    state.SetLabel("editors of one processor; only the first carries the splash");
}
BENCHMARK(BM_EditorOpen)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EditorRepaint(benchmark::State& state)
{
    auto& processor = *session().processor;
    // A later editor of the processor: no splash over the panel.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    editor.reset(processor.createEditor());
    const int width = static_cast<int>(state.range(0));
    editor->setSize(width, width == 800 ? 550 : 1200);
    juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        editor->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(1, 1));
    }
    state.SetLabel(std::to_string(editor->getWidth()) + "x" + std::to_string(editor->getHeight()));
}
BENCHMARK(BM_EditorRepaint)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
