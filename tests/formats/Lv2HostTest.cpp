// The built LV2 bundle hosted the way a JUCE host loads it: JUCE's LV2 host format opens the
// bundle's binary in this process, and the tests play it, read its parameters and move its
// state into a second instance.
//
// A hosted plug-in finds its banks on its own, in the factory folder below the common
// application-data folder; no seam reaches into it. The test therefore writes a one-tone bank
// there for the duration of a test, only when no factory folder exists yet (an installed copy
// is never touched) and the location is writable, and removes everything it created. Without
// that fixture the tests that need sound are skipped and the rest still run.
#include <gtest/gtest.h>

#include "DisplayNames.h"

#include <dlfcn.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "formats/FreedMemory.h"
#include "plugin/AudioThreadWake.h"
#include "plugin/cPluginPath.h"
#include "support/AudioMeasure.h"
#include "support/Deadline.h"
#include "support/HostileXml.h"
#include "support/LockCallCounter.h"
#include "support/MemoryCallCount.h"
#include "support/MemoryReturnCounter.h"
#include "support/Patience.h"
#include "support/PrivateMemory.h"
#include "support/WakeCallCounter.h"
#include "HostScript.h"
#include "Lv2Binary.h"
#include "Lv2Product.h"
#include "RealDataFolders.h"

namespace
{
using realdata::kToneHz;
using realdata::RealDataFolders;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// What instances freed while another lives may leave over that one alone.
constexpr double kFreedInstancesSlackMb = 20.0;

using Events = std::vector<std::pair<int, juce::MidiMessage>>;
// MIDI events as an LV2 host sends them: (frame, three bytes); a frame is 64 bits wide there.
using MidiEvents = std::vector<std::pair<int64_t, std::array<uint8_t, 3>>>;

// Renders `total` frames of the left output (and the right one when asked) in host blocks;
// events are (frame, message).
std::vector<float> play(juce::AudioProcessor& processor, int total, const Events& events,
                        std::vector<float>* right = nullptr)
{
    std::vector<float> left;
    juce::AudioBuffer<float> buffer(2, kBlock);
    for (int start = 0; start < total; start += kBlock)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        for (const auto& [frame, message] : events)
            if (frame >= start && frame < start + kBlock)
                midi.addEvent(message, frame - start);
        processor.processBlock(buffer, midi);
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        if (right != nullptr)
            right->insert(right->end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + kBlock);
    }
    return left;
}

double levelOf(const std::vector<float>& audio, double fromSeconds, double toSeconds)
{
    const size_t from = static_cast<size_t>(fromSeconds * kRate);
    const size_t to = juce::jmin(audio.size(), static_cast<size_t>(toSeconds * kRate));
    return audio::rms(audio.data() + from, to - from);
}

juce::AudioProcessorParameter* findByName(juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName(100) == name)
            return parameter;
    return nullptr;
}

// How often each thread of this process but the calling one has gone to sleep and woken up so
// far (its voluntary context switches), by thread id; `named` tells the threads that were given
// a name of their own from those that carry the program's.
struct ThreadWakeups
{
    std::map<std::string, long> count;
    std::map<std::string, bool> named;
    std::map<std::string, std::string> name;
};

ThreadWakeups wakeupsOfOtherThreads()
{
    std::string program;
    std::getline(std::ifstream("/proc/self/comm"), program);
    const std::string self = std::to_string(::syscall(SYS_gettid));
    ThreadWakeups wakeups;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        const std::string tid = task.path().filename().string();
        if (tid == self)
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
        {
            if (line.rfind("Name:", 0) == 0)
            {
                wakeups.name[tid] = line.substr(line.find_first_not_of(" \t", 5));
                wakeups.named[tid] = wakeups.name[tid] != program;
            }
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                wakeups.count[tid] = std::stol(line.substr(line.find(':') + 1));
        }
    }
    return wakeups;
}

// The level of both channels together from 0.1 s to 0.5 s after a note at frame 0, in dB:
// whatever the pan, the power sum stays.
double stereoLevelOfNote(juce::AudioProcessor& processor)
{
    std::vector<float> right;
    const std::vector<float> left = play(processor, static_cast<int>(0.5 * kRate),
                                         { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) } }, &right);
    const double l = levelOf(left, 0.1, 0.5);
    const double r = levelOf(right, 0.1, 0.5);
    return 10.0 * std::log10(l * l + r * r + 1e-30);
}

std::vector<float> valuesOf(juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

class Lv2HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (host.installedCopy.isNotEmpty())
            GTEST_SKIP() << "an installed copy in " << host.installedCopy
                         << " would be loaded in place of the built bundle";
    }

    std::unique_ptr<juce::AudioPluginInstance> create() { return host.create(kRate, kBlock); }

    // Reverb off so releases end with the dry tone.
    static void dry(juce::AudioProcessor& processor)
    {
        auto* reverb = findByName(processor, "Reverb On");
        ASSERT_NE(nullptr, reverb);
        reverb->setValueNotifyingHost(0.0f);
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    RealDataFolders data;
    lv2Product::Host host;
};

TEST_F(Lv2HostTest, BundleInstantiatesAsStereoInstrumentWithParameters)
{
    auto instance = create();
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(juce::String("Q7R Electric Piano"), host.description.name);
    EXPECT_EQ(juce::String("LV2"), host.description.pluginFormatName);
    EXPECT_TRUE(host.description.isInstrument);
    EXPECT_EQ(0, host.description.numInputChannels);
    EXPECT_EQ(2, host.description.numOutputChannels);
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_EQ(0, instance->getTotalNumInputChannels());
    EXPECT_EQ(2, instance->getTotalNumOutputChannels());

    for (const char* name : { "Volume", "Master Tune", "Master Pan", "Reverb On", "Sound Id" })
    {
        auto* parameter = findByName(*instance, name);
        ASSERT_NE(nullptr, parameter) << name;
        EXPECT_GE(parameter->getValue(), 0.0f) << name;
        EXPECT_LE(parameter->getValue(), 1.0f) << name;
    }
    // Volume's default is 0 dB in its -24..+6 dB range, Master Tune's 440 Hz in 413.9..466.1 Hz.
    EXPECT_NEAR(24.0 / 30.0, findByName(*instance, "Volume")->getValue(), 1e-3);
    EXPECT_NEAR((440.0 - 413.9) / (466.1 - 413.9), findByName(*instance, "Master Tune")->getValue(), 1e-3);
    EXPECT_EQ(1.0f, findByName(*instance, "Reverb On")->getValue());

    // Without a note nothing sounds, with or without banks.
    instance->prepareToPlay(kRate, kBlock);
    EXPECT_EQ(0.0, audio::peak(play(*instance, kBlock * 8, {})));
    instance->releaseResources();
}

// A silent instance costs a host next to nothing: after its last note has died away, its own
// threads (the message thread it starts, the engine's "Tones") sleep until there is work, while
// the host keeps calling it. A thread polling every millisecond wakes about a thousand times a
// second; the message thread's look for news (every AudioThreadWake period, 50 a second) stays
// below the bound. JUCE's timer thread, which wakes ten times a second for good once started, is
// not started at all without an editor.
TEST_F(Lv2HostTest, ASilentInstanceLetsItsThreadsSleep)
{
    const auto timerThreads = [](const ThreadWakeups& threads) {
        return std::count_if(threads.name.begin(), threads.name.end(), [](const auto& t) { return t.second == "JUCE Timer"; });
    };
    const auto timerThreadsBefore = timerThreads(wakeupsOfOtherThreads());
    auto instance = create();
    ASSERT_NE(nullptr, instance);
    instance->prepareToPlay(kRate, kBlock);
    play(*instance, static_cast<int>(0.5 * kRate),
         { { 100, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) }, { 12000, juce::MidiMessage::noteOff(1, 60) } });
    play(*instance, static_cast<int>(1.0 * kRate), {});

    // One second of host blocks at about their real pace, the way a host plays silence.
    const ThreadWakeups before = wakeupsOfOtherThreads();
    const auto start = std::chrono::steady_clock::now();
    for (int block = 0; block < static_cast<int>(kRate) / kBlock; ++block)
    {
        play(*instance, kBlock, {});
        std::this_thread::sleep_until(start + block * std::chrono::microseconds(1000000 * kBlock / static_cast<int>(kRate)));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ThreadWakeups after = wakeupsOfOtherThreads();

    // JUCE's LV2 host, which this test is, runs a worker thread of its own that polls every
    // millisecond and has no name; every thread the plug-in starts has a name of its own. The
    // named threads are counted, by name. Load cannot raise the count: a timed wait ends no
    // sooner on a busy machine, it only ends later.
    long wakeups = 0;
    std::string threads;
    for (const auto& [tid, count] : after.count)
        if (const auto it = before.count.find(tid); it != before.count.end() && after.named.at(tid))
        {
            wakeups += count - it->second;
            threads += after.name.at(tid) + " (" + tid + "): " + std::to_string(count - it->second) + "\n";
        }
    const double perSecond = static_cast<double>(wakeups) / seconds;
    std::printf("background threads of a silent instance: %.0f wake-ups a second\n%s", perSecond, threads.c_str());
    EXPECT_LT(perSecond, 150.0) << threads;
    EXPECT_EQ(timerThreadsBefore, timerThreads(after)) << threads;
    instance->releaseResources();
}

// A host that adds and removes instances, or a plug-in scanner, keeps what a freed instance
// gives back: after the first instance (which brings the bank, the library and the framework's
// lasting state into the process), further create, play and free cycles leave nothing that
// lasts.
TEST_F(Lv2HostTest, AFreedInstanceGivesItsMemoryBack)
{
    constexpr int kCycles = 16;
    std::vector<double> megabytes;
    for (int cycle = 0; cycle < kCycles; ++cycle)
    {
        {
            auto instance = create();
            ASSERT_NE(nullptr, instance);
            instance->prepareToPlay(kRate, kBlock);
            play(*instance, static_cast<int>(0.25 * kRate),
                 { { 100, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) }, { 6000, juce::MidiMessage::noteOff(1, 60) } });
            instance->releaseResources();
        }
        EXPECT_TRUE(waitForFreedMemoryReturn()) << "cycle " << cycle + 1 << ": the freed memory was never given back";
        megabytes.push_back(privateMegabytes());
    }
    std::string course;
    for (const double mb : megabytes)
        course += juce::String(mb, 1).toStdString() + " ";
    std::printf("private memory after each freed instance: %s MB\n", course.c_str());
    // The C library keeps some freed room of its own, which moves by a megabyte or two from one
    // cycle to the next; what an instance left behind would add up cycle after cycle.
    for (int cycle = 2; cycle < kCycles; ++cycle)
        EXPECT_LT(megabytes[static_cast<size_t>(cycle)] - megabytes[1], 4.0) << "cycle " << cycle + 1 << ": " << course;
    EXPECT_LT((megabytes.back() - megabytes[1]) / (kCycles - 2), 1.0) << "per cycle: " << course;
}

// What the instrument changes itself reaches the host: controllers in the MIDI stream move the
// parameters they mirror on the plug-in's own message thread, and a later run reports them to
// the host as parameter sets, each time they change. A reset before the wheel leaves the wheel's
// value.
TEST_F(Lv2HostTest, ParametersTheInstrumentMovesReachTheHost)
{
    auto instance = create();
    ASSERT_NE(nullptr, instance);
    instance->prepareToPlay(kRate, kBlock);
    play(*instance, kBlock * 4, {});

    struct Expected
    {
        const char* name;
        float value;
    };
    // Runs blocks at about their real pace until the host shows every value, within a bound far
    // above a loaded machine's time.
    const auto reaches = [&](const Events& events, std::initializer_list<Expected> expected) {
        play(*instance, kBlock, events);
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPatienceMs);
        while (std::chrono::steady_clock::now() < bound)
        {
            bool all = true;
            for (const auto& [name, value] : expected)
                all = all && std::abs(findByName(*instance, name)->getValue() - value) < 1e-4f;
            if (all)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            play(*instance, kBlock, {});
        }
        for (const auto& [name, value] : expected)
            ADD_FAILURE() << name << ": the host shows " << findByName(*instance, name)->getValue() << ", not "
                          << value;
        return false;
    };
    for (const char* name : { "Modulation", "Master Pan", "Reverb Send" })
        ASSERT_NE(nullptr, findByName(*instance, name)) << name;

    play(*instance, kBlock, { { 0, juce::MidiMessage::controllerEvent(1, 1, 20) } });
    EXPECT_TRUE(reaches({ { 0, juce::MidiMessage::controllerEvent(1, 121, 0) },
                          { 5, juce::MidiMessage::controllerEvent(1, 1, 100) },
                          { 10, juce::MidiMessage::controllerEvent(1, 10, 20) },
                          { 20, juce::MidiMessage::controllerEvent(1, 91, 30) } },
                        { { "Modulation", 100.0f / 127.0f }, { "Master Pan", 20.0f / 127.0f },
                          { "Reverb Send", 30.0f / 127.0f } }));
    EXPECT_TRUE(reaches({ { 0, juce::MidiMessage::controllerEvent(1, 1, 5) } }, { { "Modulation", 5.0f / 127.0f } }));
    instance->releaseResources();
}

struct NoteCase
{
    int key;
    double hertz;
};

void PrintTo(const NoteCase& note, std::ostream* os)
{
    *os << "key " << note.key << ", " << note.hertz << " Hz";
}

class Lv2HostNoteTest : public Lv2HostTest, public ::testing::WithParamInterface<NoteCase>
{
};

TEST_P(Lv2HostNoteTest, NoteSoundsAtItsPitchAndStopsAfterRelease)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName()
                     << " (an installed factory folder is left alone, or the location is not writable)";
    auto instance = create();
    ASSERT_NE(nullptr, instance);
    dry(*instance);
    instance->prepareToPlay(kRate, kBlock);

    const int on = static_cast<int>(0.1 * kRate) + 17;
    const int off = static_cast<int>(0.6 * kRate);
    const std::vector<float> audio =
        play(*instance, static_cast<int>(1.6 * kRate),
             { { on, juce::MidiMessage::noteOn(1, GetParam().key, uint8_t(100)) },
               { off, juce::MidiMessage::noteOff(1, GetParam().key) } });

    EXPECT_EQ(0.0, audio::peak(audio.data(), static_cast<size_t>(on)));
    const double held = levelOf(audio, 0.2, 0.55);
    EXPECT_GT(audio::toDecibels(held), -40.0);
    const size_t from = static_cast<size_t>(0.2 * kRate);
    const double heard = audio::zeroCrossingFrequency(audio.data() + from, static_cast<size_t>(0.35 * kRate), kRate);
    EXPECT_NEAR(0.0, audio::centsBetween(heard, GetParam().hertz), 5.0) << heard << " Hz";
    EXPECT_LT(levelOf(audio, 1.3, 1.6), held * 1e-3);
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Keys, Lv2HostNoteTest,
                         ::testing::Values(NoteCase { 60, kToneHz }, NoteCase { 72, 2.0 * kToneHz },
                                           NoteCase { 67, kToneHz * std::pow(2.0, 7.0 / 12.0) }),
                         [](const ::testing::TestParamInfo<NoteCase>& info) {
                             return "Key" + std::to_string(info.param.key);
                         });

TEST_F(Lv2HostTest, StateRestoresIntoSecondInstance)
{
    auto first = create();
    ASSERT_NE(nullptr, first);
    const std::vector<float> defaults = valuesOf(*first);
    juce::MemoryBlock defaultState;
    first->getStateInformation(defaultState);

    first->prepareToPlay(kRate, kBlock);
    // Values on each parameter's grid: -9 dB, pan +31, reverb off, 430 Hz.
    const std::pair<const char*, float> changes[] = { { "Volume", 0.5f },
                                                      { "Master Pan", 95.0f / 127.0f },
                                                      { "Reverb On", 0.0f },
                                                      { "Master Tune", (430.0f - 413.9f) / (466.1f - 413.9f) } };
    for (const auto& [name, value] : changes)
    {
        auto* parameter = findByName(*first, name);
        ASSERT_NE(nullptr, parameter) << name;
        parameter->setValueNotifyingHost(value);
    }
    play(*first, kBlock, {});
    for (const auto& [name, value] : changes)
        EXPECT_NEAR(value, findByName(*first, name)->getValue(), 0.01) << name;

    juce::MemoryBlock state;
    first->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);
    EXPECT_NE(defaultState, state);

    auto second = create();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(defaults, valuesOf(*second));
    second->prepareToPlay(kRate, kBlock);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    play(*second, kBlock, {});

    const std::vector<float> restoredValues = valuesOf(*second);
    const std::vector<float> savedValues = valuesOf(*first);
    ASSERT_EQ(savedValues.size(), restoredValues.size());
    for (size_t i = 0; i < savedValues.size(); ++i)
        EXPECT_NEAR(savedValues[i], restoredValues[i], 1e-4) << first->getParameters()[static_cast<int>(i)]->getName(100);

    juce::MemoryBlock restored;
    second->getStateInformation(restored);
    EXPECT_EQ(state, restored);

    // The restored volume reaches the sound: both instances play the note equally loud, and
    // 9 dB below a fresh instance.
    if (data.fixtureWritten())
    {
        auto fresh = create();
        ASSERT_NE(nullptr, fresh);
        dry(*fresh);
        fresh->prepareToPlay(kRate, kBlock);
        const double saved = stereoLevelOfNote(*first);
        const double restoredLevel = stereoLevelOfNote(*second);
        const double reference = stereoLevelOfNote(*fresh);
        EXPECT_GT(reference, -40.0);
        EXPECT_NEAR(saved, restoredLevel, 0.1);
        EXPECT_NEAR(-9.0, saved - reference, 0.5);
        fresh->releaseResources();
    }
    first->releaseResources();
    second->releaseResources();
}

// Every Master Tune the host offers plays what it says, to a tenth of a cent: the lowest
// (413.9 Hz), the usual baroque pitch (415.0 Hz), 440 Hz and the highest (466.1 Hz), set as the
// host sets the parameter and restored from a state saved at it into a second instance.
TEST_F(Lv2HostTest, EveryMasterTuneTheHostOffersPlaysWhatItSays)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName()
                     << " (an installed factory folder is left alone, or the location is not writable)";
    constexpr double kCents = 0.1;
    const auto pitchOf = [](juce::AudioProcessor& processor) {
        const std::vector<float> held = play(processor, static_cast<int>(0.6 * kRate),
                                             { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) },
                                               { static_cast<int>(0.55 * kRate), juce::MidiMessage::noteOff(1, 60) } });
        play(processor, static_cast<int>(1.0 * kRate), {});
        const size_t from = static_cast<size_t>(0.15 * kRate);
        return audio::zeroCrossingFrequency(held.data() + from, static_cast<size_t>(0.4 * kRate), kRate);
    };
    // A dry instance, the tune set unless it is the default (the host hands a set to the plug-in
    // with the next block, where it would undo a state restored before it).
    const auto tuned = [&](float hertz) {
        auto instance = create();
        EXPECT_NE(nullptr, instance);
        if (instance != nullptr)
        {
            dry(*instance);
            if (hertz != 440.0f)
                findByName(*instance, "Master Tune")->setValueNotifyingHost((hertz - 413.9f) / (466.1f - 413.9f));
            instance->prepareToPlay(kRate, kBlock);
        }
        return instance;
    };
    auto reference = tuned(440.0f);
    ASSERT_NE(nullptr, reference);
    const double at440 = pitchOf(*reference);
    EXPECT_NEAR(0.0, audio::centsBetween(at440, kToneHz), 5.0) << at440 << " Hz";
    for (const float hertz : { 413.9f, 415.0f, 440.0f, 466.1f })
    {
        SCOPED_TRACE(juce::String(hertz, 1) + " Hz");
        const double wanted = 1200.0 * std::log2(hertz / 440.0);
        auto instance = tuned(hertz);
        ASSERT_NE(nullptr, instance);
        EXPECT_NEAR(wanted, audio::centsBetween(pitchOf(*instance), at440), kCents) << "set by the host";

        juce::MemoryBlock state;
        instance->getStateInformation(state);
        instance->releaseResources();
        auto restored = tuned(440.0f);
        ASSERT_NE(nullptr, restored);
        restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        play(*restored, kBlock, {});
        EXPECT_NEAR(wanted, audio::centsBetween(pitchOf(*restored), at440), kCents) << "restored from a state";
        restored->releaseResources();
    }
    reference->releaseResources();
}

// NaN from the host's parameter path (JUCE's host sends each set as a patch:Set to the plug-in's
// atom port, as jalv and other LV2 hosts do) changes nothing: the instance saves what it saved
// before, and a note in the first block, which carries the sets, plays as loud and in tune as on
// a fresh instance.
TEST_F(Lv2HostTest, ParameterValuesThatAreNotNumbersChangeNothing)
{
    auto instance = create();
    ASSERT_NE(nullptr, instance);
    dry(*instance);
    instance->prepareToPlay(kRate, kBlock);
    juce::MemoryBlock before;
    instance->getStateInformation(before);

    for (const char* name : { "Volume", "Master Tune", "Sound Id", "Coarse", "Reverb Type", "Reverb On",
                              "EFX1 Type", "Velocity Preset", "Temperament Preset", "Temperament C3" })
    {
        auto* parameter = findByName(*instance, name);
        ASSERT_NE(nullptr, parameter) << name;
        parameter->setValueNotifyingHost(std::nanf(""));
    }
    const std::vector<float> left = play(*instance, static_cast<int>(0.5 * kRate),
                                         { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) } });
    juce::MemoryBlock after;
    instance->getStateInformation(after);
    EXPECT_EQ(before, after);
    EXPECT_FALSE(after.toString().containsIgnoreCase("nan\"")) << after.toString();

    if (data.fixtureWritten())
    {
        auto fresh = create();
        ASSERT_NE(nullptr, fresh);
        dry(*fresh);
        fresh->prepareToPlay(kRate, kBlock);
        const std::vector<float> reference = play(*fresh, static_cast<int>(0.5 * kRate),
                                                  { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) } });
        EXPECT_NEAR(audio::toDecibels(levelOf(reference, 0.1, 0.5)), audio::toDecibels(levelOf(left, 0.1, 0.5)), 0.1);
        const double heard = audio::zeroCrossingFrequency(left.data() + static_cast<size_t>(0.1 * kRate),
                                                          static_cast<size_t>(0.4 * kRate), kRate);
        EXPECT_NEAR(0.0, audio::centsBetween(heard, kToneHz), 5.0) << heard << " Hz";
        fresh->releaseResources();
    }
    instance->releaseResources();
}


TEST_F(Lv2HostTest, RefusedStatesAnswerAnErrorAndChangeNothing)
{
    Lv2Binary plugin;
    ASSERT_TRUE(plugin.ready()) << dlerror();
    const std::string before = plugin.save();
    ASSERT_GT(before.size(), 8u);

    for (const auto& c : hostileXml::states(before))
    {
        testing::internal::CaptureStderr();
        {
            const testsupport::Deadline deadline("restoring " + c.name, std::chrono::seconds(60));
            EXPECT_EQ(LV2_STATE_ERR_UNKNOWN, plugin.restore(c.bytes)) << c.name;
        }
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Saved state refused"), std::string::npos) << c.name;
        EXPECT_EQ(before, plugin.save()) << c.name;
    }
    // A state that holds parameters is taken, one with a stored NaN too (that value is kept).
    const std::string text = "<data><TAVU_Parameters><PARAM id=\"masterVolume\" value=\"nan\"/>"
                             "<PARAM id=\"masterPan\" value=\"20\"/></TAVU_Parameters></data>";
    testing::internal::CaptureStderr();
    EXPECT_EQ(LV2_STATE_SUCCESS, plugin.restore(hostileXml::framed(text)));
    testing::internal::GetCapturedStderr();
    const auto after = plugin.save();
    EXPECT_NE(before, after);
    EXPECT_EQ(std::string::npos, after.find("\"nan\""));
    EXPECT_EQ(LV2_STATE_SUCCESS, plugin.restore(before));
    EXPECT_EQ(before, plugin.save());
}

// The host keeps the state as text that states its byte count first: a count that is no number,
// is negative or beyond what a state holds, or fewer or more than the characters that follow take,
// is refused before the framework makes a block of that count or decodes the text, with a log line
// that says so in sizes a reader takes in.
TEST_F(Lv2HostTest, AStateTextWhoseCountIsNoStatesIsRefusedBeforeItIsDecoded)
{
    Lv2Binary plugin;
    ASSERT_TRUE(plugin.ready()) << dlerror();
    const std::string before = plugin.save();
    const auto whole = juce::MemoryBlock(before.data(), before.size()).toBase64Encoding().toStdString();
    const auto characters = whole.size() - whole.find('.') - 1;
    const auto kept = characters / 2;
    struct Case
    {
        const char* name;
        std::string text;
        std::string told; // after "Saved state refused: "
    };
    const Case cases[] = {
        { "a negative count", "-1.AAAA", "it states a negative size (-1 bytes)" },
        { "a count beyond 32 bits", "4000000000.AAAA",
          "it states a size of about 3814.7 MiB (4000000000 bytes), more than the 16 MiB + 9 bytes a state may hold" },
        { "a count of 2 GB", "2147483647.AAAA",
          "it states a size of 2048 MiB - 1 byte (2147483647 bytes), more than the 16 MiB + 9 bytes a state may hold" },
        { "a count just past a state", "16777226.AAAA",
          "it states a size of 16 MiB + 10 bytes (16777226 bytes), more than the 16 MiB + 9 bytes a state may hold" },
        { "a count of 17 MB", "17825792.AAAA",
          "it states a size of 17 MiB (17825792 bytes), more than the 16 MiB + 9 bytes a state may hold" },
        { "a count of more digits than any size", "123456789012345678901234567890.AAAA",
          "it states a size of 123456789012345678901234567890 bytes, more than the 16 MiB + 9 bytes a state may hold" },
        { "a negative count in a text of four bytes", "-1.", "it states a negative size (-1 bytes)" },
        { "a negative count after vertical tabs", "\v\v-1.", "it states a negative size (-1 bytes)" },
        { "a count of 2 GB after a form feed", "\f2147483647.",
          "it states a size of 2048 MiB - 1 byte (2147483647 bytes), more than the 16 MiB + 9 bytes a state may hold" },
        { "a count after a blank of another script", "\u3000-1.", "its size is not written as a number" },
        { "a count just past a state by a KiB", "16778240.AAAA",
          "it states a size of 16 MiB + 1 KiB (16778240 bytes), more than the 16 MiB + 9 bytes a state may hold" },
        { "a count past a state by 52 KiB", "16830566.AAAA",
          "it states a size of 16 MiB + about 52.1 KiB (16830566 bytes), more than the 16 MiB + 9 bytes a state may hold" },
        { "no count", "AAAA", "" },
        { "more characters than the count takes", "100." + std::string(8 * 1024 * 1024, 'A'),
          "it holds 8388608 characters, more than the 100 bytes it states take" },
        { "a saved state cut short", whole.substr(0, whole.size() - characters + kept),
          "it is cut short: it states " + std::to_string(before.size()) + " bytes, but its text holds "
              + std::to_string(kept) + " characters, which make " + std::to_string(kept * 6 / 8) + " of them" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(LV2_STATE_ERR_UNKNOWN, plugin.restoreText(c.text));
        const auto log = testing::internal::GetCapturedStderr();
        const auto line = log.find("Saved state refused: " + c.told);
        EXPECT_NE(line, std::string::npos) << log;
        if (line != std::string::npos)
        {
            EXPECT_EQ(log.find("Saved state refused", line + 1), std::string::npos) << "told once: " << log;
        }
        EXPECT_EQ(log.find("well-formed"), std::string::npos) << log;
        EXPECT_EQ(before, plugin.save());
    }
}

// A state at the reader's bounds is taken; what the plug-in saves after it is a state the reader
// takes back, or nothing, with the save answering an error and the host keeping what it had.
TEST_F(Lv2HostTest, StatesAtTheReadersBoundsSaveNothingTheyCannotReadBack)
{
    Lv2Binary plugin;
    ASSERT_TRUE(plugin.ready()) << dlerror();
    for (const auto& c : hostileXml::atTheBounds())
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(LV2_STATE_SUCCESS, plugin.restore(hostileXml::framed(c.bytes))) << c.name;
        std::string saved;
        const auto status = plugin.trySave(saved);
        const std::string log = testing::internal::GetCapturedStderr();
        if (status == LV2_STATE_SUCCESS)
        {
            Lv2Binary other;
            ASSERT_TRUE(other.ready());
            testing::internal::CaptureStderr();
            EXPECT_EQ(LV2_STATE_SUCCESS, other.restore(saved)) << c.name << ": " << testing::internal::GetCapturedStderr();
        }
        else
        {
            EXPECT_TRUE(saved.empty()) << c.name;
            EXPECT_NE(log.find("State not saved"), std::string::npos) << c.name << ": " << log;
        }
    }
}

// A program the library does not hold is refused like a refused state. Where the test wrote the
// factory folder, the library is empty and no program exists.
TEST_F(Lv2HostTest, ProgramsNotAppliedAnswerAnError)
{
    Lv2Binary plugin;
    ASSERT_TRUE(plugin.ready()) << dlerror();
    const std::string before = plugin.save();
    std::vector<int32_t> programs { -1, INT32_MIN, INT32_MAX };
    if (data.fixtureWritten())
        programs.insert(programs.end(), { 0, 24, 999 });
    for (const int32_t program : programs)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(LV2_STATE_ERR_UNKNOWN, plugin.restoreProgram(program)) << program;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos) << program;
        EXPECT_EQ(before, plugin.save()) << program;
    }
    EXPECT_EQ(LV2_STATE_SUCCESS, plugin.restore(before)) << "a refusal leaves no mark on the next restore";
}

// A host whose musician removes seven of eight tracks gets their memory back while the eighth
// plays on: the process then holds about what it held with that one instance alone. (The C
// library would keep what they freed for later otherwise; what the eight add over the one shows
// that the bound can tell the two apart.)
TEST_F(Lv2HostTest, InstancesFreedWhileAnotherLivesGiveTheirMemoryBack)
{
    const auto played = [] {
        auto instance = std::make_unique<Lv2Binary>();
        if (!instance->ready())
            return std::unique_ptr<Lv2Binary>();
        instance->startAudio();
        for (int block = 0; block < 40; ++block)
            instance->run(1.0f, block == 1 ? MidiEvents{ { 0, { 0x90, 60, 100 } },
                                                                                                  { 0, { 0x90, 64, 100 } } }
                                           : MidiEvents{});
        return instance;
    };
    std::vector<std::unique_ptr<Lv2Binary>> instances;
    instances.push_back(played());
    ASSERT_NE(nullptr, instances.back()) << dlerror();
    const double one = privateMegabytes();
    while (instances.size() < 8)
    {
        instances.push_back(played());
        ASSERT_NE(nullptr, instances.back());
    }
    const double eight = privateMegabytes();
    instances.resize(1);
    // The memory goes back on the plug-in's own thread once the frees are over.
    EXPECT_TRUE(waitForFreedMemoryReturn()) << "the freed memory was never given back";
    const double freed = privateMegabytes();
    std::printf("private memory: one instance %.1f MB, eight %.1f MB, seven of them freed %.1f MB\n", one, eight, freed);
    EXPECT_GT(eight - one, kFreedInstancesSlackMb);
    EXPECT_LT(freed - one, kFreedInstancesSlackMb);
}

// The return of freed memory slows the blocks of an instance that plays meanwhile: it waits until
// no instance sounds, and for longer than a rest within a song (its notes would land in the return
// started there). While one plays phrases with rests between (each longer than a note's tail and
// a second of silence) for longer than a return waits after a free, nothing is returned; once its
// host stops running it, the return is made.
TEST_F(Lv2HostTest, FreedMemoryGoesBackOnlyOnceNoInstanceSounds)
{
    Lv2Binary playing;
    ASSERT_TRUE(playing.ready()) << dlerror();
    playing.startAudio();
    playing.run(1.0f, MidiEvents{});
    {
        Lv2Binary other;
        ASSERT_TRUE(other.ready());
        other.startAudio();
        other.run(1.0f, MidiEvents{});
    }
    const int before = g_memoryReturns.load();
    using Clock = std::chrono::steady_clock;
    constexpr auto kHeld = std::chrono::milliseconds(200);
    constexpr auto kRest = std::chrono::milliseconds(1500);
    const auto end = Clock::now() + std::chrono::milliseconds(q7r::FreedMemory::kQuietMs + q7r::FreedMemory::kSilentMs + 1000);
    float loudest = 0.0f;
    float lastPeak = 1.0f;
    while (Clock::now() < end)
    {
        const auto struck = Clock::now();
        playing.run(1.0f, MidiEvents{ { 0, { 0x90, 60, 100 } }, { 0, { 0x90, 64, 100 } } });
        while (Clock::now() < struck + kHeld)
        {
            for (const float sample : playing.run(1.0f, MidiEvents{}))
                loudest = std::max(loudest, std::abs(sample));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        playing.run(1.0f, MidiEvents{ { 0, { 0x80, 60, 0 } }, { 0, { 0x80, 64, 0 } } });
        while (Clock::now() < struck + kHeld + kRest)
        {
            lastPeak = 0.0f;
            for (const float sample : playing.run(1.0f, MidiEvents{}))
                lastPeak = std::max(lastPeak, std::abs(sample));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_GT(loudest, 1.0e-3f) << "the notes do not sound: the case shows nothing";
    ASSERT_LT(lastPeak, 1.6e-5f) << "the rests are not silent: the case shows nothing";
    EXPECT_EQ(before, g_memoryReturns.load()) << "memory was returned in a rest between notes";
    EXPECT_TRUE(waitForFreedMemoryReturn()) << "the freed memory was never given back";
    EXPECT_GT(g_memoryReturns.load(), before) << "the return was never made";
}

// Presets restored from the host's main thread while a second instance plays beside it: the
// blocks that follow each restore, on the audio thread, make no heap call and no memory system
// call (the restored Sound Id's tone is built ahead, off that thread), and the notes still sound.
TEST_F(Lv2HostTest, PresetRestoresCallNeitherTheHeapNorTheKernelForMemory)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName()
                     << " (an installed factory folder is left alone, or the location is not writable)";
    Lv2Binary a;
    Lv2Binary b;
    ASSERT_TRUE(a.ready() && b.ready()) << dlerror();
    a.startAudio();
    b.startAudio();
    std::vector<std::string> presets;
    for (const float id : { 1.0f, 0.0f })
    {
        a.run(1.0f, {}, { { Lv2Binary::parameterIri("soundId"), id } });
        presets.push_back(a.save());
    }
    b.run(1.0f, {}, { { Lv2Binary::parameterIri("soundId"), 0.0f } });
    // The first blocks take over the banks, whose instruments are then built.
    for (int i = 0; i < 4; ++i)
    {
        a.run(1.0f, {});
        b.run(1.0f, {});
    }
    ASSERT_TRUE(a.playUntilTonesReady() && b.playUntilTonesReady()) << "an instance never said its tones were ready";

    long heapCalls = 0;
    long memoryCalls = 0;
    long firstUses = 0;
    int blocks = 0;
    bool watched = false;
    float heard = 0.0f;
    for (int restore = 0; restore < 20; ++restore)
    {
        ASSERT_EQ(LV2_STATE_SUCCESS, a.restore(presets[static_cast<size_t>(restore) % presets.size()]));
        std::thread audio([&] {
            watched = watchThisThread();
            for (int i = 0; i < 4; ++i)
            {
                const uint8_t key = static_cast<uint8_t>(48 + (restore + i) % 24);
                MidiEvents events;
                events.push_back({ 0, { i % 2 == 0 ? uint8_t(0x90) : uint8_t(0x80), key, 100 } });
                for (Lv2Binary* instance : { &a, &b })
                {
                    Lv2Binary::RunCost cost;
                    const std::vector<float>& left = instance->run(1.0f, events, {}, &cost);
                    heapCalls += cost.heapCalls;
                    memoryCalls += cost.memoryCalls;
                    firstUses += cost.atexitCalls + cost.guardCalls;
                    ++blocks;
                    for (const float sample : left)
                        heard = std::max(heard, std::abs(sample));
                }
            }
        });
        audio.join();
    }
    if (!watched)
        std::printf("memory system calls not counted: no filter for the thread here\n");
    EXPECT_EQ(0, heapCalls) << "over " << blocks << " blocks";
    EXPECT_EQ(0, memoryCalls) << "over " << blocks << " blocks";
    EXPECT_EQ(0, firstUses) << "statics built on first use over " << blocks << " blocks";
    EXPECT_GT(heard, 0.01f);
}

// A host's bypass through the `enabled` port: the output is silent while it is 0, and two notes
// released meanwhile do not ring on once it is 1 again, as the same performance without the
// bypass does not. NaN on the port is no value: the last one stands.
TEST_F(Lv2HostTest, BypassHonoursTheNotesReleasedDuringIt)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName()
                     << " (an installed factory folder is left alone, or the location is not writable)";
    constexpr int kBlocks = static_cast<int>(3.0 * kRate) / kBlock;
    const int pressed = static_cast<int>(0.1 * kRate) / kBlock;
    const int bypassFrom = static_cast<int>(0.5 * kRate) / kBlock;
    const int released = static_cast<int>(0.7 * kRate) / kBlock;
    const int bypassTo = static_cast<int>(1.0 * kRate) / kBlock;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        float during;  // the port's value from 0.5 s to 1 s
        float before;  // and before that
        bool silentDuring;
    };
    const Case cases[] = {
        { "no bypass", 1.0f, 1.0f, false },
        { "bypassed", 0.0f, 1.0f, true },
        { "NaN while enabled", nan, 1.0f, false },
        { "NaN while bypassed", nan, 0.0f, true },
    };
    std::vector<float> reference;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Lv2Binary plugin;
        ASSERT_TRUE(plugin.ready()) << dlerror();
        plugin.startAudio();
        std::vector<float> out;
        for (int block = 0; block < kBlocks; ++block)
        {
            MidiEvents events;
            for (uint8_t key : { 60, 64 })
            {
                if (block == pressed)
                    events.push_back({ 0, { 0x90, key, 100 } });
                if (block == released)
                    events.push_back({ 0, { 0x80, key, 0 } });
            }
            // "NaN while bypassed" is bypassed from 0.4 s, the NaN then keeps it so.
            const int from = c.before == 0.0f ? bypassFrom - static_cast<int>(0.1 * kRate) / kBlock : bypassFrom;
            const float enabled = block >= bypassFrom && block < bypassTo ? c.during
                                  : block >= from && block < bypassTo   ? c.before
                                                                        : 1.0f;
            const std::vector<float>& left = plugin.run(enabled, events);
            out.insert(out.end(), left.begin(), left.end());
        }
        const double held = levelOf(out, 0.2, 0.4);
        EXPECT_GT(audio::toDecibels(held), -40.0);
        const double during = levelOf(out, 0.55, 0.95);
        if (c.silentDuring)
            EXPECT_EQ(0.0, during);
        else
            EXPECT_GT(during, 0.0);
        if (reference.empty())
            reference = out;
        // After the bypass, the notes end as they do without one (the reverb's tail is heard).
        for (const double from : { 1.5, 2.5 })
            EXPECT_LE(levelOf(out, from, from + 0.5), 2.0 * levelOf(reference, from, from + 0.5) + 1e-6) << from;
        EXPECT_LT(levelOf(out, 2.5, 3.0), held * 1e-2);
    }
}

// Every event a host hands over plays, wherever it put it: a frame at the block's length (an
// off-by-one), past it or before 0 is played at the block's nearest frame, and a run of no frames
// plays its events at once. A chord's note-offs, All Notes Off (123) or All Sound Off (120) sent
// so end the chord as note-offs at frame 0 do, and a note-on sent so sounds.
TEST_F(Lv2HostTest, EventsOutsideTheBlockOrInARunOfNoFramesPlay)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName()
                     << " (an installed factory folder is left alone, or the location is not writable)";
    constexpr int kBlocks = static_cast<int>(2.5 * kRate) / kBlock;
    const int pressed = static_cast<int>(0.1 * kRate) / kBlock;
    const int released = static_cast<int>(0.5 * kRate) / kBlock;
    constexpr uint8_t kChord[] = { 60, 64, 67 };
    enum class Ending
    {
        none,
        noteOffs,
        allNotesOff,
        allSoundOff
    };
    struct Case
    {
        const char* name;
        Ending ending;
        int frame;     // of the ending's events in their block, or of the chord's note-ons
        bool noFrames; // those events come in a run of no frames before that block
        bool chordLate = false;
    };
    const int n = static_cast<int>(kBlock);
    const Case cases[] = {
        { "note-offs at frame 0", Ending::noteOffs, 0, false },
        { "no ending", Ending::none, 0, false },
        { "note-offs at the block's length", Ending::noteOffs, n, false },
        { "note-offs past the block", Ending::noteOffs, n + 88, false },
        { "note-offs before the block", Ending::noteOffs, -1, false },
        { "note-offs in a run of no frames", Ending::noteOffs, 0, true },
        { "all notes off at the block's length", Ending::allNotesOff, n, false },
        { "all notes off past the block", Ending::allNotesOff, n + 88, false },
        { "all notes off before the block", Ending::allNotesOff, -1, false },
        { "all notes off in a run of no frames", Ending::allNotesOff, 0, true },
        { "all sound off at the block's length", Ending::allSoundOff, n, false },
        { "all sound off past the block", Ending::allSoundOff, n + 88, false },
        { "all sound off before the block", Ending::allSoundOff, -1, false },
        { "all sound off in a run of no frames", Ending::allSoundOff, 0, true },
        { "note-ons at the block's length", Ending::none, n, false, true },
        { "note-ons past the block", Ending::none, n + 88, false, true },
        { "note-ons before the block", Ending::none, -1, false, true },
        { "note-ons in a run of no frames", Ending::none, 0, true, true },
    };
    std::optional<double> ended;
    double ringing = 0.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Lv2Binary plugin;
        ASSERT_TRUE(plugin.ready()) << dlerror();
        plugin.startAudio();
        std::vector<float> out;
        for (int block = 0; block < kBlocks; ++block)
        {
            MidiEvents events;
            if (block == pressed)
                for (const uint8_t key : kChord)
                    events.push_back({ c.chordLate ? c.frame : 0, { 0x90, key, 100 } });
            if (block == released)
            {
                if (c.ending == Ending::noteOffs)
                    for (const uint8_t key : kChord)
                        events.push_back({ c.frame, { 0x80, key, 0 } });
                else if (c.ending != Ending::none)
                    events.push_back({ c.frame, { 0xb0, static_cast<uint8_t>(c.ending == Ending::allNotesOff ? 123 : 120), 0 } });
            }
            if (c.noFrames && block == (c.chordLate ? pressed : released))
            {
                plugin.run(1.0f, events, {}, nullptr, 0);
                events.clear();
            }
            const std::vector<float>& left = plugin.run(1.0f, events);
            out.insert(out.end(), left.begin(), left.end());
        }
        const double held = levelOf(out, 0.2, 0.45);
        EXPECT_GT(audio::toDecibels(held), -40.0) << "the chord sounds";
        const double late = levelOf(out, 2.0, 2.5);
        if (c.ending == Ending::none)
        {
            ringing = std::max(ringing, late);
            continue;
        }
        if (!ended)
            ended = late;
        // The reverb's tail of a chord ended at frame 0 is all that is heard 1.5 s on.
        EXPECT_LE(late, 2.0 * *ended + 1e-6);
    }
    EXPECT_GT(ringing, 10.0 * ended.value_or(0.0) + 1e-3) << "a chord left on is heard 1.5 s later";
}

// A frame a host sends is taken as the 64-bit value it is: a note-off at frame 2^31, 2^32 - 1 or
// 2^40 of the block its note-on starts in at frame 100 plays at the block's last frame, after the
// note-on, and ends the note (cast to int it would wrap round to frame 0 or below and play first,
// and the note would ring on). Events past the block play at its last frame in the order they
// came, as the CLAP plays them: a note-on at 600 listed before a note-off at 511 starts the note
// and the note-off ends it.
TEST_F(Lv2HostTest, FramesPastThirtyOneBitsPlayAtTheBlocksEnd)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName()
                     << " (an installed factory folder is left alone, or the location is not writable)";
    struct Case
    {
        const char* name;
        MidiEvents events;
        bool rings;
    };
    const std::array<uint8_t, 3> on{ 0x90, 60, 100 }, off{ 0x80, 60, 0 };
    const Case cases[] = {
        { "no note-off", { { 100, on } }, true },
        { "a note-off at frame 2^31", { { 100, on }, { int64_t(1) << 31, off } }, false },
        { "a note-off at frame 2^32 - 1", { { 100, on }, { (int64_t(1) << 32) - 1, off } }, false },
        { "a note-off at frame 2^40", { { 100, on }, { int64_t(1) << 40, off } }, false },
        { "a note-on at 600 listed before a note-off at 511", { { 600, on }, { 511, off } }, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Lv2Binary plugin;
        ASSERT_TRUE(plugin.ready()) << dlerror();
        plugin.startAudio();
        std::vector<float> out;
        for (int block = 0; block < static_cast<int>(2.0 * kRate) / kBlock; ++block)
        {
            const std::vector<float>& left = plugin.run(1.0f, block == 0 ? c.events : MidiEvents{});
            out.insert(out.end(), left.begin(), left.end());
        }
        const double late = levelOf(out, 1.5, 2.0);
        std::printf("%-50s 1.5 s on: %+6.1f dBFS\n", c.name, audio::toDecibels(late));
        if (c.rings)
            EXPECT_GT(audio::toDecibels(late), -40.0) << "a held note is heard";
        else
            EXPECT_LT(audio::toDecibels(late), -60.0) << "the note rings on";
    }
}

// A host that splits its cycles sends blocks of any length up to the longest it announced: a
// held chord plays the same in both channels whether the blocks keep one length or change it
// every block.
TEST_F(Lv2HostTest, AChordPlaysTheSameInBlocksOfAnyLength)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName()
                     << " (an installed factory folder is left alone, or the location is not writable)";
    constexpr int kLongest = 4096;
    constexpr int kTotal = static_cast<int>(0.8 * kRate);
    constexpr int kPressed = static_cast<int>(0.1 * kRate);
    const auto render = [&](const std::vector<int>& lengths) {
        Lv2Binary plugin(kRate, kLongest);
        EXPECT_TRUE(plugin.ready()) << dlerror();
        plugin.startAudio();
        std::vector<float> left, right;
        for (size_t b = 0; static_cast<int>(left.size()) < kTotal; ++b)
        {
            const int start = static_cast<int>(left.size());
            const int n = std::min(lengths[b % lengths.size()], kTotal - start);
            MidiEvents events;
            if (kPressed >= start && kPressed < start + n)
                for (const uint8_t key : { 60, 64, 67 })
                    events.push_back({ kPressed - start, { 0x90, key, 100 } });
            const std::vector<float>& l = plugin.run(1.0f, events, {}, nullptr, static_cast<uint32_t>(n));
            left.insert(left.end(), l.begin(), l.begin() + n);
            right.insert(right.end(), plugin.right().begin(), plugin.right().begin() + n);
        }
        return std::make_pair(left, right);
    };
    const auto steady = render({ 512 });
    const auto changing = render({ 512, 1, 64, kLongest, 17, 300, kLongest });
    for (const auto& [name, a, b] : { std::make_tuple("left", &steady.first, &changing.first),
                                      std::make_tuple("right", &steady.second, &changing.second) })
    {
        SCOPED_TRACE(name);
        const double held = levelOf(*a, 0.2, 0.75);
        EXPECT_GT(audio::toDecibels(held), -40.0) << "the chord sounds";
        EXPECT_NEAR(audio::toDecibels(levelOf(*b, 0.2, 0.75)), audio::toDecibels(held), 0.1);
    }
}

// A host deactivates the instance and activates it again (a restart of its audio engine, the
// plug-in switched off and on) while a key is held under the pedal through a delay at its longest
// feedback: nothing of it sounds afterwards, and the key struck again sounds and ends as any note.
TEST_F(Lv2HostTest, NothingSoundsOnAfterAReactivation)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    Lv2Binary plugin(kRate, kBlock);
    ASSERT_TRUE(plugin.ready()) << dlerror();
    plugin.startAudio();
    hostscript::Script held{ { kBlock, { { 0xB0, 64, 127 }, { 0x90, 60, 100 } }, { { "efx1Type", 8 }, { "EFX0type8param2", 48 } } } };
    hostscript::addSilence(held, 0.5);
    const auto before = plugin.play(held);
    const double level = levelOf(before, 0.25, 0.5);
    ASSERT_GT(audio::toDecibels(level), -40.0) << "the note sounds";
    plugin.reactivate();
    hostscript::Script empty;
    hostscript::addSilence(empty, 3.0);
    const auto after = plugin.play(empty);
    const double late = levelOf(after, 2.0, 3.0);
    std::printf("held %+6.1f dBFS, in the third second after a reactivation %+7.1f dBFS\n", audio::toDecibels(level),
                audio::toDecibels(late));
    EXPECT_LT(audio::peak(after.data() + 96000, after.size() - 96000), 1e-5) << "still sounding";

    // Struck again with the delay switched off: what sounds after its release is the note's alone.
    hostscript::Script again{ { kBlock, { { 0x90, 60, 100 } }, { { "efx1On", 0 } } } };
    hostscript::addSilence(again, 0.25);
    again.push_back({ kBlock, { { 0x80, 60, 0 } }, {} });
    hostscript::addSilence(again, 1.0);
    const auto next = plugin.play(again);
    EXPECT_GT(audio::toDecibels(levelOf(next, 0.05, 0.25)), -40.0) << "the key struck again sounds";
    EXPECT_LT(audio::peak(next.data() + 48000, next.size() - 48000), 1e-5) << "and ends";
}

// Slot 1 changes from the Tremolo to the Delay under a held note, and a host's automation ramps
// the Delay's parameters to their targets in blocks of 64 frames while the slot crossfades: the
// output equals a host's that sent only the targets, for any number of parameters and ramp steps.
TEST_F(Lv2HostTest, ARampThroughAnEffectTypeChangeLandsAsItsTargets)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    hostscript::expectRampsLandAsTheirTargets([](const hostscript::Script& script) {
        Lv2Binary plugin(kRate, kBlock);
        EXPECT_TRUE(plugin.ready()) << dlerror();
        plugin.startAudio();
        return plugin.play(script);
    });
}

// A host gives the Delay's values and then, in the same run, slot 1's type (a preset-like burst):
// the values land as when the type comes first.
TEST_F(Lv2HostTest, ValuesGivenJustBeforeAnEffectTypeChangeLand)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    hostscript::expectValuesBeforeATypeChangeLand([](const hostscript::Script& script) {
        Lv2Binary plugin(kRate, kBlock);
        EXPECT_TRUE(plugin.ready()) << dlerror();
        plugin.startAudio();
        return plugin.play(script);
    });
    // Read back from the saved state.
    hostscript::expectValuesBeforeAMacroLand([](const hostscript::Script& script, const std::vector<std::string>& ids) {
        Lv2Binary plugin(kRate, kBlock);
        EXPECT_TRUE(plugin.ready()) << dlerror();
        plugin.startAudio();
        plugin.play(script);
        const std::string state = plugin.save();
        std::vector<double> values;
        for (const std::string& id : ids)
        {
            const std::string key = "id=\"" + id + "\" value=\"";
            const size_t at = state.find(key);
            values.push_back(at == std::string::npos ? std::nan("") : std::atof(state.c_str() + at + key.size()));
        }
        return values;
    });
}

// Each MIDI channel's key is a note of its own: one channel letting a key go leaves the key
// another channel holds sounding.
TEST_F(Lv2HostTest, EachChannelsKeyIsItsOwnNote)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    hostscript::expectEachChannelsKeyIsItsOwnNote([](const hostscript::Script& script) {
        Lv2Binary plugin(kRate, 512);
        EXPECT_TRUE(plugin.ready()) << dlerror();
        plugin.startAudio();
        return plugin.play(script);
    });
}

// A delay at its longest feedback stops ringing when a tone change (the host's Sound Id, a restored
// state of another tone) replaces it after its notes, when it is switched off (and on again, which
// brings back nothing it held), and when the host deactivates and activates the instance, which
// empties the reverb too.
TEST_F(Lv2HostTest, AnEffectReplacedSwitchedOffOrReactivatedRingsNoLonger)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    const hostscript::RingingEffect& delay = hostscript::ringingEffects().front();
    std::string otherTone;
    {
        Lv2Binary other(kRate, kBlock);
        ASSERT_TRUE(other.ready());
        other.startAudio();
        other.run(1.0f, {}, { { Lv2Binary::parameterIri("soundId"), 1.0f } });
        otherTone = other.save();
    }
    for (const char* step : { "the Sound Id", "a state of another tone", "switched off and on", "a reactivation" })
    {
        SCOPED_TRACE(step);
        Lv2Binary plugin(kRate, kBlock);
        ASSERT_TRUE(plugin.ready());
        // Free-wheeling, the new tone takes over in the block that asks for it, however loaded
        // the machine.
        plugin.setFreeWheeling(true);
        plugin.startAudio();
        const bool reactivation = std::string(step) == "a reactivation";
        const auto chord = plugin.play(hostscript::chordThrough(delay, reactivation));
        const double level = audio::rms(chord, hostscript::kChordHeldFrom, hostscript::kChordHeldFrames);
        ASSERT_GT(audio::toDecibels(level), -40.0) << "the chord sounds";
        hostscript::Script after;
        if (std::string(step) == "the Sound Id")
            after.push_back({ kBlock, {}, { { "soundId", 1 } } });
        else if (std::string(step) == "a state of another tone")
            ASSERT_EQ(LV2_STATE_SUCCESS, plugin.restore(otherTone));
        else if (std::string(step) == "switched off and on")
        {
            after.push_back({ kBlock, {}, { { "efx1On", 0 } } });
            hostscript::addSilence(after, 1.0);
            after.push_back({ kBlock, {}, { { "efx1On", 1 } } });
        }
        else
            plugin.reactivate();
        hostscript::addSilence(after, 3.0);
        const auto out = plugin.play(after);
        const size_t from = out.size() - 24000;
        std::printf("Delay, %-26s the chord %+6.1f dBFS, 3 s after %+7.1f dBFS\n", step, audio::toDecibels(level),
                    audio::toDecibels(audio::rms(out.data() + from, 24000)));
        EXPECT_LT(audio::peak(out.data() + from, 24000), 1e-5) << "the delay rings on";
    }
}

// A host may hold instances at different rates in one process (a second project, a preview):
// an instance made at 96 kHz while one at 48 kHz plays leaves the first one's notes at their
// pitch.
TEST_F(Lv2HostTest, AnInstanceAtAnotherRateLeavesTheFirstOnesPitch)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName()
                     << " (an installed factory folder is left alone, or the location is not writable)";
    Lv2Binary first(kRate, kBlock);
    ASSERT_TRUE(first.ready()) << dlerror();
    first.startAudio();
    const auto playNote = [&](Lv2Binary& plugin) {
        std::vector<float> out;
        for (int b = 0; b < static_cast<int>(0.6 * kRate) / kBlock; ++b)
        {
            MidiEvents events;
            if (b == static_cast<int>(0.1 * kRate) / kBlock)
                events.push_back({ 0, { 0x90, 60, 100 } });
            const std::vector<float>& l = plugin.run(1.0f, events);
            out.insert(out.end(), l.begin(), l.end());
        }
        MidiEvents off{ { 0, { 0x80, 60, 0 } } };
        plugin.run(1.0f, off);
        const size_t from = static_cast<size_t>(0.2 * kRate);
        return audio::zeroCrossingFrequency(out.data() + from, static_cast<size_t>(0.35 * kRate), kRate);
    };
    const double before = playNote(first);
    EXPECT_NEAR(0.0, audio::centsBetween(before, kToneHz), 5.0) << before << " Hz";
    Lv2Binary second(96000.0, kBlock);
    ASSERT_TRUE(second.ready());
    second.startAudio();
    second.run(1.0f, {});
    const double after = playNote(first);
    EXPECT_NEAR(0.0, audio::centsBetween(after, kToneHz), 5.0) << after << " Hz";
}

// How many connections this process holds to an X server: sockets whose peer is a display's
// local socket (abstract or in /tmp/.X11-unix) or a display's TCP port (6000 and up).
int displayConnections()
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
    {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage peer{};
        socklen_t size = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
            continue;
        if (peer.ss_family == AF_UNIX && size > offsetof(sockaddr_un, sun_path))
        {
            const auto& local = reinterpret_cast<const sockaddr_un&>(peer);
            // An abstract name starts with a zero byte.
            const std::string name(local.sun_path, size - offsetof(sockaddr_un, sun_path));
            count += name.find("/.X11-unix/") != std::string::npos ? 1 : 0;
        }
        else if (peer.ss_family == AF_INET || peer.ss_family == AF_INET6)
        {
            const auto port = ntohs(peer.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(peer).sin_port
                                                              : reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
            count += port >= 6000 && port < 6064 ? 1 : 0;
        }
    }
    return count;
}

// A host started from a console (DISPLAY unset) on a machine whose X server runs on :0, the
// display X clients fall back to: the instance connects to no display, nor does an editor the
// host asks for open there, and when that server stops while the host plays on, the host goes
// on playing. Runs through beside-x0.sh, which starts that server in namespaces of its own.
TEST(Lv2WithoutDisplay, AnInstanceConnectsToNoDisplayAndOutlivesTheServerOnZero)
{
    const char* const server = std::getenv("Q7R_X0_PID");
    if (server == nullptr || std::getenv("DISPLAY") != nullptr)
        GTEST_SKIP() << "runs beside an X server on :0 with DISPLAY unset (tests/formats/beside-x0.sh)";
    const pid_t serverPid = static_cast<pid_t>(std::atol(server));
    RealDataFolders data;
    Lv2Binary plugin;
    ASSERT_TRUE(plugin.ready()) << dlerror();
    plugin.startAudio();
    // Blocks at about their real pace, the first with a held note: the level of each second.
    const auto playFor = [&](double seconds, bool note) {
        std::vector<float> out;
        const auto start = std::chrono::steady_clock::now();
        const int blocks = static_cast<int>(seconds * kRate) / kBlock;
        for (int block = 0; block < blocks; ++block)
        {
            MidiEvents events;
            if (note && block == 0)
                events.push_back({ 0, { 0x90, 60, 100 } });
            const std::vector<float>& left = plugin.run(1.0f, events);
            out.insert(out.end(), left.begin(), left.end());
            std::this_thread::sleep_until(start + (block + 1) * std::chrono::microseconds(1000000 * kBlock / static_cast<int>(kRate)));
        }
        return levelOf(out, 0.2, seconds);
    };
    const double before = playFor(1.0, true);
    EXPECT_EQ(0, displayConnections()) << "the instance connected to display :0, which no one named";
    EXPECT_FALSE(plugin.editorOpens(1)) << "an editor opened on display :0, which no one named";
    EXPECT_EQ(0, displayConnections());

    ASSERT_EQ(0, ::kill(serverPid, SIGTERM));
    // The server is gone once its socket is (it stays a zombie until the script reaps it).
    const auto listening = [] {
        std::ifstream sockets("/proc/net/unix");
        for (std::string line; std::getline(sockets, line);)
            if (line.find("@/tmp/.X11-unix/X0") != std::string::npos)
                return true;
        return false;
    };
    for (int i = 0; i < 1200 && listening(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(listening()) << "the X server on :0 did not stop";
    // A host whose plug-in held the connection ends here, in Xlib's handler of the lost server.
    const double after = playFor(1.5, false);
    if (data.fixtureWritten())
    {
        EXPECT_GT(audio::toDecibels(before), -40.0);
        EXPECT_GT(audio::toDecibels(after), -60.0) << "the held note plays on";
    }
}

// A host started where DISPLAY names a display that does not open (no server there, or a name
// that names nothing) gets no editor, as the standalone program opens no window there.
TEST_F(Lv2HostTest, NoEditorOpensWhereTheDisplayDoesNotOpen)
{
    Lv2Binary plugin;
    ASSERT_TRUE(plugin.ready()) << dlerror();
    for (const std::string& display : displaynames::unopenable())
    {
        displaynames::ScopedDisplay scoped(display);
        EXPECT_FALSE(plugin.editorOpens(1)) << "DISPLAY=" << display;
    }
}

// The host's bypass fades the output out and in over a few milliseconds: with a steady note
// held through it, no step from one frame to the next around either switch is larger than the
// note's own steps, where a cut to silence and back steps by as much as the whole amplitude (a
// click). The switches come every 10 blocks, so that they meet the tone at several phases.
TEST_F(Lv2HostTest, SwitchingTheBypassRampsBothWays)
{
    if (!data.fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName()
                     << " (an installed factory folder is left alone, or the location is not writable)";
    Lv2Binary plugin;
    ASSERT_TRUE(plugin.ready()) << dlerror();
    plugin.startAudio();
    constexpr int kFirstSwitch = 40;
    constexpr int kSwitches = 8;
    constexpr int kBlocksBetween = 10;
    const auto bypassed = [](int block) {
        return block >= kFirstSwitch && block < kFirstSwitch + kSwitches * kBlocksBetween
               && (block - kFirstSwitch) / kBlocksBetween % 2 == 0;
    };
    std::vector<float> out;
    for (int block = 0; block < kFirstSwitch + (kSwitches + 1) * kBlocksBetween; ++block)
    {
        MidiEvents events;
        if (block == 0)
            events.push_back({ 0, { 0x90, 60, 100 } });
        const std::vector<float>& left = plugin.run(bypassed(block) ? 0.0f : 1.0f, events);
        out.insert(out.end(), left.begin(), left.end());
    }
    const auto largestStep = [&](size_t from, size_t to) {
        float largest = 0.0f;
        for (size_t i = from + 1; i < to; ++i)
            largest = std::max(largest, std::abs(out[i] - out[i - 1]));
        return largest;
    };
    const float steady = largestStep((kFirstSwitch - 10) * kBlock, kFirstSwitch * kBlock);
    ASSERT_GT(steady, 0.0f);
    float worst = 0.0f;
    for (int k = 0; k < kSwitches; ++k)
    {
        const size_t at = static_cast<size_t>((kFirstSwitch + k * kBlocksBetween) * kBlock);
        const float step = largestStep(at - kBlock, at + kBlock);
        EXPECT_LE(step, 1.5f * steady) << (k % 2 == 0 ? "into" : "out of") << " the bypass at frame " << at;
        worst = std::max(worst, step);
        if (k % 2 == 0)
        {
            EXPECT_EQ(0.0, audio::peak(out.data() + at + kBlock, (kBlocksBetween - 2) * kBlock)) << "silent while bypassed";
        }
    }
    std::printf("largest step: %.5f playing, %.5f at a switch of the bypass\n", steady, worst);
}

// The value of a parameter in a saved state, or NaN when the state does not hold it.
float savedValue(const std::string& state, const std::string& id)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.data(), static_cast<int>(state.size()));
    if (xml != nullptr)
        for (const auto* tree : xml->getChildIterator())
            if (const auto* param = tree->getChildByAttribute("id", juce::String(id)))
                return static_cast<float>(param->getDoubleAttribute("value", std::nan("")));
    return std::nanf("");
}

// A host's patch:Set of a parameter while a note plays (the Sound Id, a sound control, the
// volume) reaches the sound in that run without a lock and without a call that wakes another
// thread (the plug-in's message thread or the engine's own, which builds the new tone); the saved
// state holds the value before and after that thread has heard of it, and the host is never sent
// its own value back. A property the plug-in does not have, a value that is not a number and one
// beyond the range change nothing or take the range's end.
TEST_F(Lv2HostTest, AHostsParameterSetsWhilePlayingTakeNoLockNorWake)
{
    Lv2Binary plugin;
    ASSERT_TRUE(plugin.ready()) << dlerror();
    plugin.startAudio();
    const auto idleRun = [&] {
        Lv2Binary::RunCost cost;
        plugin.run(1.0f, {}, {}, &cost);
        return cost;
    };
    plugin.run(1.0f, { { 0, { 0x90, 60, 100 } } });
    for (int i = 0; i < 20; ++i)
        idleRun();

    const struct
    {
        const char* id;
        std::vector<float> values;  // set in turn in one run; the last one stays
    } cases[] = {
        { "soundId", { 5.0f, 9.0f } },
        { "q7rcontrol3", { 40.0f } },
        { "masterVolume", { -20.0f, -24.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const Lv2Binary::RunCost idle = idleRun();
        const double before = levelOf(plugin.run(1.0f, {}), 0.0, static_cast<double>(kBlock) / kRate);
        std::vector<Lv2Binary::PatchSet> sets;
        for (const float value : c.values)
            sets.push_back({ Lv2Binary::parameterIri(c.id), value });
        Lv2Binary::RunCost cost;
        const double during = levelOf(plugin.run(1.0f, {}, sets, &cost), 0.0, static_cast<double>(kBlock) / kRate);
        EXPECT_EQ(0, idle.locks);
        EXPECT_EQ(0, cost.locks);
        EXPECT_EQ(0, cost.writes);
        EXPECT_EQ(c.values.back(), savedValue(plugin.save(), c.id)) << "saved before the message thread heard of it";
        if (c.id == std::string("masterVolume") && data.fixtureWritten())
        {
            EXPECT_LT(audio::toDecibels(during), audio::toDecibels(before) - 6.0) << "the run plays the new volume";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * AudioThreadWake::kPeriodMs));
        EXPECT_EQ(0, idleRun().writes);
        EXPECT_EQ(c.values.back(), savedValue(plugin.save(), c.id)) << "saved after it";
    }

    const std::string state = plugin.save();
    const struct
    {
        const char* name;
        Lv2Binary::PatchSet set;
        float saved;
    } hostile[] = {
        { "not a number", { Lv2Binary::parameterIri("soundId"), std::nanf("") }, 9.0f },
        { "infinite", { Lv2Binary::parameterIri("q7rcontrol3"), std::numeric_limits<float>::infinity() }, 40.0f },
        { "no such parameter", { Lv2Binary::parameterIri("noSuchParameter"), 3.0f }, std::nanf("") },
        { "another plug-in's property", { "urn:example:property", 3.0f }, std::nanf("") },
        { "beyond the range", { Lv2Binary::parameterIri("soundId"), 1e9f }, 70.0f },
    };
    for (const auto& h : hostile)
    {
        SCOPED_TRACE(h.name);
        Lv2Binary::RunCost cost;
        plugin.run(1.0f, {}, { h.set }, &cost);
        EXPECT_EQ(0, cost.writes);
        const std::string id = h.set.property.substr(h.set.property.rfind(':') + 1);
        const float saved = savedValue(plugin.save(), id);
        if (std::isnan(h.saved))
        {
            EXPECT_TRUE(std::isnan(saved)) << saved;
        }
        else
        {
            EXPECT_EQ(h.saved, saved);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * AudioThreadWake::kPeriodMs));
    for (int i = 0; i < 4; ++i)
        idleRun();
    for (const Lv2Binary::PatchSet& sent : plugin.sentSets())
        for (const char* id : { "soundId", "q7rcontrol3", "masterVolume" })
            EXPECT_NE(Lv2Binary::parameterIri(id), sent.property) << "the host's own value sent back";

    // A sweep of the sound controls 106-111 wakes no thread either,
    // and reaches the parameters there (and from them the host, as the instrument's own change).
    const auto controlAt = [](int step, int i) { return static_cast<uint8_t>((step * 16 + i * 20) % 128); };
    for (int step = 0; step < 4; ++step)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * AudioThreadWake::kPeriodMs));
        MidiEvents sweep;
        for (int i = 0; i < 6; ++i)
            sweep.push_back({ i * 8, { 0xB0, static_cast<uint8_t>(106 + i), controlAt(step, i) } });
        Lv2Binary::RunCost cost;
        plugin.run(1.0f, sweep, {}, &cost);
        EXPECT_EQ(0, cost.writes) << "step " << step;
    }
    bool reached = false;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPatienceMs);
    while (!reached && std::chrono::steady_clock::now() < bound)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string saved = plugin.save();
        reached = true;
        for (int c = 0; c < 6; ++c)
            reached = reached && savedValue(saved, "q7rcontrol" + std::to_string(c + 1)) == controlAt(3, c) - 64.0f;
    }
    EXPECT_TRUE(reached);
}

// No run takes a lock, where JUCE's client holds the processor's callback lock (a mutex the
// audio thread would wait on) through every run: a run that strikes a key, holds it, takes a
// host's value, plays bypassed or lets the key go takes none, and the note sounds.
TEST_F(Lv2HostTest, ARunTakesNoLock)
{
    Lv2Binary plugin;
    ASSERT_TRUE(plugin.ready()) << dlerror();
    plugin.startAudio();
    const struct
    {
        const char* name;
        float enabled;
        MidiEvents events;
        std::vector<Lv2Binary::PatchSet> sets;
    } runs[] = {
        { "a key struck", 1.0f, { { 0, { 0x90, 60, 100 } } }, {} },
        { "the key held", 1.0f, {}, {} },
        { "a value set", 1.0f, {}, { { Lv2Binary::parameterIri("masterVolume"), -20.0f } } },
        { "bypassed", 0.0f, {}, {} },
        { "the key let go", 1.0f, { { 0, { 0x80, 60, 0 } } }, {} },
    };
    float heard = 0.0f;
    for (const auto& r : runs)
    {
        SCOPED_TRACE(r.name);
        Lv2Binary::RunCost cost;
        const std::vector<float>& left = plugin.run(r.enabled, r.events, r.sets, &cost);
        EXPECT_EQ(0, cost.locks);
        if (r.enabled > 0.5f)
            for (const float v : left)
                heard = std::max(heard, std::abs(v));
    }
    if (data.fixtureWritten())
    {
        EXPECT_GT(heard, 0.0f);
    }
}

// A macro the host sets by patch:Set (the reverb type) rewrites the parameters of its catalogue
// entry, and each one it moves reaches the host as a patch:Set of its new value in that run, as
// the plug-in's own changes do; the host's own value and the values the macro leaves as they
// were are not sent.
TEST_F(Lv2HostTest, AMacroTheHostSetsReportsTheParametersItMoves)
{
    Lv2Binary plugin;
    ASSERT_TRUE(plugin.ready()) << dlerror();
    plugin.startAudio();
    plugin.run(1.0f, {});
    const struct
    {
        float type;
        std::map<std::string, float> moved;
    } steps[] = {
        // Hall (the default) to Cathedral, then to Wooden Room.
        { 5.0f, { { "revDamp", 100.0f }, { "revSize", 112.0f }, { "revPredelay", 90.0f } } },
        { 12.0f, { { "revDamp", 127.0f }, { "revSize", 62.0f }, { "revPredelay", 8.0f } } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.type);
        const size_t before = plugin.sentSets().size();
        plugin.run(1.0f, {}, { { Lv2Binary::parameterIri("revType"), step.type } });
        std::map<std::string, float> sent;
        for (size_t i = before; i < plugin.sentSets().size(); ++i)
        {
            const std::string& property = plugin.sentSets()[i].property;
            sent[property.substr(property.rfind(':') + 1)] = plugin.sentSets()[i].value;
        }
        EXPECT_EQ(step.moved, sent);
        const std::string saved = plugin.save();
        EXPECT_EQ(step.type, savedValue(saved, "revType"));
        for (const auto& [id, value] : step.moved)
            EXPECT_EQ(value, savedValue(saved, id)) << id;
    }
}
}
