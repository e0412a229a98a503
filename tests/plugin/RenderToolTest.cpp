// The render tool of the same build tree, run as a user runs it: what it accepts as the Sound Id,
// and how it reads a MIDI file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include "support/DataFolderSandbox.h"
#include "support/ProcessorFixture.h"

namespace
{
// This test lives in <build>/tests/plugin; the tool in <build>/tools.
juce::File renderTool()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile("tools/q7r_render");
}

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

ToolRun runTool(const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    ToolRun run;
    juce::StringArray command { renderTool().getFullPathName() };
    command.addArray(arguments);
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish(60000))
        run.exitCode = static_cast<int>(process.getExitCode());
    return run;
}
}

// A Sound Id outside the parameter's range 0..70 used to be clamped to id 70 while the report
// named the tone the sound list gives the asked id: it is refused before anything is rendered.
TEST(RenderTool, RefusesASoundIdOutsideTheParameterRange)
{
    ASSERT_TRUE(renderTool().existsAsFile()) << "build the q7r_render tool first";
    const DataFolderSandbox sandbox;
    const juce::File midiFolder = sandbox.getRoot().getChildFile("midi");
    ASSERT_EQ(runTool({ "--make-demo-midi", midiFolder.getFullPathName() }).exitCode, 0);
    const juce::File midi = midiFolder.getChildFile("chord-320.mid");
    ASSERT_TRUE(midi.existsAsFile());
    const juce::File wav = sandbox.getRoot().getChildFile("out.wav");

    struct Case
    {
        const char* soundId;
        int exitCode;
        bool rangeMessage;
    };
    const Case cases[] = {
        { "71", 2, true },
        { "65535", 2, true },
        { "-1", 2, false }, // not a value the option takes at all: the usage
        // In range: refused later only because the sandbox holds no bank.
        { "70", 1, false },
        { "0", 1, false },
    };
    for (const Case& c : cases)
    {
        const ToolRun run = runTool({ "--sound-id", c.soundId, sandbox.getCommonBase().getFullPathName(),
                                  midi.getFullPathName(), wav.getFullPathName() });
        EXPECT_EQ(run.exitCode, c.exitCode) << c.soundId << "\n" << run.output;
        EXPECT_EQ(run.output.contains("--sound-id " + juce::String(c.soundId) + " is outside the Sound Id range 0 to 70"),
                  c.rangeMessage)
            << c.soundId << "\n" << run.output;
        EXPECT_FALSE(wav.exists()) << c.soundId;
    }
}

// A note that starts and ends on one tick has no length; it is not left hanging because the
// reader put the tick's note-off before its note-on. The tool keeps the file's order of a tick.
TEST(RenderTool, ANoteStartedAndEndedOnOneTickEndsAtOnce)
{
    ASSERT_TRUE(renderTool().existsAsFile()) << "build the q7r_render tool first";
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const DataFolderSandbox sandbox;
    const juce::File soundFolder = sandbox.getFactoryRoot().getChildFile("Sound");
    ASSERT_TRUE(soundFolder.createDirectory());
    const std::vector<uint8_t> bank = tonebank::makeToneBank();
    ASSERT_TRUE(soundFolder.getChildFile("tone.sf2").replaceWithData(bank.data(), bank.size()));
    const std::string list = processorTest::soundList({ "tone.sf2" }).toStdString();
    ASSERT_EQ(0, cFileXWriter::writeFile(soundFolder.getChildFile("sound_list.kql").getFullPathName().toStdString(),
                                         reinterpret_cast<const uint8_t*>(list.data()), list.size()));

    struct Case
    {
        const char* name;
        int offTick; // the note-on is at tick 0, first in the file
        bool heardAtTheEnd;
    };
    const Case cases[] = {
        { "note-on then note-off on one tick", 0, false },
        { "a quarter note", 480, false },
        { "no note-off", -1, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::MidiMessageSequence track;
        track.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0.0);
        if (c.offTick >= 0)
            track.addEvent(juce::MidiMessage::noteOff(1, 60, static_cast<juce::uint8>(64)), c.offTick);
        juce::MidiFile file;
        file.setTicksPerQuarterNote(480);
        file.addTrack(track);
        const juce::File midi = sandbox.getRoot().getChildFile("note.mid");
        const juce::File wav = sandbox.getRoot().getChildFile("note.wav");
        midi.deleteFile();
        wav.deleteFile();
        {
            juce::FileOutputStream stream(midi);
            ASSERT_TRUE(stream.openedOk() && file.writeTo(stream));
        }
        const ToolRun run = runTool({ "--tail", "1.5", sandbox.getCommonBase().getFullPathName(),
                                      midi.getFullPathName(), wav.getFullPathName() });
        ASSERT_EQ(run.exitCode, 0) << run.output;

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(wav), true));
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        ASSERT_TRUE(reader->read(&audio, 0, audio.getNumSamples(), 0, true, true));
        const int tail = static_cast<int>(reader->sampleRate / 2);
        ASSERT_GT(audio.getNumSamples(), tail);
        const float level = audio.getRMSLevel(0, audio.getNumSamples() - tail, tail);
        if (c.heardAtTheEnd)
            EXPECT_GT(level, 0.01f);
        else
            EXPECT_LT(level, 1e-4f);
    }
}
