// The engine's render against libfluidsynth's, in one program on one thread: the same General
// MIDI bank (TimGM6mb), the same program on every channel, the same held chords (one run of
// keys on each of several channels, held by the pedal), 64-frame blocks at 48 kHz, reverb and
// chorus off on both sides. Only the render calls are timed; each side's voices are counted
// after every block.
// Prints microseconds per voice-second for each side and their ratio; asserts nothing.
//
// Usage: BM_FluidSynthCompare [program (default 1)] [bank.sf2]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fluidsynth.h>

#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynth.h"
#include "support/EngineHarness.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kSeconds = 4.0;
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;

struct Chord
{
    const char* name;
    int channels;
    int keysPerChannel;
};

struct Figure
{
    double seconds = 1e30; // render time of the fastest run
    double voiceSeconds = 0.0;
};

// The same run of keys from 36 up on each channel: every note is a voice of its own.
int keyOf(const Chord&, int, int index)
{
    return std::min(127, 36 + index);
}

Figure renderEngine(const std::string& bank, int program, const Chord& chord)
{
    Figure figure;
    for (int run = 0; run < kRuns; ++run)
    {
        harness::EngineHarness h(static_cast<float>(kRate));
        if (h.addBank(bank) == nullptr)
            return figure;
        h.engine().postSetReverbParameter(6, 0);
        for (int c = 0; c < chord.channels; ++c)
        {
            h.selectPreset(c, 0, program);
            h.controlChange(c, 64, 127);
            for (int k = 0; k < chord.keysPerChannel; ++k)
                h.noteOn(c, keyOf(chord, c, k), 100);
        }
        harness::Stereo out;
        double seconds = 0.0;
        double voiceSeconds = 0.0;
        const int blocks = static_cast<int>(kSeconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            out.left.clear();
            out.right.clear();
            const auto start = Clock::now();
            h.render(1, out);
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            voiceSeconds += h.synth().getVoiceJobCount() * kBlock / kRate;
        }
        if (seconds < figure.seconds)
            figure = { seconds, voiceSeconds };
    }
    return figure;
}

Figure renderFluidSynth(const std::string& bank, int program, const Chord& chord)
{
    Figure figure;
    for (int run = 0; run < kRuns; ++run)
    {
        fluid_settings_t* settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", kRate);
        fluid_settings_setint(settings, "synth.polyphony", 320);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        fluid_settings_setint(settings, "synth.cpu-cores", 1);
        fluid_settings_setint(settings, "synth.midi-channels", 16);
        fluid_synth_t* synth = new_fluid_synth(settings);
        const int font = fluid_synth_sfload(synth, bank.c_str(), 1);
        if (font == FLUID_FAILED)
        {
            delete_fluid_synth(synth);
            delete_fluid_settings(settings);
            return figure;
        }
        for (int c = 0; c < chord.channels; ++c)
        {
            fluid_synth_program_select(synth, c, font, 0, program);
            fluid_synth_cc(synth, c, 64, 127);
            for (int k = 0; k < chord.keysPerChannel; ++k)
                fluid_synth_noteon(synth, c, keyOf(chord, c, k), 100);
        }
        std::vector<float> left(kBlock), right(kBlock);
        double seconds = 0.0;
        double voiceSeconds = 0.0;
        const int blocks = static_cast<int>(kSeconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            const auto start = Clock::now();
            fluid_synth_write_float(synth, kBlock, left.data(), 0, 1, right.data(), 0, 1);
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            voiceSeconds += fluid_synth_get_active_voice_count(synth) * kBlock / kRate;
        }
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        if (seconds < figure.seconds)
            figure = { seconds, voiceSeconds };
    }
    return figure;
}
}

int main(int argc, char** argv)
{
    const int program = argc > 1 ? std::atoi(argv[1]) : 1;
    const std::string bank = argc > 2 ? argv[2] : "/usr/share/sounds/sf2/TimGM6mb.sf2";
    const Chord chords[] = { { "30 notes", 2, 15 }, { "60 notes", 4, 15 }, { "256 notes", 4, 64 } };
    std::printf("%s, program %d, %.0f s per run, fastest of %d runs, render calls only\n", bank.c_str(), program,
                kSeconds, kRuns);
    std::printf("%-10s %22s %22s %8s\n", "chord", "engine us/voice-s (v)", "fluidsynth us/voice-s (v)", "ratio");
    for (const Chord& chord : chords)
    {
        const Figure engine = renderEngine(bank, program, chord);
        const Figure fluid = renderFluidSynth(bank, program, chord);
        if (engine.voiceSeconds <= 0.0 || fluid.voiceSeconds <= 0.0)
        {
            std::fprintf(stderr, "BM_FluidSynthCompare: %s played no voices\n", chord.name);
            return 1;
        }
        const double ours = engine.seconds * 1e6 / engine.voiceSeconds;
        const double theirs = fluid.seconds * 1e6 / fluid.voiceSeconds;
        std::printf("%-10s %14.2f (%5.0f) %16.2f (%5.0f) %8.2f\n", chord.name, ours, engine.voiceSeconds / kSeconds,
                    theirs, fluid.voiceSeconds / kSeconds, ours / theirs);
    }
    return 0;
}
