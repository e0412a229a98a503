// Cost of a host block that holds a flood of MIDI events, through the whole processor on every
// tone of the demo set (installed here from Debian's General MIDI bank by the build tree's demo
// set tool), beside libfluidsynth's C render loop on the same events (TimGM6mb, the tone's nearest
// General MIDI programs: piano 0 and strings 48). Host blocks of 512 frames at 48 kHz: the budget
// of a block is 10.67 ms. Each flood is played kRuns times on each side; a run times the block
// that holds the flood and the worst of the blocks that follow it for a quarter second (the
// voices the flood left). Between runs every sound is stopped and dies away.
// Prints, per flood, the worst and the median block over the tones and runs, and the worst tone;
// asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fluidsynth.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "BenchFolders.h"
#include "DemoSet.h"
#include "instruments/kinds/cPluginStock.h"
#include "core/synth/cSynth.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cPluginPath.h"
#include "plugin/cSoundInfo.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kRuns = 3;
constexpr int kBlocksAfter = 24; // a quarter second
constexpr int kBlocksToRest = 200;
constexpr double kBudgetMs = kBlock * 1000.0 / kRate;

using Clock = std::chrono::steady_clock;

struct Event
{
    int status; // 0x90 note-on, 0x80 note-off, 0xb0 controller
    int channel; // 0..15
    int a;
    int b;
};

struct Flood
{
    const char* name;
    double aimMs;
    std::vector<Event> events;
};

std::vector<Flood> floods()
{
    std::vector<Flood> list;
    const auto noteOns = [](int count, int channels, bool withOffs) {
        std::vector<Event> events;
        for (int n = 0; n < count; ++n)
        {
            const int channel = n % channels;
            const int key = 24 + (n * 7) % 84;
            events.push_back({ 0x90, channel, key, 100 });
            if (withOffs)
                events.push_back({ 0x80, channel, key, 64 });
        }
        return events;
    };
    list.push_back({ "1,000 note-ons, 1 channel", 5.0, noteOns(1000, 1, false) });
    list.push_back({ "10,000 note-ons, 16 channels", kBudgetMs, noteOns(10000, 16, false) });
    list.push_back({ "10,000 note-ons and -offs", kBudgetMs, noteOns(10000, 16, true) });

    std::vector<Event> controllers = noteOns(32, 1, false);
    const int numbers[] = { 106, 107, 108, 109, 110, 111, 64, 7 };
    for (int n = 0; n < 10000; ++n)
        controllers.push_back({ 0xb0, n % 16, numbers[n % 8], numbers[n % 8] == 7 ? 100 : n % 128 });
    list.push_back({ "10,000 controller changes", kBudgetMs, controllers });

    std::vector<Event> pedal = noteOns(32, 1, false);
    for (int n = 0; n < 2000; ++n)
        pedal.push_back({ 0xb0, 0, 64, n % 2 == 0 ? 127 : 0 });
    list.push_back({ "2,000 pedal toggles", kBudgetMs, pedal });
    return list;
}

// Every sound stopped, the pedal up, the controllers reset.
std::vector<Event> panic()
{
    std::vector<Event> events;
    for (int channel = 0; channel < 16; ++channel)
    {
        events.push_back({ 0xb0, channel, 64, 0 });
        events.push_back({ 0xb0, channel, 120, 0 });
        events.push_back({ 0xb0, channel, 121, 0 });
    }
    return events;
}

struct Take
{
    double floodMs = 0.0;
    double afterMs = 0.0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double elapsedMs(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// One run on either side: the flood's block, the blocks after it, then every sound stopped.
template <class Side>
Take playFlood(Side& side, const std::vector<Event>& events)
{
    Take take;
    take.floodMs = side.block(events);
    for (int b = 0; b < kBlocksAfter; ++b)
        take.afterMs = std::max(take.afterMs, side.block({}));
    side.block(panic());
    for (int b = 0; b < kBlocksToRest; ++b)
        side.block({});
    return take;
}

// The processor side: the flood in one host block, then the blocks after it.
class ProcessorSide
{
public:
    explicit ProcessorSide(juce::AudioProcessor& processor) : m_processor(processor), m_buffer(2, kBlock) {}

    double block(const std::vector<Event>& events)
    {
        juce::MidiBuffer midi;
        for (const Event& e : events)
        {
            const juce::uint8 bytes[3] = { static_cast<juce::uint8>(e.status | e.channel),
                                           static_cast<juce::uint8>(e.a), static_cast<juce::uint8>(e.b) };
            midi.addEvent(bytes, 3, 0);
        }
        const auto start = Clock::now();
        m_processor.processBlock(m_buffer, midi);
        return elapsedMs(start);
    }

private:
    juce::AudioProcessor& m_processor;
    juce::AudioBuffer<float> m_buffer;
};

// The same events through libfluidsynth's C calls and its render of one block.
class FluidSide
{
public:
    explicit FluidSide(int program) : m_left(kBlock), m_right(kBlock)
    {
        m_settings = new_fluid_settings();
        fluid_settings_setnum(m_settings, "synth.sample-rate", kRate);
        fluid_settings_setint(m_settings, "synth.polyphony", 320);
        fluid_settings_setint(m_settings, "synth.reverb.active", 0);
        fluid_settings_setint(m_settings, "synth.chorus.active", 0);
        fluid_settings_setint(m_settings, "synth.cpu-cores", 1);
        m_synth = new_fluid_synth(m_settings);
        const int font = fluid_synth_sfload(m_synth, Q7R_TIMGM6MB_PATH, 1);
        m_ok = font != FLUID_FAILED;
        for (int channel = 0; channel < 16 && m_ok; ++channel)
            fluid_synth_program_select(m_synth, channel, font, 0, program);
    }
    ~FluidSide()
    {
        delete_fluid_synth(m_synth);
        delete_fluid_settings(m_settings);
    }
    FluidSide(const FluidSide&) = delete;
    FluidSide& operator=(const FluidSide&) = delete;

    bool ok() const { return m_ok; }

    double block(const std::vector<Event>& events)
    {
        const auto start = Clock::now();
        for (const Event& e : events)
        {
            if (e.status == 0x90)
                fluid_synth_noteon(m_synth, e.channel, e.a, e.b);
            else if (e.status == 0x80)
                fluid_synth_noteoff(m_synth, e.channel, e.a);
            else
                fluid_synth_cc(m_synth, e.channel, e.a, e.b);
        }
        fluid_synth_write_float(m_synth, kBlock, m_left.data(), 0, 1, m_right.data(), 0, 1);
        return elapsedMs(start);
    }

private:
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    bool m_ok = false;
    std::vector<float> m_left;
    std::vector<float> m_right;
};

struct Figures
{
    std::vector<double> flood;
    std::vector<double> after;
    double worst = 0.0;
    std::string worstTone;

    void add(const Take& take, const std::string& tone)
    {
        flood.push_back(take.floodMs);
        after.push_back(take.afterMs);
        if (take.floodMs > worst)
        {
            worst = take.floodMs;
            worstTone = tone;
        }
    }
};
}

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const benchfolders::Scope folders;
    fluid_set_log_function(FLUID_WARN, [](int, const char*, void*) {}, nullptr);

    cSoundInfo list;
    if (!demoset::install(folders.common)
        || list.load(cPluginPath().getFactorySoundFolder().getChildFile("sound_list.kql")) != cSoundInfo::kOk)
    {
        std::fprintf(stderr, "BM_MidiFlood: could not install the demo set\n");
        return 1;
    }
    const std::vector<Flood> all = floods();
    std::vector<Figures> ours(all.size());
    std::vector<Figures> theirs(all.size());

    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    std::unique_ptr<AudioPluginAudioProcessor> processor(dynamic_cast<AudioPluginAudioProcessor*>(createPluginFilter()));
    juce::RangedAudioParameter* soundId = processor->findParameter(Parameters::ID::soundId);
    processor->setPlayConfigDetails(0, 2, kRate, kBlock);
    processor->prepareToPlay(kRate, kBlock);
    ProcessorSide side(*processor);
    for (const cSoundInfo::cToneInfo& tone : list.tones)
    {
        soundId->setValueNotifyingHost(soundId->convertTo0to1(static_cast<float>(tone.id)));
        for (int b = 0; b < 20; ++b)
            side.block({});
        processor->getSynth()->getPluginStock()->waitUntilStocked(5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (int b = 0; b < 20; ++b)
            side.block({});
        for (size_t f = 0; f < all.size(); ++f)
            for (int run = 0; run < kRuns; ++run)
                ours[f].add(playFlood(side, all[f].events), tone.name.toStdString());
    }
    processor->releaseResources();

    for (const int program : { 0, 48 })
    {
        FluidSide fluid(program);
        if (!fluid.ok())
        {
            std::fprintf(stderr, "BM_MidiFlood: libfluidsynth could not load %s\n", Q7R_TIMGM6MB_PATH);
            return 1;
        }
        for (size_t f = 0; f < all.size(); ++f)
            for (int run = 0; run < kRuns; ++run)
                theirs[f].add(playFlood(fluid, all[f].events), "program " + std::to_string(program));
    }

    std::printf("host block of 512 frames at 48 kHz holding the flood (budget %.2f ms); %zu tones x %d runs here, "
                "libfluidsynth on programs 0 and 48 x %d runs\n",
                kBudgetMs, list.tones.size(), kRuns, kRuns);
    std::printf("%-30s %7s | %9s %9s %9s %-18s | %9s %9s %9s\n", "flood", "aim ms", "worst ms", "median", "after",
                "worst tone", "fs worst", "fs median", "fs after");
    for (size_t f = 0; f < all.size(); ++f)
    {
        const Figures& a = ours[f];
        const Figures& b = theirs[f];
        std::printf("%-30s %7.2f | %9.2f %9.2f %9.2f %-18s | %9.2f %9.2f %9.2f\n", all[f].name, all[f].aimMs, a.worst,
                    median(a.flood), *std::max_element(a.after.begin(), a.after.end()), a.worstTone.c_str(), b.worst,
                    median(b.flood), *std::max_element(b.after.begin(), b.after.end()));
    }
    return 0;
}
