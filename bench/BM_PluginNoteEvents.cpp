// Cost on the audio thread of the note events of one channel: a note-on through the instrument
// pipe and the standard key layer (four stacked zones, so four voice starts), then its note-off.
// Rendering between notes is not timed.
#include <benchmark/benchmark.h>

#include <string>

#include "bank/model/cXProgram.h"
#include "bank/model/cXfont.h"
#include "instruments/model/cPluginPipe.h"
#include "instruments/kinds/cPluginType.h"
#include "support/PluginChannel.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"

namespace
{
// Used both to stack the zones and to count voice starts per iteration.
constexpr int kZonesPerKey = 4;

std::string writeBank()
{
    sf2::Sf2Writer writer;
    const int sample = writer.addSample("Sine", sf2::Sf2Writer::sine(480.0, 48000.0, 4808, 0.5f), 48000, 0, 4800, 60);
    const int tone = writer.addInstrument("Tone");
    // Under the SoundFont 2 rules, sample mode 1 loops the sample without end, and a release of
    // -6000 timecents lasts about 31 ms (2^-5 s), so voices die out soon after note-off.
    for (int i = 0; i < kZonesPerKey; ++i)
        writer.instrumentZone(tone).gen(sf2::SampleModes, 1).gen(sf2::ReleaseVolEnv, -6000).sample(sample);
    const int preset = writer.addPreset("Standard", 0, 0);
    // This preset zone names no instrument; as the first zone, SoundFont 2 treats it as the
    // preset's global zone.
    writer.presetZone(preset).gen(sf2::PluginType, 0);
    writer.presetZone(preset).instrument(tone);
    const std::string path = sf2::tempPath("bench_plugin_notes.sf2");
    sf2::writeFile(path, writer.bytes());
    return path;
}

void BM_PluginNoteEvents(benchmark::State& state)
{
    cXfont bank;
    if (bank.load(writeBank()) != 0)
    {
        state.SkipWithError("fixture bank did not load");
        return;
    }
    pluginrig::Channel channel;
    channel.program = bank.findPreset(cXProgram(0, 0, 0));
    {
        cPluginPipe pipe;
        pipe.setContainer(&channel);
        pipe.pushPlugin(cPluginType().create(0));

        int key = 36;
        // The bank's preset and the channel are set up before this loop, so their setup is not
        // timed.
        for (auto _ : state)
        {
            pipe.noteOn(key, 100);
            pipe.noteOff(key, 64);
            // The note-on and note-off are committed inside the timed region, so their cost
            // counts.
            channel.engine.commitMessages();
            // The key cycles through 36 to 96 (61 keys), then wraps back to 36.
            key = key == 96 ? 36 : key + 1;

            state.PauseTiming();
            // Rendering drains the released voices before the next note, with timing paused.
            channel.render(4);
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations());
        state.counters["voice starts/s"] =
            benchmark::Counter(static_cast<double>(state.iterations() * kZonesPerKey), benchmark::Counter::kIsRate);
        // The pipe detaches from the channel before it is destroyed at the end of this scope.
        pipe.removeContainer(&channel);
    }
    // Anything left queued is committed and rendered once the pipe is gone.
    channel.engine.commitMessages();
    channel.render(2);
}
}

BENCHMARK(BM_PluginNoteEvents);
BENCHMARK_MAIN();
