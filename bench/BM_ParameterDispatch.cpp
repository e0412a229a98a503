// Cost of the per-block parameter dispatch on the audio thread: a block where nothing changed,
// a forced full resend, and the block after a temperament change (128 per-key values). Events
// go to a sink that drops them, so the figures are the dispatcher's own work (reading, comparing,
// building controllers and system-exclusive messages). Prints its figures; asserts nothing.
#include <chrono>
#include <cstdio>

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/synth/cMidiEventHandler.h"
#include "plugin/MacroParameters.h"
#include "plugin/ParameterDispatcher.h"
#include "plugin/Parameters.h"
#include "support/ParameterTreeHost.h"

namespace
{
class Sink : public cMidiEventHandler
{
};

using Clock = std::chrono::steady_clock;

double nanoseconds(Clock::duration d)
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

void report(const char* name, double totalNs, int iterations, uint64_t events)
{
    std::printf("%-44s %10.1f ns/dispatch  %6.1f events/dispatch\n", name, totalNs / iterations,
                static_cast<double>(events) / iterations);
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    plugintest::ParameterTreeHost host;
    ParameterDispatcher dispatcher(host.tree);
    MacroParameters macros(host.tree, dispatcher);
    Sink sink;
    dispatcher.setEngine(&sink, nullptr);
    dispatcher.dispatch(true, -1, 17);

    {
        constexpr int kIterations = 200000;
        const uint64_t before = dispatcher.getSentEventCount();
        const auto start = Clock::now();
        for (int i = 0; i < kIterations; ++i)
            dispatcher.dispatch(false, -1, 17);
        report("nothing changed", nanoseconds(Clock::now() - start), kIterations,
               dispatcher.getSentEventCount() - before);
    }
    {
        constexpr int kIterations = 50000;
        const uint64_t before = dispatcher.getSentEventCount();
        const auto start = Clock::now();
        for (int i = 0; i < kIterations; ++i)
            dispatcher.dispatch(true, -1, 17);
        report("forced full resend", nanoseconds(Clock::now() - start), kIterations,
               dispatcher.getSentEventCount() - before);
    }
    {
        // Alternating root notes of a twelve-note temperament change every key's value.
        auto* preset = host.tree.getParameter(Parameters::ID::temperamentPreset);
        auto* root = host.tree.getParameter(Parameters::ID::temperamentRoot);
        preset->setValueNotifyingHost(preset->convertTo0to1(10.0f));
        constexpr int kIterations = 2000;
        double dispatchNs = 0.0;
        double expandNs = 0.0;
        const uint64_t before = dispatcher.getSentEventCount();
        for (int i = 0; i < kIterations; ++i)
        {
            root->setValueNotifyingHost(root->convertTo0to1(static_cast<float>(i % 2 == 0 ? 1 : 6)));
            const auto expandStart = Clock::now();
            macros.applyTemperament();
            const auto start = Clock::now();
            dispatcher.dispatch(false, -1, 17);
            const auto end = Clock::now();
            expandNs += nanoseconds(start - expandStart);
            dispatchNs += nanoseconds(end - start);
        }
        report("after a temperament change", dispatchNs, kIterations, dispatcher.getSentEventCount() - before);
        std::printf("%-44s %10.1f ns/expansion (setting thread)\n", "temperament macro expansion",
                    expandNs / kIterations);
    }
    return 0;
}
