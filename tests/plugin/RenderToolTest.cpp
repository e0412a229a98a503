// The render tool of the same build tree, run as a user runs it: what it accepts as the Sound Id,
// and how it reads a MIDI file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include "midifile/SmfReader.h"
#include "support/AudioMeasure.h"
#include "support/DataFolderSandbox.h"
#include "support/ProcessorFixture.h"

extern char** environ;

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
    // The tool prints a few lines: they wait in the pipe until it ends. A run that does not end
    // within the minute is stopped, so that it never outlives the test.
    if (process.waitForProcessToFinish(60000))
        run.exitCode = static_cast<int>(process.getExitCode());
    else
        process.kill();
    run.output = process.readAllProcessOutput();
    return run;
}

// The sandbox's sound folder with one bank of a sustained tone, as Sound Id 0.
void installToneBank(const DataFolderSandbox& sandbox)
{
    const juce::File soundFolder = sandbox.getFactoryRoot().getChildFile("Sound");
    ASSERT_TRUE(soundFolder.createDirectory());
    const std::vector<uint8_t> bank = tonebank::makeToneBank();
    ASSERT_TRUE(soundFolder.getChildFile("tone.sf2").replaceWithData(bank.data(), bank.size()));
    const std::string list = processorTest::soundList({ "tone.sf2" }).toStdString();
    ASSERT_EQ(0, cFileXWriter::writeFile(soundFolder.getChildFile("sound_list.kql").getFullPathName().toStdString(),
                                         reinterpret_cast<const uint8_t*>(list.data()), list.size()));
}

std::unique_ptr<juce::AudioBuffer<float>> readWav(const juce::File& wav, double& sampleRate)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(wav), true));
    if (reader == nullptr)
        return nullptr;
    sampleRate = reader->sampleRate;
    auto audio = std::make_unique<juce::AudioBuffer<float>>(static_cast<int>(reader->numChannels),
                                                            static_cast<int>(reader->lengthInSamples));
    if (!reader->read(audio.get(), 0, audio->getNumSamples(), 0, true, true))
        return nullptr;
    return audio;
}

// A Standard MIDI File's bytes: one track of the given body at 480 ticks a quarter note.
using Bytes = std::vector<uint8_t>;

void append(Bytes& to, const Bytes& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

Bytes varLength(uint32_t value)
{
    Bytes bytes{ static_cast<uint8_t>(value & 0x7f) };
    while ((value >>= 7) != 0)
        bytes.insert(bytes.begin(), static_cast<uint8_t>(0x80 | (value & 0x7f)));
    return bytes;
}

Bytes be(uint32_t value, int size)
{
    Bytes bytes;
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

Bytes midiFile(const std::vector<Bytes>& tracks, int format, int ticksPerQuarter = 480)
{
    Bytes file{ 'M', 'T', 'h', 'd' };
    append(file, be(6, 4));
    append(file, be(static_cast<uint32_t>(format), 2));
    append(file, be(static_cast<uint32_t>(tracks.size()), 2));
    append(file, be(static_cast<uint32_t>(ticksPerQuarter), 2));
    for (const Bytes& track : tracks)
    {
        append(file, { 'M', 'T', 'r', 'k' });
        append(file, be(static_cast<uint32_t>(track.size()), 4));
        append(file, track);
    }
    return file;
}

Bytes midiFile(const Bytes& track, int ticksPerQuarter = 480)
{
    return midiFile(std::vector<Bytes>{ track }, 0, ticksPerQuarter);
}

bool writeBytes(const juce::File& file, const Bytes& bytes)
{
    file.deleteFile();
    juce::FileOutputStream stream(file);
    return stream.openedOk() && stream.write(bytes.data(), bytes.size()) && (stream.flush(), stream.getStatus().wasOk());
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
    ASSERT_NO_FATAL_FAILURE(installToneBank(sandbox));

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

// System-exclusive events are stepped over by their declared lengths: a message split into an
// F0 packet and an F7 continuation, or an F0 packet with no F7 at its end, hides no note-on in
// its bytes and swallows no note-off after it. Each file plays key 48 for a quarter note.
TEST(RenderTool, ReadsSystemExclusiveByItsDeclaredLength)
{
    ASSERT_TRUE(renderTool().existsAsFile()) << "build the q7r_render tool first";
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const DataFolderSandbox sandbox;
    ASSERT_NO_FATAL_FAILURE(installToneBank(sandbox));

    Bytes longMessage{ 0x00, 0x90, 0x30, 0x64, 0x00, 0xf7, 0x02, 0xf8, 0x3c, 0x00, 0xf0, 0x81, 0x00 };
    for (int i = 0; i < 127; ++i)
        longMessage.push_back(static_cast<uint8_t>(i));
    append(longMessage, { 0xf7, 0x83, 0x60, 0x80, 0x30, 0x00, 0x00, 0xff, 0x2f, 0x00 });

    struct Case
    {
        const char* name;
        Bytes track;
    };
    const Case cases[] = {
        // The note-off by running status (velocity 0), then the split message, whose
        // continuation's bytes would read as a note-on of key 60 under that running status.
        { "split into F0 and F7 packets",
          { 0x00, 0x90, 0x30, 0x64, 0x83, 0x60, 0x30, 0x00,
            0x00, 0xf0, 0x03, 0x43, 0x10, 0x4c, 0x00, 0xf7, 0x04, 0x3c, 0x64, 0x00, 0xf7,
            0x00, 0xff, 0x2f, 0x00 } },
        // A packet without its F7 and nothing to continue it, before the note-off.
        { "unterminated F0 packet",
          { 0x00, 0x90, 0x30, 0x64, 0x00, 0xf0, 0x02, 0x7e, 0x7f, 0x60, 0x80, 0x30, 0x00,
            0x00, 0xff, 0x2f, 0x00 } },
        // An escape carrying a status byte, and a message of 128 bytes (a two-byte length).
        { "escape and long message", longMessage },
        // The note-off by running status after a whole message and a text event.
        { "running status after a message",
          { 0x00, 0x90, 0x30, 0x64, 0x00, 0xf0, 0x02, 0x7e, 0xf7, 0x00, 0xff, 0x01, 0x01, 0x41, 0x83, 0x60, 0x30,
            0x00, 0x00, 0xff, 0x2f, 0x00 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::File midi = sandbox.getRoot().getChildFile("sysex.mid");
        const juce::File wav = sandbox.getRoot().getChildFile("sysex.wav");
        wav.deleteFile();
        ASSERT_TRUE(writeBytes(midi, midiFile(c.track)));
        const ToolRun run = runTool({ "--tail", "1.5", sandbox.getCommonBase().getFullPathName(),
                                      midi.getFullPathName(), wav.getFullPathName() });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.contains("(2 events)")) << run.output;

        double rate = 0.0;
        const auto audio = readWav(wav, rate);
        ASSERT_NE(audio, nullptr);
        // The quarter note sounded, and nothing is left at the end.
        EXPECT_GT(audio->getRMSLevel(0, 0, static_cast<int>(rate / 4)), 0.01f);
        const int tail = static_cast<int>(rate / 2);
        ASSERT_GT(audio->getNumSamples(), tail);
        EXPECT_LT(audio->getRMSLevel(0, audio->getNumSamples() - tail, tail), 1e-4f);
    }
}

// A four-note chord and 25 system-exclusive messages of up to 65,535 bytes, every other one
// without its F7: 33 events whose music ends at 0.8 s. The render is that long plus the tail.
TEST(RenderTool, LargeSystemExclusiveMessagesRenderOnlyTheMusic)
{
    ASSERT_TRUE(renderTool().existsAsFile()) << "build the q7r_render tool first";
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const DataFolderSandbox sandbox;
    ASSERT_NO_FATAL_FAILURE(installToneBank(sandbox));

    Bytes track;
    for (uint8_t key : { 60, 64, 67, 72 })
        append(track, { 0x00, 0x90, key, 0x64 });
    juce::Random random(49);
    for (int i = 0; i < 25; ++i)
    {
        const uint32_t size = i == 24 ? 65535u : static_cast<uint32_t>(i * 2730);
        Bytes data(size);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(random.nextInt(128));
        // Every other message ends in F7; the rest are packets without it.
        if (i % 2 == 0 && size > 0)
            data.back() = 0xf7;
        append(track, varLength(i == 0 ? 0 : 10));
        track.push_back(0xf0);
        append(track, varLength(size));
        append(track, data);
    }
    // 4 x 10 ticks of sysex, then the chord ends at 768 ticks: 0.8 s at 120 beats a minute.
    append(track, varLength(768 - 240));
    for (uint8_t key : { 60, 64, 67, 72 })
        append(track, { 0x80, key, 0x00, 0x00 });
    track.resize(track.size() - 1);
    append(track, { 0x00, 0xff, 0x2f, 0x00 });

    const juce::File midi = sandbox.getRoot().getChildFile("sysex-33.mid");
    const juce::File wav = sandbox.getRoot().getChildFile("sysex-33.wav");
    ASSERT_TRUE(writeBytes(midi, midiFile(track)));
    const ToolRun run = runTool({ "--tail", "1", sandbox.getCommonBase().getFullPathName(), midi.getFullPathName(),
                                  wav.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("(8 events)")) << run.output;
    double rate = 0.0;
    const auto audio = readWav(wav, rate);
    ASSERT_NE(audio, nullptr);
    EXPECT_NEAR(audio->getNumSamples() / rate, 1.8, 0.02);
}

// A file that breaks the format is refused with what is wrong, and nothing is written; so is
// one whose events ask for more audio than a render may hold.
TEST(RenderTool, RefusesMalformedAndEndlessFiles)
{
    ASSERT_TRUE(renderTool().existsAsFile()) << "build the q7r_render tool first";
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const DataFolderSandbox sandbox;
    ASSERT_NO_FATAL_FAILURE(installToneBank(sandbox));

    const Bytes note{ 0x00, 0x90, 0x3c, 0x64, 0x60, 0x80, 0x3c, 0x00 };
    const auto withNote = [&](const Bytes& tail) {
        Bytes track = note;
        append(track, tail);
        return midiFile(track);
    };
    Bytes cutHeader = midiFile(note);
    cutHeader.resize(10);
    Bytes chunkPastEnd = midiFile(note);
    chunkPastEnd.resize(chunkPastEnd.size() - 3);
    Bytes twoTracksDeclared = midiFile(note);
    twoTracksDeclared[11] = 2;
    Bytes format3 = midiFile(note);
    format3[9] = 3;
    Bytes noDivision = midiFile(note, 0);
    Bytes hours = midiFile({ 0x00, 0x90, 0x3c, 0x64, 0xff, 0xff, 0xff, 0x7f, 0x80, 0x3c, 0x00 }, 1);

    struct Case
    {
        const char* name;
        Bytes file;
        const char* message;
    };
    const Case cases[] = {
        { "empty file", {}, "no MIDI file header" },
        { "header cut short", cutHeader, "no MIDI file header" },
        { "track past the end of the file", chunkPastEnd, "runs past the end of the file" },
        { "fewer tracks than declared", twoTracksDeclared, "declares 2 tracks but the file holds 1" },
        { "format 3", format3, "format 3" },
        { "no ticks per quarter note", noDivision, "time division of 0" },
        { "data byte with no status", midiFile({ 0x00, 0x3c, 0x64 }), "with no status before it" },
        { "status byte inside a note", withNote({ 0x00, 0x90, 0x3c, 0x90 }), "inside a channel message" },
        { "note cut off", withNote({ 0x00, 0x90, 0x3c }), "cut off at the end of its track" },
        { "delay of five bytes", withNote({ 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3c, 0x00 }),
          "longer than four bytes" },
        { "sysex past its track", withNote({ 0x00, 0xf0, 0x10, 0x01, 0xf7 }), "runs past the end of its track" },
        { "meta past its track", withNote({ 0x00, 0xff, 0x01, 0x20, 0x41 }), "runs past the end of its track" },
        { "system common status", withNote({ 0x00, 0xf2, 0x00, 0x00 }), "0xF2" },
        { "tempo of two bytes", withNote({ 0x00, 0xff, 0x51, 0x02, 0x07, 0xa1 }), "tempo event of 2 bytes" },
        { "hours of music", hours, "the longest render is 3600 s" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::File midi = sandbox.getRoot().getChildFile("bad.mid");
        const juce::File wav = sandbox.getRoot().getChildFile("bad.wav");
        ASSERT_TRUE(writeBytes(midi, c.file));
        const ToolRun run = runTool({ sandbox.getCommonBase().getFullPathName(), midi.getFullPathName(),
                                      wav.getFullPathName() });
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
        EXPECT_FALSE(wav.exists());
    }
}

// A file larger than the reader takes is refused before it is read, naming the limit: here a
// playable file made that large by a hole after its track (sparse, so it costs no disk).
TEST(RenderTool, RefusesAFileAboveTheLargestItReads)
{
    ASSERT_TRUE(renderTool().existsAsFile()) << "build the q7r_render tool first";
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const DataFolderSandbox sandbox;
    ASSERT_NO_FATAL_FAILURE(installToneBank(sandbox));
    const juce::File midi = sandbox.getRoot().getChildFile("large.mid");
    const juce::File wav = sandbox.getRoot().getChildFile("large.wav");
    ASSERT_TRUE(writeBytes(midi, midiFile({ 0x00, 0x90, 0x3c, 0x64, 0x60, 0x80, 0x3c, 0x00 })));
    std::filesystem::resize_file(midi.getFullPathName().toStdString(), smf::kMaxFileBytes + 1);

    const ToolRun run = runTool({ sandbox.getCommonBase().getFullPathName(), midi.getFullPathName(),
                                  wav.getFullPathName() });
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.output.contains("the largest MIDI file read is " + juce::String(smf::kMaxFileBytes) + " bytes (16 MB)"))
        << run.output;
    EXPECT_FALSE(wav.exists());
}

// A format 2 file's patterns play one after another, each from where the one before it ended
// (its End of Track): a half-second note of key 60, then one of key 67 (three halves its pitch).
TEST(RenderTool, AFormat2FilePlaysItsPatternsInTurn)
{
    ASSERT_TRUE(renderTool().existsAsFile()) << "build the q7r_render tool first";
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const DataFolderSandbox sandbox;
    ASSERT_NO_FATAL_FAILURE(installToneBank(sandbox));
    const auto pattern = [](uint8_t key) {
        return Bytes{ 0x00, 0x90, key, 0x64, 0x83, 0x60, 0x80, key, 0x00, 0x00, 0xff, 0x2f, 0x00 };
    };
    const juce::File midi = sandbox.getRoot().getChildFile("patterns.mid");
    const juce::File wav = sandbox.getRoot().getChildFile("patterns.wav");
    ASSERT_TRUE(writeBytes(midi, midiFile({ pattern(60), pattern(67) }, 2)));
    const ToolRun run = runTool({ "--tail", "1", sandbox.getCommonBase().getFullPathName(), midi.getFullPathName(),
                                  wav.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;

    double rate = 0.0;
    const auto audio = readWav(wav, rate);
    ASSERT_NE(audio, nullptr);
    EXPECT_NEAR(audio->getNumSamples() / rate, 2.0, 0.02);
    const auto pitchOver = [&](double from) {
        return audio::zeroCrossingFrequency(audio->getReadPointer(0) + static_cast<int>(from * rate),
                                            static_cast<size_t>(0.3 * rate), rate);
    };
    EXPECT_NEAR(0.0, audio::centsBetween(pitchOver(0.1), tonebank::kToneHz), 5.0);
    EXPECT_NEAR(0.0, audio::centsBetween(pitchOver(0.6), tonebank::kToneHz * std::pow(2.0, 7.0 / 12.0)), 5.0);
}

// 300,000 note events at one tick render in linear time: the events of a block are appended,
// not each placed by a walk from the buffer's start, which took over two minutes of processor
// time for them (and 25 s for 100,000); appended they take well under a second. The bound, 20 s
// of the tool's processor time, lies far from both: it tells the square from a line on any
// machine, however loaded. A run that has not ended within two minutes is stopped and fails.
TEST(RenderTool, ManyEventsAtOneTickRenderInLinearTime)
{
    ASSERT_TRUE(renderTool().existsAsFile()) << "build the q7r_render tool first";
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const DataFolderSandbox sandbox;
    ASSERT_NO_FATAL_FAILURE(installToneBank(sandbox));
    constexpr int kEvents = 300000;
    Bytes track{ 0x00, 0x90 };
    for (int n = 0; n < kEvents; ++n)
    {
        if (n > 0)
            track.push_back(0x00);
        // Note-ons and their note-offs (velocity 0) by running status, over five octaves.
        append(track, { static_cast<uint8_t>(36 + n / 2 % 60), static_cast<uint8_t>(n % 2 == 0 ? 100 : 0) });
    }
    append(track, { 0x00, 0xff, 0x2f, 0x00 });
    const juce::File midi = sandbox.getRoot().getChildFile("dense.mid");
    const juce::File wav = sandbox.getRoot().getChildFile("dense.wav");
    ASSERT_TRUE(writeBytes(midi, midiFile(track)));

    const std::string tool = renderTool().getFullPathName().toStdString();
    const std::vector<std::string> arguments{ tool, "--tail", "0.5", sandbox.getCommonBase().getFullPathName().toStdString(),
                                              midi.getFullPathName().toStdString(), wav.getFullPathName().toStdString() };
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, tool.c_str(), &quiet, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    rusage usage{};
    const auto started = std::chrono::steady_clock::now();
    pid_t ended = 0;
    while ((ended = wait4(pid, &status, WNOHANG, &usage)) == 0
           && std::chrono::steady_clock::now() - started < std::chrono::minutes(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (ended == 0)
    {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        FAIL() << "the render did not end within two minutes";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const double cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                              + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    EXPECT_LT(cpuSeconds, 20.0);
    double rate = 0.0;
    const auto audio = readWav(wav, rate);
    ASSERT_NE(audio, nullptr);
    EXPECT_NEAR(audio->getNumSamples() / rate, 0.5, 0.02);
}

// The engine keeps a place for 96 kinds of instrument; a bank of a hundred presets of distinct
// kinds leaves the last ones without, and no wait would ever bring them. A render that asks for
// one fails and names it, instead of writing its part as silence with a success.
TEST(RenderTool, AToneThatCanNeverBeBuiltFailsTheRender)
{
    ASSERT_TRUE(renderTool().existsAsFile()) << "build the q7r_render tool first";
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const DataFolderSandbox sandbox;
    const juce::File soundFolder = sandbox.getFactoryRoot().getChildFile("Sound");
    ASSERT_TRUE(soundFolder.createDirectory());
    sf2::Sf2Writer writer;
    writer.setName("Many Kinds");
    const int sample = writer.addSample("Sine", sf2::Sf2Writer::sine(480.0, 48000.0, 48008, 0.5f), 48000, 0, 48000, 60);
    const int instrument = writer.addInstrument("Sine");
    writer.instrumentZone(instrument).gen(sf2::SampleModes, 1).sample(sample);
    for (int program = 0; program < 100; ++program)
    {
        const int preset = writer.addPreset("Sine " + std::to_string(program), program, 0);
        writer.presetZone(preset).gen(sf2::PluginType, 0).gen(sf2::PluginSub, program);
        writer.presetZone(preset).instrument(instrument);
    }
    const std::vector<uint8_t> bank = writer.bytes();
    ASSERT_TRUE(soundFolder.getChildFile("kinds.sf2").replaceWithData(bank.data(), bank.size()));
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soundinfo version=\"1.0\" plugin=\"test\">"
        "<soundfontlist><soundfont filename=\"kinds.sf2\" block=\"0\"/></soundfontlist><tonelist>"
        "<tone name=\"First\" id=\"0\" cc00=\"0\" cc32=\"0\" pc=\"0\" icon=\"0\" soundfont=\"kinds.sf2\" group=\"Test\"/>"
        "<tone name=\"Last\" id=\"1\" cc00=\"0\" cc32=\"0\" pc=\"99\" icon=\"0\" soundfont=\"kinds.sf2\" group=\"Test\"/>"
        "</tonelist></soundinfo>";
    ASSERT_EQ(0, cFileXWriter::writeFile(soundFolder.getChildFile("sound_list.kql").getFullPathName().toStdString(),
                                         reinterpret_cast<const uint8_t*>(list.data()), list.size()));
    const juce::File midi = sandbox.getRoot().getChildFile("note.mid");
    ASSERT_TRUE(writeBytes(midi, midiFile({ 0x00, 0x90, 0x3c, 0x64, 0x83, 0x60, 0x80, 0x3c, 0x00 })));

    struct Case
    {
        const char* soundId;
        int exitCode;
    };
    for (const Case& c : { Case{ "0", 0 }, Case{ "1", 1 } })
    {
        SCOPED_TRACE(c.soundId);
        const juce::File wav = sandbox.getRoot().getChildFile("out.wav");
        wav.deleteFile();
        const ToolRun run = runTool({ "--sound-id", c.soundId, "--tail", "0.5", sandbox.getCommonBase().getFullPathName(),
                                      midi.getFullPathName(), wav.getFullPathName() });
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(wav.existsAsFile(), c.exitCode == 0);
        EXPECT_EQ(run.output.contains("the tone \"Sine 99\" cannot be built"), c.exitCode != 0) << run.output;
    }
}

// A factory preset's Master Tune plays what it says, to a tenth of a cent, down to the lowest the
// parameter offers: the render tool plays the library's first preset, as a fresh instance does.
TEST(RenderTool, AFactoryPresetsMasterTunePlaysWhatItSays)
{
    ASSERT_TRUE(renderTool().existsAsFile()) << "build the q7r_render tool first";
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const DataFolderSandbox sandbox;
    ASSERT_NO_FATAL_FAILURE(installToneBank(sandbox));
    const juce::File presets = sandbox.getFactoryRoot().getChildFile("Preset");
    const juce::File midi = sandbox.getRoot().getChildFile("note.mid");
    ASSERT_TRUE(writeBytes(midi, midiFile({ 0x00, 0x90, 0x3c, 0x64, 0x83, 0x60, 0x80, 0x3c, 0x00 })));
    // The pitch of the note the file plays, with the library's one preset tuned to `hertz`.
    const auto pitchAt = [&](float hertz) {
        DataFolderSandbox::writeText(presets.getChildFile("presets.kqdb"),
                                     R"({"presets":[{"name":"Tuned","filename":"Tuned.kqb"}]})");
        juce::XmlElement tree(Parameters::treeId);
        for (const auto& [id, value] : { std::pair { Parameters::ID::masterTune, hertz },
                                         std::pair { Parameters::ID::revEnable, 0.0f } })
        {
            auto* param = tree.createNewChildElement("PARAM");
            param->setAttribute("id", id);
            param->setAttribute("value", value);
        }
        EXPECT_TRUE(tree.writeTo(presets.getChildFile("Tuned.kqb")));
        const juce::File wav = sandbox.getRoot().getChildFile("note.wav");
        wav.deleteFile();
        const ToolRun run = runTool({ "--tail", "0.1", sandbox.getCommonBase().getFullPathName(),
                                      midi.getFullPathName(), wav.getFullPathName() });
        EXPECT_EQ(run.exitCode, 0) << run.output;
        double rate = 0.0;
        const auto audio = readWav(wav, rate);
        if (audio == nullptr || audio->getNumSamples() < static_cast<int>(0.45 * rate))
            return 0.0;
        const int from = static_cast<int>(0.05 * rate);
        return audio::zeroCrossingFrequency(audio->getReadPointer(0) + from, static_cast<size_t>(0.4 * rate), rate);
    };
    const double at440 = pitchAt(440.0f);
    ASSERT_GT(at440, 0.0);
    for (const float hertz : { 413.9f, 415.0f, 466.1f })
    {
        SCOPED_TRACE(juce::String(hertz, 1) + " Hz");
        EXPECT_NEAR(1200.0 * std::log2(hertz / 440.0), audio::centsBetween(pitchAt(hertz), at440), 0.1);
    }
}
