#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "bank/files/cFileX.h"
#include "bank/files/cFileXWriter.h"
#include "bank/model/cXInstrument.h"
#include "bank/model/cXPreset.h"
#include "bank/model/cXPresetZone.h"
#include "bank/model/cXProgram.h"
#include "bank/model/cXfont.h"
#include "bankwriter/Sf2Writer.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/protocol/cEfxSysex.h"
#include "core/protocol/cSysexData.h"
#include "core/runtime/cLog.h"
#include "core/runtime/cMcJobList.h"
#include "core/synth/cMidiEvent.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "demo/DemoRecipe.h"
#include "effects/modules/cDspEffect.h"
#include "organs/classic/cPluginComponentClassic.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SoundfontLoadingThread.h"
#include "plugin/cSoundInfo.h"
#include "instruments/kinds/cPluginStock.h"
#include "demo/DemoPitch.h"
#include "support/AudioMeasure.h"
#include "support/DataFolderSandbox.h"
#include "support/HeapCallCounter.h"
#include "support/Patience.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr const char* kBankName = "demo_sounds.kqs";

// The sound list's tone of that name; null when it has none.
const cSoundInfo::cToneInfo* toneNamed(const cSoundInfo& list, const juce::String& name)
{
    for (const cSoundInfo::cToneInfo& entry : list.tones)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

// The recipe's tone of that name; null when it has none.
const demo::Tone* recipeTone(const std::string& name)
{
    for (const demo::Tone& tone : demo::getTones())
        if (tone.name == name)
            return &tone;
    return nullptr;
}

// Instrument kinds and the sound component types the cases listen to.
enum Kind
{
    Standard = 0, Piano = 1, ElectricPiano = 2, Harpsichord = 4, Metronome = 6, ClassicOrgan = 7, ToneWheel = 8,
    Solo = 9, Transistor = 10, TabTransistor = 11, PipeOrgan = 12, Accordion = 15, SynthBass = 16,
};

struct ToneKind
{
    const char* name;
    int kind;
    std::vector<int> layers; // component types its zones must carry
};

// Every tone of the demo set with the kind its preset selects.
const std::vector<ToneKind> kTones = {
    { "Grand Piano", Piano, { 1, 2, 3, 4, 5, 6, 7, 12, 14 } },
    { "Bright Piano", Standard, { 0 } },
    { "Honky-Tonk Piano", Standard, { 0 } },
    { "Electric Piano", ElectricPiano, { 0, 2, 3, 4, 10, 14 } },
    { "Electric Piano 2", Standard, { 0 } },
    { "Harpsichord", Harpsichord, { 0, 15 } },
    { "Clavinet", Standard, { 0 } },
    { "Vibraphone", Standard, { 0 } },
    { "Drawbar Organ", ToneWheel, { 23, 27, 28 } },
    { "Percussive Organ", ToneWheel, { 23, 27, 28 } },
    { "Rock Organ", ToneWheel, { 23, 27, 28 } },
    { "Church Organ", ClassicOrgan, { 20, 21 } },
    { "Strings", Standard, { 0 } },
    { "Slow Strings", Standard, { 0 } },
    { "Choir", Standard, { 0 } },
    { "Warm Pad", Standard, { 0 } },
    { "Acoustic Bass", Standard, { 0 } },
    { "Accordion", Accordion, { 11, 30 } },
    { "Solo Flute", Solo, { 24, 25, 31, 32 } },
    { "Synth Bass", SynthBass, { 33, 34 } },
    { "Metronome", Metronome, { 16 } },
    { "Pipe Organ", PipeOrgan, { 20, 21 } },
    { "Combo Organ", Transistor, { 23 } },
    { "Compact Organ", TabTransistor, {} },
};

int expectedKind(const juce::String& toneName)
{
    for (const ToneKind& tone : kTones)
        if (toneName == tone.name)
            return tone.kind;
    return -1;
}

juce::File installScript()
{
    return juce::File(Q7R_TEST_FIXTURES_DIR).getParentDirectory().getParentDirectory().getChildFile(
        "scripts/install-demo-sounds.sh");
}

// The demo set tool of the same build tree (this test lives in <build>/tests/plugin).
juce::File demoTool()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile("tools/q7r_demo_sounds");
}

juce::File renderTool()
{
    return demoTool().getSiblingFile("q7r_render");
}

struct ScriptResult
{
    int exitCode = -1;
    juce::String output;
};

// Runs a script to its end, its output and exit status kept.
ScriptResult runScript(const juce::StringArray& arguments, int timeoutMs)
{
    juce::ChildProcess process;
    ScriptResult result;
    if (!process.start(arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish(timeoutMs))
        result.exitCode = static_cast<int>(process.getExitCode());
    return result;
}

ScriptResult runInstall(const juce::File& dataFolder, const juce::String& generalMidiBank = Q7R_TIMGM6MB_PATH)
{
    return runScript({ "/bin/bash", installScript().getFullPathName(), "--data-folder", dataFolder.getFullPathName(),
                       "--tool", demoTool().getFullPathName(), "--bank", generalMidiBank },
                     60000);
}

// The set made from the bank once for the whole run (tests/support/demo-set-cache.sh), kept in the
// build tree; on success the output's last line names the data folder that holds it. Waiting for
// another process to make it may take the length of a make on a busy machine.
ScriptResult runCachedInstall(const juce::String& generalMidiBank)
{
    const juce::File cacheScript = juce::File(Q7R_TEST_FIXTURES_DIR).getSiblingFile("support/demo-set-cache.sh");
    const juce::File cache = demoTool().getParentDirectory().getSiblingFile("tests/demo-sets");
    return runScript({ "/bin/sh", cacheScript.getFullPathName(), cache.getFullPathName(), demoTool().getFullPathName(),
                       generalMidiBank },
                     540000);
}

// The organ's key clicks draw on the engine's random numbers; a fixed sequence, restarted with
// every take, gives the release click a level that is sure to be heard.
uint32_t g_randomState = 1;
int fixedRandom()
{
    g_randomState = g_randomState * 1664525u + 1013904223u;
    return static_cast<int>(g_randomState >> 1);
}

// Gives a started processor's engine the fixed sequence.
void pinRandom(AudioPluginAudioProcessor& processor)
{
    // The processor shows its engine for inspection only; the test pins its numbers.
    const_cast<cSynth*>(processor.getSynth())->getAudioThread()->getRandom().setTestSource(&fixedRandom);
}

struct Event
{
    double seconds;
    juce::MidiMessage message;
};

juce::MidiMessage on(int key, int velocity = 100)
{
    return juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(velocity));
}
juce::MidiMessage off(int key)
{
    return juce::MidiMessage::noteOff(1, key, static_cast<juce::uint8>(64));
}
juce::MidiMessage pedal(int value)
{
    return juce::MidiMessage::controllerEvent(1, 64, value);
}

// The six-note chords a musician plays at velocity 127 in the low, middle and high registers,
// and both hands on the full organ, octaves and fifths doubled.
const std::vector<std::vector<int>> kRegisterChords = { { 36, 40, 43, 47, 50, 53 },
                                                        { 48, 52, 55, 60, 64, 67 },
                                                        { 72, 76, 79, 83, 86, 89 } };
const std::vector<int> kTwoHandChord = { 36, 43, 48, 52, 55, 60, 64, 67, 72, 76 };
// How long a chord is held where its headroom is heard: a pad or strings swell in for seconds and
// their detuned layers (an organ's rotary speaker too) beat on after their level stops rising, so
// a chord can peak late. Held whole on every tone: the tool ends a chord that has died away, and
// a peak it missed after that would show here.
constexpr double kChordHoldSeconds = 8.0;
// How far under its mark the tool voices the dense passage: the finer rates it is not heard at
// pile it up higher. Its held chords it voices under their marks by the beating margin it
// measured for the tone, and its report gives.
constexpr double kFinerRateMarginDb = 0.6;

// Each sound control of the tone fully right: an organ's fullest registration (the Church
// Organ's crescendo at the top), from `seconds` on.
std::vector<Event> fullyRight(const demo::Tone& tone, double seconds = 0.0)
{
    std::vector<Event> controls;
    for (size_t slot = 0; slot < tone.controls.size() && slot < 6; ++slot)
        controls.push_back({ seconds, juce::MidiMessage::controllerEvent(1, 106 + static_cast<int>(slot), 127) });
    return controls;
}

std::vector<Event> struckAt127(const std::vector<int>& keys, std::vector<Event> before = {})
{
    for (const int key : keys)
        before.push_back({ 0.0, on(key, 127) });
    return before;
}

// The chord struck at the preset's registration, the sound controls brought fully right while it
// is held, as a crescendo is used.
constexpr double kDrawnAfterSeconds = 0.5;
std::vector<Event> drawnFullOver(const std::vector<int>& keys, const demo::Tone& tone)
{
    std::vector<Event> atPreset;
    for (size_t slot = 0; slot < tone.controls.size() && slot < 6; ++slot)
    {
        const int value = slot < tone.controlValues.size() ? tone.controlValues[slot] : 0;
        atPreset.push_back({ 0.0, juce::MidiMessage::controllerEvent(1, 106 + static_cast<int>(slot),
                                                                     std::clamp(value + 64, 0, 127)) });
    }
    std::vector<Event> events = struckAt127(keys, atPreset);
    for (const Event& control : fullyRight(tone, kDrawnAfterSeconds))
        events.push_back(control);
    return events;
}

std::vector<uint8_t> readContainer(const juce::File& file)
{
    cFileX container;
    container.setPath(file.getFullPathName().toStdString());
    std::vector<uint8_t> bytes;
    if (container.open() == 0)
    {
        bytes.resize(static_cast<size_t>(container.getSize()));
        if (container.read(bytes.data(), bytes.size(), 1) != 1)
            bytes.clear();
    }
    container.close();
    return bytes;
}

uint32_t readU32(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// The bank with every instrument zone of one component type turned into "No Sound" (13), which
// the bank build drops: the same set without that layer.
std::vector<uint8_t> withoutLayer(std::vector<uint8_t> bank, int component)
{
    size_t at = 12;
    while (at + 8 <= bank.size())
    {
        const uint32_t size = readU32(bank, at + 4);
        if (std::memcmp(&bank[at], "LIST", 4) == 0 && std::memcmp(&bank[at + 8], "pdta", 4) == 0)
        {
            for (size_t sub = at + 12; sub + 8 <= at + 8 + size;)
            {
                const uint32_t subSize = readU32(bank, sub + 4);
                if (std::memcmp(&bank[sub], "igen", 4) == 0)
                    for (size_t record = sub + 8; record + 4 <= sub + 8 + subSize; record += 4)
                        if (bank[record] == 61 && bank[record + 1] == 0 && bank[record + 2] == component
                            && bank[record + 3] == 0)
                            bank[record + 2] = 13;
                sub += 8 + subSize + (subSize & 1);
            }
        }
        at += 8 + size + (size & 1);
    }
    return bank;
}

class DemoSoundsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(installScript().existsAsFile()) << installScript().getFullPathName();
        ASSERT_TRUE(demoTool().existsAsFile()) << "build the q7r_demo_sounds tool first";
        ASSERT_TRUE(juce::File(Q7R_TIMGM6MB_PATH).existsAsFile());
        soundFolder = sandbox.getFactoryRoot().getChildFile("Sound");
        presetFolder = sandbox.getFactoryRoot().getChildFile("Preset");
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    }

    // The General MIDI bank the set is made from.
    virtual juce::String generalMidiBank() const { return Q7R_TIMGM6MB_PATH; }

    // Runs the install script on a bank the test wrote, into the sandbox's data folder.
    ScriptResult installFromBank(const std::vector<uint8_t>& bytes)
    {
        const juce::File bank = sandbox.getRoot().getChildFile("gm.sf2");
        if (!bank.replaceWithData(bytes.data(), bytes.size()))
            return { -1, "cannot write " + bank.getFullPathName() };
        return runInstall(sandbox.getCommonBase(), bank.getFullPathName());
    }

    // Runs the tool itself on a bank the test wrote and installs the set it made; its report
    // is the result's output.
    ScriptResult toolSetFromBank(const sf2::Sf2Writer& writer)
    {
        const juce::File bank = sandbox.getRoot().getChildFile("gm.sf2");
        const std::vector<uint8_t> bytes = writer.bytes();
        if (!bank.replaceWithData(bytes.data(), bytes.size()))
            return { -1, "cannot write " + bank.getFullPathName() };
        const juce::File made = sandbox.getRoot().getChildFile("made");
        ScriptResult run = runScript({ demoTool().getFullPathName(), "--gm-bank", bank.getFullPathName(),
                                       made.getFullPathName() }, 60000);
        if (run.exitCode == 0
            && !(made.getChildFile("Sound").copyDirectoryTo(soundFolder)
                 && made.getChildFile("Preset").copyDirectoryTo(presetFolder)))
            run.exitCode = -1;
        return run;
    }

    // The set as the install script makes it from the bank, in the sandbox's data folder: made once
    // a bank for the whole run, each test gets a fresh copy of it.
    void install()
    {
        const juce::File source = madeSet();
        ASSERT_TRUE(source.isDirectory());
        ASSERT_TRUE(source.copyDirectoryTo(sandbox.getCommonBase()));
    }

    // The data folder holding the set made once for the run, or none.
    juce::File madeSet() const
    {
        static std::map<juce::String, ScriptResult> made;
        const juce::String bank = generalMidiBank();
        auto found = made.find(bank);
        if (found == made.end())
            found = made.emplace(bank, runCachedInstall(bank)).first;
        EXPECT_EQ(0, found->second.exitCode) << found->second.output;
        const juce::File source(found->second.output.trimEnd().fromLastOccurrenceOf("\n", false, false));
        EXPECT_TRUE(source.isDirectory()) << found->second.output;
        return found->second.exitCode == 0 ? source : juce::File();
    }

    // What the tool reported as it made that set.
    juce::String toolReport() const
    {
        const juce::File set = madeSet();
        return set == juce::File() ? juce::String() : set.getSiblingFile(set.getFileName() + ".report").loadFileAsString();
    }

    static std::unique_ptr<AudioPluginAudioProcessor> createProcessor()
    {
        std::unique_ptr<AudioPluginAudioProcessor> processor(
            dynamic_cast<AudioPluginAudioProcessor*>(createPluginFilter()));
        // The reverb would carry one layer's sound into the next window; the cases listen dry.
        if (processor != nullptr)
            if (auto* reverb = processor->findParameter(Parameters::ID::revEnable))
                reverb->setValueNotifyingHost(0.0f);
        return processor;
    }

    static void selectTone(AudioPluginAudioProcessor& processor, int soundId)
    {
        juce::RangedAudioParameter* parameter = processor.findParameter(Parameters::ID::soundId);
        ASSERT_NE(nullptr, parameter);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(soundId)));
    }

    // Plays the events through the processor for `seconds` and returns the left channel, or
    // both channels one after the other. A pause makes the wall clock move on before every
    // block that carries events, as a host rendering in real time would. `rate`: the one the
    // processor was prepared at.
    static std::vector<float> play(AudioPluginAudioProcessor& processor, const std::vector<Event>& events,
                                   double seconds, bool stereo = false, int pauseMilliseconds = 0,
                                   double rate = kRate)
    {
        const int total = static_cast<int>(seconds * rate);
        std::vector<float> out;
        std::vector<float> right;
        out.reserve(static_cast<size_t>(total));
        juce::AudioBuffer<float> buffer(2, kBlock);
        for (int done = 0; done < total; done += kBlock)
        {
            juce::MidiBuffer midi;
            for (const Event& event : events)
            {
                const int at = static_cast<int>(event.seconds * rate);
                if (at >= done && at < done + kBlock)
                    midi.addEvent(event.message, at - done);
            }
            if (pauseMilliseconds > 0 && !midi.isEmpty())
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
            processor.processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
            if (stereo)
                right.insert(right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + kBlock);
        }
        out.insert(out.end(), right.begin(), right.end());
        return out;
    }

    // A fresh processor on the tone plays the events; both channels.
    std::vector<float> render(const juce::String& tone, const std::vector<Event>& events, double seconds,
                              int pauseMilliseconds = 0) const
    {
        auto processor = createProcessor();
        EXPECT_NE(nullptr, processor);
        if (processor == nullptr)
            return {};
        selectTone(*processor, soundIdOf(tone));
        processor->prepareToPlay(kRate, kBlock);
        return play(*processor, events, seconds, true, pauseMilliseconds);
    }

    // A fresh processor on the tone as the render tool prepares it: offline, blocks of 512
    // frames, its factory preset's reverb on.
    static constexpr int kRenderBlock = 512;
    static std::unique_ptr<AudioPluginAudioProcessor> asRendered(int soundId, double rate)
    {
        std::unique_ptr<AudioPluginAudioProcessor> processor(dynamic_cast<AudioPluginAudioProcessor*>(createPluginFilter()));
        EXPECT_NE(nullptr, processor);
        if (processor == nullptr)
            return nullptr;
        selectTone(*processor, soundId);
        processor->setPlayConfigDetails(0, 2, rate, kRenderBlock);
        processor->setNonRealtime(true);
        processor->prepareToPlay(rate, kRenderBlock);
        return processor;
    }

    int soundIdOf(const juce::String& name) const
    {
        cSoundInfo list;
        list.load(soundFolder.getChildFile("sound_list.kql"));
        for (const cSoundInfo::cToneInfo& tone : list.tones)
            if (tone.name == name)
                return tone.id;
        return -1;
    }

    // A processor playing the tone, dry, ready for phrases.
    std::unique_ptr<AudioPluginAudioProcessor> toneProcessor(const juce::String& name, double rate = kRate) const
    {
        auto processor = createProcessor();
        const int soundId = soundIdOf(name);
        if (processor == nullptr || soundId < 0)
            return nullptr;
        selectTone(*processor, soundId);
        processor->prepareToPlay(rate, kBlock);
        return processor;
    }

    // Each organ tone of the recipe, on a processor of its own.
    void forEachOrganTone(const std::function<void(const demo::Tone&, AudioPluginAudioProcessor&)>& playTone) const
    {
        for (const demo::Tone& tone : demo::getTones())
        {
            if (tone.group != "Organ")
                continue;
            SCOPED_TRACE(tone.name);
            auto processor = toneProcessor(tone.name);
            ASSERT_NE(nullptr, processor);
            playTone(tone, *processor);
        }
    }

    // Plays one phrase and then lets every sound die away (pedal up, all notes off), so the next
    // phrase starts from silence.
    static std::vector<float> phrase(AudioPluginAudioProcessor& processor, const std::vector<Event>& events,
                                     double seconds)
    {
        std::vector<float> audio = play(processor, events, seconds);
        play(processor, { { 0.0, pedal(0) }, { 0.0, juce::MidiMessage::allNotesOff(1) } }, 1.5);
        return audio;
    }

    // The events played twice on a fresh processor: with the installed bank, and with the bank
    // lacking every zone of one component type. What differs is that layer alone.
    void takesWithAndWithout(const juce::String& tone, int component, const std::vector<Event>& events,
                             double seconds, std::vector<float> (&takes)[2])
    {
        const juce::File bankFile = soundFolder.getChildFile(kBankName);
        juce::MemoryBlock original;
        ASSERT_TRUE(bankFile.loadFileAsData(original));
        const std::vector<uint8_t> bank = readContainer(bankFile);
        ASSERT_FALSE(bank.empty());
        for (int take = 0; take < 2; ++take)
        {
            if (take == 1)
            {
                const std::vector<uint8_t> muted = withoutLayer(bank, component);
                ASSERT_EQ(0, cFileXWriter::writeFile(bankFile.getFullPathName().toStdString(), muted.data(),
                                                     muted.size()));
            }
            auto processor = toneProcessor(tone);
            ASSERT_NE(nullptr, processor);
            g_randomState = 1;
            pinRandom(*processor);
            takes[take] = play(*processor, events, seconds);
            ASSERT_NE(nullptr, processor->getSynth());
            EXPECT_EQ(expectedKind(tone), processor->getSynth()->getChannel(0)->getPluginType());
            processor->releaseResources();
        }
        ASSERT_TRUE(bankFile.replaceWithData(original.getData(), original.getSize()));
    }

    // The render tool's dense pedalled passage, on channel 1, and the time of its last event.
    void densePassage(std::vector<Event>& passage, double& end) const
    {
        ASSERT_TRUE(renderTool().existsAsFile()) << "build the q7r_render tool first";
        juce::ChildProcess maker;
        const juce::File midiFolder = sandbox.getRoot().getChildFile("midi");
        ASSERT_TRUE(maker.start(juce::StringArray { renderTool().getFullPathName(), "--make-demo-midi",
                                                    midiFolder.getFullPathName() }));
        maker.readAllProcessOutput();
        juce::MidiFile dense;
        juce::FileInputStream stream(midiFolder.getChildFile("dense-pedal-piano.mid"));
        ASSERT_TRUE(stream.openedOk() && dense.readFrom(stream));
        dense.convertTimestampTicksToSeconds();
        for (int track = 0; track < dense.getNumTracks(); ++track)
            for (const juce::MidiMessageSequence::MidiEventHolder* held : *dense.getTrack(track))
                if (!held->message.isMetaEvent())
                {
                    juce::MidiMessage message = held->message;
                    message.setChannel(1);
                    passage.push_back({ message.getTimeStamp(), message });
                    end = std::max(end, message.getTimeStamp());
                }
    }

    // Where a tone's peaks stand, played as the render tool plays it (a fresh processor for each
    // piece, the factory preset's reverb on, blocks of 512 frames) and as the demo set tool hears
    // them, the loudest of 44.1, 48 and 96 kHz: the dense pedalled passage, six-note chords at
    // velocity 127 in the low, middle and high registers and a two-hand chord, each chord held
    // eight seconds, and for an organ at its fullest registration the two-hand chord
    // and the six-note chords, struck there or brought there over the held chord; dBFS over both
    // channels.
    struct Peaks
    {
        double dense = -200.0;
        std::array<double, 3> chords { -200.0, -200.0, -200.0 };
        double twoHands = -200.0;
        bool organ = false;
        double fullTwoHands = -200.0;
        std::array<double, 3> fullChords { -200.0, -200.0, -200.0 };
        double margin = 0.0; // the tone's beating margin, as the tool reports it

        // How far under its mark the peak nearest its own stands, in dB: the dense passage and
        // a six-note chord of the full organ a dB under full scale, the other chords under it,
        // each less its margin.
        double headroom() const
        {
            double least = std::min(-1.0 - kFinerRateMarginDb - dense, -margin - twoHands);
            for (size_t r = 0; r < chords.size(); ++r)
            {
                least = std::min(least, -margin - chords[r]);
                if (organ)
                    least = std::min(least, -1.0 - margin - fullChords[r]);
            }
            return organ ? std::min(least, -margin - fullTwoHands) : least;
        }
    };
    // Where the tool heard the tone's two-hand chord peak loudest (its lowest key, an organ's at
    // its fullest registration too) and the beating margin it voiced the tone's held chords for,
    // as its report gives them.
    struct Voicing
    {
        int twoHandKey = 36, fullTwoHandKey = 36;
        double margin = 0.0;
    };
    Voicing voicingOf(const std::string& toneName) const;
    // With `densePeakAt`, the passage's peak at a rate is taken from it rather than played here.
    // The two-hand chord is played where the tool heard it loudest.
    Peaks peaksOf(const demo::Tone& tone, const std::function<double(double rate)>& densePeakAt = {}) const;
    // The peak of both channels over the events played for `seconds` as the render tool plays
    // the tone at `rate`, in dBFS, on a fresh processor.
    static double peakAsRendered(int soundId, double rate, const std::vector<Event>& events, double seconds);
    // The peak of the render tool's own render of a MIDI file at `rate`, as it prints it.
    double renderToolPeak(int soundId, double rate, const juce::File& midi) const;

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    DataFolderSandbox sandbox;
    juce::File soundFolder;
    juce::File presetFolder;
};

// The General MIDI banks the set is made from: Debian's small one, which the build needs, and the
// large one that Debian's default General MIDI bank names, where it is installed. The recipe is
// voiced on the small one and the tool tunes, trims and balances each tone from the bank it is
// given, so both sets are held to the same limits.
struct GeneralMidiBank
{
    const char* name;
    const char* path;
};

// The limits each bank's set is held to, the same for both.
constexpr double kLevelWindowDb = 3.0; // either side of the set's median, for each tone's level
constexpr double kTuningCents = 5.0;   // how far a sample tone's key may read from equal temperament
constexpr double kCourseDb = 1.5;      // how far a standard tone's loudness course may part from its program's
// How far under its marks a tone the tool made softer than the level window for its headroom
// may peak: the tool aims 0.3 dB under them, and a cut may take a little more than it aims.
constexpr double kHeadroomAimDb = 1.5;

void PrintTo(const GeneralMidiBank& bank, std::ostream* out)
{
    *out << bank.name;
}

class DemoSetFromBank : public DemoSoundsTest, public ::testing::WithParamInterface<GeneralMidiBank>
{
protected:
    void SetUp() override
    {
        if (!juce::File(GetParam().path).existsAsFile())
            GTEST_SKIP() << GetParam().path << " is not installed (Debian package fluid-soundfont-gm)";
        DemoSoundsTest::SetUp();
    }

    juce::String generalMidiBank() const override { return GetParam().path; }
};

INSTANTIATE_TEST_SUITE_P(GeneralMidiBanks, DemoSetFromBank,
                         ::testing::Values(GeneralMidiBank { "TimGM6mb", Q7R_TIMGM6MB_PATH },
                                           GeneralMidiBank { "FluidR3", Q7R_FLUIDR3_GM_PATH }),
                         [](const ::testing::TestParamInfo<GeneralMidiBank>& info) { return info.param.name; });

double windowDecibels(const std::vector<float>& audio, double from, double to)
{
    const size_t first = static_cast<size_t>(from * kRate);
    const size_t last = std::min(audio.size(), static_cast<size_t>(to * kRate));
    return audio::toDecibels(audio::rms(audio.data() + first, last - first));
}

// One channel of a stereo take (left then right, as `play` returns them), in dBFS over a window.
double channelDecibels(const std::vector<float>& stereo, int channel, double from, double to)
{
    const std::vector<float> half(stereo.begin() + static_cast<long>(channel * stereo.size() / 2),
                                  stereo.begin() + static_cast<long>((channel + 1) * stereo.size() / 2));
    return windowDecibels(half, from, to);
}

// How far the constant offset of one channel of a held note's take lies under the note, in dB,
// from 0.5 s on (once the slowest attack is over); NaN where the note has died away, holding
// nothing to carry one (the Metronome's click). The offset is the Hann-weighted mean, so a low
// note's unfinished periods at the window's ends don't read as one.
double offsetUnderNote(const std::vector<float>& stereo, int channel)
{
    const size_t half = stereo.size() / 2, skipped = static_cast<size_t>(0.5 * kRate);
    if (half <= skipped)
        return std::nan("");
    const size_t count = half - skipped;
    const float* held = stereo.data() + channel * half + skipped;
    double sum = 0.0, weights = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double weight = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(count));
        sum += weight * held[i];
        weights += weight;
    }
    const double level = audio::toDecibels(audio::rms(held, count));
    return level < -70.0 ? std::nan("") : level - audio::toDecibels(std::fabs(sum) / weights);
}
}

TEST_P(DemoSetFromBank, InstalledBankGivesEveryToneItsKindAndItsLayers)
{
    install();
    cSoundInfo list;
    ASSERT_EQ(cSoundInfo::kOk, list.load(soundFolder.getChildFile("sound_list.kql")));
    ASSERT_EQ(1, list.getSoundfontCount());
    ASSERT_EQ(static_cast<int>(kTones.size()), list.getToneCount());

    // The loader reads the installed list from the factory Sound folder, as the processor does.
    SoundfontLoadingThread loader;
    loader.loadNow();
    ASSERT_TRUE(loader.isFinished());
    ASSERT_EQ(1u, loader.getBanks().size());
    const cXfont& bank = *loader.getBanks().front();

    std::set<int> ids;
    for (const ToneKind& expected : kTones)
    {
        SCOPED_TRACE(expected.name);
        const cSoundInfo::cToneInfo* tone = toneNamed(list, expected.name);
        ASSERT_NE(nullptr, tone);
        EXPECT_TRUE(ids.insert(tone->id).second) << "Sound Id used twice";
        EXPECT_LE(tone->id, 70) << "the Sound Id parameter reaches 0 to 70";
        EXPECT_FALSE(tone->group.isEmpty());

        const cXPreset* preset = bank.findPreset(cXProgram(tone->pc, tone->cc00, tone->cc32));
        ASSERT_NE(nullptr, preset);
        EXPECT_EQ(static_cast<unsigned>(expected.kind), preset->getPluginType());
        std::set<int> carried;
        for (int z = 0; z < preset->getZones().size(); ++z)
            if (const cXInstrument* instrument = preset->getZones().at(z)->getInstrument())
                for (int type = 0; type <= 34; ++type)
                    if (instrument->getZones().hasComponent(type))
                        carried.insert(type);
        EXPECT_EQ(std::set<int>(expected.layers.begin(), expected.layers.end()), carried);
    }
    EXPECT_EQ(1u, ids.count(0)) << "the parameter's default must name a tone";
}

// Each case plays a tone twice, with the demo bank and with the same bank lacking one layer:
// what differs is that layer alone. It must be heard where the model plays it and nowhere
// before.
TEST_F(DemoSoundsTest, ProcessorBuildsEachToneKindAndItsCharacteristicLayerIsHeard)
{
    install();

    struct Case
    {
        const char* tone;
        const char* layer;
        int component;
        std::vector<Event> events;
        double trigger; // the layer may sound from here on
        double until;
    };
    std::vector<Case> cases = {
        { "Grand Piano", "hammer noise", 6, { { 0.1, on(48) } }, 0.1, 0.2 },
        { "Grand Piano", "soundboard one-shot", 7, { { 0.1, on(48) } }, 0.1, 0.3 },
        { "Grand Piano", "staccato layer", 5, { { 0.1, on(48) } }, 0.1, 0.5 },
        { "Grand Piano", "key-off noise after the release", 2, { { 0.1, on(48) }, { 0.6, off(48) } }, 0.6, 0.75 },
        { "Grand Piano", "damper noise as the pedal goes down", 3, { { 0.1, pedal(127) } }, 0.1, 0.45 },
        { "Grand Piano", "damper noise as the pedal comes up", 4,
          { { 0.05, pedal(127) }, { 0.1, on(48) }, { 0.3, off(48) }, { 0.6, pedal(0) } }, 0.6, 1.0 },
        { "Grand Piano", "resonance of the strings the pedal frees", 12, { { 0.05, pedal(127) }, { 0.1, on(60) } }, 0.1,
          0.7 },
        { "Grand Piano", "resonance of a held string", 12, { { 0.1, on(48, 127) }, { 0.3, on(60, 127) } }, 0.3, 1.0 },
        { "Grand Piano", "damper resonance under the pedal", 14, { { 0.05, pedal(127) }, { 0.1, on(60) } }, 0.1, 0.7 },
        { "Electric Piano", "release noise", 10, { { 0.1, on(60) }, { 0.5, off(60) } }, 0.5, 0.65 },
        { "Electric Piano", "key-off noise", 2, { { 0.1, on(60) }, { 0.5, off(60) } }, 0.5, 0.65 },
        { "Harpsichord", "jack release", 15, { { 0.1, on(60) }, { 0.4, off(60) } }, 0.4, 0.5 },
        { "Drawbar Organ", "tone wheels", 23, { { 0.1, on(60) } }, 0.1, 0.4 },
        { "Rock Organ", "tone wheels", 23, { { 0.1, on(60) } }, 0.1, 0.4 },
        { "Percussive Organ", "key click", 27, { { 0.1, on(60) } }, 0.1, 0.13 },
        { "Percussive Organ", "key click at the release", 28, { { 0.1, on(60) }, { 0.4, off(60) } }, 0.4, 0.43 },
        { "Accordion", "valve noise at the end of a note", 11, { { 0.1, on(60) }, { 0.4, off(60) } }, 0.4, 0.65 },
        { "Accordion", "reeds", 30, { { 0.1, on(60) } }, 0.1, 0.4 },
        { "Solo Flute", "legato into a second key", 24, { { 0.1, on(60) }, { 0.4, on(64) } }, 0.4, 0.7 },
        { "Solo Flute", "breath at a phrase's start", 31, { { 0.1, on(60) } }, 0.1, 0.3 },
        { "Synth Bass", "key click", 34, { { 0.1, on(40) } }, 0.1, 0.14 },
        { "Metronome", "click", 16, { { 0.1, on(60) } }, 0.1, 0.2 },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(juce::String(c.tone) + ", " + c.layer);
        std::vector<float> takes[2];
        takesWithAndWithout(c.tone, c.component, c.events, c.until + 0.05, takes);
        if (HasFatalFailure())
            return;

        std::vector<float> layer(takes[0].size());
        for (size_t i = 0; i < layer.size(); ++i)
            layer[i] = takes[0][i] - takes[1][i];
        EXPECT_LT(audio::peak(takes[0]), 1.0) << "the tone clips";
        EXPECT_LT(windowDecibels(layer, 0.0, c.trigger), -100.0) << "the layer sounds before its moment";
        const double heard = windowDecibels(layer, c.trigger, c.until);
        EXPECT_GT(heard, -70.0);
        std::printf("%-15s %-42s %6.1f dBFS\n", c.tone, c.layer, heard);
    }
}

// The organ tones play the tone-wheel organ with their own registration: key 60 of the
// Percussive Organ (16' and 8', second-harmonic percussion, no chorus or rotary) sounds the
// wheels of C2 and C3, not the other footages, and its percussion (the 4' wheel) strikes and
// dies away while the key is held.
TEST_F(DemoSoundsTest, OrganToneSoundsItsRegistrationOnTheToneWheelOrgan)
{
    install();
    auto processor = createProcessor();
    ASSERT_NE(nullptr, processor);
    selectTone(*processor, soundIdOf("Percussive Organ"));
    processor->prepareToPlay(kRate, kBlock);
    const std::vector<float> audio = play(*processor, { { 0.05, on(60) } }, 4.0);
    EXPECT_EQ(ToneWheel, processor->getSynth()->getChannel(0)->getPluginType());
    EXPECT_LT(audio::peak(audio), 1.0);

    auto level = [&](double hz, double from, double to) {
        const size_t first = static_cast<size_t>(from * kRate);
        return audio::toDecibels(
            audio::toneMagnitude(audio.data() + first, static_cast<size_t>((to - from) * kRate), hz, kRate));
    };
    const double eight = level(261.63, 3.0, 4.0);
    EXPECT_GT(eight, -40.0);
    EXPECT_NEAR(eight, level(130.81, 3.0, 4.0), 12.0) << "16'";
    for (double other : { 196.0, 392.0, 783.99 })
        EXPECT_LT(level(other, 3.0, 4.0), eight - 30.0) << other << " Hz";
    const double struck = level(523.25, 0.1, 0.4);
    EXPECT_GT(struck, eight - 12.0) << "no percussion";
    EXPECT_LT(level(523.25, 3.0, 4.0), struck - 20.0) << "the percussion holds";
}

// Every organ tone of the recipe is built by its own model with that model's effect module,
// sounds within 3 dB of the set's median (the first 0.5 s of keys 48, 60 and 72 at velocity 80,
// each alone; under it only where its headroom holds it there), keeps
// a six-note chord at velocity 100 below -1 dBFS and the render tool's dense
// pedalled passage below full scale.
TEST_P(DemoSetFromBank, OrganTonesPlayTheirOwnModelsAtTheSetsLevel)
{
    struct OrganKind
    {
        int kind;
        const char* module;
    };
    const OrganKind organKinds[] = { { ClassicOrgan, "Classic" }, { ToneWheel, "Tone Wheel" },
                                     { Transistor, "Vox Continental" }, { TabTransistor, "Farfisa" },
                                     { PipeOrgan, "Pipe Organ" } };
    auto moduleOf = [&](int kind) -> const char* {
        for (const OrganKind& organ : organKinds)
            if (organ.kind == kind)
                return organ.module;
        return nullptr;
    };

    install();
    std::vector<Event> passage;
    double passageEnd = 0.0;
    densePassage(passage, passageEnd);
    ASSERT_FALSE(passage.empty());

    auto processor = createProcessor();
    ASSERT_NE(nullptr, processor);
    // Blocks back to back: each preset's tone is waited for, as in an export.
    processor->setNonRealtime(true);
    processor->prepareToPlay(kRate, kBlock);
    const juce::MidiMessage silence = juce::MidiMessage::allNotesOff(1);
    // Each tone as its factory preset selects it, with its sound controls.
    auto select = [&](const demo::Tone& tone) {
        for (int program = 0; program < processor->getNumPrograms(); ++program)
            if (processor->getProgramName(program) == juce::String(tone.name))
                processor->setCurrentProgram(program);
        ASSERT_EQ(juce::String(tone.name), processor->getProgramName(processor->getCurrentProgram()));
        play(*processor, {}, 0.2);
    };
    // Each channel's level.
    auto levelOf = [&](const demo::Tone& tone) {
        select(tone);
        std::pair<double, double> sum;
        for (int key : { 48, 60, 72 })
        {
            const std::vector<float> audio = play(*processor, { { 0.0, on(key, 80) } }, 0.5, true);
            sum.first += channelDecibels(audio, 0, 0.0, 0.5) / 3.0;
            sum.second += channelDecibels(audio, 1, 0.0, 0.5) / 3.0;
            play(*processor, { { 0.0, off(key) }, { 0.0, silence } }, 1.5);
        }
        return sum;
    };

    std::vector<double> levels;
    std::vector<std::pair<const demo::Tone*, std::pair<double, double>>> organs;
    std::set<int> organKindsPlayed;
    for (const demo::Tone& tone : demo::getTones())
    {
        const std::pair<double, double> level = levelOf(tone);
        levels.push_back((level.first + level.second) / 2.0);
        if (moduleOf(tone.pluginType) != nullptr)
        {
            organs.emplace_back(&tone, level);
            organKindsPlayed.insert(tone.pluginType);
        }
    }
    std::sort(levels.begin(), levels.end());
    const double median = levels.size() % 2 == 1
                              ? levels[levels.size() / 2]
                              : 0.5 * (levels[levels.size() / 2 - 1] + levels[levels.size() / 2]);
    EXPECT_EQ(std::size(organKinds), organKindsPlayed.size()) << "an organ model no tone plays";

    for (const auto& [tone, level] : organs)
    {
        SCOPED_TRACE(tone->name);
        // Its level as the median's are taken, both sides together: a rotor throws more to one side.
        EXPECT_LE((level.first + level.second) / 2.0, median + kLevelWindowDb);
        if (std::min(level.first, level.second) < median - kLevelWindowDb)
        {
            // Under the window only where its headroom holds it there.
            EXPECT_LT(peaksOf(*tone).headroom(), kHeadroomAimDb) << "under the level window, and not for its headroom";
        }

        select(*tone);
        std::vector<Event> chord;
        for (int key : { 48, 55, 60, 64, 67, 72 })
            chord.push_back({ 0.0, on(key, 100) });
        const std::vector<float> held = play(*processor, chord, 2.0);
        const double peak = audio::toDecibels(audio::peak(held));
        EXPECT_LT(peak, -1.0) << "the chord";
        std::printf("%-16s %6.1f / %6.1f dB (median %6.1f), chord %6.1f dB, peak %6.1f dBFS\n", tone->name.c_str(),
                    level.first, level.second, median, windowDecibels(held, 0.5, 2.0), peak);

        EXPECT_EQ(tone->pluginType, processor->getSynth()->getChannel(0)->getPluginType());
        // The module is a job of the engine's effects list while the chord sounds.
        cMcJobList& effects = const_cast<cSynth*>(processor->getSynth())->getAudioThread()->getEffectsJobs();
        bool found = false;
        for (int i = 0; i < effects.getCount(); ++i)
            if (auto* module = dynamic_cast<const cDspEffect*>(effects.jobAt(i)))
                found = found || module->getName() == moduleOf(tone->pluginType);
        EXPECT_TRUE(found) << moduleOf(tone->pluginType);
        play(*processor, { { 0.0, silence } }, 1.5);

        const double densePeak = audio::toDecibels(audio::peak(play(*processor, passage, passageEnd + 1.0)));
        EXPECT_LT(densePeak, 0.0) << "the dense passage";
        std::printf("%-16s dense passage peak %6.1f dBFS\n", tone->name.c_str(), densePeak);
        play(*processor, { { 0.0, silence } }, 1.5);
    }
}

TEST_P(DemoSetFromBank, PresetLibraryListsTheFactoryPresetsAndEachPlaysItsTone)
{
    install();
    auto processor = createProcessor();
    ASSERT_NE(nullptr, processor);
    ASSERT_EQ(static_cast<int>(kTones.size()), processor->getNumPrograms());
    // Blocks back to back, as fast as they are made: each program's tone is waited for, as in an
    // export, rather than heard a few blocks late.
    processor->setNonRealtime(true);
    processor->prepareToPlay(kRate, kBlock);

    for (int program = 0; program < processor->getNumPrograms(); ++program)
    {
        const juce::String name = processor->getProgramName(program);
        SCOPED_TRACE(name);
        ASSERT_TRUE(presetFolder.getChildFile(name + ".kqb").existsAsFile());
        processor->setCurrentProgram(program);
        EXPECT_EQ(program, processor->getCurrentProgram());
        EXPECT_EQ(soundIdOf(name), processor->getIntParameterValue(Parameters::ID::soundId));

        const std::vector<float> audio = play(*processor, { { 0.05, on(60) }, { 0.35, off(60) } }, 0.4);
        EXPECT_TRUE(std::all_of(audio.begin(), audio.end(), [](float sample) { return std::isfinite(sample); }));
        EXPECT_EQ(expectedKind(name), processor->getSynth()->getChannel(0)->getPluginType());
        EXPECT_GT(windowDecibels(audio, 0.05, 0.35), -45.0);
        EXPECT_LT(audio::peak(audio), 1.0);
        // Let the tone die away before the next program.
        play(*processor, { { 0.0, juce::MidiMessage::allNotesOff(1) } }, 1.5);
    }
}

#ifdef Q7R_LV2_BUNDLE
// The LV2 bundle built here offers the demo set's programs as presets, each under its name and
// index, whatever this machine has installed: its Turtle was written from the same recipe.
TEST_F(DemoSoundsTest, TheLv2BundleListsEveryProgramOfTheDemoSet)
{
    install();
    auto processor = createProcessor();
    ASSERT_NE(nullptr, processor);
    const juce::String manifest = juce::File(Q7R_LV2_BUNDLE).getChildFile("manifest.ttl").loadFileAsString();
    int listed = 0;
    for (int at = manifest.indexOf("a pset:Preset"); at >= 0; at = manifest.indexOf(at + 1, "a pset:Preset"))
        ++listed;
    EXPECT_EQ(processor->getNumPrograms(), listed);
    for (int program = 0; program < processor->getNumPrograms(); ++program)
    {
        const juce::String head = ":preset" + juce::String(program + 1) + ">";
        const int start = manifest.indexOf(head);
        ASSERT_GE(start, 0) << head;
        const juce::String block = manifest.substring(start, manifest.indexOf(start, " .\n"));
        EXPECT_TRUE(block.contains("rdfs:label \"" + processor->getProgramName(program) + "\"")) << block;
        EXPECT_TRUE(block.contains("\"" + juce::String(program) + "\"^^xsd:int")) << block;
    }
}
#endif

TEST_F(DemoSoundsTest, ExistingFilesAreNeverReplaced)
{
    const juce::File list = soundFolder.getChildFile("sound_list.kql");
    const juce::File bank = soundFolder.getChildFile(kBankName);
    const juce::File library = presetFolder.getChildFile("presets.kqdb");

    // Someone else's bank under the demo bank's name: no sound list is installed, the file stays;
    // the preset library still goes in.
    DataFolderSandbox::writeText(bank, "not the demo bank");
    ScriptResult run = runInstall(sandbox.getCommonBase());
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_FALSE(list.exists());
    EXPECT_EQ(juce::String("not the demo bank"), bank.loadFileAsString());
    EXPECT_TRUE(library.existsAsFile());
    ASSERT_TRUE(bank.deleteFile());

    install();
    const juce::int64 installedSize = list.getSize();
    install();
    EXPECT_EQ(installedSize, list.getSize());

    DataFolderSandbox::writeText(list, "a list of the user's own");
    DataFolderSandbox::writeText(library, "{\"presets\": []}");
    run = runInstall(sandbox.getCommonBase());
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(juce::String("a list of the user's own"), list.loadFileAsString());
    EXPECT_EQ(juce::String("{\"presets\": []}"), library.loadFileAsString());
    // No scratch folder is left behind.
    EXPECT_EQ(2, sandbox.getFactoryRoot().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"));
}

// What the no-sounds alert tells the user to do works: the demo set's own list whose bank has gone
// gets the bank back; a folder in the list's place is named and left, as is a list of another kind.
TEST_F(DemoSoundsTest, TheScriptRepairsWhatItMadeAndNamesWhatStandsInItsWay)
{
    const juce::File list = soundFolder.getChildFile("sound_list.kql");
    const juce::File bank = soundFolder.getChildFile(kBankName);
    install();
    const juce::int64 bankSize = bank.getSize();
    ASSERT_TRUE(bank.deleteFile());
    ScriptResult run = runInstall(sandbox.getCommonBase());
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(run.output.contains("Put back the demo bank")) << run.output;
    EXPECT_EQ(bankSize, bank.getSize());

    // A list of another kind without the demo bank: neither is touched.
    ASSERT_TRUE(bank.deleteFile());
    DataFolderSandbox::writeText(list, "a list of the user's own");
    run = runInstall(sandbox.getCommonBase());
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(run.output.contains("is not the demo set's")) << run.output;
    EXPECT_FALSE(bank.exists());
    EXPECT_EQ(juce::String("a list of the user's own"), list.loadFileAsString());

    // A folder where the list belongs.
    ASSERT_TRUE(list.deleteFile());
    ASSERT_TRUE(list.createDirectory());
    run = runInstall(sandbox.getCommonBase());
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_TRUE(run.output.contains(list.getFullPathName() + " is not a sound list file; remove it")) << run.output;
    EXPECT_TRUE(list.isDirectory());
    EXPECT_FALSE(bank.exists());
}

namespace
{
// A General MIDI bank whose every program plays one instrument of 512 zones of one looped sine (a
// key and a quarter of the velocities each): the tones' copies of those zones, flattened, need more
// generator records than the demo bank's 16-bit indices reach, while this bank itself fits. The
// zones share their envelope, or each has one of its own, so that no two share a value the tool
// could write once.
std::vector<uint8_t> denseBank(bool ownEnvelopes)
{
    sf2::Sf2Writer dense;
    const int sample = dense.addSample("Sine", sf2::Sf2Writer::sine(440.0, 48000.0, 4800), 48000, 100, 4700, 69);
    const int instrument = dense.addInstrument("Dense");
    for (int key = 0; key < 128; ++key)
        for (int band = 0; band < 4; ++band)
        {
            const int own = ownEnvelopes ? 4 * key + band : 0;
            dense.instrumentZone(instrument)
                .keyRange(key, key)
                .velRange(32 * band, 32 * band + 31)
                .gen(sf2::HoldVolEnv, -4000 - own)
                .gen(sf2::DecayVolEnv, -1000 - own)
                .gen(sf2::ReleaseVolEnv, -1200 - own)
                .gen(sf2::SampleModes, 1)
                .sample(sample);
        }
    for (int program = 0; program < 128; ++program)
        dense.presetZone(dense.addPreset("Dense " + std::to_string(program), program, 0)).instrument(instrument);
    return dense.bytes();
}
}

// A General MIDI bank with many zones a program makes the set when what its zones share is
// written once: each tone plays the bank's zones in tune.
TEST_F(DemoSoundsTest, ADenseBankMakesTheSetWithWhatItsZonesShareWrittenOnce)
{
    const std::vector<uint8_t> dense = denseBank(false);
    const ScriptResult run = installFromBank(dense);
    ASSERT_EQ(0, run.exitCode) << run.output;
    for (const char* tone : { "Bright Piano", "Strings", "Church Organ" })
    {
        SCOPED_TRACE(tone);
        auto processor = toneProcessor(tone);
        ASSERT_NE(nullptr, processor);
        const std::vector<float> audio = play(*processor, { { 0.0, on(69) } }, 0.6);
        EXPECT_GT(windowDecibels(audio, 0.1, 0.6), -45.0);
        const size_t first = static_cast<size_t>(0.1 * kRate);
        const double measured = demo::measurePitch(audio.data() + first, audio.size() - first, kRate, 440.0);
        EXPECT_NEAR(audio::centsBetween(measured, 440.0), 0.0, 5.0);
    }
}

namespace
{
// Every program of the General MIDI bank plays the instrument.
std::vector<uint8_t> everyProgramPlays(sf2::Sf2Writer& writer, int instrument)
{
    for (int program = 0; program < 128; ++program)
        writer.presetZone(writer.addPreset("Fixture " + std::to_string(program), program, 0)).instrument(instrument);
    return writer.bytes();
}
double equalTemperament(int key);
}

// A General MIDI bank whose every program plays one looped sample that swells over its first
// half second with an offset growing as it swells, to a fifth of full scale in the loop, as a
// pad's or a string section's may, and a slow rumble under its note all through, in its loop as
// well: played keys lower than its root, a held note plays the part before the loop slowed down
// for seconds, at its root the loop, and no part of either may carry an offset into the set.
TEST_F(DemoSoundsTest, ASampleWhoseOffsetGrowsBeforeItsLoopPlaysWithoutOneAtLowKeys)
{
    constexpr int kRootKey = 84, kSwell = 24000, kLoop = 48000; // the loop: 1000 periods of 1 kHz, one of the rumble
    std::vector<float> data(kSwell + kLoop);
    for (size_t i = 0; i < data.size(); ++i)
    {
        const double t = static_cast<double>(i) / 48000.0;
        const float swell = std::min(1.0f, static_cast<float>(i) / kSwell);
        data[i] = swell * (0.4f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * t)) + 0.2f)
                  + 0.02f * static_cast<float>(std::sin(2.0 * M_PI * t));
    }
    sf2::Sf2Writer writer;
    const int sample = writer.addSample("Swell", data, 48000, kSwell, kSwell + kLoop, kRootKey);
    const int instrument = writer.addInstrument("Swell");
    writer.instrumentZone(instrument).gen(sf2::SampleModes, 1).sample(sample);
    const std::vector<uint8_t> bytes = everyProgramPlays(writer, instrument);
    const ScriptResult run = installFromBank(bytes);
    ASSERT_EQ(0, run.exitCode) << run.output;
    for (const char* tone : { "Strings", "Warm Pad" })
        for (const int key : { 36, 48, 60, 84 })
        {
            SCOPED_TRACE(::testing::Message() << tone << " key " << key);
            const std::vector<float> audio = render(tone, { { 0.0, on(key, 127) } }, 1.5);
            ASSERT_FALSE(audio.empty());
            for (int channel = 0; channel < 2; ++channel)
            {
                const double under = offsetUnderNote(audio, channel);
                ASSERT_FALSE(std::isnan(under));
                EXPECT_GT(under, 60.0) << "channel " << channel;
            }
        }
}

// A General MIDI bank whose zones move every loop one word back, as one Debian bank's do: every
// program plays two looped organ pipes, rooted at keys 36 and 48, each loop one whole period.
// The organ's copies hold the loops their notes are tuned by, so each key of the Church Organ
// holds its pitch: its fundamental keeps its phase within 30 degrees over four seconds, where a
// loop one word longer plays key 36 2.4 cents flat and key 48 1.2 cents flat, turning them by
// over a hundred degrees, and the octave they make beats.
TEST_F(DemoSoundsTest, ABankWhoseZonesMoveTheirLoopsPlaysTheOrganInTune)
{
    constexpr int kSpeech = 24000;
    sf2::Sf2Writer writer;
    const int instrument = writer.addInstrument("Pipes");
    for (const auto& [rootKey, loop] : { std::pair { 36, 734 }, std::pair { 48, 367 } })
    {
        std::vector<float> data(kSpeech + loop);
        for (size_t i = 0; i < data.size(); ++i)
            for (int n = 1; n <= 6; ++n)
                data[i] += 0.3f / n * static_cast<float>(std::sin(2.0 * M_PI * n * static_cast<double>(i) / loop));
        const int sample = writer.addSample("Pipe " + std::to_string(rootKey), data, 48000, kSpeech, kSpeech + loop, rootKey);
        writer.instrumentZone(instrument)
            .keyRange(rootKey == 36 ? 0 : 42, rootKey == 36 ? 41 : 127)
            .gen(sf2::SampleModes, 1)
            .gen(sf2::StartloopAddrsOffset, -1)
            .sample(sample);
    }
    const ScriptResult run = installFromBank(everyProgramPlays(writer, instrument));
    ASSERT_EQ(0, run.exitCode) << run.output;
    // The phase of a frequency over half a second from `at`, in degrees, counted from the note.
    auto phaseAt = [](const std::vector<float>& audio, double hz, double at) {
        double re = 0.0, im = 0.0;
        const size_t from = static_cast<size_t>(at * kRate), count = static_cast<size_t>(0.5 * kRate);
        for (size_t i = 0; i < count; ++i)
        {
            const double weight = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / count);
            const double angle = 2.0 * M_PI * hz * static_cast<double>(from + i) / kRate;
            re += weight * audio[from + i] * std::cos(angle);
            im -= weight * audio[from + i] * std::sin(angle);
        }
        return std::atan2(im, re) * 180.0 / M_PI;
    };
    for (const int key : { 36, 48 })
    {
        SCOPED_TRACE(key);
        const std::vector<float> audio = render("Church Organ", { { 0.0, on(key, 100) } }, 6.0);
        ASSERT_FALSE(audio.empty());
        const double turned = std::remainder(phaseAt(audio, equalTemperament(key), 5.0) - phaseAt(audio, equalTemperament(key), 1.0), 360.0);
        std::printf("Church Organ key %d: its fundamental turned %+.1f degrees in four seconds\n", key, turned);
        EXPECT_LT(std::abs(turned), 30.0);
    }
}

// A General MIDI bank whose every program sounds one sine in both channels and a second,
// half as loud, in phase with it on the left and against it on the right: 9.5 dB apart, as a
// stereo pair's layers may meet. The set's tones sound within 3 dB of each other on the two
// channels, and stay in the set's level window.
// But the slow strings (program 49), which sound 24 partials of 440 Hz in one phase: a buzz
// whose peaks stand 14 dB higher over its level than a sine's. Brought to the set's level it
// would clip the dense passage by far more than the level window leaves room for: the headroom
// wins, and the tool makes it as soft as its peaks need, under the window, and names it with
// its figures.
TEST_F(DemoSoundsTest, AToneWhoseLayersMeetUnlikeOnTheTwoChannelsIsBalancedAndOneThatWouldClipIsMadeSofter)
{
    sf2::Sf2Writer writer;
    const std::vector<float> sine = sf2::Sf2Writer::sine(440.0, 44000.0, 44000, 0.3f);
    std::vector<float> against(sine.size());
    for (size_t i = 0; i < sine.size(); ++i)
        against[i] = -0.5f * sine[i];
    std::vector<float> with(sine.size());
    for (size_t i = 0; i < sine.size(); ++i)
        with[i] = 0.5f * sine[i];
    std::vector<float> buzz(sine.size()); // 100 words a period of 440 Hz
    for (size_t i = 0; i < buzz.size(); ++i)
        for (int n = 1; n <= 24; ++n)
            buzz[i] += 0.02f * static_cast<float>(std::cos(2.0 * M_PI * n * static_cast<double>(i) / 100.0));
    const int both = writer.addSample("Both", sine, 44000, 0, 44000, 69);
    const int left = writer.addSample("Left", with, 44000, 0, 44000, 69);
    const int right = writer.addSample("Right", against, 44000, 0, 44000, 69);
    const int buzzing = writer.addSample("Buzz", buzz, 44000, 0, 44000, 69);
    const int instrument = writer.addInstrument("Pair");
    for (const auto& [sample, pan] : { std::pair { both, -500 }, { both, 500 }, { left, -500 }, { right, 500 } })
        writer.instrumentZone(instrument).gen(sf2::SampleModes, 1).gen(sf2::Pan, pan).sample(sample);
    const int loud = writer.addInstrument("Buzz");
    writer.instrumentZone(loud).gen(sf2::SampleModes, 1).sample(buzzing);
    for (int program = 0; program < 128; ++program)
        writer.presetZone(writer.addPreset("Fixture " + std::to_string(program), program, 0))
            .instrument(program == 49 ? loud : instrument);
    // Made by the tool itself, its report kept.
    const ScriptResult run = toolSetFromBank(writer);
    ASSERT_EQ(0, run.exitCode) << run.output;
    for (const char* tone : { "Strings", "Warm Pad", "Grand Piano" })
    {
        SCOPED_TRACE(tone);
        const std::vector<float> audio = render(tone, { { 0.0, on(60, 80) }, { 0.5, off(60) } }, 0.5);
        ASSERT_FALSE(audio.empty());
        EXPECT_NEAR(channelDecibels(audio, 0, 0.0, 0.5), channelDecibels(audio, 1, 0.0, 0.5), 3.0);
    }

    std::vector<Event> passage;
    double passageEnd = 0.0;
    densePassage(passage, passageEnd);
    ASSERT_FALSE(passage.empty());
    const double densePeak = audio::toDecibels(audio::peak(render("Slow Strings", passage, passageEnd + 1.0)));
    std::printf("Slow Strings of buzzing partials: dense passage peak %.2f dBFS\n", densePeak);
    EXPECT_LT(densePeak, -1.0) << run.output;
    for (const std::vector<int>& chord : kRegisterChords)
    {
        SCOPED_TRACE(chord.front());
        EXPECT_LT(audio::toDecibels(audio::peak(render("Slow Strings", struckAt127(chord), 2.0))), 0.0);
    }
    juce::StringArray lines;
    lines.addLines(run.output);
    juce::String named;
    for (const juce::String& line : lines)
        if (line.startsWith("Voiced as the bank has it: Slow Strings: plays "))
            named = line;
    EXPECT_TRUE(named.contains("from the set's median") && named.endsWith("made softer for its headroom")) << run.output;
    EXPECT_LT(named.fromFirstOccurrenceOf("plays ", false, false).getDoubleValue(), -3.0) << named;
}

// A General MIDI bank whose accordion reeds (program 21) sound the buzz of 24 partials in one
// phase, every other program a sine: the tool makes the accordion far softer for its headroom.
// Its valve air, voiced louder than its sample plays where the sound control stands fully right,
// goes down with it and stays within the 6 dB over the note that control may bring it to.
TEST_F(DemoSoundsTest, AToneMadeSofterForItsHeadroomTakesItsKeyUpNoiseWithIt)
{
    sf2::Sf2Writer writer;
    std::vector<float> buzz(44000); // 100 words a period of 440 Hz
    for (size_t i = 0; i < buzz.size(); ++i)
        for (int n = 1; n <= 24; ++n)
            buzz[i] += 0.02f * static_cast<float>(std::cos(2.0 * M_PI * n * static_cast<double>(i) / 100.0));
    const int sine = writer.addSample("Sine", sf2::Sf2Writer::sine(440.0, 44000.0, 44000, 0.3f), 44000, 0, 44000, 69);
    const int buzzing = writer.addSample("Buzz", buzz, 44000, 0, 44000, 69);
    const int plain = writer.addInstrument("Sine");
    writer.instrumentZone(plain).gen(sf2::SampleModes, 1).sample(sine);
    const int loud = writer.addInstrument("Buzz");
    writer.instrumentZone(loud).gen(sf2::SampleModes, 1).sample(buzzing);
    for (int program = 0; program < 128; ++program)
        writer.presetZone(writer.addPreset("Fixture " + std::to_string(program), program, 0))
            .instrument(program == 21 ? loud : plain);
    const ScriptResult run = toolSetFromBank(writer);
    ASSERT_EQ(0, run.exitCode) << run.output;
    ASSERT_TRUE(run.output.contains("Level of Accordion for its headroom")) << run.output;

    // A quick tap, its valve air fully up (sound control 1), with and without the air's layer.
    std::vector<float> takes[2];
    takesWithAndWithout("Accordion", 11,
                        { { 0.0, juce::MidiMessage::controllerEvent(1, 106, 127) }, { 0.1, on(60, 64) }, { 0.15, off(60) } },
                        0.75, takes);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<float> air(takes[0].size());
    for (size_t i = 0; i < air.size(); ++i)
        air[i] = takes[0][i] - takes[1][i];
    const double note = audio::toDecibels(audio::peak(takes[1])), heard = audio::toDecibels(audio::peak(air));
    std::printf("Accordion of buzzing reeds: note %.2f dBFS, valve air fully up %.2f dBFS\n", note, heard);
    EXPECT_GT(heard, -100.0) << "no valve air heard";
    EXPECT_LT(heard, note + 6.0) << run.output;
}

// A General MIDI bank the tool cannot use is named in a clear message, and nothing is installed.
TEST_F(DemoSoundsTest, ABankTheToolCannotUseInstallsNothing)
{
    sf2::Sf2Writer onlyPiano;
    const int sample = onlyPiano.addSample("Sine", sf2::Sf2Writer::sine(440.0, 48000.0, 4800), 48000, 100, 4700, 69);
    const int instrument = onlyPiano.addInstrument("Sine");
    onlyPiano.instrumentZone(instrument).sample(sample);
    onlyPiano.presetZone(onlyPiano.addPreset("Piano", 0, 0)).instrument(instrument);
    const std::vector<uint8_t> pianoBytes = onlyPiano.bytes();

    // Every zone with an envelope of its own: nothing to write once.
    const std::vector<uint8_t> largeBytes = denseBank(true);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bank;
        const char* message;
    };
    const std::string notABank = "this is no bank";
    const Case cases[] = {
        { "not a bank", std::vector<uint8_t>(notABank.begin(), notABank.end()), "cannot read the General MIDI bank" },
        { "a bank without the programs the tones take", pianoBytes, "has no program" },
        { "a bank whose copies overflow the format's indices", largeBytes, "a SoundFont 2 bank indexes at most 65535" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ScriptResult run = installFromBank(c.bank);
        EXPECT_EQ(1, run.exitCode) << run.output;
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
        EXPECT_FALSE(run.output.contains("Installed")) << run.output;
        EXPECT_EQ(0, soundFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"));
        EXPECT_EQ(0, presetFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"));
    }
}

// The standard tones carry the General MIDI zones over with their settings: each plays as the
// General MIDI bank itself plays that program, but for the set's own level and tuning: its
// loudness follows the same course, key by key and 100 ms by 100 ms, a fixed number of decibels
// apart for the whole tone.
TEST_P(DemoSetFromBank, StandardTonesPlayAsTheGeneralMidiBankDoes)
{
    install();
    ASSERT_TRUE(juce::File(generalMidiBank()).copyFileTo(soundFolder.getChildFile("gm.sf2")));
    struct Pair
    {
        const char* tone;
        int program;
    };
    const Pair pairs[] = { { "Bright Piano", 1 }, { "Vibraphone", 11 }, { "Clavinet", 7 }, { "Acoustic Bass", 32 } };
    juce::String tones;
    for (int i = 0; i < 4; ++i)
        tones << "<tone name=\"demo\" id=\"" << 2 * i << "\" cc00=\"0\" cc32=\"1\" pc=\"" << soundIdOf(pairs[i].tone)
              << "\" soundfont=\"" << kBankName << "\"/><tone name=\"gm\" id=\"" << 2 * i + 1
              << "\" cc00=\"0\" cc32=\"2\" pc=\"" << pairs[i].program << "\" soundfont=\"gm.sf2\"/>";
    const std::string list = ("<soundinfo version=\"1.0\" plugin=\"test\"><soundfontlist><soundfont filename=\""
                              + juce::String(kBankName) + "\" block=\"1\"/><soundfont filename=\"gm.sf2\" block=\"2\"/>"
                              "</soundfontlist><tonelist>" + tones + "</tonelist></soundinfo>")
                                 .toStdString();
    ASSERT_EQ(0, cFileXWriter::writeFile(soundFolder.getChildFile("sound_list.kql").getFullPathName().toStdString(),
                                         reinterpret_cast<const uint8_t*>(list.data()), list.size()));

    // Each key alone: the keys of a chord beat against each other as the tuning has them, and the
    // set is tuned where the General MIDI bank is not, so a chord's course would follow its beats.
    // Each window's mean is left out, as the set takes the offsets out of the samples.
    const std::pair<int, int> notes[] = { { 36, 30 }, { 60, 80 }, { 79, 127 } };
    auto windowPower = [](const std::vector<float>& audio, double from, double to) {
        const size_t first = static_cast<size_t>(from * kRate), last = static_cast<size_t>(to * kRate);
        double mean = 0.0, power = 0.0;
        for (size_t i = first; i < last; ++i)
            mean += audio[i];
        mean /= static_cast<double>(last - first);
        for (size_t i = first; i < last; ++i)
            power += (audio[i] - mean) * (audio[i] - mean);
        return power / static_cast<double>(last - first);
    };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(pairs[i].tone);
        std::vector<float> takes[2][3];
        double power[2] = {};
        for (int take = 0; take < 2; ++take)
        {
            auto processor = createProcessor();
            ASSERT_NE(nullptr, processor);
            selectTone(*processor, 2 * i + take);
            processor->prepareToPlay(kRate, kBlock);
            for (int n = 0; n < 3; ++n)
            {
                takes[take][n] = phrase(*processor, { { 0.05, on(notes[n].first, notes[n].second) },
                                                      { 0.5, off(notes[n].first) } },
                                        1.0);
                power[take] += windowPower(takes[take][n], 0.0, 1.0);
            }
        }
        ASSERT_GT(10.0 * std::log10(power[1] / 3.0), -50.0);
        // One level for the tone, as the set sets it.
        const double offset = 10.0 * std::log10(power[0] / power[1]);
        double worst = 0.0;
        for (int n = 0; n < 3; ++n)
            for (double from = 0.05; from < 0.45; from += 0.1)
            {
                const double parted = 10.0 * std::log10(windowPower(takes[0][n], from, from + 0.1))
                                      - 10.0 * std::log10(windowPower(takes[1][n], from, from + 0.1)) - offset;
                worst = std::max(worst, std::abs(parted));
                EXPECT_NEAR(parted, 0.0, kCourseDb) << "key " << notes[n].first << " at " << from << " s";
            }
        std::printf("%-14s course parts by up to %.2f dB\n", pairs[i].tone, worst);
    }
}

namespace
{
// The tones voiced here (the organs are voiced on their own): each is checked for level and
// chord peak, and for tuning at every key from 36 to 96 over the held part of its notes. Below
// key 39 a piano's stretched strings read 6 cents sharp, the vibraphone's lowest sample, below
// its range, reads 6 cents sharp on keys 36 to 40, and the bright pianos' unisons, a
// little apart, give the autocorrelation no single period on keys 65 to 71; the ensemble samples
// of the strings, several players a note, read up to 8 cents flat on a few keys of one sample;
// the choir's singers and the pad's detuned pair hold no one period, so only the centre of their
// partial reads their pitch; the choir's voices drift a little at random, which moves that
// centre up to 7 cents on a few keys.
struct Voiced
{
    const char* name;
    std::vector<std::pair<int, int>> untuned; // key ranges left out of the tuning check
    bool periodic = true;                      // one period to read by autocorrelation
    bool pitched = true;
};
const std::vector<Voiced> kVoiced = {
    { "Grand Piano", { { 36, 38 } } },
    { "Bright Piano", { { 36, 38 }, { 65, 71 } } },
    { "Honky-Tonk Piano", { { 36, 38 }, { 65, 71 } } },
    { "Electric Piano", {} },
    { "Electric Piano 2", {} },
    { "Harpsichord", {} },
    { "Clavinet", {} },
    { "Vibraphone", { { 36, 40 } } },
    { "Strings", { { 59, 64 }, { 67, 67 } } },
    { "Slow Strings", { { 59, 64 }, { 67, 67 } } },
    { "Choir", { { 36, 38 }, { 51, 52 }, { 55, 56 } }, false },
    { "Warm Pad", {}, false },
    { "Acoustic Bass", {} },
    { "Accordion", {} },
    { "Solo Flute", {} },
    { "Synth Bass", {} },
    { "Metronome", {}, true, false },
};

// The General MIDI program the tone is made from, or -1.
int programOf(const Voiced& tone)
{
    for (const demo::Tone& made : demo::getTones())
        if (made.name == tone.name)
            return made.layers.empty() ? -1 : made.layers.front().gmProgram;
    return -1;
}

bool isUntuned(const Voiced& tone, int key)
{
    for (const auto& [low, high] : tone.untuned)
        if (key >= low && key <= high)
            return true;
    return false;
}

double equalTemperament(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// The frequency of the strongest component between two frequencies, in steps of a cent.
double strongestFrequency(const std::vector<float>& audio, double from, double to, double lowHz, double highHz)
{
    const size_t first = static_cast<size_t>(from * kRate);
    const size_t count = static_cast<size_t>((to - from) * kRate);
    double best = 0.0, bestMagnitude = -1.0;
    for (double hz = lowHz; hz <= highHz; hz *= std::pow(2.0, 1.0 / 1200.0))
    {
        const double magnitude = audio::toneMagnitude(audio.data() + first, count, hz, kRate);
        if (magnitude > bestMagnitude)
        {
            bestMagnitude = magnitude;
            best = hz;
        }
    }
    return best;
}

// The mean frequency of the partial within a quarter tone of `nominalHz`: the centre of its
// power, Hann-windowed, in steps of a cent. A vibrato or a turning rotor spreads a partial into
// sidebands around it, the strongest of which may lie a few cents off at high keys; their
// centre stays where the partial is.
std::vector<float> hannWindowed(const std::vector<float>& audio, double from, double to)
{
    const size_t first = static_cast<size_t>(from * kRate);
    std::vector<float> windowed(static_cast<size_t>((to - from) * kRate));
    for (size_t i = 0; i < windowed.size(); ++i)
        windowed[i] = audio[first + i]
                      * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / windowed.size()));
    return windowed;
}

double partialCentre(const std::vector<float>& audio, double from, double to, double nominalHz)
{
    const std::vector<float> windowed = hannWindowed(audio, from, to);
    double power = 0.0, moment = 0.0;
    for (int cents = -50; cents <= 50; ++cents)
    {
        const double hz = nominalHz * std::pow(2.0, cents / 1200.0);
        const double magnitude = audio::toneMagnitude(windowed.data(), windowed.size(), hz, kRate);
        power += magnitude * magnitude;
        moment += magnitude * magnitude * hz;
    }
    return power > 0.0 ? moment / power : 0.0;
}
}

// The pitch the lowest partials share, in cents from `nominalHz`: the centre of each of the
// first three (each within a quarter tone of its multiple of the pitch), divided by its number
// and weighed by its power. Where one partial is weak (a harpsichord's bass samples hold almost
// no fundamental) or the players of an ensemble part on one, the others carry the reading.
double sharedPartialCents(const std::vector<float>& audio, double from, double to, double nominalHz)
{
    const std::vector<float> windowed = hannWindowed(audio, from, to);
    double weight = 0.0, sum = 0.0;
    for (int number = 1; number <= 3; ++number)
    {
        double power = 0.0, moment = 0.0;
        for (int cents = -50; cents <= 50; ++cents)
        {
            const double hz = number * nominalHz * std::pow(2.0, cents / 1200.0);
            const double magnitude = audio::toneMagnitude(windowed.data(), windowed.size(), hz, kRate);
            power += magnitude * magnitude;
            moment += magnitude * magnitude * hz;
        }
        if (power > 0.0)
        {
            weight += power;
            sum += power * audio::centsBetween(moment / power, number * nominalHz);
        }
    }
    return weight > 0.0 ? sum / weight : 0.0;
}

// Every tone sits near the set's median level (keys 48, 60 and 72 at velocity 80, the first
// half second of each), or under it where the tool made it softer for its headroom and named it,
// no six-note chord at velocity 100 held eight seconds reaches -1 dBFS and the render tool's
// dense pedalled passage stays below full scale (the organ tones are held to the same on their
// own). The metronome's click is too short to compare by level over half a second; it only
// must not clip.
TEST_P(DemoSetFromBank, TonesAreLevelMatchedAndChordsKeepHeadroom)
{
    install();
    cSoundInfo list;
    ASSERT_EQ(cSoundInfo::kOk, list.load(soundFolder.getChildFile("sound_list.kql")));
    // Each channel's level, and both together.
    std::map<juce::String, std::array<double, 3>> levels;
    for (const cSoundInfo::cToneInfo& tone : list.tones)
    {
        SCOPED_TRACE(tone.name);
        if (tone.name == "Metronome")
            continue;
        auto processor = toneProcessor(tone.name);
        ASSERT_NE(nullptr, processor);
        double power[2] = {};
        for (const int key : { 48, 60, 72 })
        {
            const std::vector<float> audio = play(*processor, { { 0.0, on(key, 80) }, { 0.5, off(key) } }, 0.5, true);
            play(*processor, { { 0.0, pedal(0) }, { 0.0, juce::MidiMessage::allNotesOff(1) } }, 1.5);
            for (int channel = 0; channel < 2; ++channel)
                power[channel] += std::pow(audio::rms(audio.data() + channel * audio.size() / 2, audio.size() / 2), 2.0) / 3.0;
        }
        levels[tone.name] = { audio::toDecibels(std::sqrt(power[0])), audio::toDecibels(std::sqrt(power[1])),
                              audio::toDecibels(std::sqrt((power[0] + power[1]) / 2.0)) };
    }
    std::vector<double> sorted;
    for (const auto& [name, level] : levels)
        sorted.push_back(level[2]);
    std::sort(sorted.begin(), sorted.end());
    ASSERT_FALSE(sorted.empty());
    const double median = sorted.size() % 2 == 1
                              ? sorted[sorted.size() / 2]
                              : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2.0;

    const std::vector<Event> chord = { { 0.0, on(48) }, { 0.0, on(52) }, { 0.0, on(55) }, { 0.0, on(60) },
                                       { 0.0, on(64) }, { 0.0, on(67) } };
    std::vector<Event> passage;
    double passageEnd = 0.0;
    densePassage(passage, passageEnd);
    ASSERT_FALSE(passage.empty());
    for (const Voiced& tone : kVoiced)
    {
        SCOPED_TRACE(tone.name);
        if (levels.count(tone.name) != 0)
        {
            const std::array<double, 3>& level = levels[tone.name];
            std::printf("%-18s %6.1f / %6.1f dBFS (median %.1f)\n", tone.name, level[0], level[1], median);
            EXPECT_LE(level[0], median + kLevelWindowDb) << "left";
            EXPECT_LE(level[1], median + kLevelWindowDb) << "right";
            if (std::min(level[0], level[1]) < median - kLevelWindowDb)
            {
                // Under the window only where its headroom holds it there.
                const demo::Tone* recipe = recipeTone(tone.name);
                ASSERT_NE(nullptr, recipe);
                const double headroom = peaksOf(*recipe).headroom();
                std::printf("%-18s under the window, its peaks %.2f dB under their marks\n", tone.name, headroom);
                EXPECT_LT(headroom, kHeadroomAimDb) << "under the level window, and not for its headroom";
            }
        }
        auto processor = toneProcessor(tone.name);
        ASSERT_NE(nullptr, processor);
        const double chordPeak = audio::toDecibels(audio::peak(phrase(*processor, chord, kChordHoldSeconds)));
        const double densePeak = audio::toDecibels(audio::peak(phrase(*processor, passage, passageEnd + 1.0)));
        std::printf("%-18s chord peak %6.1f, dense passage peak %6.1f dBFS\n", tone.name, chordPeak, densePeak);
        EXPECT_LT(chordPeak, -1.0) << "six-note chord";
        EXPECT_LT(densePeak, 0.0) << "the dense passage";
    }
}

// Every pitched tone holds its notes in equal temperament across the keyboard, whatever the
// tuning of the General MIDI samples it was made from and whichever bank that is: each key held
// for 2.5 s reads within the mark over its held part (from 1 s on, where a looped sample plays
// its loop) by both measures, the pitch its lowest partials share and the autocorrelation. The
// same rules take two kinds of tone another way, on either bank:
// - struck strings and bars are read by their fundamental's own partial: the period their
//   stretched partials share lies sharp of it (up to 26 cents on the large bank's pianos), so
//   the autocorrelation only must not read them flat;
// - ensembles, choirs and pads are read by their mean over the keyboard by both measures: their
//   players part and drift, so single keys scatter (up to 10 cents on the large bank) where no
//   zone's tuning can follow them.
TEST_P(DemoSetFromBank, TonesPlayInTune)
{
    constexpr double kFrom = 1.0, kTo = 2.5;
    const double limit = kTuningCents;
    install();
    for (const Voiced& tone : kVoiced)
    {
        if (!tone.pitched)
            continue;
        SCOPED_TRACE(tone.name);
        const bool stretched = demo::isStruckStringOrBar(programOf(tone));
        const bool ensemble = demo::isEnsemble(programOf(tone));
        auto processor = toneProcessor(tone.name);
        ASSERT_NE(nullptr, processor);
        double sums[2] = {};
        int keys = 0;
        for (int key = 36; key <= 96; ++key)
        {
            if (!ensemble && isUntuned(tone, key))
                continue;
            // The engine's random numbers (a voice's small drifts) pinned, so a reading repeats.
            g_randomState = 1;
            pinRandom(*processor);
            const std::vector<float> audio = phrase(*processor, { { 0.0, on(key, 100) } }, kTo);
            const size_t first = static_cast<size_t>(kFrom * kRate);
            const double measured =
                demo::measurePitch(audio.data() + first, audio.size() - first, kRate, equalTemperament(key));
            const double read = measured > 0.0 ? audio::centsBetween(measured, equalTemperament(key)) : 999.0;
            const double centre =
                stretched ? audio::centsBetween(partialCentre(audio, kFrom, kTo, equalTemperament(key)), equalTemperament(key))
                          : sharedPartialCents(audio, kFrom, kTo, equalTemperament(key));
            std::printf("%-18s key %3d %+6.1f cents, autocorrelation %+6.1f\n", tone.name, key, centre, read);
            if (ensemble)
            {
                sums[0] += centre;
                sums[1] += read;
                ++keys;
                continue;
            }
            EXPECT_NEAR(centre, 0.0, limit) << "key " << key;
            if (stretched)
            {
                EXPECT_GT(read, -limit) << "key " << key << " by autocorrelation";
            }
            else if (tone.periodic)
            {
                EXPECT_NEAR(read, 0.0, limit) << "key " << key << " by autocorrelation";
            }
        }
        if (ensemble)
        {
            ASSERT_GT(keys, 0);
            std::printf("%-18s mean %+6.1f cents, autocorrelation %+6.1f\n", tone.name, sums[0] / keys, sums[1] / keys);
            EXPECT_NEAR(sums[0] / keys, 0.0, limit) << "mean over the keyboard";
            EXPECT_NEAR(sums[1] / keys, 0.0, limit) << "mean over the keyboard, by autocorrelation";
        }
    }
}

// The organ tones, whose models pick their own wheels, oscillators and stops for a key, play in
// equal temperament at every key from 36 to 96, by both measures over 1.3 s held: the centre of
// the partial at the key's pitch (their vibratos and rotors swing around it) and the
// autocorrelation on the stop organs, which hold one pitch to read (a rotor, chorus or vibrato
// sweeps the others, and the percussive organ's 16' as loud as its 8' repeats only every second
// period), but for the upper samples of the church organ's principal, which waver too much for
// one pitch (keys 69 and up on the church organ, 70 and up under the pipe organ's octaves and mixture).
TEST_P(DemoSetFromBank, OrganTonesPlayInTune)
{
    install();
    const std::map<std::string, std::vector<std::pair<int, int>>> steady = {
        { "Church Organ", { { 69, 96 } } },
        { "Pipe Organ", { { 70, 96 } } },
    };
    forEachOrganTone([&](const demo::Tone& tone, AudioPluginAudioProcessor& processor) {
        const auto untuned = steady.find(tone.name);
        for (int key = 36; key <= 96; ++key)
        {
            const std::vector<float> audio = phrase(processor, { { 0.0, on(key, 100) } }, 1.6);
            const double cents = audio::centsBetween(partialCentre(audio, 0.3, 1.6, equalTemperament(key)),
                                                     equalTemperament(key));
            // The autocorrelation reads the first third of a second of what it is given: from 1 s
            // on, the held part, past an attack that the tool lists where it parts from it.
            const size_t first = static_cast<size_t>(1.0 * kRate);
            const double measured =
                demo::measurePitch(audio.data() + first, audio.size() - first, kRate, equalTemperament(key));
            const double read = measured > 0.0 ? audio::centsBetween(measured, equalTemperament(key)) : 999.0;
            std::printf("%-18s key %3d %+6.1f cents, autocorrelation %+6.1f\n", tone.name.c_str(), key, cents, read);
            EXPECT_NEAR(cents, 0.0, kTuningCents) << "key " << key;
            bool readable = untuned != steady.end();
            if (readable)
                for (const auto& [low, high] : untuned->second)
                    readable = readable && (key < low || key > high);
            if (readable)
            {
                EXPECT_NEAR(read, 0.0, kTuningCents) << "key " << key << " by autocorrelation";
            }
        }
    });
}

// A noise follows the note that makes it: at velocity 30 and at 127 it sits at least 6 dB below
// its note (the note over the 0.1 s before the noise, the noise over its first 0.1 s).
TEST_P(DemoSetFromBank, NoisesStayBelowTheirNotesAtEveryVelocity)
{
    install();
    struct Case
    {
        const char* tone;
        const char* noise;
        int component;
        int key;
        double strike;  // the note starts
        double trigger; // the noise starts (note-off or pedal)
        bool byPedal;
    };
    const Case cases[] = {
        { "Grand Piano", "key-off click", 2, 60, 0.1, 0.6, false },
        { "Grand Piano", "hammer", 6, 60, 0.1, 0.1, false },
        { "Grand Piano", "damper pedal down", 3, 60, 0.1, 0.6, true },
        { "Electric Piano", "key-off click", 2, 60, 0.1, 0.6, false },
        { "Electric Piano", "release thump", 10, 60, 0.1, 0.6, false },
        { "Harpsichord", "jack click", 15, 60, 0.1, 0.4, false },
        { "Accordion", "valve", 11, 60, 0.1, 0.6, false },
        { "Grand Piano", "damper pedal up", 4, 60, 0.1, 0.6, true },
        { "Solo Flute", "breath at the start", 31, 60, 0.1, 0.1, false },
        { "Synth Bass", "key click", 34, 40, 0.1, 0.1, false },
    };
    for (const Case& c : cases)
        for (const int velocity : { 30, 127 })
        {
            SCOPED_TRACE(juce::String(c.tone) + ", " + c.noise + ", velocity " + juce::String(velocity));
            std::vector<Event> events = { { c.strike, on(c.key, velocity) } };
            if (c.component == 4)
                events.insert(events.begin(), { 0.0, pedal(127) });
            if (c.trigger > c.strike)
                events.push_back({ c.trigger, c.byPedal ? pedal(c.component == 4 ? 0 : 127) : off(c.key) });
            std::vector<float> takes[2];
            takesWithAndWithout(c.tone, c.component, events, c.trigger + 0.2, takes);
            if (HasFatalFailure())
                return;
            std::vector<float> noise(takes[0].size());
            for (size_t i = 0; i < noise.size(); ++i)
                noise[i] = takes[0][i] - takes[1][i];
            const double heard = windowDecibels(noise, c.trigger, c.trigger + 0.1);
            // A strike noise is compared with the note it starts with.
            const double note = c.trigger > c.strike ? windowDecibels(takes[1], c.trigger - 0.1, c.trigger)
                                                     : windowDecibels(takes[1], c.strike, c.strike + 0.1);
            std::printf("%-15s %-18s v%3d noise %6.1f note %6.1f dBFS\n", c.tone, c.noise, velocity, heard, note);
            EXPECT_GT(heard, -100.0) << "the noise is not heard";
            EXPECT_LT(heard, note - 6.0);
        }
}

// A key-up noise never peaks over the note it ends, with the noise control at its preset; fully
// right (12 dB up) it peaks at most 6 dB over it. A table: struck at velocity 1, 20, 64 or 127,
// held 1 ms, 0.05, 0.1 or 1 s and let go at velocity 1, 64 or 127, on keys from 21 to 108, so
// the softest notes, the shortest (barely spoken) and the low reeds that speak slowest are among
// them. The noise is what the take with its layers has over the take without them, the note
// the take without them.
TEST_P(DemoSetFromBank, KeyUpNoisesNeverPeakOverTheNotesTheyEnd)
{
    constexpr double kFullyRightOverDb = 6.0;
    install();
    struct Noisy
    {
        const char* tone;
        std::vector<int> components; // the key-up noises' layers
        std::vector<int> controls;   // the sound controls (slots) that set their level
        std::vector<int> keys;
    };
    const std::vector<int> keyboard = { 21, 28, 33, 48, 60, 72, 84, 96, 108 };
    const std::vector<int> organ = { 36, 60, 84 };
    const Noisy tones[] = {
        { "Grand Piano", { 2 }, { 0 }, keyboard },  { "Electric Piano", { 10, 2 }, { 0, 3 }, keyboard },
        { "Harpsichord", { 15 }, { 0 }, keyboard }, { "Accordion", { 11 }, { 0 }, keyboard },
        { "Church Organ", { 21 }, {}, organ },      { "Pipe Organ", { 21 }, {}, organ },
    };
    struct Case
    {
        const Noisy* noisy;
        int key, velocity;
        double held;
        int release, control;
        double at = 0.1; // the strike
        // Every key struck and let go four times over before the strike, gone by then: the
        // strike takes up a voice of the pool that has played before, as in any longer session.
        bool replayed = false;
        double rate = kRate;
    };
    std::vector<Case> cases;
    for (const Noisy& noisy : tones)
        for (const int key : noisy.keys)
            for (const int velocity : { 1, 20, 64, 127 })
                for (const double held : { 0.001, 0.05, 0.1, 1.0 })
                    for (const int release : { 1, 64, 127 })
                        for (const int control : { 64, 127 })
                        {
                            // Fully right: at one release velocity, at every one on key 60 v64, and
                            // let go hard after 1 ms on the low keys, whose notes have barely spoken.
                            const bool right = release == 64 || (key == 60 && velocity == 64)
                                               || (held == 0.001 && release == 127 && key < 60);
                            if (control == 64 || (!noisy.controls.empty() && right))
                                cases.push_back({ &noisy, key, velocity, held, release, control });
                        }
    // The electric piano's lowest keys let go hard fully right 3.6 ms after the strike, its thump
    // at its loudest over a note just short of speaking; and a grand piano note struck and let go
    // within the last frames of one engine block, both heard before it renders a frame of the
    // note, on a voice that has played before.
    const Noisy& electric = tones[1];
    for (const int key : { 21, 22, 23, 24 })
        cases.push_back({ &electric, key, 64, 0.0036, 127, 127 });
    // The same at 96 kHz, where an engine block is half as long and key 24 came nearest the limit.
    for (const int key : { 21, 24 })
        cases.push_back({ &electric, key, 64, 0.0036, 127, 127, 0.1, false, 96000.0 });
    constexpr double kLateInBlock = (48000 + 56 + 0.5) / kRate; // 8 frames before the block at 1 s ends
    for (const int key : { 60, 75, 96, 108 })
        for (const int velocity : { 64, 127 })
            for (const int control : { 64, 127 })
                cases.push_back({ &tones[0], key, velocity, 4.0 / kRate, 127, control, kLateInBlock, true });
    const auto take = [&](const Case& c) {
        std::vector<Event> events;
        for (const int slot : c.noisy->controls)
            events.push_back({ 0.0, juce::MidiMessage::controllerEvent(1, 106 + slot, c.control) });
        if (c.replayed)
            for (const double chord : { 0.05, 0.1, 0.15, 0.2 })
                for (int key = 21; key <= 108; ++key)
                {
                    events.push_back({ chord, on(key, c.velocity) });
                    events.push_back({ chord + 0.02, juce::MidiMessage::noteOff(1, key) });
                }
        events.push_back({ c.at, on(c.key, c.velocity) });
        events.push_back({ c.at + c.held, juce::MidiMessage::noteOff(1, c.key, static_cast<juce::uint8>(c.release)) });
        auto processor = toneProcessor(c.noisy->tone, c.rate);
        EXPECT_NE(nullptr, processor);
        if (processor == nullptr)
            return std::vector<float>();
        g_randomState = 1;
        pinRandom(*processor);
        return play(*processor, events, c.at + c.held + 0.6, true, 0, c.rate);
    };
    // The takes with the noises, then the same with the bank lacking them, a batch at a time so
    // the takes held stay few.
    const juce::File bankFile = soundFolder.getChildFile(kBankName);
    const std::vector<uint8_t> whole = readContainer(bankFile);
    ASSERT_FALSE(whole.empty());
    std::vector<uint8_t> muted = whole;
    for (const Noisy& noisy : tones)
        for (const int component : noisy.components)
            muted = withoutLayer(muted, component);
    const auto writeBank = [&](const std::vector<uint8_t>& bank) {
        return cFileXWriter::writeFile(bankFile.getFullPathName().toStdString(), bank.data(), bank.size());
    };
    constexpr size_t kBatch = 48;
    for (size_t first = 0; first < cases.size(); first += kBatch)
    {
        const size_t last = std::min(cases.size(), first + kBatch);
        std::vector<std::vector<float>> with;
        ASSERT_EQ(0, writeBank(whole));
        for (size_t i = first; i < last; ++i)
            with.push_back(take(cases[i]));
        ASSERT_EQ(0, writeBank(muted));
        for (size_t i = first; i < last; ++i)
        {
            const Case& c = cases[i];
            SCOPED_TRACE(juce::String(c.noisy->tone) + " at " + juce::String(c.rate) + " Hz, key " + juce::String(c.key)
                         + " v" + juce::String(c.velocity)
                         + ", struck at " + juce::String(c.at, 5) + " s, held " + juce::String(c.held, 5)
                         + " s, released at " + juce::String(c.release)
                         + ", control " + juce::String(c.control));
            const std::vector<float> without = take(c);
            const std::vector<float>& withNoise = with[i - first];
            ASSERT_EQ(withNoise.size(), without.size());
            // From the strike on: an earlier note and its own noise have gone by then.
            const size_t half = without.size() / 2, strike = static_cast<size_t>(c.at * c.rate);
            std::vector<float> noise, sounded;
            for (const size_t channel : { size_t(0), half })
                for (size_t n = channel + strike; n < channel + half; ++n)
                {
                    noise.push_back(withNoise[n] - without[n]);
                    sounded.push_back(without[n]);
                }
            const double heard = audio::toDecibels(audio::peak(noise));
            const double note = audio::toDecibels(audio::peak(sounded));
            // The whole sound from the key-up on, as a listener hears the noise over the note's end.
            const size_t keyUp = static_cast<size_t>((c.at + c.held) * c.rate);
            double after = 0.0;
            for (const size_t channel : { size_t(0), half })
                after = std::max(after, audio::peak(withNoise.data() + channel + keyUp, half - keyUp));
            std::printf("%-15s %5.0f Hz key %3d v%3d at %.5f s held %.5f s, released at %3d, control %3d: note %7.2f dBFS, "
                        "noise %+7.2f dB, from the key-up on %+7.2f dB over the note's peak\n",
                        c.noisy->tone, c.rate, c.key, c.velocity, c.at, c.held, c.release, c.control, note, heard - note,
                        audio::toDecibels(after) - note);
            // A note that has sounded its full length at a playing velocity ends with its noise.
            if (c.held == 1.0 && c.velocity >= 64)
            {
                EXPECT_GT(heard, -100.0) << "no key-up noise heard";
            }
            EXPECT_LT(heard, note + (c.control == 64 ? 0.0 : kFullyRightOverDb));
        }
    }
}

// The synth bass ends a note when its last key comes up: a 0.2 s note is gone 0.3 s after its
// release, staccato notes are separated by silence, and a held note sounds on at any key.
TEST_F(DemoSoundsTest, SynthBassNotesEndWhenTheKeysComeUp)
{
    install();
    auto processor = toneProcessor("Synth Bass");
    ASSERT_NE(nullptr, processor);
    const std::vector<float> note = phrase(*processor, { { 0.1, on(40) }, { 0.3, off(40) } }, 0.8);
    EXPECT_GT(windowDecibels(note, 0.1, 0.3), -40.0);
    EXPECT_LT(windowDecibels(note, 0.6, 0.7), -60.0) << "still sounding after the release";

    const std::vector<float> staccato =
        phrase(*processor, { { 0.1, on(43) }, { 0.2, off(43) }, { 0.6, on(43) }, { 0.7, off(43) } }, 0.9);
    EXPECT_LT(windowDecibels(staccato, 0.5, 0.6), -60.0) << "staccato notes run together";

    for (const int key : { 40, 72, 84 })
    {
        SCOPED_TRACE(key);
        const std::vector<float> held = phrase(*processor, { { 0.1, on(key) } }, 1.2);
        EXPECT_GT(windowDecibels(held, 1.0, 1.2), -55.0) << "a held note dies";
    }

    // Last-note priority: C2 held, G2 tapped; when G2 comes up, C2 sounds again and G2 is gone.
    const std::vector<float> tap = phrase(*processor, { { 0.1, on(36) }, { 0.4, on(43) }, { 0.7, off(43) } }, 1.4);
    const auto magnitude = [&tap](double from, int key) {
        const size_t first = static_cast<size_t>(from * kRate);
        return audio::toneMagnitude(tap.data() + first, static_cast<size_t>(0.3 * kRate),
                                    440.0 * std::pow(2.0, (key - 69) / 12.0), kRate);
    };
    EXPECT_GT(magnitude(0.4, 43), 4.0 * magnitude(0.4, 36)) << "G2 takes over from C2";
    EXPECT_GT(magnitude(1.0, 36), 4.0 * magnitude(1.0, 43)) << "C2 does not come back after G2";
    EXPECT_GT(windowDecibels(tap, 1.0, 1.3), -55.0) << "the held key sounds again";
}

// Reset All Controllers lets the sustain pedal up on every organ model as on the sample tones: a
// note struck and let go after it dies as one played without the pedal.
TEST_F(DemoSoundsTest, ResetAllControllersLetsThePedalUpOnEveryModel)
{
    install();
    const juce::MidiMessage reset = juce::MidiMessage::controllerEvent(1, 121, 0);
    for (const char* tone : { "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ", "Pipe Organ",
                              "Combo Organ", "Compact Organ", "Grand Piano", "Strings" })
    {
        SCOPED_TRACE(tone);
        const std::vector<float> plain = render(tone, { { 0.2, on(72) }, { 0.5, off(72) } }, 3.3);
        const std::vector<float> afterReset =
            render(tone, { { 0.05, pedal(127) }, { 0.1, reset }, { 0.2, on(72) }, { 0.5, off(72) } }, 3.3);
        EXPECT_GT(windowDecibels(afterReset, 0.3, 0.5), -50.0) << "the note sounds";
        EXPECT_LT(windowDecibels(afterReset, 2.8, 3.3), std::max(-90.0, windowDecibels(plain, 2.8, 3.3) + 3.0))
            << "a pedal that is up holds the note";
    }
}

// The panic messages on every model, played as a host sends them: All Sound Off stops what
// sounds at once, pedal or not; All Notes Off lets every key up as its note-off would, so what
// the sustain or sostenuto pedal holds sounds on, as loud as after that note-off, and ends with
// the pedal, with Reset All Controllers or with All Sound Off; and no model keeps a key of its
// own past them, so a key struck afterwards ends with its own note-off. Each case's last window
// must be as quiet as the same keys let go plainly (or below -90 dBFS).
TEST_F(DemoSoundsTest, PanicMessagesEndEveryNoteOnEveryModel)
{
    install();
    const auto cc = [](int number, int value) { return juce::MidiMessage::controllerEvent(1, number, value); };
    const juce::MidiMessage soundOff = juce::MidiMessage::allSoundOff(1);
    const juce::MidiMessage notesOff = juce::MidiMessage::allNotesOff(1);
    const juce::MidiMessage reset = cc(121, 0);
    constexpr double kLength = 3.6;

    // Controllers of every number but bank select and data entry (which would retune the
    // channel or change its level), the panics and channel modes among them; volume back after.
    std::vector<Event> flood = { { 0.1, on(48) } };
    for (int n = 0; n < 20000; ++n)
    {
        const int number = 1 + n % 127;
        if (number != 6 && number != 32 && number != 38 && number != 96 && number != 97)
            flood.push_back({ 0.3, cc(number, (n * 31) % 128) });
    }
    flood.push_back({ 0.3, reset });
    flood.push_back({ 0.3, cc(7, 100) });
    for (const Event& e : { Event { 0.8, on(50) }, Event { 1.2, off(48) }, Event { 1.4, off(50) } })
        flood.push_back(e);

    struct Case
    {
        std::string name;
        std::vector<Event> events;
        double stopsAt;               // > 0: all sound off at this moment; nothing sounds 0.1 s on
        std::vector<Event> plain;     // the same keys let go plainly: what the last window compares with
        double secondKey;             // > 0: a key struck after the panic sounds at this moment
        std::vector<Event> control = {}; // not empty: the same with a note-off for the panic, which sounds
                                         // as loud from 0.6 s until 1.9 s and in place of the plain take
    };
    const std::vector<Event> plainOne = { { 0.1, on(60) }, { 0.9, off(60) } };
    const std::vector<Event> plainSecond = { { 0.8, on(50) }, { 1.4, off(50) } };
    std::vector<Case> cases = {
        { "all sound off under the pedal",
          { { 0.05, pedal(127) }, { 0.1, on(60) }, { 0.1, on(64) }, { 0.4, off(64) }, { 0.8, soundOff },
            { 1.6, off(60) }, { 1.8, pedal(0) } },
          0.8, plainOne, 0.0 },
        { "all sound off under the sostenuto",
          { { 0.1, on(60) }, { 0.2, cc(66, 127) }, { 0.3, off(60) }, { 0.3, on(64) }, { 0.8, soundOff },
            { 1.6, off(64) }, { 1.8, cc(66, 0) } },
          0.8, plainOne, 0.0 },
        { "all notes off under the pedal, then all sound off",
          { { 0.05, pedal(127) }, { 0.1, on(60) }, { 0.5, notesOff }, { 0.8, soundOff } }, 0.8, plainOne, 0.0 },
        { "all notes off under the pedal, then reset all controllers",
          { { 0.05, pedal(127) }, { 0.1, on(60) }, { 0.6, notesOff }, { 0.9, reset } }, 0.0, plainOne, 0.0 },
        { "reset all controllers under the pedal, then all notes off",
          { { 0.05, pedal(127) }, { 0.1, on(60) }, { 0.6, reset }, { 0.9, notesOff } }, 0.0, plainOne, 0.0 },
        { "all notes off under the pedal, then the pedal up",
          { { 0.05, pedal(127) }, { 0.1, on(60) }, { 0.6, notesOff }, { 0.9, pedal(0) } }, 0.0, plainOne, 0.0 },
        { "all notes off under both pedals, then reset all controllers",
          { { 0.1, on(60) }, { 0.2, cc(66, 127) }, { 0.3, off(60) }, { 0.4, pedal(127) }, { 0.4, on(64) },
            { 0.6, notesOff }, { 0.9, reset } },
          0.0, { { 0.1, on(60) }, { 0.4, on(64) }, { 0.9, off(60) }, { 0.9, off(64) } }, 0.0 },
        { "all notes off with a key held, a second key, first key up first",
          { { 0.1, on(48) }, { 0.5, notesOff }, { 0.8, on(50) }, { 1.2, off(48) }, { 1.4, off(50) } }, 0.0,
          plainSecond, 0.8 },
        { "all notes off with a key held, a second key, second key up first",
          { { 0.1, on(48) }, { 0.5, notesOff }, { 0.8, on(50) }, { 1.2, off(50) }, { 1.4, off(48) } }, 0.0,
          { { 0.8, on(50) }, { 1.2, off(50) } }, 0.8 },
        { "all sound off with a key held, a second key",
          { { 0.1, on(48) }, { 0.5, soundOff }, { 0.8, on(50) }, { 1.2, off(48) }, { 1.4, off(50) } }, 0.5,
          plainSecond, 0.8 },
        { "20,000 controllers over a held key, a second key", flood, 0.0, plainSecond, 0.8 },
    };
    // Key 60 held by a pedal through All Notes Off at 0.5 s, then the pedal's end at 2 s.
    struct Hold
    {
        const char* pedal;
        std::vector<Event> down;
        juce::MidiMessage up;
    };
    const Hold holds[] = { { "the sustain pedal", { { 0.05, pedal(127) }, { 0.1, on(60) } }, pedal(0) },
                           { "the sostenuto pedal", { { 0.1, on(60) }, { 0.2, cc(66, 127) } }, cc(66, 0) } };
    for (const Hold& hold : holds)
        for (const auto& [ending, message] : { std::pair<const char*, juce::MidiMessage> { "that pedal up", hold.up },
                                               { "reset all controllers", reset },
                                               { "all sound off", soundOff } })
        {
            Case c { std::string("all notes off under ") + hold.pedal + ", then " + ending, hold.down,
                     message.isAllSoundOff() ? 2.0 : 0.0, {}, 0.0, hold.down };
            c.events.push_back({ 0.5, notesOff });
            c.control.push_back({ 0.5, off(60) });
            for (std::vector<Event>* take : { &c.events, &c.control })
                take->push_back({ 2.0, message });
            cases.push_back(std::move(c));
        }

    for (const char* tone : { "Grand Piano", "Electric Piano", "Harpsichord", "Drawbar Organ", "Church Organ",
                              "Pipe Organ", "Combo Organ", "Compact Organ", "Accordion", "Solo Flute", "Synth Bass",
                              "Metronome", "Bright Piano" })
    {
        SCOPED_TRACE(tone);
        std::map<const std::vector<Event>*, double> plainEnd;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::vector<float> audio = render(tone, c.events, kLength);
            const std::vector<float> control = c.control.empty() ? std::vector<float>() : render(tone, c.control, kLength);
            auto found = plainEnd.find(&c.plain);
            if (!control.empty())
                found = plainEnd.insert_or_assign(&c.plain, windowDecibels(control, 3.1, 3.6)).first;
            else if (found == plainEnd.end())
                found = plainEnd.emplace(&c.plain, windowDecibels(render(tone, c.plain, kLength), 3.1, 3.6)).first;
            const double end = windowDecibels(audio, 3.1, 3.6);
            std::printf("%-15s %-66s", tone, c.name.c_str());
            if (c.stopsAt > 0.0)
            {
                const double after = windowDecibels(audio, c.stopsAt + 0.1, c.stopsAt + 0.3);
                std::printf(" %+7.1f dB 0.1-0.3 s after all sound off,", after);
                EXPECT_LT(after, -90.0) << "still sounding after all sound off";
            }
            std::printf(" %+7.1f dB at the end (plain %+7.1f)\n", end, found->second);
            if (c.secondKey > 0.0)
            {
                EXPECT_GT(windowDecibels(audio, c.secondKey, c.secondKey + 0.3), -60.0)
                    << "a key struck after the panic is not heard";
            }
            EXPECT_LT(end, std::max(-90.0, found->second + 3.0)) << "a note outlives the panic";
            if (!control.empty())
            {
                const double held = windowDecibels(audio, 0.6, 1.9);
                const double heldControl = windowDecibels(control, 0.6, 1.9);
                std::printf("%-15s %-66s %+7.1f dB held (after a note-off %+7.1f)\n", tone, c.name.c_str(), held,
                            heldControl);
                EXPECT_NEAR(std::max(held, -100.0), std::max(heldControl, -100.0), 0.5)
                    << "all notes off does not let the key up as its note-off does";
            }
        }
    }
}

// A host's choke of one key stops it on every model within a few milliseconds, the sustain or
// the sostenuto pedal holding it or not, with no key-off noise after it; another key played on
// meanwhile keeps sounding, and the choked key struck again sounds.
TEST_F(DemoSoundsTest, AChokeStopsItsKeyAtOnceOnEveryModel)
{
    install();
    const auto cc = [](int number, int value) { return juce::MidiMessage::controllerEvent(1, number, value); };
    for (const char* tone : { "Grand Piano", "Electric Piano", "Harpsichord", "Drawbar Organ", "Church Organ",
                              "Pipe Organ", "Combo Organ", "Compact Organ", "Accordion", "Solo Flute", "Synth Bass",
                              "Metronome", "Bright Piano" })
        for (const int holder : { 0, 64, 66 })
        {
            SCOPED_TRACE(tone);
            SCOPED_TRACE(holder);
            auto processor = toneProcessor(tone);
            ASSERT_NE(nullptr, processor);
            std::vector<Event> events = { { 0.05, on(60) } };
            if (holder != 0)
                events.push_back({ 0.1, cc(holder, 127) });
            const std::vector<float> held = play(*processor, events, 0.6);
            processor->chokeKey(1, 60);
            const std::vector<float> after = play(*processor, {}, 0.4);
            const std::vector<float> again = play(*processor, { { 0.0, on(60) } }, 0.3);
            const double before = windowDecibels(held, 0.4, 0.6);
            const double rest = windowDecibels(after, 0.01, 0.4);
            std::printf("%-15s choke %-10s %+7.1f dBFS before, %+7.1f dBFS from 10 ms after\n", tone,
                        holder == 64 ? "sustained" : holder == 66 ? "sostenuto" : "held", before, rest);
            // What may stay is not the key's: the tone-wheel organ's leakage and hum, a combo
            // organ's output chain, the other strings a pedal left free to resonate (the grand
            // piano's, 32 dB under the note).
            EXPECT_LE(rest, std::max(-90.0, before - 30.0)) << "the key sounds on after its choke";
            if (before > -60.0)
            {
                EXPECT_GT(windowDecibels(again, 0.05, 0.3), before - 20.0) << "the key struck again is not heard";
            }
        }
}

// Reset All Controllers brings back expression, modulation and the pitch wheel on every model,
// the organs' own effect modules and oscillators included, for a note held through it as for one
// struck after it: both sound as the note played on a fresh channel.
TEST_F(DemoSoundsTest, ResetAllControllersRestoresExpressionAndTheWheelsOnEveryModel)
{
    install();
    const auto cc = [](int number, int value) { return juce::MidiMessage::controllerEvent(1, number, value); };
    const std::vector<Event> moved = { { 0.3, cc(11, 30) }, { 0.3, cc(1, 127) },
                                       { 0.3, juce::MidiMessage::pitchWheel(1, 0) }, { 0.5, cc(121, 0) } };
    struct Case
    {
        const char* name;
        double strike;
        // The bend moves the phases of a tone's layers against each other, so a held note's sum
        // may come back a few dB louder or softer (Strings' stereo layers: up to +3 dB); an
        // expression left down is 24 dB low.
        double levelDb;
    };
    for (const Case& c : { Case { "held through the reset", 0.1, 4.0 }, Case { "struck after the reset", 0.6, 1.0 } })
        for (const char* tone : { "Grand Piano", "Electric Piano", "Harpsichord", "Drawbar Organ", "Percussive Organ",
                                  "Rock Organ", "Church Organ", "Pipe Organ", "Combo Organ", "Compact Organ",
                                  "Accordion", "Solo Flute", "Synth Bass", "Bright Piano", "Strings" })
        {
            SCOPED_TRACE(tone);
            SCOPED_TRACE(c.name);
            std::vector<Event> events = moved;
            events.push_back({ c.strike, on(60) });
            const std::vector<float> alone = render(tone, { { c.strike, on(60) } }, 1.4);
            const std::vector<float> afterReset = render(tone, events, 1.4);
            const double level = windowDecibels(afterReset, 0.8, 1.4);
            const double reference = windowDecibels(alone, 0.8, 1.4);
            const double low = equalTemperament(60) * 0.8, high = equalTemperament(60) * 1.25;
            const double cents = audio::centsBetween(strongestFrequency(afterReset, 0.8, 1.4, low, high),
                                                     strongestFrequency(alone, 0.8, 1.4, low, high));
            std::printf("%-16s %-22s note alone %+6.1f dBFS, after expression 30, wheels and reset %+6.1f dBFS, "
                        "%+6.1f cents\n",
                        tone, c.name, reference, level, cents);
            EXPECT_NEAR(level, reference, c.levelDb) << "expression stays down";
            EXPECT_NEAR(cents, 0.0, 10.0) << "the bend stays";
        }
}

// A controller's wheels and aftertouch streamed faster than the engine's blocks play every model
// alike whatever the host's block size: in large host blocks the engine hears each engine
// block's last bend and pressure, in blocks of two frames every message; both sound the same to
// the sample (the oscillators of the transistor organs take the last bend's grid, not each one's;
// a level set between two wheel messages is heard whatever follows, and the pipes a sound control
// draws meanwhile speak at the bend then in force).
TEST_F(DemoSoundsTest, StreamedWheelsPlayEveryModelAlikeInAnyHostBlockSize)
{
    install();
    const auto cc = [](int number, int value) { return juce::MidiMessage::controllerEvent(1, number, value); };
    constexpr int kEngineBlock = 64;
    constexpr int kFrames = 38 * 512; // about 0.4 s
    std::vector<std::pair<int, juce::MidiMessage>> events;
    for (const int key : { 48, 60, 64, 67 })
        events.push_back({ 10, on(key) });
    // Each engine block from 0.05 s: the wheel to the top and back, the pressures and the
    // levels; every third block the volume to nothing and back around them (an organ stops its
    // wheels and oscillators at no volume and starts them again).
    for (int block = 40; block < kFrames / kEngineBlock - 60; ++block)
    {
        const int at = block * kEngineBlock;
        if (block % 3 == 0)
            events.push_back({ at + 1, cc(7, 0) });
        events.push_back({ at + 2, juce::MidiMessage::pitchWheel(1, 16383) });
        events.push_back({ at + 3, juce::MidiMessage::channelPressureChange(1, 127) });
        events.push_back({ at + 5, juce::MidiMessage::aftertouchChange(1, 60, block % 128) });
        events.push_back({ at + 7, cc(block % 2 == 0 ? 1 : 11, 64 + block % 64) });
        events.push_back({ at + 8, cc(106, (block * 37) % 128) }); // the Church Organ's registers
        events.push_back({ at + 9, juce::MidiMessage::pitchWheel(1, 8192 + (block * 97) % 4096 - 2048) });
        events.push_back({ at + 11, juce::MidiMessage::channelPressureChange(1, block % 100) });
        events.push_back({ at + 13, juce::MidiMessage::aftertouchChange(1, 60, 127 - block % 128) });
        if (block % 3 == 0)
            events.push_back({ at + 15, cc(7, 100 + block % 28) });
    }
    for (const int key : { 48, 60, 64, 67 })
        events.push_back({ kFrames - 2000, off(key) });

    const auto playIn = [&](const char* tone, int hostBlock) {
        auto processor = createProcessor();
        selectTone(*processor, soundIdOf(tone));
        // Offline, as a render: the tone is built before the first block whatever its length.
        processor->setNonRealtime(true);
        processor->prepareToPlay(kRate, hostBlock);
        std::vector<float> out[2];
        juce::AudioBuffer<float> buffer(2, hostBlock);
        size_t next = 0;
        for (int done = 0; done < kFrames; done += hostBlock)
        {
            juce::MidiBuffer midi;
            for (; next < events.size() && events[next].first < done + hostBlock; ++next)
                midi.addEvent(events[next].second, events[next].first - done);
            processor->processBlock(buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                out[channel].insert(out[channel].end(), buffer.getReadPointer(channel),
                                    buffer.getReadPointer(channel) + hostBlock);
        }
        processor->releaseResources();
        out[0].insert(out[0].end(), out[1].begin(), out[1].end());
        return out[0];
    };
    for (const char* tone : { "Grand Piano", "Electric Piano", "Harpsichord", "Drawbar Organ", "Church Organ",
                              "Pipe Organ", "Combo Organ", "Compact Organ", "Accordion", "Solo Flute", "Synth Bass",
                              "Strings" })
    {
        SCOPED_TRACE(tone);
        const std::vector<float> whole = playIn(tone, 512);
        const std::vector<float> framewise = playIn(tone, 2);
        ASSERT_EQ(whole.size(), framewise.size());
        size_t firstDifference = 0;
        while (firstDifference < whole.size() && whole[firstDifference] == framewise[firstDifference])
            ++firstDifference;
        EXPECT_GT(audio::peak(whole), 0.01) << "the tone is not heard";
        EXPECT_EQ(firstDifference, whole.size()) << "the takes part at a sample";
    }
}

// The sounding voices take what an engine block's messages did (the wheels, aftertouch of both
// kinds, the level, brightness and sound controllers, the channel's fine tune) and the tuning
// changes of a block (the temperament stepped, the master tune moved) once, with the block: every
// model sounds the same to the sample as when each voice took every message and every key's
// tuning as it came.
TEST_F(DemoSoundsTest, VoicesTakingABlocksChangesTogetherSoundAsTakingEachAtOnce)
{
    install();
    const auto cc = [](int number, int value) { return juce::MidiMessage::controllerEvent(1, number, value); };
    constexpr int kEngineBlock = 64;
    constexpr int kHostBlock = 512;
    constexpr int kFrames = 38 * kHostBlock; // about 0.4 s
    std::vector<std::pair<int, juce::MidiMessage>> events;
    for (const int key : { 48, 55, 60, 64, 67, 72 })
        events.push_back({ 10, on(key) });
    events.push_back({ 12, cc(64, 127) });
    for (int block = 20; block < kFrames / kEngineBlock - 40; ++block)
    {
        const int at = block * kEngineBlock;
        events.push_back({ at + 1, juce::MidiMessage::pitchWheel(1, 8192 + (block * 211) % 8000 - 4000) });
        events.push_back({ at + 2, cc(1, (block * 13) % 128) });
        events.push_back({ at + 3, juce::MidiMessage::channelPressureChange(1, (block * 7) % 128) });
        events.push_back({ at + 4, juce::MidiMessage::aftertouchChange(1, 60, (block * 5) % 128) });
        events.push_back({ at + 5, cc(7, 90 + block % 38) });
        events.push_back({ at + 6, cc(11, 80 + (block * 3) % 48) });
        events.push_back({ at + 7, cc(74, (block * 29) % 128) });
        events.push_back({ at + 8, cc(106 + block % 2, (block * 37) % 128) });
        events.push_back({ at + 9, juce::MidiMessage::pitchWheel(1, 8192 + (block * 97) % 4096 - 2048) });
        events.push_back({ at + 10, cc(1, (block * 17) % 128) });
        if (block % 5 == 0)
        {
            // The channel's fine tune, data entry MSB then LSB: it retunes twice in the block.
            events.push_back({ at + 11, cc(101, 0) });
            events.push_back({ at + 12, cc(100, 1) });
            events.push_back({ at + 13, cc(6, 56 + block % 16) });
            events.push_back({ at + 14, cc(38, (block * 11) % 128) });
        }
    }
    for (const int key : { 48, 55, 60, 64, 67, 72 })
        events.push_back({ kFrames - 3000, off(key) });
    events.push_back({ kFrames - 2000, cc(64, 0) });

    const auto playIn = [&](const char* tone, bool atEachMessage) {
        cSynthChannel::updateVoicesAtEachMessage(atEachMessage);
        auto processor = createProcessor();
        selectTone(*processor, soundIdOf(tone));
        // Offline, as a render: the tone is built before the first block whatever its length.
        processor->setNonRealtime(true);
        processor->prepareToPlay(kRate, kHostBlock);
        juce::RangedAudioParameter* temperament = processor->findParameter(Parameters::ID::temperamentPreset);
        juce::RangedAudioParameter* masterTune = processor->findParameter(Parameters::ID::masterTune);
        std::vector<float> out[2];
        juce::AudioBuffer<float> buffer(2, kHostBlock);
        size_t next = 0;
        for (int done = 0, hostBlock = 0; done < kFrames; done += kHostBlock, ++hostBlock)
        {
            // Between host blocks, as an editor or a host's automation moves them.
            if (temperament != nullptr && hostBlock >= 4 && hostBlock % 4 == 0)
                temperament->setValueNotifyingHost(temperament->convertTo0to1(static_cast<float>(hostBlock / 4 % 26)));
            if (masterTune != nullptr && hostBlock >= 6 && hostBlock % 6 == 0)
                masterTune->setValueNotifyingHost(static_cast<float>(hostBlock % 12) / 12.0f);
            juce::MidiBuffer midi;
            for (; next < events.size() && events[next].first < done + kHostBlock; ++next)
                midi.addEvent(events[next].second, events[next].first - done);
            processor->processBlock(buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                out[channel].insert(out[channel].end(), buffer.getReadPointer(channel),
                                    buffer.getReadPointer(channel) + kHostBlock);
        }
        processor->releaseResources();
        cSynthChannel::updateVoicesAtEachMessage(false);
        out[0].insert(out[0].end(), out[1].begin(), out[1].end());
        return out[0];
    };
    for (const char* tone : { "Grand Piano", "Electric Piano", "Harpsichord", "Drawbar Organ", "Church Organ",
                              "Pipe Organ", "Combo Organ", "Compact Organ", "Accordion", "Solo Flute", "Synth Bass",
                              "Strings", "Vibraphone" })
    {
        SCOPED_TRACE(tone);
        const std::vector<float> together = playIn(tone, false);
        const std::vector<float> eachAtOnce = playIn(tone, true);
        ASSERT_EQ(together.size(), eachAtOnce.size());
        size_t firstDifference = 0;
        while (firstDifference < together.size() && together[firstDifference] == eachAtOnce[firstDifference])
            ++firstDifference;
        EXPECT_GT(audio::peak(together), 0.01) << "the tone is not heard";
        EXPECT_EQ(firstDifference, together.size()) << "the takes part at a sample";
    }
}

// The metronome clicks higher the higher the key, over the whole keyboard.
TEST_F(DemoSoundsTest, MetronomeClicksHigherForHigherKeys)
{
    install();
    auto processor = toneProcessor("Metronome");
    ASSERT_NE(nullptr, processor);
    double last = 0.0;
    for (const int key : { 36, 47, 48, 60, 71, 72, 84, 96 })
    {
        SCOPED_TRACE(key);
        const std::vector<float> click = phrase(*processor, { { 0.0, on(key) } }, 0.1);
        const double hz = strongestFrequency(click, 0.0, 0.05, 200.0, 12000.0);
        EXPECT_GT(hz, last * 1.01) << "no higher than the key below";
        last = hz;
    }
}

// The carousel's pictures: every tone's number names one of its thirteen pictures, and each tone
// shows the picture of its kind of instrument (the transistor organs their own, not the
// tone-wheel organ's).
TEST_F(DemoSoundsTest, EveryToneShowsAPictureOfItsKind)
{
    install();
    cSoundInfo list;
    ASSERT_EQ(cSoundInfo::kOk, list.load(soundFolder.getChildFile("sound_list.kql")));
    // Grand 0, stage 1, suitcase 2, upright 3, tone-wheel organ 4, pipes 5, synthesizer 6,
    // accordion 7, mallets 8, double bass 9, flute 10, metronome 11, transistor organ 12.
    const std::map<juce::String, int> pictures = {
        { "Grand Piano", 0 },    { "Bright Piano", 0 },   { "Honky-Tonk Piano", 3 }, { "Electric Piano", 1 },
        { "Electric Piano 2", 2 }, { "Harpsichord", 3 },  { "Clavinet", 1 },         { "Vibraphone", 8 },
        { "Drawbar Organ", 4 },  { "Percussive Organ", 4 }, { "Rock Organ", 4 },     { "Church Organ", 5 },
        { "Strings", 6 },        { "Slow Strings", 6 },   { "Choir", 6 },            { "Warm Pad", 6 },
        { "Acoustic Bass", 9 },  { "Accordion", 7 },      { "Solo Flute", 10 },      { "Synth Bass", 6 },
        { "Metronome", 11 },     { "Pipe Organ", 5 },     { "Combo Organ", 12 },     { "Compact Organ", 12 },
    };
    ASSERT_EQ(pictures.size(), list.tones.size());
    for (const cSoundInfo::cToneInfo& tone : list.tones)
    {
        SCOPED_TRACE(tone.name);
        ASSERT_EQ(1u, pictures.count(tone.name));
        EXPECT_EQ(pictures.at(tone.name), tone.icon);
    }

    // Every factory preset shows its group's colour bar, none the plain white one.
    const std::map<juce::String, int> colours = {
        { "Piano", 1 }, { "Electric Piano", 3 }, { "Mallets", 3 }, { "Keys", 2 }, { "Organ", 2 }, { "Strings", 4 },
        { "Choir", 4 }, { "Synth", 4 },          { "Solo", 4 },    { "Bass", 5 }, { "Tools", 5 }, { "Reed", 1 },
    };
    auto processor = createProcessor();
    ASSERT_NE(nullptr, processor);
    ASSERT_EQ(static_cast<int>(list.tones.size()), processor->getNumPrograms());
    for (int program = 0; program < processor->getNumPrograms(); ++program)
    {
        processor->setCurrentProgram(program);
        const PresetEntry preset = processor->getPresetDatabase().getCurrentPreset();
        SCOPED_TRACE(preset.name);
        const cSoundInfo::cToneInfo* tone = toneNamed(list, preset.name);
        ASSERT_NE(nullptr, tone);
        ASSERT_EQ(1u, colours.count(tone->group)) << tone->group;
        EXPECT_EQ(colours.at(tone->group), preset.color);
        EXPECT_EQ(tone->icon, preset.img);
    }
}

// A sound control sets its layer's level continuously, from silent fully left (here the
// harpsichord's jack click, its first control); the accordion's reeds speak softer when a key is
// struck again at once than after a pause.
TEST_F(DemoSoundsTest, SoundControlsAndQuickRepeatsShapeTheLevel)
{
    install();
    double last = -200.0;
    for (const int value : { 0, 16, 64, 127 })
    {
        SCOPED_TRACE(value);
        const std::vector<Event> events = { { 0.0, juce::MidiMessage::controllerEvent(1, 106, value) },
                                            { 0.1, on(60) },
                                            { 0.4, off(60) } };
        std::vector<float> takes[2];
        takesWithAndWithout("Harpsichord", 15, events, 0.6, takes);
        if (HasFatalFailure())
            return;
        std::vector<float> click(takes[0].size());
        for (size_t i = 0; i < click.size(); ++i)
            click[i] = takes[0][i] - takes[1][i];
        const double heard = windowDecibels(click, 0.4, 0.5);
        if (value == 0)
            EXPECT_LT(heard, -100.0) << "fully left is off";
        else
            EXPECT_GT(heard, last + 3.0);
        last = heard;
    }

    auto accordion = toneProcessor("Accordion");
    ASSERT_NE(nullptr, accordion);
    auto strikeLevel = [&](double gap) {
        const std::vector<float> audio =
            phrase(*accordion, { { 0.1, on(60) }, { 0.4, off(60) }, { 0.4 + gap, on(60) } }, 0.6 + gap);
        const size_t first = static_cast<size_t>((0.45 + gap) * kRate);
        return audio::toDecibels(audio::toneMagnitude(audio.data() + first, static_cast<size_t>(0.1 * kRate),
                                                      equalTemperament(60), kRate));
    };
    EXPECT_LT(strikeLevel(0.05), strikeLevel(0.6) - 3.0) << "a quick repeat speaks as loud as a fresh strike";
}

// The pitch measure that tunes the set and checks it: a rich periodic tone is read to a fraction
// of a cent wherever it lies within reach of its nominal pitch; a tone an octave below is not
// taken for it, and noise gives no pitch at all.
TEST(DemoPitch, ReadsThePitchNearTheNominalOneToAFractionOfACent)
{
    struct Case
    {
        double nominal;
        double offsetCents;
        double rate;
    };
    const Case cases[] = { { 65.41, 0.0, 44100.0 }, { 261.63, 17.0, 22050.0 }, { 1046.5, -68.0, 48000.0 },
                           { 2093.0, 4.0, 48000.0 }, { 440.0, 110.0, 12000.0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.nominal << " Hz " << c.offsetCents << " cents");
        const double hz = c.nominal * std::pow(2.0, c.offsetCents / 1200.0);
        std::vector<float> tone(static_cast<size_t>(0.5 * c.rate));
        for (size_t i = 0; i < tone.size(); ++i)
        {
            const double phase = static_cast<double>(i) * hz / c.rate;
            // A saw with a strong second harmonic, so the octave above lies close.
            tone[i] = static_cast<float>(0.4 * (phase - std::floor(phase)) + 0.3 * std::sin(4.0 * M_PI * phase));
        }
        const double measured = demo::measurePitch(tone.data(), tone.size(), c.rate, c.nominal);
        EXPECT_NEAR(audio::centsBetween(measured, hz), 0.0, 0.5);
    }

    std::vector<float> octave(24000);
    for (size_t i = 0; i < octave.size(); ++i)
    {
        const double phase = static_cast<double>(i) * 220.0 / 48000.0;
        octave[i] = static_cast<float>(0.5 * (phase - std::floor(phase)));
    }
    EXPECT_EQ(0.0, demo::measurePitch(octave.data(), octave.size(), 48000.0, 440.0));

    std::vector<float> noise(24000);
    uint32_t state = 1;
    for (float& sample : noise)
    {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(state) / 4294967296.0f - 0.5f;
    }
    EXPECT_EQ(0.0, demo::measurePitch(noise.data(), noise.size(), 48000.0, 440.0));
}

// A struck string's partials stretch sharp of whole multiples of its fundamental: the period
// they share reads sharp, and the fundamental's own partial reads the string's pitch, which the
// tool tunes struck tones by. A window too short to part that partial from its neighbours gives
// none.
TEST(DemoPitch, TheFundamentalsPartialReadsAStretchedStringWhereItsPeriodReadsSharp)
{
    constexpr double kRate = 32000.0, kFundamental = 110.0;
    constexpr double kStretch = 0.0004; // partial n lies sqrt(1 + B n^2) sharp: 12 cents at the 6th
    std::vector<float> string(static_cast<size_t>(1.5 * kRate));
    for (size_t i = 0; i < string.size(); ++i)
    {
        double value = 0.0;
        for (int n = 1; n <= 16; ++n)
            value += 0.3 / n * std::sin(2.0 * M_PI * n * kFundamental * std::sqrt(1.0 + kStretch * n * n)
                                        * static_cast<double>(i) / kRate);
        string[i] = static_cast<float>(value);
    }
    const double fundamental = kFundamental * std::sqrt(1.0 + kStretch);
    const double period = demo::measurePitch(string.data(), string.size(), kRate, kFundamental);
    EXPECT_GT(audio::centsBetween(period, fundamental), 5.0) << "the period the partials share";
    double power = 0.0;
    const double centre = demo::partialCentre(string.data(), string.size(), kRate, period, &power);
    EXPECT_NEAR(audio::centsBetween(centre, fundamental), 0.0, 0.5);
    EXPECT_GT(power, 0.0);
    EXPECT_EQ(0.0, demo::partialCentre(string.data(), 2000, kRate, kFundamental)) << "too short a window";
}

// Moving from every tone to every next one (and back to the first) while a chord is held, then
// playing the chord again on the new tone, makes no heap call in the audio callback: what the
// new instrument needs was built ahead, and what the old one leaves is deleted elsewhere.
TEST_F(DemoSoundsTest, ToneChangesWhileNotesAreHeldAllocateNothingInTheAudioCallback)
{
    install();
    cSoundInfo list;
    ASSERT_EQ(cSoundInfo::kOk, list.load(soundFolder.getChildFile("sound_list.kql")));
    ASSERT_GT(list.getToneCount(), 1);
    auto processor = createProcessor();
    ASSERT_NE(nullptr, processor);
    selectTone(*processor, list.tones.front().id);
    processor->prepareToPlay(kRate, kBlock);

    const int chord[] = { 48, 60, 64, 67 };
    juce::AudioBuffer<float> buffer(2, kBlock);
    auto render = [&](int blocks, bool press, bool release) {
        long calls = 0;
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            for (int key : chord)
            {
                if (b == 0 && release)
                    midi.addEvent(off(key), 0);
                if (b == 0 && press)
                    midi.addEvent(on(key), 1);
            }
            g_heapCalls.store(0);
            g_counting.store(true);
            processor->processBlock(buffer, midi);
            g_counting.store(false);
            calls += g_heapCalls.load();
        }
        return calls;
    };
    // The processor's callback runs on this thread here; the engine's own thread is not counted.
    g_countedThread.store(std::this_thread::get_id());
    // The first blocks start the engine and take the bank; the chord sounds from then on.
    render(40, true, false);

    const cPluginStock* stock = processor->getSynth()->getPluginStock();
    ASSERT_NE(nullptr, stock);
    for (size_t i = 1; i <= list.tones.size(); ++i)
    {
        const cSoundInfo::cToneInfo& tone = list.tones[i % list.tones.size()];
        SCOPED_TRACE(tone.name);
        // Ready instruments are made again within milliseconds; a person changes tones slower.
        ASSERT_TRUE(stock->waitUntilStocked(testsupport::kPatienceMs));
        selectTone(*processor, tone.id);
        EXPECT_EQ(0, render(10, false, false)) << "changing with the chord held";
        EXPECT_EQ(0, render(40, true, true)) << "the chord again on the new tone";
        if (expectedKind(tone.name) >= 0)
        {
            EXPECT_EQ(expectedKind(tone.name), processor->getSynth()->getChannel(0)->getPluginType());
        }
    }
    g_countedThread.store(std::thread::id());
    processor->releaseResources();
}

namespace
{
// Page faults of the calling thread so far: memory it touched first.
long threadPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}
}

// Tone changes as fast as a slider drag, automation or an export makes them, even with the
// engine's builder thread starved, never build, allocate or map in the audio callback: a tone
// whose instrument is not ready yet starts a block or a few later, the last one asked for wins,
// and the notes played meanwhile sound on the tone before. Nor do a fresh instance's first blocks
// (the one that takes over the banks among them) and first notes allocate.
TEST_F(DemoSoundsTest, ToneChangesAtAnyRateBuildAllocateAndMapNothingInTheAudioCallback)
{
    install();
    cSoundInfo list;
    ASSERT_EQ(cSoundInfo::kOk, list.load(soundFolder.getChildFile("sound_list.kql")));
    ASSERT_GT(list.getToneCount(), 2);
    const auto idOf = [this](const char* name) { return soundIdOf(name); };
    std::vector<int> sweep;
    for (const cSoundInfo::cToneInfo& tone : list.tones)
        sweep.push_back(tone.id);

    constexpr int kHostBlock = 64;
    auto processor = createProcessor();
    ASSERT_NE(nullptr, processor);
    selectTone(*processor, idOf("Drawbar Organ"));
    processor->prepareToPlay(kRate, kHostBlock);
    cPluginStock* stock = const_cast<cSynth*>(processor->getSynth())->getPluginStock();
    juce::AudioBuffer<float> buffer(2, kHostBlock);

    struct Cost
    {
        long heapCalls = 0;
        long pageFaults = 0;
        int blocks = 0;
    };
    // One callback, with a key struck every fourth block so notes land on every tone, pending or not.
    int blockNumber = 0;
    float heard = 0.0f;
    const auto block = [&](Cost& cost) {
        juce::MidiBuffer midi;
        const int key = 48 + (blockNumber / 4) % 24;
        if (blockNumber % 4 == 0)
            midi.addEvent(on(key), 0);
        if (blockNumber % 4 == 3)
            midi.addEvent(off(key), 0);
        ++blockNumber;
        if (cLog::getInstance().hasDeferred())
            std::thread([] { cLog::getInstance().printDeferred(); }).join();
        const long faults = threadPageFaults();
        g_heapCalls.store(0);
        g_counting.store(true);
        processor->processBlock(buffer, midi);
        g_counting.store(false);
        cost.heapCalls += g_heapCalls.load();
        cost.pageFaults += threadPageFaults() - faults;
        ++cost.blocks;
        heard = std::max(heard, buffer.getMagnitude(0, 0, kHostBlock));
    };

    // The callback runs as a host's audio thread does, marked real-time: what the engine logs
    // there (a burst of organs can leave the mixer without lines) waits for another thread
    // instead of going through the C library's stream, whose first use faults in pages.
    const cLog::ScopedRealtime audioThread;
    g_countedThread.store(std::this_thread::get_id());
    Cost warmUp;
    for (int b = 0; b < 400; ++b)
        block(warmUp);
    EXPECT_EQ(0, warmUp.heapCalls) << "a fresh instance's first " << warmUp.blocks << " blocks";

    struct Pattern
    {
        const char* name;
        std::vector<int> tones; // asked for in turn
        int blocksApart;
        bool builderHeld;
    };
    std::vector<int> organs;
    for (int i = 0; i < 24; ++i)
        organs.push_back(idOf(i % 2 == 0 ? "Percussive Organ" : "Drawbar Organ"));
    std::vector<int> pianos;
    for (int i = 0; i < 24; ++i)
        pianos.push_back(idOf(i % 2 == 0 ? "Honky-Tonk Piano" : "Bright Piano"));
    std::vector<int> twice = sweep;
    twice.insert(twice.end(), sweep.rbegin(), sweep.rend());
    const Pattern patterns[] = {
        { "every block, two organs", organs, 1, false },
        { "every other block, every tone there and back", twice, 2, false },
        { "every block, every tone there and back", twice, 1, false },
        { "every block, two pianos, builder held", pianos, 1, true },
        { "every block, every tone, builder held", twice, 1, true },
    };
    for (const Pattern& pattern : patterns)
    {
        SCOPED_TRACE(pattern.name);
        ASSERT_TRUE(stock->waitUntilStocked(testsupport::kPatienceMs));
        stock->hold(pattern.builderHeld);
        Cost cost;
        heard = 0.0f;
        for (const int id : pattern.tones)
        {
            selectTone(*processor, id);
            for (int b = 0; b < pattern.blocksApart; ++b)
                block(cost);
        }
        EXPECT_EQ(0, cost.heapCalls) << "over " << cost.blocks << " blocks";
        EXPECT_EQ(0, cost.pageFaults) << "over " << cost.blocks << " blocks";
        EXPECT_GT(heard, 0.0f) << "the notes sound meanwhile";

        // Let go, the builder catches up and the last tone asked for is the one that plays.
        stock->hold(false);
        ASSERT_TRUE(stock->waitUntilStocked(testsupport::kPatienceMs));
        Cost after;
        for (int b = 0; b < 4; ++b)
            block(after);
        const juce::String last = list.getTone(list.findToneIndex(pattern.tones.back()))->name;
        EXPECT_FALSE(processor->getSynth()->getChannel(0)->isTonePending());
        EXPECT_EQ(expectedKind(last), processor->getSynth()->getChannel(0)->getPluginType()) << last;
    }
    g_countedThread.store(std::thread::id());
    processor->releaseResources();
}

// Offline (a host's export, the render tool) blocks come back to back as fast as they are made.
// A run of tone changes there plays each tone's notes on its own instrument from the first one,
// however long the instruments take to build: an export with the builder held up renders as one
// whose builder kept up, and an export is the same each time.
TEST_F(DemoSoundsTest, AnOfflineRenderPlaysEachToneChangeOnItsNewInstrumentFromItsFirstNote)
{
    install();
    // More changes of each tone than are kept ready, a phrase on each; every third change comes
    // one block after the one before.
    std::vector<juce::String> tones;
    for (int i = 0; i < 9; ++i)
        tones.push_back(i % 2 == 0 ? "Drawbar Organ" : "Percussive Organ");
    const std::vector<Event> phrase = { { 0.0, on(60) }, { 0.0, on(67) }, { 0.08, off(60) }, { 0.08, off(67) } };

    const auto exportWith = [&](bool builderHeld) {
        std::vector<float> out;
        auto processor = createProcessor();
        EXPECT_NE(nullptr, processor);
        if (processor == nullptr)
            return out;
        selectTone(*processor, soundIdOf("Bright Piano"));
        processor->setNonRealtime(true);
        processor->prepareToPlay(kRate, kBlock);
        cSynth* synth = const_cast<cSynth*>(processor->getSynth());
        cPluginStock* stock = synth->getPluginStock();
        play(*processor, {}, 0.05);
        EXPECT_TRUE(stock->waitUntilStocked(testsupport::kPatienceMs));
        pinRandom(*processor);
        g_randomState = 1;
        std::thread release;
        if (builderHeld)
        {
            stock->hold(true);
            release = std::thread([stock] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                stock->hold(false);
            });
        }
        for (size_t i = 0; i < tones.size(); ++i)
        {
            const juce::String& tone = tones[i];
            selectTone(*processor, soundIdOf(tone));
            const std::vector<float> part = play(*processor, phrase, i % 3 == 1 ? kBlock / kRate : 0.1);
            out.insert(out.end(), part.begin(), part.end());
            EXPECT_EQ(expectedKind(tone), synth->getChannel(0)->getPluginType()) << tone;
            EXPECT_FALSE(synth->getChannel(0)->isTonePending()) << tone;
        }
        if (release.joinable())
            release.join();
        processor->releaseResources();
        return out;
    };
    const std::vector<float> ready = exportWith(false);
    const std::vector<float> held = exportWith(true);
    const std::vector<float> again = exportWith(false);
    ASSERT_EQ(ready.size(), held.size());
    ASSERT_GT(audio::peak(ready), 0.0f);
    EXPECT_EQ(ready, again) << "two exports agree";
    double difference = 0.0;
    for (size_t n = 0; n < ready.size(); ++n)
        difference = std::max(difference, static_cast<double>(std::fabs(ready[n] - held[n])));
    EXPECT_LT(audio::toDecibels(difference), audio::toDecibels(audio::peak(ready)) - 80.0);
}

// A tone chosen once its instrument is ready (built ahead on the engine's own thread) plays as
// the same tone built on the channel when the banks arrive: the same chord, note for note.
TEST_F(DemoSoundsTest, ToneBuiltAheadPlaysAsToneBuiltOnTheChannel)
{
    install();
    cSoundInfo list;
    ASSERT_EQ(cSoundInfo::kOk, list.load(soundFolder.getChildFile("sound_list.kql")));
    const std::vector<Event> chord = { { 0.02, on(48) }, { 0.02, on(60) }, { 0.02, on(67) }, { 0.3, off(48) },
                                       { 0.3, off(60) }, { 0.3, off(67) } };
    for (const cSoundInfo::cToneInfo& tone : list.tones)
    {
        SCOPED_TRACE(tone.name);
        std::vector<float> takes[2];
        for (int take = 0; take < 2; ++take)
        {
            auto processor = createProcessor();
            ASSERT_NE(nullptr, processor);
            // First the tone from the start; then another tone first, and this one once ready.
            const int other = tone.id != list.tones[0].id ? list.tones[0].id : list.tones[1].id;
            selectTone(*processor, take == 0 ? tone.id : other);
            processor->prepareToPlay(kRate, kBlock);
            if (take == 1)
            {
                play(*processor, {}, 0.05);
                ASSERT_TRUE(processor->getSynth()->getPluginStock()->waitUntilStocked(testsupport::kPatienceMs));
                selectTone(*processor, tone.id);
            }
            // The same time from the tone's choice to the chord: rotors and vibrato scanners
            // turn from the moment their organ starts.
            pinRandom(*processor);
            play(*processor, {}, 0.1);
            g_randomState = 1;
            takes[take] = play(*processor, chord, 0.5);
        }
        ASSERT_GT(audio::peak(takes[0]), 0.0f);
        double difference = 0.0;
        for (size_t n = 0; n < takes[0].size(); ++n)
            difference = std::max(difference, static_cast<double>(std::fabs(takes[0][n] - takes[1][n])));
        EXPECT_LT(audio::toDecibels(difference), audio::toDecibels(audio::peak(takes[0])) - 80.0);
    }
}

namespace
{
// A performance for every time rule of the layers: repeats 40 ms apart, short and long holds,
// releases close together, a legato line, the sustain pedal travelling and jumping, a chord
// released under it.
std::vector<Event> timedPerformance()
{
    std::vector<Event> events;
    for (int i = 0; i < 5; ++i)
    {
        events.push_back({ 0.05 + 0.04 * i, on(60, 70 + 10 * i) });
        events.push_back({ 0.07 + 0.04 * i, off(60) });
    }
    const Event legato[] = { { 0.40, on(62, 90) }, { 0.60, on(64, 95) }, { 0.65, off(62) }, { 0.70, on(67, 80) },
                             { 0.72, off(64) },    { 0.95, on(65, 100) }, { 1.00, off(67) }, { 1.20, off(65) } };
    events.insert(events.end(), std::begin(legato), std::end(legato));
    const Event pedalled[] = { { 1.25, pedal(20) }, { 1.27, pedal(64) }, { 1.29, pedal(127) }, { 1.32, on(48, 110) },
                               { 1.33, on(55, 90) }, { 1.50, off(48) },  { 1.51, off(55) },   { 1.90, pedal(40) },
                               { 1.95, pedal(0) },   { 2.00, on(67) },   { 2.00, on(71) },    { 2.00, on(74) },
                               { 2.20, off(67) },    { 2.21, off(71) },  { 2.23, off(74) },   { 2.30, pedal(127) },
                               { 2.35, on(50, 60) }, { 3.20, off(50) },  { 3.30, pedal(0) } };
    events.insert(events.end(), std::begin(pedalled), std::end(pedalled));
    return events;
}

// The first frame where two renders differ, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin());
    return differ.first == a.end() ? -1 : static_cast<long>(differ.first - a.begin());
}
}

// The engine's time is the audio it rendered and its random numbers start from a fixed seed:
// the same MIDI renders bit for bit the same from every fresh processor, for every tone.
TEST_F(DemoSoundsTest, SameMidiRendersBitIdenticalForEveryTone)
{
    install();
    const std::vector<Event> events = timedPerformance();
    for (const ToneKind& tone : kTones)
    {
        SCOPED_TRACE(tone.name);
        const std::vector<float> first = render(tone.name, events, 3.6);
        ASSERT_FALSE(first.empty());
        EXPECT_GT(windowDecibels(first, 0.0, 3.6), -60.0) << "the performance is heard";
        for (int run = 1; run < 3; ++run)
            EXPECT_EQ(-1, firstDifference(first, render(tone.name, events, 3.6))) << "run " << run;
    }
}

// A host that renders in real time lets the wall clock run between blocks; an offline bounce
// does not. The tones whose layers keep time (key-off and damper noises, release thumps,
// glides, resonance) sound the same either way.
TEST_F(DemoSoundsTest, PacedAndOfflineRendersAreTheSame)
{
    install();
    const std::vector<Event> events = timedPerformance();
    for (const char* tone : { "Grand Piano", "Electric Piano", "Solo Flute", "Synth Bass", "Accordion" })
    {
        SCOPED_TRACE(tone);
        const std::vector<float> offline = render(tone, events, 3.6);
        EXPECT_EQ(-1, firstDifference(offline, render(tone, events, 3.6, 30)));
    }
}

namespace
{
juce::MidiMessage soundControl(int value)
{
    return juce::MidiMessage::controllerEvent(1, 106, value);
}

const std::vector<int> kChord = { 48, 55, 60, 64, 67, 72 };
}

// The Church Organ's sound control is its crescendo, from the principal alone fully left to
// every register fully right. Struck at each position on its own, key 60 at velocity 100 and a
// chord at 127 sound no softer than at the position before (give or take what a measurement
// reads apart), fully right at least 6 dB above fully left, the chord always below -1 dBFS;
// the centre is the preset's registration. Swept while the chord is held, every position sounds
// without clipping, and a chord struck at the centre after a sweep, by the controller or the
// processor's parameter, sounds as the first one did.
TEST_P(DemoSetFromBank, ChurchOrganCrescendoSwellsOverEveryPosition)
{
    constexpr double kMeasured = 0.4; // dB
    install();
    auto processor = toneProcessor("Church Organ");
    ASSERT_NE(nullptr, processor);
    std::vector<Event> chord;
    for (const int key : kChord)
        chord.push_back({ 0.0, on(key, 127) });
    const std::vector<Event> single = { { 0.0, on(60, 100) } };
    auto struck = [&](const std::vector<Event>& notes) { return windowDecibels(phrase(*processor, notes, 1.0), 0.4, 1.0); };
    const double centre = struck(chord);
    const double centreKey = struck(single);
    EXPECT_GT(centre, -30.0);

    for (const bool isChord : { false, true })
    {
        SCOPED_TRACE(isChord ? "chord" : "key 60");
        std::vector<double> levels;
        for (int position = 0; position < 128; ++position)
        {
            SCOPED_TRACE(position);
            std::vector<Event> events = isChord ? chord : single;
            events.insert(events.begin(), { 0.0, soundControl(position) });
            const std::vector<float> audio = phrase(*processor, events, 1.0);
            levels.push_back(windowDecibels(audio, 0.4, 1.0));
            const double peak = audio::toDecibels(audio::peak(audio));
            if (position == 0 || std::abs(levels[position] - levels[position - 1]) > 0.05)
                std::printf("Church Organ %s crescendo %3d: %6.1f dBFS, peak %6.1f\n", isChord ? "chord" : "key 60",
                            position, levels.back(), peak);
            if (isChord)
            {
                EXPECT_LT(peak, -1.0) << "the chord clips";
            }
            if (position > 0)
            {
                EXPECT_GE(levels[position], levels[position - 1] - kMeasured) << "softer than the position before";
            }
        }
        EXPECT_GE(levels[127], levels[0] + 6.0) << "fully right against fully left";
        EXPECT_NEAR(levels[64], isChord ? centre : centreKey, kMeasured) << "the centre";
    }

    play(*processor, { { 0.0, soundControl(0) } }, 0.05);
    play(*processor, chord, 0.5);
    for (int position = 0; position < 128; ++position)
    {
        SCOPED_TRACE(position);
        play(*processor, { { 0.0, soundControl(position) } }, 0.05);
        const std::vector<float> audio = play(*processor, {}, 0.25);
        EXPECT_GT(windowDecibels(audio, 0.0, 0.25), -40.0) << "silent";
        EXPECT_LT(audio::toDecibels(audio::peak(audio)), -1.0) << "the chord clips";
    }
    play(*processor, { { 0.0, soundControl(64) }, { 0.0, juce::MidiMessage::allNotesOff(1) } }, 1.5);
    EXPECT_NEAR(centre, struck(chord), 0.5) << "the centre after a sweep";

    // The processor's parameter: fully left the principal sounds alone, and its centre brings the
    // registration back.
    juce::RangedAudioParameter* control = processor->findParameter(Parameters::ID::q7rcontrol[0]);
    ASSERT_NE(nullptr, control);
    control->setValueNotifyingHost(control->convertTo0to1(-64.0f));
    const double left = struck(chord);
    EXPECT_GT(left, -40.0) << "fully left";
    EXPECT_LT(left, centre - 1.0) << "fully left";
    control->setValueNotifyingHost(control->convertTo0to1(0.0f));
    EXPECT_NEAR(centre, struck(chord), 0.5) << "the parameter's centre";
}

namespace
{
// The classic organ's registration as a register mask (bit r = register r).
juce::MidiMessage registration(int mask)
{
    return juce::MidiMessage::controllerEvent(1, 88, mask);
}
constexpr int kPrincipalAndFlute = 0x09;

// The level swing over a held part: the loudest and the softest tenth of a second apart, in dB.
double swingDecibels(const std::vector<float>& audio, double from, double to)
{
    double loudest = -200.0, softest = 200.0;
    for (double at = from; at + 0.1 <= to + 1e-9; at += 0.1)
    {
        const double level = windowDecibels(audio, at, at + 0.1);
        loudest = std::max(loudest, level);
        softest = std::min(softest, level);
    }
    return loudest - softest;
}
}

// A held Church Organ note is steady: with any registration (the principal alone, the flute
// beside it, the preset's, the full organ) key 60 and an octave chord held for seven seconds
// swing between tenths of a second by no more than 1.5 dB on either bank, as registers sounding
// from one sample at two tunings, or a large bank's recorded organ that swells in its own loop as
// its pipes beat, would not. Stepped through the crescendo under a held chord, each position
// sounds as the same registration struck afresh (within 1.5 dB): the positions differ by their
// registers, not by where their pipes' phases met.
TEST_P(DemoSetFromBank, ChurchOrganHeldNotesHoldSteady)
{
    constexpr double kSwingDb = 1.5, kAsStruckDb = 1.5;
    install();
    auto processor = toneProcessor("Church Organ");
    ASSERT_NE(nullptr, processor);
    const std::vector<std::vector<int>> held = { { 60 }, { 36, 48, 60, 72 } };
    for (const int mask : { 0x01, kPrincipalAndFlute, 0x07, 0x7f })
        for (size_t chord = 0; chord < held.size(); ++chord)
        {
            SCOPED_TRACE("mask " + std::to_string(mask) + ", " + std::to_string(held[chord].size()) + " keys");
            std::vector<Event> events = { { 0.0, registration(mask) } };
            for (const int key : held[chord])
                events.push_back({ 0.01, on(key, 100) });
            const double swing = swingDecibels(phrase(*processor, events, 7.0), 1.0, 7.0);
            std::printf("Church Organ registration %02x, %zu keys held 7 s: swing %.2f dB\n", mask, held[chord].size(),
                        swing);
            EXPECT_LT(swing, kSwingDb);
        }

    play(*processor, { { 0.0, registration(0x07) } }, 0.05);
    std::vector<Event> chord;
    for (const int key : kChord)
        chord.push_back({ 0.0, on(key, 100) });
    std::map<int, double> struck; // by crescendo position
    std::vector<int> positions;
    for (int position = 0, mask = -1; position < 128; ++position)
        if (const int drawn = cPluginComponentClassic::crescendoMask(0x07, position); drawn != mask)
        {
            mask = drawn;
            positions.push_back(position);
            std::vector<Event> events = chord;
            events.insert(events.begin(), { 0.0, soundControl(position) });
            struck[position] = windowDecibels(phrase(*processor, events, 1.0), 0.5, 1.0);
        }
    play(*processor, { { 0.0, soundControl(positions.front()) } }, 0.05);
    play(*processor, chord, 0.5);
    for (const int position : positions)
    {
        SCOPED_TRACE(position);
        play(*processor, { { 0.0, soundControl(position) } }, 0.05);
        const double level = windowDecibels(play(*processor, {}, 1.0), 0.5, 1.0);
        std::printf("Church Organ crescendo %3d under the held chord %6.2f dBFS, struck %6.2f\n", position, level,
                    struck[position]);
        EXPECT_NEAR(level, struck[position], kAsStruckDb) << "as struck afresh";
    }
    play(*processor, { { 0.0, soundControl(64) }, { 0.0, juce::MidiMessage::allNotesOff(1) } }, 1.5);
}

// A held organ note keeps its level for a minute and a half at every key, on every organ tone at
// its preset's registration and at its fullest (the Church Organ's crescendo at the top: every
// register it has), on either bank: the level of each four seconds (over which a rotary
// speaker's or a vibrato's swing averages out) stays within a dB of every other from the second
// on, and a sampled organ's within a dB from second to second, as registers or oscillators
// whose pitches part by a hundredth of a cent or a hundredth of a hertz, their shared partials
// drifting out of phase, would not (a fade of 2 to 3 dB over a minute and a half).
TEST_P(DemoSetFromBank, OrganHeldNotesHoldTheirLevelAtEveryKey)
{
    constexpr double kHeldSeconds = 90.0, kDriftDb = 1.0;
    install();
    // How far the levels of windows of the given length part, from 1 s on.
    const auto spread = [&](const std::vector<float>& audio, double window) {
        double loudest = -200.0, softest = 200.0;
        for (double at = 1.0; at + window <= kHeldSeconds + 1e-9; at += window)
        {
            const double level = windowDecibels(audio, at, at + window);
            loudest = std::max(loudest, level);
            softest = std::min(softest, level);
        }
        return loudest - softest;
    };
    forEachOrganTone([&](const demo::Tone& tone, AudioPluginAudioProcessor& processor) {
        for (const bool fullest : { false, true })
        {
            if (fullest && tone.controls.empty())
                continue;
            SCOPED_TRACE(fullest ? "fullest registration" : "preset");
            double worst = 0.0;
            int worstKey = 0;
            for (int key = 36; key <= 96; key += 5)
            {
                SCOPED_TRACE(key);
                std::vector<Event> events = fullest ? fullyRight(tone) : std::vector<Event>();
                events.push_back({ 0.01, on(key, 100) });
                const std::vector<float> audio = phrase(processor, events, kHeldSeconds);
                const double heard = spread(audio, 4.0);
                EXPECT_LT(heard, kDriftDb) << "over four seconds";
                if (!tone.stops.empty())
                {
                    EXPECT_LT(spread(audio, 1.0), kDriftDb) << "from second to second";
                }
                if (heard > worst)
                    worst = heard, worstKey = key;
            }
            std::printf("%s%s held %.0f s: its level moves at most %.2f dB (key %d)\n", tone.name.c_str(),
                        fullest ? " at its fullest registration" : "", kHeldSeconds, worst, worstKey);
        }
    });
}

namespace
{
double partialPower(const std::vector<float>& audio, double from, double to, double nominalHz);
}

// Each register the Church Organ's crescendo draws adds to what the registers before it sound,
// as another rank of pipes does: on single keys from 36 to 84 and on octave chords, held, the
// level never falls, no partial of the lowest key that sounded within 20 dB of the strongest
// loses more than 2 dB, and the full organ stands at least 5.5 dB over the principal alone
// (registers whose pipes meet in tune add as their phases fall: 6 dB and more on most keys). A
// register that sounds its pitch from the same recorded pipe as one before it, met against
// that one's phase, would hollow the partials they share out.
TEST_P(DemoSetFromBank, ChurchOrganRegistersAddWithoutHollowingThePartials)
{
    constexpr double kDropDb = 2.0, kMeasured = 0.1, kHeardDb = 20.0, kFullOverPrincipalDb = 5.5;
    constexpr int kPartials = 16;
    install();
    auto processor = toneProcessor("Church Organ");
    ASSERT_NE(nullptr, processor);
    std::vector<int> masks; // in the order the crescendo draws them
    for (int position = 0; position < 128; ++position)
        if (const int mask = cPluginComponentClassic::crescendoMask(0x07, position); masks.empty() || mask != masks.back())
            masks.push_back(mask);
    ASSERT_EQ(0x7f, masks.back());
    std::vector<std::vector<int>> held;
    for (int key = 36; key <= 84; key += 4)
        held.push_back({ key });
    held.push_back({ 36, 48 });
    held.push_back({ 36, 48, 60, 72 });
    held.push_back({ 48, 60 });
    double worstDrop = 0.0;
    for (const std::vector<int>& keys : held)
    {
        SCOPED_TRACE("keys from " + std::to_string(keys.front()) + ", " + std::to_string(keys.size()) + " held");
        const double fundamental = equalTemperament(keys.front());
        std::vector<double> before;
        double principal = 0.0, level = 0.0;
        for (const int mask : masks)
        {
            SCOPED_TRACE("registration " + std::to_string(mask));
            std::vector<Event> events = { { 0.0, registration(mask) } };
            for (const int key : keys)
                events.push_back({ 0.01, on(key, 100) });
            const std::vector<float> audio = phrase(*processor, events, 2.0);
            std::vector<double> power;
            for (int h = 1; h <= kPartials && h * fundamental < kRate / 2.0; ++h)
                power.push_back(10.0 * std::log10(std::max(partialPower(audio, 1.0, 2.0, h * fundamental), 1e-30)));
            const double now = windowDecibels(audio, 1.0, 2.0);
            if (before.empty())
                principal = now;
            else
            {
                EXPECT_GE(now, level - kMeasured) << "softer with the register";
                const double strongest = *std::max_element(before.begin(), before.end());
                for (size_t h = 0; h < power.size(); ++h)
                    if (before[h] >= strongest - kHeardDb)
                    {
                        worstDrop = std::max(worstDrop, before[h] - power[h]);
                        EXPECT_GE(power[h], before[h] - kDropDb) << "partial " << h + 1 << " hollowed";
                    }
            }
            std::printf("Church Organ keys from %d (%zu) registration %02x: %6.2f dBFS\n", keys.front(), keys.size(),
                        mask, now);
            before = power;
            level = now;
        }
        EXPECT_GE(level, principal + kFullOverPrincipalDb) << "the full organ over the principal";
    }
    std::printf("Church Organ: the worst partial a register drew took away %.2f dB\n", worstDrop);
}

// An organ does not answer touch: every organ tone plays key 60 within 3 dB at velocity 10 and
// at 127.
TEST_P(DemoSetFromBank, OrganTonesDoNotAnswerVelocity)
{
    install();
    forEachOrganTone([](const demo::Tone& tone, AudioPluginAudioProcessor& processor) {
        double levels[2];
        for (int soft = 0; soft < 2; ++soft)
            levels[soft] = windowDecibels(phrase(processor, { { 0.0, on(60, soft == 1 ? 10 : 127) } }, 0.6), 0.1, 0.6);
        std::printf("%-16s velocity 127 %6.1f, 10 %6.1f dBFS\n", tone.name.c_str(), levels[0], levels[1]);
        EXPECT_NEAR(levels[0], levels[1], 3.0);
    });
}

// Every organ tone of the set rests once its keys are up, as the sample tones do: a few seconds
// after a chord the engine skips its lists, and the next chord sounds again.
TEST_F(DemoSoundsTest, OrganTonesRestAfterTheirLastKey)
{
    install();
    forEachOrganTone([](const demo::Tone& tone, AudioPluginAudioProcessor& processor) {
        const cAudioProcessorThread& engine = *const_cast<cSynth*>(processor.getSynth())->getAudioThread();
        const std::vector<Event> chord = { { 0.0, on(48, 100) }, { 0.0, on(60, 100) }, { 0.0, on(64, 100) },
                                           { 0.5, off(48) },     { 0.5, off(60) },     { 0.5, off(64) } };
        play(processor, chord, 0.4);
        EXPECT_FALSE(engine.isAtRest());
        play(processor, { chord.begin() + 3, chord.end() }, 8.0);
        std::printf("%-16s at rest 8 s after its last key: %s\n", tone.name.c_str(),
                    engine.isAtRest() ? "yes" : "no");
        EXPECT_TRUE(engine.isAtRest());
        EXPECT_GT(audio::peak(play(processor, chord, 0.4)), 0.01f);
        EXPECT_FALSE(engine.isAtRest());
    });
}

// The pitch wheel bends every organ model as it bends the sample tones (two semitones fully
// up), but for the pipe organ, whose pipes keep their pitch.
TEST_F(DemoSoundsTest, OrganModelsFollowThePitchWheel)
{
    install();
    std::set<int> models;
    forEachOrganTone([&](const demo::Tone& tone, AudioPluginAudioProcessor& processor) {
        if (!models.insert(tone.pluginType).second)
            return;
        const double bent = tone.pluginType == PipeOrgan ? 0.0 : 200.0;
        const double nominal = equalTemperament(60) * std::pow(2.0, bent / 1200.0);
        const std::vector<float> audio =
            phrase(processor, { { 0.0, juce::MidiMessage::pitchWheel(1, 16383) }, { 0.05, on(60, 100) } }, 1.6);
        play(processor, { { 0.0, juce::MidiMessage::pitchWheel(1, 8192) } }, 0.1);
        const double cents = audio::centsBetween(partialCentre(audio, 0.3, 1.6, nominal), equalTemperament(60));
        std::printf("%-16s wheel fully up: %+7.1f cents\n", tone.name.c_str(), cents);
        EXPECT_NEAR(cents, bent, 5.0);
    });
    EXPECT_EQ(5u, models.size());
}

// The demo set tool reports what the instrument plays, keeps every tone's headroom where a
// musician plays it at each of the usual rates, and names what it cannot bring into the window.
// Every figure of its report (the set's own, made from the bank once for the run) is the
// instrument's within 0.2 dB, as the render tool plays the set (a fresh processor for each piece,
// blocks of 512 frames, the factory preset's reverb): each channel's level from the set's median
// (keys 48, 60 and 72 at velocity 80, the first half second of each, at 48 kHz), and the loudest
// at 44.1, 48 and 96 kHz of the dense pedalled passage as `q7r_render` itself prints it, of
// six-note chords at velocity 127 in the low, middle and high registers and of a two-hand chord,
// each held eight seconds (a pad or strings swell in and beat for seconds), and of an organ's
// two-hand and six-note chords at its fullest registration. Every tone keeps the passage a dB
// under full scale and each chord under it; an organ at its fullest registration keeps the
// two-hand chord under full scale and each six-note chord a dB under it; each less its margin.
// Each tone outside the level window (a channel more than 3 dB from the median) is named.
TEST_P(DemoSetFromBank, TheToolReportsWhatTheInstrumentPlaysAndEveryToneKeepsItsHeadroom)
{
    constexpr double kAgreeDb = 0.2;
    install();
    juce::StringArray lines;
    lines.addLines(toolReport());
    ASSERT_GT(lines.size(), 0);

    std::vector<Event> passage;
    double passageEnd = 0.0;
    densePassage(passage, passageEnd);
    const juce::File denseFile = sandbox.getRoot().getChildFile("midi/dense-pedal-piano.mid");
    ASSERT_TRUE(denseFile.existsAsFile());

    struct Played
    {
        double left, right;
        Peaks peaks;
    };
    std::map<juce::String, Played> played;
    cSoundInfo list;
    ASSERT_EQ(cSoundInfo::kOk, list.load(soundFolder.getChildFile("sound_list.kql")));
    for (const cSoundInfo::cToneInfo& tone : list.tones)
    {
        if (tone.name == "Metronome")
            continue;
        SCOPED_TRACE(tone.name);
        const demo::Tone* recipe = recipeTone(tone.name.toStdString());
        ASSERT_NE(nullptr, recipe);
        double power[2] = {};
        for (const int key : { 48, 60, 72 })
        {
            auto processor = asRendered(tone.id, kRate);
            ASSERT_NE(nullptr, processor);
            juce::AudioBuffer<float> buffer(2, kRenderBlock);
            const int frames = static_cast<int>(0.5 * kRate);
            for (int done = 0; done < frames; done += kRenderBlock)
            {
                juce::MidiBuffer midi;
                if (done == 0)
                    midi.addEvent(on(key, 80), 0);
                processor->processBlock(buffer, midi);
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < std::min(kRenderBlock, frames - done); ++i)
                        power[channel] += std::pow(buffer.getSample(channel, i), 2.0) / frames / 3.0;
            }
        }
        // The dense passage as the render tool plays it at each rate.
        const auto renderedPeak = [&](double rate) { return renderToolPeak(tone.id, rate, denseFile); };
        played[tone.name] = { 10.0 * std::log10(std::max(power[0], 1e-30)), 10.0 * std::log10(std::max(power[1], 1e-30)),
                              peaksOf(*recipe, renderedPeak) };
    }
    std::vector<double> sorted;
    for (const auto& [name, p] : played)
        sorted.push_back(10.0 * std::log10((std::pow(10.0, p.left / 10.0) + std::pow(10.0, p.right / 10.0)) / 2.0));
    std::sort(sorted.begin(), sorted.end());
    ASSERT_FALSE(sorted.empty());
    const double median = sorted.size() % 2 == 1 ? sorted[sorted.size() / 2]
                                                  : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2.0;

    for (const auto& [name, p] : played)
    {
        SCOPED_TRACE(name);
        juce::String heardLine;
        for (const juce::String& line : lines)
            if (line.startsWith("Heard " + name + ":"))
                heardLine = line;
        ASSERT_TRUE(heardLine.isNotEmpty()) << "no figures for the tone in the report:\n" << lines.joinIntoString("\n");
        // "Heard NAME: left L dB, right R dB from the median; dense passage peak D dBFS; six-note
        // chords at velocity 127 peak C dBFS (low C1, middle C2, high C3); two-hand chord at
        // velocity 127 peak H dBFS", for an organ "; at its fullest registration two-hand chord
        // peak T dBFS, six-note chords peak S dBFS", and "; peaks the loudest at 44.1, 48 and 96 kHz"
        auto after = [&](const char* label) {
            return heardLine.fromFirstOccurrenceOf(label, false, false).trim().getDoubleValue();
        };
        const Peaks& peaks = p.peaks;
        const double loudest = *std::max_element(peaks.chords.begin(), peaks.chords.end());
        std::printf("%-18s reported %+6.2f / %+6.2f dB, dense %6.2f, chords %6.2f, two hands %6.2f; played %+6.2f / "
                    "%+6.2f dB, dense %6.2f, chords %6.2f %6.2f %6.2f, two hands %6.2f\n",
                    name.toRawUTF8(), after(": left"), after(", right"), after("dense passage peak"),
                    after("six-note chords at velocity 127 peak"), after("two-hand chord at velocity 127 peak"),
                    p.left - median, p.right - median, peaks.dense, peaks.chords[0], peaks.chords[1], peaks.chords[2],
                    peaks.twoHands);
        EXPECT_TRUE(heardLine.endsWith("; peaks the loudest at 44.1, 48 and 96 kHz")) << heardLine;
        EXPECT_NEAR(after(": left"), p.left - median, kAgreeDb) << "left level";
        EXPECT_NEAR(after(", right"), p.right - median, kAgreeDb) << "right level";
        EXPECT_NEAR(after("dense passage peak"), peaks.dense, kAgreeDb) << "dense passage peak as q7r_render prints it";
        EXPECT_NEAR(after("six-note chords at velocity 127 peak"), loudest, kAgreeDb) << "the loudest six-note chord";
        const std::array<double, 3> chords = { after("(low"), after(", middle"), after(", high") };
        for (size_t r = 0; r < chords.size(); ++r)
            EXPECT_NEAR(chords[r], peaks.chords[r], kAgreeDb) << "the six-note chord from key " << kRegisterChords[r].front();
        EXPECT_NEAR(after("two-hand chord at velocity 127 peak"), peaks.twoHands, kAgreeDb) << "the two-hand chord";
        EXPECT_EQ(peaks.organ, heardLine.contains("fullest registration"));
        if (peaks.organ)
        {
            std::printf("%-18s at its fullest registration reported %6.2f / %6.2f, played %6.2f / %6.2f %6.2f %6.2f "
                        "dBFS\n",
                        name.toRawUTF8(), after("fullest registration two-hand chord peak"),
                        after("six-note chords peak"), peaks.fullTwoHands, peaks.fullChords[0], peaks.fullChords[1],
                        peaks.fullChords[2]);
            EXPECT_NEAR(after("fullest registration two-hand chord peak"), peaks.fullTwoHands, kAgreeDb)
                << "the two-hand chord at full organ";
            EXPECT_NEAR(after("six-note chords peak"), *std::max_element(peaks.fullChords.begin(), peaks.fullChords.end()),
                        kAgreeDb)
                << "the six-note chords at full organ";
        }

        EXPECT_TRUE(heardLine.contains("; held chords' beating margin ")) << heardLine;
        EXPECT_LT(peaks.dense, -1.0 - kFinerRateMarginDb) << "the dense passage";
        for (size_t r = 0; r < kRegisterChords.size(); ++r)
            EXPECT_LT(peaks.chords[r], -peaks.margin) << "the six-note chord from key " << kRegisterChords[r].front();
        EXPECT_LT(peaks.twoHands, -peaks.margin) << "the two-hand chord";
        if (peaks.organ)
        {
            EXPECT_LT(peaks.fullTwoHands, -peaks.margin) << "the two-hand chord at the fullest registration";
            for (size_t r = 0; r < kRegisterChords.size(); ++r)
                EXPECT_LT(peaks.fullChords[r], -1.0 - peaks.margin)
                    << "the six-note chord from key " << kRegisterChords[r].front() << " at the fullest registration";
        }
        if (std::abs(p.left - median) > kLevelWindowDb || std::abs(p.right - median) > kLevelWindowDb)
        {
            bool named = false;
            for (const juce::String& line : lines)
                named = named || (line.startsWith("Voiced as the bank has it: " + name + ": ") && line.contains("from the set's median"));
            EXPECT_TRUE(named) << "outside the level window, not named";
        }
    }
}

DemoSoundsTest::Peaks DemoSoundsTest::peaksOf(const demo::Tone& tone,
                                               const std::function<double(double rate)>& densePeakAt) const
{
    Peaks peaks;
    std::vector<Event> passage;
    double passageEnd = 0.0;
    densePassage(passage, passageEnd);
    EXPECT_FALSE(passage.empty());
    const int soundId = soundIdOf(tone.name);
    const Voicing voicing = voicingOf(tone.name);
    peaks.margin = voicing.margin;
    const auto from = [](int lowest) {
        std::vector<int> keys = kTwoHandChord;
        for (int& key : keys)
            key += lowest - kTwoHandChord.front();
        return keys;
    };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto peakOf = [&](const std::vector<Event>& events, double seconds) {
            return peakAsRendered(soundId, rate, events, seconds);
        };
        peaks.dense = std::max(peaks.dense, densePeakAt ? densePeakAt(rate) : peakOf(passage, passageEnd + 1.0));
        for (size_t r = 0; r < kRegisterChords.size(); ++r)
            peaks.chords[r] = std::max(peaks.chords[r], peakOf(struckAt127(kRegisterChords[r]), kChordHoldSeconds));
        peaks.twoHands = std::max(peaks.twoHands, peakOf(struckAt127(from(voicing.twoHandKey)), kChordHoldSeconds));
        peaks.organ = tone.group == "Organ";
        if (peaks.organ)
        {
            const auto atFull = [&](const std::vector<int>& keys) {
                return std::max(peakOf(struckAt127(keys, fullyRight(tone)), kChordHoldSeconds),
                                peakOf(drawnFullOver(keys, tone), kDrawnAfterSeconds + kChordHoldSeconds));
            };
            peaks.fullTwoHands = std::max(peaks.fullTwoHands, atFull(from(voicing.fullTwoHandKey)));
            for (size_t r = 0; r < kRegisterChords.size(); ++r)
                peaks.fullChords[r] = std::max(peaks.fullChords[r], atFull(kRegisterChords[r]));
        }
    }
    return peaks;
}

DemoSoundsTest::Voicing DemoSoundsTest::voicingOf(const std::string& toneName) const
{
    Voicing voicing;
    juce::StringArray lines;
    lines.addLines(toolReport());
    for (const juce::String& line : lines)
        if (line.startsWith("Heard " + juce::String(toneName) + ":"))
        {
            const auto after = [&](const juce::String& from, const char* label) {
                return from.fromFirstOccurrenceOf(label, false, false).trim().getDoubleValue();
            };
            const juce::String twoHand = line.fromFirstOccurrenceOf("two-hand chord at velocity 127 peak", false, false);
            if (twoHand.contains("dBFS from key"))
                voicing.twoHandKey = static_cast<int>(after(twoHand, "dBFS from key"));
            const juce::String full = line.fromFirstOccurrenceOf("fullest registration two-hand chord peak", false, false);
            voicing.fullTwoHandKey =
                full.contains("dBFS from key") ? static_cast<int>(after(full, "dBFS from key")) : voicing.twoHandKey;
            voicing.margin = after(line, "held chords' beating margin");
        }
    return voicing;
}

double DemoSoundsTest::peakAsRendered(int soundId, double rate, const std::vector<Event>& events, double seconds)
{
    auto processor = asRendered(soundId, rate);
    if (processor == nullptr)
        return -200.0;
    juce::AudioBuffer<float> buffer(2, kRenderBlock);
    const int total = static_cast<int>(std::ceil(seconds * rate));
    float peak = 0.0f;
    for (int done = 0; done < total; done += kRenderBlock)
    {
        juce::MidiBuffer midi;
        for (const Event& event : events)
            if (const int at = static_cast<int>(std::llround(event.seconds * rate)); at >= done && at < done + kRenderBlock)
                midi.addEvent(event.message, at - done);
        processor->processBlock(buffer, midi);
        const int count = std::min(kRenderBlock, total - done);
        peak = std::max({ peak, buffer.getMagnitude(0, 0, count), buffer.getMagnitude(1, 0, count) });
    }
    processor->releaseResources();
    return audio::toDecibels(peak);
}

double DemoSoundsTest::renderToolPeak(int soundId, double rate, const juce::File& midi) const
{
    juce::ChildProcess render;
    const juce::File wav = sandbox.getRoot().getChildFile("render.wav");
    EXPECT_TRUE(render.start(juce::StringArray { renderTool().getFullPathName(), "--rate", juce::String(rate, 0),
                                                 "--sound-id", juce::String(soundId),
                                                 sandbox.getCommonBase().getFullPathName(), midi.getFullPathName(),
                                                 wav.getFullPathName() }));
    const juce::String rendered = render.readAllProcessOutput();
    EXPECT_TRUE(render.waitForProcessToFinish(120000));
    const juce::String peakLine =
        rendered.fromFirstOccurrenceOf("peak level", false, false).upToFirstOccurrenceOf("\n", false, false);
    EXPECT_TRUE(peakLine.isNotEmpty()) << rendered;
    return peakLine.isNotEmpty() ? peakLine.trim().getDoubleValue() : 0.0;
}

// What the tool does not hear in full: the set keeps full scale there too. The two-hand chord at
// velocity 127 held a minute on every tone (strings' and pads' detuned layers and an organ's
// pipes line up now and then long after the tool's hold: TimGM6mb's Strings peaked 1.5 dB over
// their first 8 s at 31 s), the two-hand chord at every position on the keyboard on every tone,
// an organ's at its preset's registration and at its fullest (a few semitones away the same
// chord meets an organ's pipes in other phases, and a sample tone's zones at other levels), and
// the dense pedalled passage at 192 kHz, as the render tool renders it, a dB under full scale.
TEST_P(DemoSetFromBank, ChordsHeldLongOrMovedAndTheDensePassageAtTheFinestRateKeepTheirHeadroom)
{
    constexpr double kHeldSeconds = 60.0;
    // Each position is held long enough for a pad or strings to swell in; how they beat on later
    // the chord held a minute shows.
    constexpr double kMovedSeconds = 3.0;
    constexpr double kRate441 = 44100.0;
    install();
    std::vector<Event> passage;
    double passageEnd = 0.0;
    densePassage(passage, passageEnd);
    const juce::File denseFile = sandbox.getRoot().getChildFile("midi/dense-pedal-piano.mid");
    ASSERT_TRUE(denseFile.existsAsFile());
    const int lowestShift = 21 - kTwoHandChord.front(), highestShift = 108 - kTwoHandChord.back();
    for (const demo::Tone& tone : demo::getTones())
    {
        if (tone.name == "Metronome")
            continue;
        SCOPED_TRACE(tone.name);
        const int soundId = soundIdOf(tone.name);
        ASSERT_GE(soundId, 0);
        const double held = peakAsRendered(soundId, kRate441, struckAt127(kTwoHandChord), kHeldSeconds);
        const double dense = renderToolPeak(soundId, 192000.0, denseFile);
        std::printf("%-18s two-hand chord held %.0f s %6.2f dBFS, dense passage at 192 kHz %6.2f dBFS\n",
                    tone.name.c_str(), kHeldSeconds, held, dense);
        EXPECT_LT(held, 0.0) << "the two-hand chord held " << kHeldSeconds << " s";
        EXPECT_LT(dense, -1.0) << "the dense passage at 192 kHz";
        for (const bool full : { false, true })
        {
            if (full && tone.group != "Organ")
                continue;
            double loudest = -200.0;
            int loudestShift = 0;
            for (int shift = lowestShift; shift <= highestShift; ++shift)
            {
                std::vector<int> keys = kTwoHandChord;
                for (int& key : keys)
                    key += shift;
                const double peak = peakAsRendered(soundId, kRate441, struckAt127(keys, full ? fullyRight(tone) : std::vector<Event> {}),
                                                   kMovedSeconds);
                if (peak > loudest)
                {
                    loudest = peak;
                    loudestShift = shift;
                }
            }
            std::printf("%-18s two-hand chord anywhere on the keyboard%s: loudest %6.2f dBFS, from key %d\n",
                        tone.name.c_str(), full ? " at its fullest registration" : "", loudest,
                        kTwoHandChord.front() + loudestShift);
            EXPECT_LT(loudest, 0.0) << "the two-hand chord from key " << kTwoHandChord.front() + loudestShift
                                    << (full ? " at the fullest registration" : "");
        }
    }
}

// No tone carries a constant offset: over a held note the mean of each channel stays 60 dB
// under the note's own level, at every key from the bass up and loud or soft. The low keys play
// a long sample's part before its loop slowed down over the whole window, so whatever slow drift
// is left there is heard as an offset.
TEST_P(DemoSetFromBank, NoToneCarriesAnOffset)
{
    install();
    for (const demo::Tone& tone : demo::getTones())
    {
        SCOPED_TRACE(tone.name);
        for (const int velocity : { 127, 50 })
            for (int key = 36; key <= 84; key += 4)
            {
                const std::vector<float> audio = render(tone.name, { { 0.0, on(key, velocity) } }, 1.5);
                ASSERT_FALSE(audio.empty());
                for (int channel = 0; channel < 2; ++channel)
                {
                    const double under = offsetUnderNote(audio, channel);
                    if (std::isnan(under))
                        continue;
                    if (under < 70.0)
                        std::printf("%-16s key %d velocity %d channel %d: offset %5.1f dB under the note\n",
                                    tone.name.c_str(), key, velocity, channel, under);
                    EXPECT_GT(under, 60.0) << "key " << key << ", velocity " << velocity << ", channel " << channel;
                }
            }
    }
}

namespace
{
// The Compact Organ's tabs, switched one at a time as its panel would: each tab is the organ's
// control of that number, sent as a channel parameter between blocks.
struct CompactOrgan
{
    static constexpr int kSoundingTabs = 9; // "BRILLIANT" (9) colours the 2 2/3' tab, it has no pipes of its own
    static constexpr int kBrilliant = 9;
    static constexpr const char* kTabNames[kSoundingTabs] = { "Bass 16'",   "Strings 16'", "Flute 8'",
                                                               "Oboe 8'",    "Trumpet 8'",  "Strings 8'",
                                                               "Flute 4'",   "Strings 4'",  "2 2/3'" };

    static void setTab(AudioPluginAudioProcessor& processor, int tab, bool on)
    {
        cSysexData data;
        cEfxSysex().makeParameterChange(data, 0, 1000 + tab, on ? 8 : 0);
        const_cast<cSynth*>(processor.getSynth())->onSysex(cMidiEventSysex(data.getData(), data.getLength()));
    }
    static void drawOnly(AudioPluginAudioProcessor& processor, int tab)
    {
        for (int t = 0; t <= kBrilliant; ++t)
            setTab(processor, t, t == tab || t == kBrilliant);
    }
};

// The power of the partial within a quarter tone of `nominalHz` (its vibrato sidebands with it),
// over a Hann window.
double partialPower(const std::vector<float>& audio, double from, double to, double nominalHz)
{
    const std::vector<float> windowed = hannWindowed(audio, from, to);
    double power = 0.0;
    for (int cents = -50; cents <= 50; cents += 5)
    {
        const double magnitude =
            audio::toneMagnitude(windowed.data(), windowed.size(), nominalHz * std::pow(2.0, cents / 1200.0), kRate);
        power += magnitude * magnitude;
    }
    return power;
}
}

// Each tab of the Compact Organ holds its level across the keyboard as an organ's voicing does:
// drawn alone, keys 36 to 96 at velocity 80 stay within 6 dB of each other.
TEST_F(DemoSoundsTest, CompactOrganTabsHoldTheirLevelAcrossTheKeyboard)
{
    install();
    auto processor = toneProcessor("Compact Organ");
    ASSERT_NE(nullptr, processor);
    // The tone's registration is drawn when the organ first plays; the tabs change it after.
    play(*processor, {}, 0.1);
    for (int tab = 0; tab < CompactOrgan::kSoundingTabs; ++tab)
    {
        SCOPED_TRACE(CompactOrgan::kTabNames[tab]);
        CompactOrgan::drawOnly(*processor, tab);
        double low = 0.0, high = -200.0;
        int lowKey = 0, highKey = 0;
        for (int key = 36; key <= 96; key += 2)
        {
            // The organ's voices stop at once when the key comes up.
            const double level =
                windowDecibels(play(*processor, { { 0.0, on(key, 80) }, { 0.4, off(key) } }, 0.5), 0.15, 0.4);
            if (key == 36 || level < low)
                low = level, lowKey = key;
            if (level > high)
                high = level, highKey = key;
        }
        std::printf("%-12s keys 36-96: %6.1f (key %d) to %6.1f dBFS (key %d)\n", CompactOrgan::kTabNames[tab], low,
                    lowKey, high, highKey);
        EXPECT_LT(high - low, 6.0);
    }
}

// The Compact Organ is thin and buzzing: at keys 48, 60 and 72 its harmonics 3 to 10 together
// reach within 10 dB of the fundamental (a square wave's lie 7 dB under it, a sawtooth's 6, a
// flute's 20 or more). And its brilliant tab is heard: the twelfth it brightens (the 2 2/3'
// tab's pitch, harmonic 3) drops by 3 dB or more when the tab goes in.
TEST_F(DemoSoundsTest, CompactOrganIsThinAndBuzzingAndItsBrilliantTabIsHeard)
{
    install();
    auto processor = toneProcessor("Compact Organ");
    ASSERT_NE(nullptr, processor);
    play(*processor, {}, 0.1);
    for (const int key : { 48, 60, 72 })
    {
        SCOPED_TRACE(key);
        const double f0 = equalTemperament(key);
        double upper[2] = {}, twelfth[2] = {};
        for (const bool brilliant : { true, false })
        {
            CompactOrgan::setTab(*processor, CompactOrgan::kBrilliant, brilliant);
            const std::vector<float> audio = phrase(*processor, { { 0.0, on(key, 80) } }, 1.2);
            const double fundamental = partialPower(audio, 0.2, 1.2, f0);
            double harmonics = 0.0;
            std::printf("key %d, brilliant %s: harmonics 2-10 (dB re fundamental)", key, brilliant ? "on " : "off");
            for (int n = 2; n <= 10; ++n)
            {
                const double power = partialPower(audio, 0.2, 1.2, n * f0);
                if (n >= 3)
                    harmonics += power;
                std::printf(" %5.1f", 10.0 * std::log10(power / fundamental));
            }
            upper[brilliant ? 1 : 0] = 10.0 * std::log10(harmonics / fundamental);
            twelfth[brilliant ? 1 : 0] = 10.0 * std::log10(partialPower(audio, 0.2, 1.2, 3 * f0));
            std::printf(", 3-10 together %5.1f\n", upper[brilliant ? 1 : 0]);
        }
        EXPECT_GT(upper[1], -10.0) << "thin and buzzing";
        EXPECT_GT(twelfth[1] - twelfth[0], 3.0) << "the brilliant tab";
    }
}

