/*
 * Runs a cSynth bound to a cAudioProcessorThread in process, turning test calls into its MIDI
 * handlers, parameter system-exclusive messages and text commands, and collecting its replies in a
 * ReplyRecorder. Calls that can change a channel's tone (bank loads, program changes,
 * system-exclusive messages, commands) end with settleTones, which waits on the plug-in stock's
 * builder and lets the synth take ready tones, unless a test holds the builder. render pulls
 * 64-frame blocks from the engine; writeToneBank writes fixture banks that a static list deletes
 * at process exit.
 */
#include "support/EngineHarness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bank/model/cXfont.h"
#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/protocol/cEfxSysex.h"
#include "core/synth/cMidiEvent.h"
#include "core/synth/cSynth.h"
#include "core/protocol/cSysexData.h"
#include "core/protocol/cSystemSysex.h"
#include "instruments/kinds/cPluginStock.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"
#include "support/Patience.h"

namespace harness
{
namespace
{
// Fixture banks written by this process, removed when it ends.
struct WrittenFiles
{
    // Runs at static destruction and removes each written file; a failed removal is ignored.
    ~WrittenFiles()
    {
        for (const std::string& path : paths)
            std::remove(path.c_str());
    }
    std::vector<std::string> paths;
};

WrittenFiles& writtenFiles()
{
    static WrittenFiles files;
    return files;
}
}

void ReplyRecorder::onSysex(const cMidiEventSysex& event)
{
    const uint8_t* data = event.getData();
    // A length of zero or below records an empty message.
    m_sysex.emplace_back(data, data + (event.getLength() > 0 ? event.getLength() : 0));
}

void ReplyRecorder::onUserVar0(const cMidiEventUserVar0& event)
{
    m_texts.emplace_back(event.getText());
    m_textLengths.push_back(event.getLength());
}

// Order matters: the rate is set before the engine exists, and the engine's threads are running
// before the synth is bound to it.
EngineHarness::EngineHarness(float sampleRate) : m_sampleRate(sampleRate)
{
    g_engineSampleRate = sampleRate;
    m_engine = std::make_unique<cAudioProcessorThread>();
    m_engine->setMasterJoins(true);
    m_engine->startThreads();
    m_synth = std::make_unique<cSynth>();
    m_synth->setAudioThread(m_engine.get());
    m_synth->setReplyHandler(&m_replies);
    // As the processor does before its first block: the silent instruments are ready.
    m_synth->getPluginStock()->waitUntilStocked(testsupport::kPatienceMs);
}

EngineHarness::~EngineHarness()
{
    // The synth posts its instruments' removal while it goes, so the engine must outlive it.
    m_synth.reset();
    // Threads stop before the engine they run on is destroyed.
    m_engine->stopThreads();
    m_engine.reset();
}

cXfont* EngineHarness::addBank(const std::string& path, int fontIndex)
{
    auto font = std::make_unique<cXfont>();
    font->m_fontIndex = fontIndex;
    if (font->load(path) != 0)
        return nullptr;
    // On a failed load the unique pointer still owns the font and deletes it; here it is released
    // before addFont, and the refresh's messages are committed to the engine before tones settle.
    cXfont* added = font.release();
    m_synth->addFont(added);
    m_synth->refreshChannels();
    m_engine->commitMessages();
    settleTones();
    return added;
}

void EngineHarness::noteOn(int channel, int key, int velocity)
{
    m_synth->onNoteOn(cMidiEventNoteOn(channel, key, velocity));
}

void EngineHarness::noteOff(int channel, int key, int velocity)
{
    m_synth->onNoteOff(cMidiEventNoteOff(channel, key, velocity));
}

void EngineHarness::controlChange(int channel, int controller, int value)
{
    m_synth->onControlChange(cMidiEventControlChange(channel, controller, value));
}

void EngineHarness::programChange(int channel, int program)
{
    m_synth->onProgramChange(cMidiEventProgramChange(channel, program));
    // Unlike note and controller events, a program change can ask for a new tone, so it settles.
    settleTones();
}

void EngineHarness::selectPreset(int channel, int bank, int program, int fontIndex)
{
    // Controller 0 carries the bank and controller 32 the font index; only the program change that
    // follows settles.
    controlChange(channel, 0, bank);
    controlChange(channel, 32, fontIndex);
    programChange(channel, program);
}

void EngineHarness::pitchBend(int channel, int bend)
{
    m_synth->onPitchBender(cMidiEventPitchBender(channel, bend));
}

void EngineHarness::polyPressure(int channel, int key, int pressure)
{
    m_synth->onPolyphonicKeyPressure(cMidiEventPolyphonicKeyPressure(channel, key, pressure));
}

void EngineHarness::channelPressure(int channel, int pressure)
{
    m_synth->onChannelPressure(cMidiEventChannelPressure(channel, pressure));
}

void EngineHarness::rpn(int channel, int parameter, int msb, int lsb)
{
    // Controllers 101 and 100 select the parameter, 6 and 38 write its value, and the closing 127
    // pair leaves nothing selected for later data entry.
    controlChange(channel, 101, 0);
    controlChange(channel, 100, parameter);
    controlChange(channel, 6, msb);
    controlChange(channel, 38, lsb);
    controlChange(channel, 101, 127);
    controlChange(channel, 100, 127);
}

void EngineHarness::sysex(const std::vector<uint8_t>& message)
{
    m_synth->onSysex(cMidiEventSysex(message.data(), static_cast<int>(message.size())));
    settleTones();
}

void EngineHarness::systemParameter(int id, int value)
{
    cSysexData data;
    // Built by the protocol's own encoder and, unlike sysex(), sent without settling tones.
    cSystemSysex().makeParameterChange(data, id, value);
    m_synth->onSysex(cMidiEventSysex(data.getData(), data.getLength()));
}

void EngineHarness::channelParameter(int channel, int id, int value)
{
    cSysexData data;
    cEfxSysex().makeParameterChange(data, channel, id, value);
    m_synth->onSysex(cMidiEventSysex(data.getData(), data.getLength()));
}

void EngineHarness::command(const std::string& text)
{
    m_synth->onUserVar0(cMidiEventUserVar0(text.c_str()));
    settleTones();
}

void EngineHarness::holdToneBuilder(bool held)
{
    // Kept here so settleTones returns at once while the builder is held.
    m_builderHeld = held;
    m_synth->getPluginStock()->hold(held);
}

void EngineHarness::settleTones()
{
    if (m_builderHeld)
        return;
    cPluginStock* stock = m_synth->getPluginStock();
    // Bounded at one round per channel and stock depth, so a tone that never becomes ready cannot
    // loop forever; each round waits for the builder, then lets the synth take what is ready.
    for (int round = 0; round < kMidiChannelCount * cPluginStock::kDepth && m_synth->hasPendingTones(); ++round)
    {
        stock->waitUntilStocked(testsupport::kPatienceMs);
        m_synth->selectReadyTones();
    }
}

void EngineHarness::render(int blocks, Stereo& out)
{
    settleTones();
    float left[kEngineBlockSize];
    float right[kEngineBlockSize];
    float* outputs[2] = { left, right };
    // Grown as a vector grows: an exact reserve per call makes many small calls copy it all.
    const size_t needed = out.left.size() + static_cast<size_t>(blocks) * kEngineBlockSize;
    // With size and capacity at 1000 and two blocks requested, 1128 are needed and 2000 reserved,
    // so the following small renders fit without copying.
    if (needed > out.left.capacity())
    {
        out.left.reserve(std::max(needed, 2 * out.left.capacity()));
        out.right.reserve(std::max(needed, 2 * out.right.capacity()));
    }
    for (int b = 0; b < blocks; ++b)
    {
        m_engine->render(outputs, kEngineBlockSize);
        out.left.insert(out.left.end(), left, left + kEngineBlockSize);
        out.right.insert(out.right.end(), right, right + kEngineBlockSize);
    }
}

std::vector<float> EngineHarness::renderLeft(int blocks)
{
    Stereo out;
    render(blocks, out);
    return out.left;
}

int EngineHarness::blocksFor(double seconds) const
{
    // Rounds up: 0.01 s at 48000 Hz is 7.5 blocks of 64, so 8.
    return static_cast<int>(std::ceil(seconds * m_sampleRate / kEngineBlockSize));
}

void EngineHarness::wait(int64_t milliseconds)
{
    const double frames = static_cast<double>(milliseconds) * static_cast<double>(m_sampleRate) / 1000.0;
    // Milliseconds become the nearest whole frame count: 250 ms at 44100 Hz is 11025 frames.
    m_engine->getClock().advance(static_cast<int>(std::lround(frames)));
}

std::string writeToneBank(const std::string& fileName, const std::vector<Tone>& tones)
{
    sf2::Sf2Writer writer;
    writer.setName("Tone Bank");
    for (const Tone& tone : tones)
    {
        // One second of sine, looped over whole periods.
        const double period = 48000.0 / tone.frequency;
        // Whole periods in one second at 48000 Hz: at 480 Hz the period is 100 frames, 480 periods
        // fit, and the loop ends at frame 48000.
        const uint32_t periods = static_cast<uint32_t>(48000.0 / period);
        const uint32_t loopEnd = static_cast<uint32_t>(std::lround(periods * period));
        // The sample holds 8 frames past the loop end and is rooted at key 60.
        const std::vector<float> data = sf2::Sf2Writer::sine(tone.frequency, 48000.0, loopEnd + 8, tone.amplitude);
        const int sample = writer.addSample(tone.name, data, 48000, 0, loopEnd, 60);
        const int instrument = writer.addInstrument(tone.name);
        writer.instrumentZone(instrument)
            .gen(sf2::SampleModes, 1)
            .gen(sf2::ReleaseVolEnv, tone.releaseTimecents)
            .sample(sample);
        const int preset = writer.addPreset(tone.name, tone.program, tone.bank);
        writer.presetZone(preset).gen(sf2::PluginType, tone.pluginType);
        writer.presetZone(preset).instrument(instrument);
    }
    const std::string path = sf2::tempPath(fileName);
    sf2::writeFile(path, writer.bytes());
    writtenFiles().paths.push_back(path);
    return path;
}
}
