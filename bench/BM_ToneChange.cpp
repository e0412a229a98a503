// Cost of the host block that changes the tone while ten notes are held, through the whole
// processor, over the demo set (installed here from Debian's General MIDI bank by the build
// tree's demo set tool): every tone after every other, several rounds, the first round being
// the first choice of each tone. Each change waits until the engine has readied the next
// instruments, and half a second of audio plays between two changes, as a person's pace allows.
// Prints the worst and the median of the blocks from each change on, per instrument kind, beside
// a steady block. Then the changes faster than a person makes them, as a slider drag, automation
// or an export does: every block, every other block, a sweep through every tone, and back to
// back with the engine's builder thread held off; each pattern's worst block beside the blocks
// that change nothing. Asserts nothing.
//
// Hosts run their audio thread real-time; this one asks for that too, so that the engine's own
// threads (pinned with it by taskset) wait for it as they would in a host. Where the system
// refuses, it runs at ordinary priority and says so, and the blocks in which the thread lost the
// core are counted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "BenchFolders.h"
#include "DemoSet.h"
#include "ToneChangePattern.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "instruments/kinds/cPluginStock.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cPluginPath.h"
#include "plugin/cSoundInfo.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace tonechange;
constexpr int kRounds = 5;
// Changes whose worst block passes this are named, with each of their blocks.
constexpr double kReportAbove = 300.0;

using Clock = std::chrono::steady_clock;

// Times of its blocks, and how many of them the thread was pushed off its core or took a page
// fault in.
struct BlockClock
{
    int preempted = 0;
    int faulted = 0;

    // The processor clears the MIDI it is given, so every block plays a copy.
    double time(juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events)
    {
        juce::MidiBuffer midi(events);
        rusage before {};
        getrusage(RUSAGE_THREAD, &before);
        const auto start = Clock::now();
        processor.processBlock(buffer, midi);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        rusage after {};
        getrusage(RUSAGE_THREAD, &after);
        if (after.ru_nivcsw != before.ru_nivcsw)
            ++preempted;
        if (after.ru_minflt != before.ru_minflt || after.ru_majflt != before.ru_majflt)
            ++faulted;
        return us;
    }
};

// Q7R_ORDINARY_PRIORITY in the environment keeps the ordinary priority, for comparison.
bool runRealTime()
{
    if (std::getenv("Q7R_ORDINARY_PRIORITY") != nullptr)
        return false;
    sched_param param {};
    param.sched_priority = std::min(70, sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct Figures
{
    std::vector<double> first;
    std::vector<double> later;
};
}

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const benchfolders::Scope folders;

    int result = 0;
    cSoundInfo list;
    if (!demoset::install(folders.common) || list.load(cPluginPath().getFactorySoundFolder().getChildFile("sound_list.kql"))
                                       != cSoundInfo::kOk)
    {
        std::fprintf(stderr, "BM_ToneChange: could not install the demo set\n");
        result = 1;
    }
    else
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        std::unique_ptr<AudioPluginAudioProcessor> processor(
            dynamic_cast<AudioPluginAudioProcessor*>(createPluginFilter()));
        juce::RangedAudioParameter* soundId = processor->findParameter(Parameters::ID::soundId);
        auto select = [&](int id) { soundId->setValueNotifyingHost(soundId->convertTo0to1(static_cast<float>(id))); };
        select(list.tones.front().id);
        processor->setPlayConfigDetails(0, 2, kRate, kBlock);
        processor->prepareToPlay(kRate, kBlock);
        juce::AudioBuffer<float> buffer(2, kBlock);
        BlockClock clock;
        juce::MidiBuffer none;
        juce::MidiBuffer press;
        juce::MidiBuffer release;
        for (int key : kHeldKeys)
        {
            press.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(100)), 0);
            release.addEvent(juce::MidiMessage::noteOff(1, key), 0);
        }
        for (int b = 0; b < 100; ++b)
            clock.time(*processor, buffer, b == 0 ? press : none);

        const bool realTime = runRealTime();
        clock.preempted = 0;
        clock.faulted = 0;
        std::map<int, Figures> byKind;
        std::vector<double> all;
        std::vector<double> steady;
        for (int round = 0; round < kRounds; ++round)
            for (size_t t = 1; t <= list.tones.size(); ++t)
            {
                const cSoundInfo::cToneInfo& from = list.tones[t - 1];
                const cSoundInfo::cToneInfo& tone = list.tones[t % list.tones.size()];
                // A person changes tones slower than the engine readies the next instrument.
                processor->getSynth()->getPluginStock()->waitUntilStocked(5000);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                for (int b = 0; b < kBlocksBetweenChanges; ++b)
                {
                    const double us = clock.time(*processor, buffer, none);
                    if (b >= kBlocksBetweenChanges - kSteadyBlocks)
                        steady.push_back(us);
                }
                select(tone.id);
                double blocks[kBlocksAfterChange] = {};
                for (int b = 0; b < kBlocksAfterChange; ++b)
                    blocks[b] = clock.time(*processor, buffer, b == 1 ? release : none);
                const double worst = *std::max_element(std::begin(blocks), std::end(blocks));
                clock.time(*processor, buffer, press);
                const int kind = processor->getSynth()->getChannel(0)->getPluginType();
                (round == 0 ? byKind[kind].first : byKind[kind].later).push_back(worst);
                all.push_back(worst);
                if (worst > kReportAbove)
                {
                    std::printf("over %.0f us: %s -> %s (kind %d, round %d) %.1f us; blocks", kReportAbove,
                                from.name.toRawUTF8(), tone.name.toRawUTF8(), kind, round, worst);
                    for (double us : blocks)
                        std::printf(" %.0f", us);
                    std::printf("\n");
                }
            }

        std::printf("worst block of a tone change with 10 held notes, 64 frames at 48 kHz (budget 1333 us); "
                    "audio thread %s, pushed off its core in %d blocks, page faults in %d\n",
                    realTime ? "real-time" : "at ordinary priority", clock.preempted, clock.faulted);
        std::printf("%-6s %6s %14s %14s %14s\n", "kind", "tones", "first us", "later worst", "later median");
        double overall = 0.0;
        for (const auto& [kind, figures] : byKind)
        {
            const double firstWorst = *std::max_element(figures.first.begin(), figures.first.end());
            const double laterWorst = *std::max_element(figures.later.begin(), figures.later.end());
            overall = std::max({ overall, firstWorst, laterWorst });
            std::printf("%-6d %6zu %14.1f %14.1f %14.1f\n", kind, figures.first.size(), firstWorst, laterWorst,
                        median(figures.later));
        }
        // The steady blocks change nothing: their worst is what the machine alone adds to a block.
        std::printf("all %zu changes: median %.1f us, worst %.1f us; steady block median %.1f us, worst %.1f us "
                    "of %zu\n",
                    all.size(), median(all), overall, median(steady),
                    *std::max_element(steady.begin(), steady.end()), steady.size());

        // Fast changes: a tone asked for before its instrument is ready starts once it is, so no
        // block builds one. Keys are struck every few blocks meanwhile.
        cPluginStock* stock = const_cast<cSynth*>(processor->getSynth())->getPluginStock();
        const auto idOf = [&](const char* name) {
            for (const cSoundInfo::cToneInfo& tone : list.tones)
                if (tone.name == name)
                    return tone.id;
            return list.tones.front().id;
        };
        std::vector<int> sweep;
        for (const cSoundInfo::cToneInfo& tone : list.tones)
            sweep.push_back(tone.id);
        std::vector<int> twoOrgans;
        std::vector<int> twoPianos;
        for (int i = 0; i < 48; ++i)
        {
            twoOrgans.push_back(idOf(i % 2 == 0 ? "Percussive Organ" : "Drawbar Organ"));
            twoPianos.push_back(idOf(i % 2 == 0 ? "Honky-Tonk Piano" : "Bright Piano"));
        }
        struct Pattern
        {
            const char* name;
            const std::vector<int>& tones;
            int blocksApart;
            bool held;
        };
        const Pattern patterns[] = {
            { "every block, two organs", twoOrgans, 1, false },
            { "every block, two pianos", twoPianos, 1, false },
            { "every other block, sweep", sweep, 2, false },
            { "every block, sweep", sweep, 1, false },
            { "every block, two pianos, builder held", twoPianos, 1, true },
            { "every block, sweep, builder held", sweep, 1, true },
        };
        std::printf("\nfast changes, back to back, keys struck every 4 blocks (us per 64-frame block)\n");
        // Faulted and preempted count blocks of the pattern and of its quiet blocks alike.
        std::printf("%-40s %8s %10s %10s %8s %9s %12s %12s\n", "pattern", "changes", "median", "worst", "faulted",
                    "preempted", "steady med", "steady worst");
        for (const Pattern& pattern : patterns)
        {
            stock->waitUntilStocked(5000);
            stock->hold(pattern.held);
            clock.faulted = 0;
            clock.preempted = 0;
            std::vector<double> changing;
            std::vector<double> quiet;
            int blockNumber = 0;
            const auto play = [&](std::vector<double>& into) {
                juce::MidiBuffer midi;
                const int key = 48 + (blockNumber / 4) % 24;
                if (blockNumber % 4 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(100)), 0);
                if (blockNumber % 4 == 3)
                    midi.addEvent(juce::MidiMessage::noteOff(1, key), 0);
                ++blockNumber;
                into.push_back(clock.time(*processor, buffer, midi));
            };
            for (int round = 0; round < kRounds; ++round)
                for (const int id : pattern.tones)
                {
                    select(id);
                    play(changing);
                    for (int b = 1; b < pattern.blocksApart; ++b)
                        play(quiet);
                }
            stock->hold(false);
            stock->waitUntilStocked(5000);
            // The same playing without a change, for the machine's own share.
            for (int b = 0; b < 200; ++b)
                play(quiet);
            std::printf("%-40s %8zu %10.1f %10.1f %8d %9d %12.1f %12.1f\n", pattern.name, changing.size(),
                        median(changing), *std::max_element(changing.begin(), changing.end()), clock.faulted,
                        clock.preempted, median(quiet), *std::max_element(quiet.begin(), quiet.end()));
        }
        processor->releaseResources();
    }
    return result;
}
