// libfluidsynth's side of BM_ToneChange: the same pattern of blocks on Debian's General MIDI bank
// TimGM6mb. Ten notes are held on one channel; a program change comes in a block of its own, the
// ten keys are released in the next and struck again after the eighth, and half a second of
// audio plays before the next change. The worst of those eight blocks is the change's figure.
// Every program follows every other, several rounds; 64-frame blocks at 48 kHz, reverb and
// chorus off, the thread real-time where the system allows it.
// FluidSynth's held notes keep their old program until struck again, where the engine plays them
// with the new tone at once: its change block does less. Prints the median and the worst change
// and a steady block; asserts nothing.
//
// Usage: BM_FluidSynthToneChange [bank.sf2]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fluidsynth.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include "ToneChangePattern.h"

namespace
{
using namespace tonechange;
constexpr int kRounds = 3;

using Clock = std::chrono::steady_clock;

struct Rig
{
    fluid_synth_t* synth;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    int preempted = 0;

    double block()
    {
        rusage before {};
        getrusage(RUSAGE_THREAD, &before);
        const auto start = Clock::now();
        fluid_synth_write_float(synth, kBlock, left.data(), 0, 1, right.data(), 0, 1);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        rusage after {};
        getrusage(RUSAGE_THREAD, &after);
        if (after.ru_nivcsw != before.ru_nivcsw)
            ++preempted;
        return us;
    }

    void strike()
    {
        for (int key : kHeldKeys)
            fluid_synth_noteon(synth, 0, key, 100);
    }

    void release()
    {
        for (int key : kHeldKeys)
            fluid_synth_noteoff(synth, 0, key);
    }
};

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}
}

int main(int argc, char** argv)
{
    fluid_set_log_function(FLUID_WARN, [](int, const char*, void*) {}, nullptr);
    const std::string bank = argc > 1 ? argv[1] : "/usr/share/sounds/sf2/TimGM6mb.sf2";
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    Rig rig { new_fluid_synth(settings) };
    int result = 0;
    if (fluid_synth_sfload(rig.synth, bank.c_str(), 1) == FLUID_FAILED)
    {
        std::fprintf(stderr, "BM_FluidSynthToneChange: cannot load %s\n", bank.c_str());
        result = 1;
    }
    else
    {
        fluid_synth_program_change(rig.synth, 0, 0);
        rig.strike();
        for (int b = 0; b < 100; ++b)
            rig.block();
        sched_param param {};
        param.sched_priority = std::min(70, sched_get_priority_max(SCHED_FIFO));
        const bool realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        rig.preempted = 0;
        std::vector<double> changes, steady;
        double worst = 0.0;
        int worstProgram = 0;
        for (int round = 0; round < kRounds; ++round)
            for (int program = 1; program <= 128; ++program)
            {
                for (int b = 0; b < kBlocksBetweenChanges; ++b)
                {
                    const double us = rig.block();
                    if (b >= kBlocksBetweenChanges - kSteadyBlocks)
                        steady.push_back(us);
                }
                fluid_synth_program_change(rig.synth, 0, program % 128);
                double change = 0.0;
                for (int b = 0; b < kBlocksAfterChange; ++b)
                {
                    if (b == 1)
                        rig.release();
                    change = std::max(change, rig.block());
                }
                rig.strike();
                changes.push_back(change);
                if (change > worst)
                {
                    worst = change;
                    worstProgram = program % 128;
                }
            }
        std::printf("fluidsynth: worst block of a program change with 10 held notes, 64 frames at 48 kHz, %s; "
                    "thread %s, pushed off its core in %d blocks\n",
                    bank.c_str(), realTime ? "real-time" : "at ordinary priority", rig.preempted);
        std::printf("all %zu changes: median %.1f us, worst %.1f us (to program %d); steady block median %.1f us, "
                    "worst %.1f us of %zu\n",
                    changes.size(), median(changes), worst, worstProgram, median(steady),
                    *std::max_element(steady.begin(), steady.end()), steady.size());
    }
    delete_fluid_synth(rig.synth);
    delete_fluid_settings(settings);
    return result;
}
