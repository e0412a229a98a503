// The engine's render against libfluidsynth's, in one program on one thread: the same bank, the
// same program on every channel, the same held chords (one run of keys on each of several
// channels, held by the pedal), 64-frame blocks at 48 kHz, reverb and chorus off on both sides
// (here: reverb switched off and its sends at 0).
// Two banks: the real General MIDI bank TimGM6mb, and a large bank written here (one looped
// sample of its own per key, 44.1 kHz, about 23 MB, so the voices read far apart as a big
// piano bank makes them). Only the render calls are timed; each side's voices are counted after
// every block. The two sides run in turn, kRuns times each; each figure is the median run.
// Prints microseconds per voice-second for each side and their ratio; asserts nothing.
//
// Usage: BM_FluidSynthCompare [program (default 1)] [bank.sf2]  (a named bank replaces both)
//        BM_FluidSynthCompare --write-large-bank FILE.sf2  (writes the large bank, for the
//        end-to-end comparison in bench/compare-fluidsynth.py)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fluidsynth.h>

#include "bankwriter/Sf2Writer.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/EngineConfig.h"
#include "core/synth/cSynth.h"
#include "instruments/kinds/cPluginStock.h"
#include "support/EngineHarness.h"
#include "support/TempPath.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = kEngineBlockSize;
constexpr double kSeconds = 3.0;
// A run of a small chord strikes it again, on a fresh engine, until it has rendered about this
// many voice-seconds: one short strike of a few voices drowns in the machine's noise, and a long
// one lets the decaying notes end at different times on the two sides.
constexpr double kVoiceSeconds = 768.0;
constexpr int kRuns = 7;

using Clock = std::chrono::steady_clock;

struct Chord
{
    const char* name;
    int channels;
    int keysPerChannel;
};

struct Run
{
    double seconds = 0.0; // render time
    double voiceSeconds = 0.0;
    double microsPerVoiceSecond() const { return voiceSeconds > 0.0 ? seconds * 1e6 / voiceSeconds : 0.0; }
};

// The same run of keys from 36 up on each channel: every note is a voice of its own.
int keyOf(int index)
{
    return std::min(127, 36 + index);
}

int blockCount()
{
    return static_cast<int>(kSeconds * kRate / kBlock);
}

Run renderEngine(const std::string& bank, int program, const Chord& chord)
{
    Run run;
    harness::EngineHarness h(static_cast<float>(kRate));
    if (h.addBank(bank) == nullptr)
        return run;
    // The switch alone only fades the reverb's output: its tank keeps running on the sends, so
    // that switching it on again brings the tail back. fluidsynth's inactive reverb takes no
    // sends at all; here that is a send level of 0, on which the tank idles.
    h.engine().postSetReverbParameter(6, 0);
    for (int c = 0; c < chord.channels; ++c)
    {
        h.selectPreset(c, 0, program);
        h.controlChange(c, 91, 0);
        h.controlChange(c, 64, 127);
    }
    float left[kBlock], right[kBlock];
    float* outputs[2] = { left, right };
    // The tone changes take effect in a block of their own, and the instruments they take from
    // the stock are built again by its thread: on the one core this runs on, that thread would
    // take its time out of the timed blocks, where in a host it runs on another core.
    h.engine().render(outputs, kBlock);
    h.synth().getPluginStock()->waitUntilStocked(5000);
    for (int c = 0; c < chord.channels; ++c)
        for (int k = 0; k < chord.keysPerChannel; ++k)
            h.noteOn(c, keyOf(k), 100);
    for (int b = 0; b < blockCount(); ++b)
    {
        const auto start = Clock::now();
        h.engine().render(outputs, kBlock);
        run.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        run.voiceSeconds += h.synth().getVoiceJobCount() * kBlock / kRate;
    }
    return run;
}

Run renderFluidSynth(const std::string& bank, int program, const Chord& chord)
{
    Run run;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.polyphony", 320);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setint(settings, "synth.midi-channels", 16);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const int font = fluid_synth_sfload(synth, bank.c_str(), 1);
    if (font != FLUID_FAILED)
    {
        for (int c = 0; c < chord.channels; ++c)
        {
            fluid_synth_program_select(synth, c, font, 0, program);
            fluid_synth_cc(synth, c, 64, 127);
            for (int k = 0; k < chord.keysPerChannel; ++k)
                fluid_synth_noteon(synth, c, keyOf(k), 100);
        }
        std::vector<float> left(kBlock), right(kBlock);
        for (int b = 0; b < blockCount(); ++b)
        {
            const auto start = Clock::now();
            fluid_synth_write_float(synth, kBlock, left.data(), 0, 1, right.data(), 0, 1);
            run.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            run.voiceSeconds += fluid_synth_get_active_voice_count(synth) * kBlock / kRate;
        }
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return run;
}

void add(Run& sum, const Run& part)
{
    sum.seconds += part.seconds;
    sum.voiceSeconds += part.voiceSeconds;
}

Run median(std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.microsPerVoiceSecond() < b.microsPerVoiceSecond(); });
    return runs[runs.size() / 2];
}

// One looped sample per key, its root that key: every voice plays its own memory at a pitch
// ratio of 44.1/48 through the full interpolation.
void writeLargeBank(const std::string& path)
{
    constexpr uint32_t kSampleRate = 44100;
    constexpr size_t kFrames = 90000;
    sf2::Sf2Writer w;
    w.setName("Large");
    const int inst = w.addInstrument("Large");
    for (int key = 0; key < 128; ++key)
    {
        std::vector<int16_t> data(kFrames);
        uint32_t noise = 12345u + static_cast<uint32_t>(key);
        for (size_t i = 0; i < kFrames; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const double tone = 9000.0 * std::sin(6.283185307179586 * 440.0 * std::pow(2.0, (key - 69) / 12.0) *
                                                  static_cast<double>(i) / kSampleRate);
            data[i] = static_cast<int16_t>(tone + static_cast<double>(static_cast<int32_t>(noise) >> 20));
        }
        const int sample = w.addSample("K" + std::to_string(key), data, kSampleRate, 2000,
                                       static_cast<uint32_t>(kFrames) - 2000, static_cast<uint8_t>(key));
        w.instrumentZone(inst).keyRange(key, key).gen(sf2::SampleModes, 1).sample(sample);
    }
    for (int program = 0; program < 2; ++program)
    {
        const int preset = w.addPreset("Large", program, 0);
        w.presetZone(preset).instrument(inst);
    }
    sf2::writeFile(path, w.bytes());
}

void compare(const std::string& bank, int program)
{
    const Chord chords[] = { { "30 notes", 2, 15 }, { "60 notes", 4, 15 }, { "256 notes", 4, 64 } };
    std::printf("%s, program %d, strikes of %.0f s, runs of about %.0f voice-seconds, median of %d runs each, "
                "taken in turn, render calls only\n",
                bank.c_str(), program, kSeconds, kVoiceSeconds, kRuns);
    std::printf("%-10s %24s %26s %8s\n", "chord", "engine us/voice-s (voices)", "fluidsynth us/voice-s (voices)",
                "ratio");
    for (const Chord& chord : chords)
    {
        std::vector<Run> ours, theirs;
        const int notes = chord.channels * chord.keysPerChannel;
        const int strikes = std::max(1, static_cast<int>(std::ceil(kVoiceSeconds / (kSeconds * notes))));
        for (int r = 0; r < kRuns; ++r)
        {
            Run engine, fluid;
            for (int s = 0; s < strikes; ++s)
            {
                add(engine, renderEngine(bank, program, chord));
                add(fluid, renderFluidSynth(bank, program, chord));
            }
            ours.push_back(engine);
            theirs.push_back(fluid);
        }
        const Run engine = median(ours);
        const Run fluid = median(theirs);
        if (engine.voiceSeconds <= 0.0 || fluid.voiceSeconds <= 0.0)
        {
            std::printf("%-10s played no voices on one side\n", chord.name);
            continue;
        }
        const double seconds = kSeconds * strikes;
        std::printf("%-10s %18.2f (%5.0f) %20.2f (%5.0f) %8.2f\n", chord.name, engine.microsPerVoiceSecond(),
                    engine.voiceSeconds / seconds, fluid.microsPerVoiceSecond(), fluid.voiceSeconds / seconds,
                    engine.microsPerVoiceSecond() / fluid.microsPerVoiceSecond());
    }
}
}

int main(int argc, char** argv)
{
    // TimGM6mb has no drum kit for channel 9's default bank 128, and fluidsynth warns at every
    // synth it builds: the table is hard to find among the warnings.
    fluid_set_log_function(FLUID_WARN, [](int, const char*, void*) {}, nullptr);
    if (argc == 3 && std::string(argv[1]) == "--write-large-bank")
    {
        writeLargeBank(argv[2]);
        return 0;
    }
    const int program = argc > 1 ? std::atoi(argv[1]) : 1;
    if (argc > 2)
    {
        compare(argv[2], program);
        return 0;
    }
    compare("/usr/share/sounds/sf2/TimGM6mb.sf2", program);
    const std::string large = sf2::tempPath("fluidcompare_large.sf2");
    writeLargeBank(large);
    compare(large, program);
    std::remove(large.c_str());
    return 0;
}
