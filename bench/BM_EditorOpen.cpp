// The editor's cost on the message thread: opening it (everything built, laid out and the
// resources decoded), one full repaint at the design size and at the largest size, and opening
// the Save Preset page on notes of 10,000, 30,000 and 100,000 characters (words, a run of Latin
// letters, a run of Japanese kana) until it is painted. Run it under xvfb-run on a machine without
// a display. Targets: open under 150 ms, repaint under 8 ms, the page in time linear in the notes.
#include <benchmark/benchmark.h>

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/PluginProcessor.h"
#include "ui/AudioPluginAudioProcessorEditor.h"
#include "ui/MainPanelComponent.h"
#include "ui/pages/OverlayComponentHolder.h"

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

// Kind 0: words of five letters; 1: one run of Latin letters; 2: one run of kana.
juce::String notesOf(int length, int kind)
{
    const juce::String kana = juce::String::fromUTF8("\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a");
    juce::String notes;
    notes.preallocateBytes(size_t(length) * 3 + 1);
    for (int i = 0; i < length; ++i)
        notes << (kind == 2 ? kana[i % 5] : kind == 0 && i % 6 == 5 ? juce::juce_wchar(' ') : juce::juce_wchar('a' + i % 26));
    return notes;
}

void BM_SavePageNotes(benchmark::State& state)
{
    auto& processor = *session().processor;
    std::unique_ptr<juce::AudioProcessorEditor> created(processor.createEditor());
    created.reset(processor.createEditor());
    auto* editor = dynamic_cast<AudioPluginAudioProcessorEditor*>(created.get());
    auto& overlay = editor->getMainPanel().getOverlay();
    const int length = static_cast<int>(state.range(0)), kind = static_cast<int>(state.range(1));
    auto& library = processor.getPresetDatabase();
    PresetEntry current = library.getCurrentPreset();
    current.description = notesOf(length, kind);
    library.setCurrentPreset(current);
    juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    for (auto _ : state)
    {
        overlay.showPage(8);
        juce::Graphics g(image);
        editor->paintEntireComponent(g, true);
        state.PauseTiming();
        overlay.closePage();
        state.ResumeTiming();
    }
    static const char* const kinds[] = { "words", "a Latin run", "a kana run" };
    state.SetLabel(std::to_string(length) + " characters of " + kinds[kind]);
}
BENCHMARK(BM_SavePageNotes)
    ->ArgsProduct({ { 10000, 30000, 100000 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
}

BENCHMARK_MAIN();
