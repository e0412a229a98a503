#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "bank/model/cXPreset.h"
#include "bank/model/cXProgram.h"
#include "bank/model/cXfont.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SoundfontLoadingThread.h"
#include "plugin/cSoundInfo.h"
#include "support/AudioMeasure.h"
#include "support/DataFolderSandbox.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// Each demo tone and the General MIDI preset of the bank that it must select.
const std::map<juce::String, std::string> kExpectedPresets = {
    { "Grand Piano", "Piano 1" },         { "Bright Piano", "Piano 2" },   { "Honky-Tonk Piano", "Honky Tonk" },
    { "Electric Piano 1", "E.Piano 1" },  { "Electric Piano 2", "E.Piano 2" }, { "Harpsichord", "Harpsichord" },
    { "Clavinet", "Clavinet" },           { "Vibraphone", "Vibraphone" },  { "Drawbar Organ", "Organ 1" },
    { "Percussive Organ", "Organ 2" },    { "Rock Organ", "Organ 3" },     { "Church Organ", "Church Organ" },
    { "Strings", "Strings CLP" },         { "Slow Strings", "Slow Strings LP" }, { "Choir", "Choir Aahs" },
    { "Warm Pad", "Warm Pad" },           { "Acoustic Bass", "Acoustic Bass" },
};

juce::File installScript()
{
    return juce::File(Q7R_TEST_FIXTURES_DIR).getParentDirectory().getParentDirectory().getChildFile(
        "scripts/install-demo-sounds.sh");
}

// The container tool of the same build tree (this test lives in <build>/tests/plugin).
juce::File containerTool()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile("tools/q7r_container");
}

struct ScriptResult
{
    int exitCode = -1;
    juce::String output;
};

ScriptResult runInstall(const juce::File& dataFolder)
{
    juce::ChildProcess process;
    ScriptResult result;
    const juce::StringArray arguments { "/bin/bash", installScript().getFullPathName(), "--data-folder",
                                        dataFolder.getFullPathName(), "--tool", containerTool().getFullPathName() };
    if (!process.start(arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish(60000))
        result.exitCode = static_cast<int>(process.getExitCode());
    return result;
}

class DemoSoundsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(installScript().existsAsFile()) << installScript().getFullPathName();
        ASSERT_TRUE(containerTool().existsAsFile()) << "build the q7r_container tool first";
        ASSERT_TRUE(juce::File(Q7R_TIMGM6MB_PATH).existsAsFile());
        soundFolder = sandbox.getFactoryRoot().getChildFile("Sound");
    }

    void install()
    {
        const ScriptResult run = runInstall(sandbox.getCommonBase());
        ASSERT_EQ(0, run.exitCode) << run.output;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    DataFolderSandbox sandbox;
    juce::File soundFolder;
};
}

TEST_F(DemoSoundsTest, InstalledListParsesAndEveryToneSelectsItsPresetOfTheLoadedBank)
{
    install();
    ASSERT_TRUE(soundFolder.getChildFile("TimGM6mb.sf2").existsAsFile());

    cSoundInfo list;
    ASSERT_EQ(cSoundInfo::kOk, list.load(soundFolder.getChildFile("sound_list.kql")));
    ASSERT_EQ(1, list.getSoundfontCount());
    const cSoundInfo::cSoundfontInfo& bankEntry = *list.getSoundfont(0);
    EXPECT_EQ(juce::String("TimGM6mb.sf2"), bankEntry.filename);
    ASSERT_EQ(static_cast<int>(kExpectedPresets.size()), list.getToneCount());

    // The loader reads the installed list from the factory Sound folder, as the processor does.
    SoundfontLoadingThread loader;
    loader.loadNow();
    ASSERT_TRUE(loader.isFinished());
    ASSERT_EQ(1u, loader.getBanks().size());
    const cXfont& bank = *loader.getBanks().front();
    EXPECT_EQ(bankEntry.block, bank.getFontIndex());

    std::set<int> ids;
    for (const cSoundInfo::cToneInfo& tone : list.tones)
    {
        SCOPED_TRACE(tone.name.toStdString());
        EXPECT_TRUE(ids.insert(tone.id).second) << "Sound Id used twice";
        // The "Sound Id" parameter reaches 0 to 70.
        EXPECT_LE(tone.id, 70);
        EXPECT_EQ(bankEntry.filename, tone.soundfont);
        EXPECT_FALSE(tone.group.isEmpty());
        for (const cSoundInfo::cEfxInfo& efx : tone.efx)
            EXPECT_EQ(0, efx.efxSwitch);

        const auto expected = kExpectedPresets.find(tone.name);
        ASSERT_NE(expected, kExpectedPresets.end());
        const cXPreset* preset = bank.findPreset(cXProgram(tone.pc, tone.cc00, tone.cc32));
        ASSERT_NE(nullptr, preset);
        EXPECT_EQ(expected->second, preset->getName());
    }
    EXPECT_EQ(1u, ids.count(0)) << "the parameter's default must name a tone";
}

TEST_F(DemoSoundsTest, ExistingFilesAreNeverReplaced)
{
    const juce::File list = soundFolder.getChildFile("sound_list.kql");
    const juce::File bank = soundFolder.getChildFile("TimGM6mb.sf2");

    // Someone else's bank under the demo bank's name: nothing is installed, the file stays.
    DataFolderSandbox::writeText(bank, "not the demo bank");
    ScriptResult run = runInstall(sandbox.getCommonBase());
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_FALSE(list.exists());
    EXPECT_EQ(juce::String("not the demo bank"), bank.loadFileAsString());
    ASSERT_TRUE(bank.deleteFile());

    install();
    const juce::int64 installedSize = list.getSize();
    install();
    EXPECT_EQ(installedSize, list.getSize());

    DataFolderSandbox::writeText(list, "a list of the user's own");
    run = runInstall(sandbox.getCommonBase());
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(juce::String("a list of the user's own"), list.loadFileAsString());
    // No scratch folder is left behind.
    EXPECT_EQ(2, soundFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                   "*"));
    EXPECT_EQ(2, soundFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"));
}

TEST_F(DemoSoundsTest, ProcessorPlaysEachKindOfDemoToneFromTheInstalledList)
{
    install();
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    // Grand Piano, Electric Piano 1, Drawbar Organ, Strings.
    for (int soundId : { 0, 3, 8, 12 })
    {
        SCOPED_TRACE(soundId);
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        std::unique_ptr<AudioPluginAudioProcessor> processor(
            dynamic_cast<AudioPluginAudioProcessor*>(createPluginFilter()));
        ASSERT_NE(nullptr, processor);
        ASSERT_GE(processor->getSoundInfo().findToneIndex(soundId), 0);
        juce::RangedAudioParameter* parameter = processor->findParameter(Parameters::ID::soundId);
        ASSERT_NE(nullptr, parameter);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(soundId)));
        processor->prepareToPlay(kRate, kBlock);
        ASSERT_EQ(1u, processor->getLoader().getBanks().size());

        std::vector<float> before, during;
        juce::AudioBuffer<float> buffer(2, kBlock);
        for (int block = 0; block < 24; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 4)
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0);
            processor->processBlock(buffer, midi);
            std::vector<float>& target = block < 4 ? before : during;
            target.insert(target.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        }
        EXPECT_LT(audio::peak(before), 1.0e-4);
        EXPECT_GT(audio::toDecibels(audio::rms(during)), -40.0);
        EXPECT_LT(audio::peak(during), 1.0);
    }
}
