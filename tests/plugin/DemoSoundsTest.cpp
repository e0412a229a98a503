#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
#include "core/runtime/cCurTime.h"
#include "core/runtime/cRandom.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SoundfontLoadingThread.h"
#include "plugin/cSoundInfo.h"
#include "support/AudioMeasure.h"
#include "support/DataFolderSandbox.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr const char* kBankName = "demo_sounds.kqs";

// Instrument kinds and the sound component types the cases listen to.
enum Kind
{
    Standard = 0, Piano = 1, ElectricPiano = 2, Harpsichord = 4, Metronome = 6, ToneWheel = 8, Solo = 9,
    Accordion = 15, SynthBass = 16,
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
    { "Church Organ", Standard, { 0 } },
    { "Strings", Standard, { 0 } },
    { "Slow Strings", Standard, { 0 } },
    { "Choir", Standard, { 0 } },
    { "Warm Pad", Standard, { 0 } },
    { "Acoustic Bass", Standard, { 0 } },
    { "Accordion", Accordion, { 11, 30 } },
    { "Solo Flute", Solo, { 24, 25, 31, 32 } },
    { "Synth Bass", SynthBass, { 33, 34 } },
    { "Metronome", Metronome, { 16 } },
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

struct ScriptResult
{
    int exitCode = -1;
    juce::String output;
};

ScriptResult runInstall(const juce::File& dataFolder, const juce::String& generalMidiBank = Q7R_TIMGM6MB_PATH)
{
    juce::ChildProcess process;
    ScriptResult result;
    const juce::StringArray arguments { "/bin/bash", installScript().getFullPathName(), "--data-folder",
                                        dataFolder.getFullPathName(), "--tool", demoTool().getFullPathName(),
                                        "--bank", generalMidiBank };
    if (!process.start(arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish(60000))
        result.exitCode = static_cast<int>(process.getExitCode());
    return result;
}

// The engine's clock follows the rendered audio, so the layers' timing rules (rate limits,
// held times) see the performance's own time whatever the speed of the machine.
int64_t g_renderedFrames = 0;
int64_t renderedMilliseconds()
{
    return g_renderedFrames * 1000 / static_cast<int64_t>(kRate);
}

// The organ's key clicks draw on the random source; a fixed sequence, restarted with every
// take, lets two takes differ only in the layer they differ in.
uint32_t g_randomState = 1;
int fixedRandom()
{
    g_randomState = g_randomState * 1664525u + 1013904223u;
    return static_cast<int>(g_randomState >> 1);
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
        g_renderedFrames = 0;
        cCurTime::setTestSource(&renderedMilliseconds);
        cRandom::setTestSource(&fixedRandom);
    }
    void TearDown() override
    {
        cCurTime::setTestSource(nullptr);
        cRandom::setTestSource(nullptr);
    }

    void install()
    {
        const ScriptResult run = runInstall(sandbox.getCommonBase());
        ASSERT_EQ(0, run.exitCode) << run.output;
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

    // Plays the events through the processor for `seconds` and returns the left channel.
    static std::vector<float> play(AudioPluginAudioProcessor& processor, const std::vector<Event>& events,
                                   double seconds)
    {
        const int total = static_cast<int>(seconds * kRate);
        std::vector<float> out;
        out.reserve(static_cast<size_t>(total));
        juce::AudioBuffer<float> buffer(2, kBlock);
        const int64_t start = g_renderedFrames;
        for (int done = 0; done < total; done += kBlock)
        {
            juce::MidiBuffer midi;
            for (const Event& event : events)
            {
                const int at = static_cast<int>(event.seconds * kRate);
                if (at >= done && at < done + kBlock)
                    midi.addEvent(event.message, at - done);
            }
            processor.processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
            g_renderedFrames = start + done + kBlock;
        }
        return out;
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

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    DataFolderSandbox sandbox;
    juce::File soundFolder;
    juce::File presetFolder;
};

double windowDecibels(const std::vector<float>& audio, double from, double to)
{
    const size_t first = static_cast<size_t>(from * kRate);
    const size_t last = std::min(audio.size(), static_cast<size_t>(to * kRate));
    return audio::toDecibels(audio::rms(audio.data() + first, last - first));
}
}

TEST_F(DemoSoundsTest, InstalledBankGivesEveryToneItsKindAndItsLayers)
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
        const cSoundInfo::cToneInfo* tone = nullptr;
        for (const cSoundInfo::cToneInfo& entry : list.tones)
            if (entry.name == expected.name)
                tone = &entry;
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
    const juce::File bankFile = soundFolder.getChildFile(kBankName);
    const std::vector<uint8_t> bank = readContainer(bankFile);
    ASSERT_FALSE(bank.empty());
    const juce::MemoryBlock original = [&] {
        juce::MemoryBlock block;
        bankFile.loadFileAsData(block);
        return block;
    }();

    struct Case
    {
        const char* tone;
        const char* layer;
        int component;
        std::vector<Event> events;
        double trigger; // the layer may sound from here on
        double until;
    };
    const std::vector<Case> cases = {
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
        const int soundId = soundIdOf(c.tone);
        ASSERT_GE(soundId, 0);
        const double seconds = c.until + 0.05;
        std::vector<float> takes[2];
        for (int take = 0; take < 2; ++take)
        {
            if (take == 1)
            {
                const std::vector<uint8_t> muted = withoutLayer(bank, c.component);
                ASSERT_EQ(0, cFileXWriter::writeFile(bankFile.getFullPathName().toStdString(), muted.data(),
                                                     muted.size()));
            }
            g_renderedFrames = 0;
            g_randomState = 1;
            auto processor = createProcessor();
            ASSERT_NE(nullptr, processor);
            selectTone(*processor, soundId);
            processor->prepareToPlay(kRate, kBlock);
            takes[take] = play(*processor, c.events, seconds);
            ASSERT_NE(nullptr, processor->getSynth());
            EXPECT_EQ(expectedKind(c.tone), processor->getSynth()->getChannel(0)->getPluginType());
            processor->releaseResources();
        }
        ASSERT_TRUE(bankFile.replaceWithData(original.getData(), original.getSize()));

        std::vector<float> layer(takes[0].size());
        for (size_t i = 0; i < layer.size(); ++i)
            layer[i] = takes[0][i] - takes[1][i];
        EXPECT_LT(audio::peak(takes[0]), 1.0) << "the tone clips";
        EXPECT_LT(windowDecibels(layer, 0.0, c.trigger), -100.0) << "the layer sounds before its moment";
        const double heard = windowDecibels(layer, c.trigger, c.until);
        EXPECT_GT(heard, -60.0);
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

TEST_F(DemoSoundsTest, PresetLibraryListsTheFactoryPresetsAndEachPlaysItsTone)
{
    install();
    auto processor = createProcessor();
    ASSERT_NE(nullptr, processor);
    ASSERT_EQ(static_cast<int>(kTones.size()), processor->getNumPrograms());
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
        EXPECT_EQ(expectedKind(name), processor->getSynth()->getChannel(0)->getPluginType());
        EXPECT_GT(windowDecibels(audio, 0.05, 0.35), -45.0);
        EXPECT_LT(audio::peak(audio), 1.0);
        // Let the tone die away before the next program.
        play(*processor, { { 0.0, juce::MidiMessage::allNotesOff(1) } }, 1.5);
    }
}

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

// A General MIDI bank the tool cannot use is named in a clear message, and nothing is installed.
TEST_F(DemoSoundsTest, ABankTheToolCannotUseInstallsNothing)
{
    sf2::Sf2Writer onlyPiano;
    const int sample = onlyPiano.addSample("Sine", sf2::Sf2Writer::sine(440.0, 48000.0, 4800), 48000, 100, 4700, 69);
    const int instrument = onlyPiano.addInstrument("Sine");
    onlyPiano.instrumentZone(instrument).sample(sample);
    onlyPiano.presetZone(onlyPiano.addPreset("Piano", 0, 0)).instrument(instrument);
    const std::vector<uint8_t> pianoBytes = onlyPiano.bytes();

    // Every program plays one instrument of 512 zones (a key and a quarter of the velocities
    // each): the tones' copies of those zones need more generator records than the demo bank's
    // 16-bit indices reach, while this bank itself fits.
    sf2::Sf2Writer large;
    const int largeSample = large.addSample("Sine", sf2::Sf2Writer::sine(440.0, 48000.0, 4800), 48000, 100, 4700, 69);
    const int largeInstrument = large.addInstrument("Dense");
    for (int key = 0; key < 128; ++key)
        for (int band = 0; band < 4; ++band)
            large.instrumentZone(largeInstrument)
                .keyRange(key, key)
                .velRange(32 * band, 32 * band + 31)
                .gen(sf2::ReleaseVolEnv, -1200)
                .gen(sf2::Pan, band * 100 - 150)
                .sample(largeSample);
    for (int program = 0; program < 128; ++program)
        large.presetZone(large.addPreset("Dense " + std::to_string(program), program, 0)).instrument(largeInstrument);
    const std::vector<uint8_t> largeBytes = large.bytes();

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
        const juce::File bank = sandbox.getRoot().getChildFile("gm.sf2");
        ASSERT_TRUE(bank.replaceWithData(c.bank.data(), c.bank.size()));
        const ScriptResult run = runInstall(sandbox.getCommonBase(), bank.getFullPathName());
        EXPECT_EQ(1, run.exitCode) << run.output;
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
        EXPECT_FALSE(run.output.contains("Installed")) << run.output;
        EXPECT_EQ(0, soundFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"));
        EXPECT_EQ(0, presetFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"));
    }
}

// The standard tones carry the General MIDI zones over with their settings: each plays as the
// General MIDI bank itself plays that program.
TEST_F(DemoSoundsTest, StandardTonesPlayAsTheGeneralMidiBankDoes)
{
    install();
    ASSERT_TRUE(juce::File(Q7R_TIMGM6MB_PATH).copyFileTo(soundFolder.getChildFile("gm.sf2")));
    struct Pair
    {
        const char* tone;
        int program;
    };
    const Pair pairs[] = { { "Bright Piano", 1 }, { "Vibraphone", 11 }, { "Strings", 48 }, { "Acoustic Bass", 32 } };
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

    const std::vector<Event> chord = { { 0.05, on(36, 30) }, { 0.05, on(60, 80) }, { 0.05, on(79, 127) },
                                       { 0.5, off(36) },     { 0.5, off(60) },     { 0.5, off(79) } };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(pairs[i].tone);
        std::vector<float> takes[2];
        for (int take = 0; take < 2; ++take)
        {
            g_renderedFrames = 0;
            auto processor = createProcessor();
            ASSERT_NE(nullptr, processor);
            selectTone(*processor, 2 * i + take);
            processor->prepareToPlay(kRate, kBlock);
            takes[take] = play(*processor, chord, 1.0);
        }
        ASSERT_GT(audio::toDecibels(audio::rms(takes[1])), -50.0);
        double difference = 0.0;
        for (size_t n = 0; n < takes[0].size(); ++n)
            difference = std::max(difference, static_cast<double>(std::fabs(takes[0][n] - takes[1][n])));
        EXPECT_LT(audio::toDecibels(difference), audio::toDecibels(audio::peak(takes[1])) - 60.0);
    }
}
