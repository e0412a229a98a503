#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "core/synth/cSynth.h"
#include "effects/insert/cEfxBlock.h"
#include "effects/modules/cDspEffectEfxArray.h"
#include "instruments/dsp/cDspBufferArena.h"
#include "instruments/kinds/cPluginStock.h"
#include "plugin/SoundCheck.h"
#include "support/Patience.h"
#include "support/ProcessorFixture.h"

namespace
{
using namespace processorTest;
using ProcessorTest = ProcessorFixture;

// A note played at an offset inside a host block sounds at its pitch, starts in the first engine
// block that begins at or after its offset, and is gone after its release, whatever block size
// the host uses.
class HostBlockSizeTest : public ProcessorTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(HostBlockSizeTest, NotesSoundAtTheirOffsetAndPitchThenStop)
{
    writeGoodSetup();
    auto processor = create();
    const int block = GetParam();
    processor->prepareToPlay(kRate, block);

    const int noteOn = 4 * block + 37;
    const int noteOff = noteOn + 24000;
    const int total = noteOff + 48000;
    std::vector<float> right;
    const std::vector<float> left = play(*processor, block, total,
                                         { { noteOn, juce::MidiMessage::noteOn(1, 72, uint8_t(100)) },
                                           { noteOff, juce::MidiMessage::noteOff(1, 72, uint8_t(64)) } },
                                         &right);

    EXPECT_EQ(2, processor->getHostChannelCount());
    EXPECT_LT(levelOf(left, 0, static_cast<size_t>(noteOn - 64)), 1e-6) << "sound long before the note";
    const size_t onset = audio::firstAbove(left.data(), left.size(), 1e-3);
    EXPECT_GE(onset, static_cast<size_t>(noteOn));
    EXPECT_LE(onset, static_cast<size_t>(noteOn + 2 * 64));

    // Key 72 is an octave above the sample's root.
    const size_t from = static_cast<size_t>(noteOn + 4800);
    const size_t count = 9600;
    EXPECT_GT(levelOf(left, from, from + count), 0.05);
    EXPECT_GT(levelOf(right, from, from + count), 0.05);
    const double frequency = audio::zeroCrossingFrequency(left.data() + from, count, kRate);
    EXPECT_NEAR(0.0, audio::centsBetween(frequency, 2 * kToneHz), 10.0);

    EXPECT_LT(levelOf(left, static_cast<size_t>(noteOff + 24000), left.size()), 1e-4) << "no silence after release";
    EXPECT_FALSE(processor->isKeyHeld(72));
}

INSTANTIATE_TEST_SUITE_P(Blocks, HostBlockSizeTest, ::testing::Values(64, 100, 512));

// A standard MIDI file, 960 ticks a quarter at 120 bpm (one tick = 25 frames at 48 kHz): notes
// at every offset inside an engine block, chords, a retriggered key, a sustain pedal and a bend.
std::vector<std::pair<int, juce::MidiMessage>> midiFileEvents()
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0);
    const int keys[] = { 60, 64, 67, 72, 55, 62 };
    for (int i = 0; i < 24; ++i)
    {
        const int key = keys[i % 6];
        const double on = 101 + i * 37 + (i % 5) * 3;
        track.addEvent(juce::MidiMessage::noteOn(1, key, uint8_t(40 + i * 3)), on);
        track.addEvent(juce::MidiMessage::noteOff(1, key, uint8_t(64)), on + 90 + (i % 7) * 11);
    }
    track.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 400);
    track.addEvent(juce::MidiMessage::pitchWheel(1, 12000), 613);
    track.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), 877);
    track.addEvent(juce::MidiMessage::pitchWheel(1, 8192), 1003);
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(960);
    file.addTrack(track);
    juce::MemoryOutputStream out;
    EXPECT_TRUE(file.writeTo(out));

    juce::MidiFile read;
    juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
    EXPECT_TRUE(read.readFrom(in));
    read.convertTimestampTicksToSeconds();
    std::vector<std::pair<int, juce::MidiMessage>> events;
    for (int t = 0; t < read.getNumTracks(); ++t)
        for (const auto* holder : *read.getTrack(t))
            if (!holder->message.isMetaEvent())
                events.emplace_back(juce::roundToInt(holder->message.getTimeStamp() * kRate), holder->message);
    EXPECT_EQ(24 * 2 + 4, static_cast<int>(events.size()));
    return events;
}

// The same MIDI file renders sample for sample the same at every host block size, and no note
// sounds before its time.
TEST_F(ProcessorTest, MidiFileRendersTheSameAtEveryHostBlockSize)
{
    writeGoodSetup();
    const auto events = midiFileEvents();
    const int total = 2048 * 40;
    std::vector<float> reference;
    for (int block : { 64, 1, 100, 512, 2048 })
    {
        SCOPED_TRACE(testing::Message() << "host block " << block);
        auto processor = create();
        processor->prepareToPlay(kRate, block);
        std::vector<float> right;
        std::vector<float> out = play(*processor, block, total, events, &right);
        out.resize(total);
        out.insert(out.end(), right.begin(), right.begin() + total);
        if (reference.empty())
        {
            reference = out;
            const size_t onset = audio::firstAbove(out.data(), static_cast<size_t>(total), 1e-4);
            EXPECT_GE(onset, static_cast<size_t>(events.front().first));
            EXPECT_LT(onset, static_cast<size_t>(events.front().first + 64 + 16));
            EXPECT_GT(levelOf(out, 0, static_cast<size_t>(total)), 0.01);
            continue;
        }
        const auto differ = std::mismatch(reference.begin(), reference.end(), out.begin());
        EXPECT_TRUE(differ.first == reference.end())
            << "first difference at frame " << (differ.first - reference.begin()) % total;
    }
}

TEST_F(ProcessorTest, CarryServesBlocksThatAreNotMultiplesOf64)
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(kRate, 100);
    juce::AudioBuffer<float> buffer(2, 100);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    EXPECT_EQ(36, processor->getCarryPosition());
    juce::AudioBuffer<float> small(2, 28);
    processor->processBlock(small, midi);
    EXPECT_EQ(64, processor->getCarryPosition());
}

// A silent instance compares its parameters only after one has moved. Changes that arrive
// after a long silence, from the editor or as automation on a host thread (the raw value set,
// then the listeners told), shape the note of the very next block, and moving back restores it.
TEST_F(ProcessorTest, ChangesMadeDuringSilenceShapeTheNextNote)
{
    writeGoodSetup();
    auto processor = create();
    constexpr int kBlock = 256;
    processor->prepareToPlay(kRate, kBlock);
    struct Heard
    {
        double level, cents;
    };
    const auto note = [&] {
        const std::vector<float> left = play(*processor, kBlock, 24000,
                                             { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) },
                                               { 12000, juce::MidiMessage::noteOff(1, 60, uint8_t(64)) } });
        // A second of silence: the dispatcher settles and the voice is gone.
        play(*processor, kBlock, 48000, {});
        const double frequency = audio::zeroCrossingFrequency(left.data() + 2400, 9600, kRate);
        return Heard { levelOf(left, 2400, 12000), audio::centsBetween(frequency, kToneHz) };
    };
    const auto set = [&](const char* id, float value, bool fromHost) {
        juce::RangedAudioParameter* parameter = processor->findParameter(id);
        ASSERT_NE(nullptr, parameter);
        const float normalised = parameter->convertTo0to1(value);
        if (!fromHost)
            return parameter->setValueNotifyingHost(normalised);
        std::thread([parameter, normalised] {
            parameter->setValue(normalised);
            parameter->sendValueChangedMessageToListeners(normalised);
        }).join();
    };

    const Heard reference = note();
    ASSERT_GT(reference.level, 0.05);
    ASSERT_NEAR(0.0, reference.cents, 5.0);
    struct Case
    {
        const char* id;
        float value, back;
        double cents, decibels;
    };
    const Case cases[] = {
        { Parameters::ID::masterCoarse, 12, 0, 1200.0, 0.0 },
        { Parameters::ID::masterFine, 50, 0, 50.0, 0.0 },
        { Parameters::ID::masterVolume, -12, 0, 0.0, -12.0 },
        { "temperament_N60", 5000, 0, 50.0, 0.0 },
    };
    for (const bool fromHost : { false, true })
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.id << " = " << c.value << (fromHost ? " from a host thread" : ""));
            set(c.id, c.value, fromHost);
            const Heard moved = note();
            EXPECT_NEAR(c.cents, moved.cents, 5.0);
            EXPECT_NEAR(c.decibels, audio::toDecibels(moved.level / reference.level), 0.5);
            set(c.id, c.back, fromHost);
            const Heard back = note();
            EXPECT_NEAR(0.0, back.cents, 5.0);
            EXPECT_NEAR(0.0, audio::toDecibels(back.level / reference.level), 0.5);
        }
}

TEST_F(ProcessorTest, MonoOutputRendersNothingAndKeepsMidi)
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    juce::AudioBuffer<float> mono(1, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, uint8_t(100)), 0);
    processor->processBlock(mono, midi);
    EXPECT_FALSE(midi.isEmpty());
    EXPECT_FALSE(processor->isKeyHeld(60));
    EXPECT_EQ(0.0f, mono.getMagnitude(0, 0, 64));
}

TEST_F(ProcessorTest, PlugInLoadsBanksInFirstPrepareOnly)
{
    writeGoodSetup();
    auto processor = create();
    EXPECT_FALSE(processor->isLoaderOnThread());
    EXPECT_FALSE(processor->getLoader().hasStarted());
    EXPECT_FALSE(processor->hasEngine());

    processor->prepareToPlay(kRate, 64);
    EXPECT_TRUE(processor->getLoader().isFinished());
    ASSERT_EQ(1u, processor->getLoader().getBanks().size());
    const auto progress = processor->getLoadingProgress();
    EXPECT_FLOAT_EQ(100.0f, progress.percent);
    EXPECT_TRUE(progress.name.isEmpty());

    // A new rate builds a new engine that gets the same banks and sounds.
    processor->prepareToPlay(44100.0, 64);
    EXPECT_EQ(44100.0, processor->getEngineSampleRate());
    const auto left = play(*processor, 64, 8192, { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) } });
    EXPECT_GT(levelOf(left, 4096, 8192), 0.05);
    processor->prepareToPlay(kRate, 64);
}

// Tones are chosen on the audio thread, in the first block: their instruments' insert slots keep
// only the room of small effects, leaving the storage written at start to large effects, and the
// storage is whole again once the processor is gone.
TEST_F(ProcessorTest, ChoosingAToneLeavesStorageWrittenAtStartForLargeEffects)
{
    writeGoodSetup();
    constexpr int kArenas = 2 * cDspEffectEfxArray::kSlotCount;
    int stocked = 0;
    {
        auto processor = create();
        processor->prepareToPlay(kRate, 64);
        const std::size_t bytes = cEfxBlock::getLargestEffectBytes();
        stocked = cDspBufferArena::getStocked(bytes);
        EXPECT_GE(stocked, 2 * kArenas);

        play(*processor, 64, 64, {});
        EXPECT_GE(cDspBufferArena::getStocked(bytes), stocked);
    }
    EXPECT_GE(cDspBufferArena::getStocked(cEfxBlock::getLargestEffectBytes()), stocked);
}

TEST_F(ProcessorTest, StatusQueriesAndLayouts)
{
    auto processor = create();
    EXPECT_EQ(juce::String("Q7R Electric Piano"), processor->getName());
    EXPECT_EQ(1, processor->getNumPrograms());
    EXPECT_EQ(juce::String("Program 1"), processor->getProgramName(0));
    EXPECT_EQ(1, processor->getKeyboardMidiChannel());
    EXPECT_EQ(0xFFFF, processor->getKeyboardMidiChannelMask());
    EXPECT_EQ(juce::String("No Sound"), processor->getToneName(0));

    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor->checkBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE(processor->checkBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE(processor->checkBusesLayoutSupported(layout));
    layout.outputBuses.clear();
    EXPECT_FALSE(processor->checkBusesLayoutSupported(layout));

    // Before the first prepare there is no engine: silence, and the MIDI stays.
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, uint8_t(100)), 0);
    processor->processBlock(buffer, midi);
    EXPECT_FALSE(midi.isEmpty());
    EXPECT_EQ(0.0f, buffer.getMagnitude(0, 64));
}

TEST_F(ProcessorTest, RepeatedNoteOnAndAllNotesOffKeepHeldKeys)
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    play(*processor, 64, 128, { { 0, juce::MidiMessage::noteOn(3, 60, uint8_t(90)) },
                               { 64, juce::MidiMessage::noteOn(5, 60, uint8_t(90)) } });
    EXPECT_TRUE(processor->isKeyHeld(60));
    // Each channel's All Notes Off lets its own hold go: the key is up once both channels' came.
    play(*processor, 64, 64, { { 0, juce::MidiMessage::controllerEvent(3, 123, 0) } });
    EXPECT_TRUE(processor->isKeyHeld(60));
    play(*processor, 64, 64, { { 0, juce::MidiMessage::controllerEvent(5, 123, 0) } });
    EXPECT_FALSE(processor->isKeyHeld(60));
    play(*processor, 64, 64, { { 0, juce::MidiMessage::noteOn(1, 61, uint8_t(0)) } });
    EXPECT_FALSE(processor->isKeyHeld(61));
}

// Whatever is wrong with the data, the processor starts, loads what it can and keeps running.
struct BrokenSetup
{
    const char* name;
    bool writeList;
    const char* listText;       // container content; nullptr for the good list
    bool goodBank;
    bool brokenBank;
    size_t expectedBanks;
    uint32_t expectedRefusals; // banks of the list that did not load
};

class BrokenDataTest : public ProcessorTest, public ::testing::WithParamInterface<BrokenSetup>
{
};

TEST_P(BrokenDataTest, StartsLoadsWhatItCanAndPlays)
{
    const BrokenSetup& setup = GetParam();
    if (setup.goodBank)
        writeFile("tone.sf2", makeToneBank());
    if (setup.brokenBank)
    {
        std::vector<uint8_t> bytes = makeToneBank();
        bytes.resize(bytes.size() / 3);
        writeFile("broken.sf2", bytes);
        // A good bank that a list entry could only reach by leaving the Sound folder.
        const std::vector<uint8_t> outside = makeToneBank();
        ASSERT_TRUE(soundFolder.getSiblingFile("escape.sf2").replaceWithData(outside.data(), outside.size()));
    }
    if (setup.writeList)
    {
        if (setup.listText != nullptr)
            writeSoundList(setup.listText);
        else
            writeSoundList(soundList({ "missing.sf2", "broken.sf2", "../escape.sf2", "tone.sf2" }));
    }

    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    EXPECT_TRUE(processor->getLoader().isFinished());
    EXPECT_EQ(setup.expectedBanks, processor->getLoader().getBanks().size());
    EXPECT_EQ(setup.expectedRefusals, processor->getLoader().getDamage().getRefusals());
    EXPECT_EQ(0u, processor->getLoader().getDamage().getRepairs());
    const auto left = play(*processor, 64, 9600, { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) } });
    if (setup.expectedBanks > 0)
        EXPECT_GT(levelOf(left, 4800, 9600), 0.05);
    else
        EXPECT_EQ(0.0, levelOf(left, 0, left.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenDataTest,
    ::testing::Values(BrokenSetup { "NoSoundList", false, nullptr, true, false, 0, 0 },
                      BrokenSetup { "NotXml", true, "<soundinfo><soundfontlist><soundfont filen", true, false, 0, 0 },
                      BrokenSetup { "WrongRoot", true, "<tones><soundfontlist/></tones>", true, false, 0, 0 },
                      BrokenSetup { "MissingAndBrokenBanks", true, nullptr, true, true, 1, 3 }),
    [](const ::testing::TestParamInfo<BrokenSetup>& info) { return std::string(info.param.name); });

// The loader tells, bank by bank, what loading had to mend or leave out.
TEST_F(ProcessorTest, LoaderReportsTheDamageOfEachBank)
{
    writeFile("tone.sf2", makeToneBank());
    // A loop that ends behind its sample, and a bank name without its terminating zero.
    sf2::Sf2Writer writer;
    const int sample = writer.addSample("Sine", sf2::Sf2Writer::sine(600.0, 48000.0, 4800), 48000, 0, 1000000, 60);
    writer.instrumentZone(writer.addInstrument("Sine")).sample(sample);
    writer.presetZone(writer.addPreset("Sine", 0, 0)).instrument(0);
    sf2::Chunk tree = writer.buildTree();
    tree.find("INFO/INAM")->data.assign(4, 'x');
    writeFile("damaged.sf2", sf2::Sf2Writer::serialize(tree));
    writeSoundList(soundList({ "tone.sf2", "damaged.sf2", "missing.sf2" }));

    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    const SoundfontLoadingThread& loader = processor->getLoader();
    ASSERT_TRUE(loader.isFinished());
    ASSERT_EQ(3u, loader.getReports().size());
    EXPECT_TRUE(loader.getReports()[0].loaded);
    EXPECT_TRUE(loader.getReports()[0].damage.isClean());
    EXPECT_TRUE(loader.getReports()[1].loaded);
    EXPECT_EQ(2u, loader.getReports()[1].damage.getRepairs());
    EXPECT_EQ(0u, loader.getReports()[1].damage.getRefusals());
    EXPECT_FALSE(loader.getReports()[2].loaded);
    EXPECT_EQ(juce::String("missing.sf2"), loader.getReports()[2].filename);
    EXPECT_EQ(2u, loader.getDamage().getRepairs());
    EXPECT_EQ(1u, loader.getDamage().getRefusals());
}

TEST_F(ProcessorTest, ListWhoseContainerIsGarbageLoadsNothing)
{
    writeFile("tone.sf2", makeToneBank());
    const std::vector<uint8_t> garbage(300, 0x5A);
    writeFile("sound_list.kql", garbage);
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    EXPECT_TRUE(processor->getLoader().getBanks().empty());
    EXPECT_EQ(0, processor->getNumTones());
}

// With nothing to play the processor says why, in words that name what is missing, what to remove
// for the demo set's script to do its work, and the command that installs the demo set; a bank
// that fails is known once loading is done.
TEST_F(ProcessorTest, NoSoundsAreExplainedWithTheInstallCommand)
{
    const juce::String list = soundFolder.getChildFile("sound_list.kql").getFullPathName();
    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        const char* expected; // empty: nothing to report
        juce::String advice;
    };
    const std::vector<Case> cases = {
        { "no sound list", [] {}, "sound_list.kql is missing", "To install the demo sound set, run " },
        { "a folder", [this] { ASSERT_TRUE(soundFolder.getChildFile("sound_list.kql").createDirectory()); },
          "sound_list.kql is a folder, not a file", "Remove the folder " + list + ", then" },
        { "garbage", [this] { writeFile("sound_list.kql", std::vector<uint8_t>(300, 0x5A)); }, "cannot be read",
          "Remove " + list + ", then" },
        { "no bank", [this] { writeSoundList(soundList({})); }, "names no sound bank", "Remove " + list + ", then" },
        { "bank missing", [this] { writeSoundList(soundList({ "gone.sf2" })); }, "could be loaded (gone.sf2)",
          "remove those of them that are still in " + soundFolder.getFullPathName() },
        { "good", [this] { writeGoodSetup(); }, "", {} },
    };
    for (const auto& c : cases)
    {
        soundFolder.deleteRecursively();
        soundFolder.createDirectory();
        c.setUp();
        auto processor = create();
        if (juce::String(c.what) == "bank missing")
        {
            EXPECT_TRUE(processor->getSoundProblem().isEmpty()) << "a bank may still load until loading is done";
        }
        processor->prepareToPlay(kRate, 64);
        const auto problem = processor->getSoundProblem();
        if (*c.expected == 0)
        {
            EXPECT_TRUE(problem.isEmpty()) << c.what << ": " << problem;
            continue;
        }
        EXPECT_TRUE(problem.contains(c.expected)) << c.what << ": " << problem;
        EXPECT_TRUE(problem.contains(c.advice)) << c.what << ": " << problem;
        // This test program is no installed copy: the command is the source folder's.
        EXPECT_TRUE(problem.contains(juce::String("run ") + SoundCheck::kSourceCommand + " as root in the instrument's "
                                     "source folder")) << c.what << ": " << problem;
    }
}

// An installed copy names the command its own install carries, wherever the install put it: each
// program file below a prefix or the user's own folders finds the script in that tree.
TEST(SoundCheck, AnInstalledProgramNamesTheCommandOfItsOwnInstall)
{
    const juce::TemporaryFile scratch;
    const juce::File root = scratch.getFile();
    const juce::File home = root.getChildFile("home");
    const juce::File prefix = root.getChildFile("usr");
    const auto installScript = [](const juce::File& lib) {
        const auto script = lib.getChildFile(SoundCheck::kHelperFolder).getChildFile(SoundCheck::kInstallCommand);
        EXPECT_TRUE(script.create().wasOk());
        return script;
    };
    const auto inPrefix = installScript(prefix.getChildFile("lib"));
    const auto inHome = installScript(home.getChildFile(".local/lib"));
    const struct
    {
        juce::File program;
        juce::File command;
    } cases[] = {
        { prefix.getChildFile("bin/q7r-electric-piano"), inPrefix },
        { prefix.getChildFile("lib/lv2/Q7R_Electric_Piano.lv2/Q7R_Electric_Piano.so"), inPrefix },
        { prefix.getChildFile("lib/clap/Q7R_Electric_Piano.clap"), inPrefix },
        { home.getChildFile(".local/bin/q7r-electric-piano"), inHome },
        { home.getChildFile(".lv2/Q7R_Electric_Piano.lv2/Q7R_Electric_Piano.so"), inHome },
        { home.getChildFile(".clap/Q7R_Electric_Piano.clap"), inHome },
        { root.getChildFile("build/formats/Q7RElectricPiano_artefacts/Release/Standalone/Q7R Electric Piano"), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.command, SoundCheck::findInstalledCommand(c.program)) << c.program.getFullPathName();

    const auto text = SoundCheck::describe(home.getChildFile("sound_list.kql"), 1, 0, false, {}, 0, inPrefix);
    EXPECT_TRUE(text.contains("run " + inPrefix.getFullPathName() + " as root, then start the instrument again."))
        << text;
}

// The standalone program loads on the "Loading" thread from construction on.
TEST_F(ProcessorTest, StandaloneLoadsOnItsThreadAndHandsBanksOver)
{
    writeGoodSetup();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    auto processor = create();
    EXPECT_TRUE(processor->isLoaderOnThread());
    EXPECT_TRUE(processor->getLoader().hasStarted());
    processor->prepareToPlay(kRate, 64);
    // The loader's completion reaches the processor through the message thread; a block then
    // hands the banks over once their tones are built, and the channel takes its tone.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!processor->tonesReady() && std::chrono::steady_clock::now() < bound)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        play(*processor, 64, 64, {});
    }
    ASSERT_TRUE(processor->getLoader().isFinished());
    ASSERT_TRUE(processor->tonesReady()) << "the banks were never handed over with their tones";
    const auto left = play(*processor, 64, 9600, { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) } });
    EXPECT_GT(levelOf(left, 4800, 9600), 0.05);
}

TEST_F(ProcessorTest, ClosingWhileBanksLoadIsSafe)
{
    // Many large banks, so that the processor goes while the loader is still busy.
    const std::vector<uint8_t> bank = makeToneBank(kToneHz, 20);
    juce::StringArray names;
    for (int i = 0; i < 24; ++i)
    {
        names.add("bank" + juce::String(i) + ".sf2");
        writeFile(names[i], bank);
    }
    writeSoundList(soundList(names));
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);

    bool closedWhileLoading = false;
    for (int delayMs : { 0, 5, 40 })
    {
        auto processor = create();
        ASSERT_TRUE(processor->getLoader().hasStarted());
        juce::Thread::sleep(delayMs);
        processor->prepareToPlay(kRate, 64);
        play(*processor, 64, 256, { { 0, juce::MidiMessage::controllerEvent(1, 1, 20) } });
        closedWhileLoading = closedWhileLoading || !processor->getLoader().isFinished();
        processor.reset();
        // Messages that the processor and its loader left behind find nobody.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    EXPECT_TRUE(closedWhileLoading);
}

// A controller from outside moves the host parameter on the message thread.
TEST_F(ProcessorTest, IncomingControllersMirrorIntoParameters)
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    play(*processor, 64, 64, { { 0, juce::MidiMessage::controllerEvent(1, 10, 0) },
                              { 1, juce::MidiMessage::controllerEvent(1, 111, 127) } });
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(-64, processor->getIntParameterValue(Parameters::ID::masterPan));
    EXPECT_EQ(63, processor->getIntParameterValue(Parameters::ID::q7rcontrol6));

    // A mirror message still queued when the processor goes is dropped.
    play(*processor, 64, 64, { { 0, juce::MidiMessage::controllerEvent(1, 1, 99) } });
    processor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

// A value that is not a number leaves its parameter as it was on every path by which values
// arrive: a host's set with or without notification, JUCE's LV2 client (which sets only a value
// that differs from the present one), the tree's value that the editor's attachments move. A
// macro does not expand, nothing plays or saves NaN. The parameters of every kind and every macro
// are set away from their defaults first, so a reset to the minimum would show; a twin set the
// same way and played in step, without the NaNs, plays what the processor plays.
TEST_F(ProcessorTest, ParameterValuesThatAreNotNumbersChangeNothing)
{
    writeGoodSetup();
    auto processor = create();
    auto twin = create();
    const float nan = std::nanf("");
    using Path = std::function<void(AudioPluginAudioProcessor&, juce::RangedAudioParameter&)>;
    const std::pair<const char*, Path> paths[] = {
        { "host set, notifying", [nan](auto&, auto& p) { p.setValueNotifyingHost(nan); } },
        { "host set", [nan](auto&, auto& p) { p.setValue(nan); } },
        { "LV2 patch:Set", [nan](auto&, auto& p) {
              const float scaled = p.convertTo0to1(nan);
              if (scaled != p.getValue())
                  p.setValueNotifyingHost(scaled);
          } },
        { "tree value", [nan](auto& processor, auto& p) {
              processor.getParameters().getParameterAsValue(p.paramID).setValue(nan);
          } },
    };
    const char* const ids[] = { Parameters::ID::masterVolume,    Parameters::ID::masterTune,
                                Parameters::ID::soundId,         Parameters::ID::masterCoarse,
                                Parameters::ID::revEnable,       Parameters::ID::efxOn[1],
                                Parameters::ID::revType,         Parameters::ID::efx1Type,
                                Parameters::ID::temperamentPreset, Parameters::ID::temperamentRoot,
                                Parameters::ID::velcompPreset,   Parameters::ID::velcompPoint[4],
                                "EFX0type5param1",               "temperament_N60" };
    for (auto* p : { processor.get(), twin.get() })
    {
        p->prepareToPlay(kRate, 64);
        for (const char* id : ids)
        {
            auto* parameter = p->findParameter(id);
            ASSERT_NE(nullptr, parameter) << id;
            parameter->setValueNotifyingHost(parameter->getValue() > 0.5f ? 0.25f : 0.75f);
        }
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    const auto values = [&processor] {
        std::vector<float> v;
        for (auto* parameter : processor->juce::AudioProcessor::getParameters())
            v.push_back(parameter->getValue());
        return v;
    };
    const std::vector<float> before = values();

    for (const auto& [path, set] : paths)
        for (const char* id : ids)
        {
            set(*processor, *processor->findParameter(id));
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            EXPECT_EQ(before, values()) << path << ": " << id;
            EXPECT_FALSE(std::isnan(processor->getParameters().getRawParameterValue(id)->load())) << path << ": " << id;
        }
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    EXPECT_FALSE(state.toString().containsIgnoreCase("nan\"")) << state.toString();
    const std::vector<std::pair<int, juce::MidiMessage>> note = { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) } };
    const auto heard = play(*processor, 64, 9600, note);
    const auto expected = play(*twin, 64, 9600, note);
    EXPECT_NEAR(audio::toDecibels(levelOf(expected, 4800, 9600)), audio::toDecibels(levelOf(heard, 4800, 9600)), 0.1);
}

// A NaN volume or tune in the very first block plays as the parameter stands, not at the engine's
// own level or pitch.
TEST_F(ProcessorTest, AFirstBlockWithANaNVolumePlaysAtTheVolumeSet)
{
    writeGoodSetup();
    const auto firstNote = [this](bool withNaN) {
        auto processor = create();
        processor->prepareToPlay(kRate, 64);
        if (withNaN)
            for (const char* id : { Parameters::ID::masterVolume, Parameters::ID::masterTune })
                processor->findParameter(id)->setValueNotifyingHost(std::nanf(""));
        const auto left = play(*processor, 64, 9600, { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) } });
        return std::make_pair(audio::toDecibels(levelOf(left, 4800, 9600)),
                              audio::zeroCrossingFrequency(left.data() + 4800, 4800, kRate));
    };
    const auto reference = firstNote(false);
    const auto played = firstNote(true);
    EXPECT_NEAR(reference.first, played.first, 0.1);
    EXPECT_NEAR(0.0, audio::centsBetween(played.second, reference.second), 2.0);
}
}

namespace
{
// Every tone builder made while it lives starts held, as on a machine too busy to build.
struct HeldBuilders
{
    HeldBuilders() { cPluginStock::holdNewStocks(true); }
    ~HeldBuilders() { cPluginStock::holdNewStocks(false); }
};
}

// Offline (the render tool, a host's export) the render waits for its tone however long the
// builder takes on the wall clock: held longer than a real-time prepare waits (3 s), the first
// note still plays on the tone from its first block, and no part of the render is silent.
TEST_F(ProcessorTest, AnOfflineRenderWaitsForItsToneHoweverLongTheBuildTakes)
{
    writeGoodSetup();
    auto processor = create();
    ASSERT_NE(nullptr, processor);
    std::atomic<cPluginStock*> stock{ nullptr };
    std::thread release;
    {
        const HeldBuilders held;
        processor->setNonRealtime(true);
        release = std::thread([&stock] {
            std::this_thread::sleep_for(std::chrono::milliseconds(3500));
            while (stock.load() == nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stock.load()->hold(false);
        });
        processor->prepareToPlay(kRate, 512);
    }
    stock = const_cast<cSynth*>(processor->getSynth())->getPluginStock();
    const std::vector<float> audio = play(*processor, 512, static_cast<int>(0.5 * kRate),
                                          { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) } });
    release.join();
    EXPECT_GT(audio::toDecibels(levelOf(audio, 0, static_cast<size_t>(0.25 * kRate))), -40.0);
    EXPECT_TRUE(processor->getUnbuildableTone().empty());
    processor->releaseResources();
}

// In real time the host is not kept waiting: a builder held past the prepare leaves the first
// blocks silent, and the tone arrives once it is built, for the notes after.
TEST_F(ProcessorTest, InRealTimeAToneBuiltLateStillArrives)
{
    writeGoodSetup();
    auto processor = create();
    ASSERT_NE(nullptr, processor);
    {
        const HeldBuilders held;
        processor->prepareToPlay(kRate, 512);
    }
    cPluginStock* stock = const_cast<cSynth*>(processor->getSynth())->getPluginStock();
    const auto early = play(*processor, 512, 4096, { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) } });
    EXPECT_EQ(0.0, audio::peak(early.data(), early.size())) << "no tone before it is built";
    stock->hold(false);
    // Blocks at about the pace of real time while the builder works.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPatienceMs);
    while (!stock->isStocked() && std::chrono::steady_clock::now() < deadline)
    {
        play(*processor, 512, 512, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(stock->isStocked()) << "the tone was never built";
    const std::vector<float> audio = play(*processor, 512, static_cast<int>(0.5 * kRate),
                                          { { 0, juce::MidiMessage::noteOff(1, 60) },
                                            { 1024, juce::MidiMessage::noteOn(1, 64, uint8_t(100)) } });
    EXPECT_GT(audio::toDecibels(levelOf(audio, static_cast<size_t>(0.1 * kRate), static_cast<size_t>(0.5 * kRate))),
              -40.0);
    processor->releaseResources();
}
