#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/synth/cMidiEventHandler.h"

class cAudioProcessorThread;
class cSynth;
class cXfont;

// Plays the whole engine the way the processor does: a cSynth with its cAudioProcessorThread,
// MIDI events in, 64-frame blocks out. Tests and benchmarks use it to measure what a listener
// would hear.
namespace harness
{
// Collects what the synthesizer sends back: command replies and system-exclusive messages.
class ReplyRecorder : public cMidiEventHandler
{
public:
    void onSysex(const cMidiEventSysex& event) override;
    void onUserVar0(const cMidiEventUserVar0& event) override;

    std::vector<std::string> m_texts;
    // The event length of each text, which counts the terminating zero.
    std::vector<int> m_textLengths;
    std::vector<std::vector<uint8_t>> m_sysex;
};

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

class EngineHarness
{
public:
    // Sets the process-wide engine rate before anything is built, as the processor does.
    explicit EngineHarness(float sampleRate = 48000.0f);
    ~EngineHarness();
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    cSynth& synth() { return *m_synth; }
    cAudioProcessorThread& engine() { return *m_engine; }
    ReplyRecorder& replies() { return m_replies; }
    float sampleRate() const { return m_sampleRate; }

    // Loads a bank file at a font index, hands it to the synth and refreshes the channels, as
    // the processor's loader does. Null when the file does not load.
    cXfont* addBank(const std::string& path, int fontIndex = 0);

    void noteOn(int channel, int key, int velocity);
    void noteOff(int channel, int key, int velocity = 64);
    void controlChange(int channel, int controller, int value);
    void programChange(int channel, int program);
    // Bank select MSB, optional LSB (font index) and program change, in the order a host sends.
    void selectPreset(int channel, int bank, int program, int fontIndex = 0);
    // Signed: -8192..8191, 0 at rest.
    void pitchBend(int channel, int bend);
    void polyPressure(int channel, int key, int pressure);
    void channelPressure(int channel, int pressure);
    // RPN parameter (MSB 0) with data entry MSB and LSB, then the null parameter.
    void rpn(int channel, int parameter, int msb, int lsb = 0);
    void sysex(const std::vector<uint8_t>& message);
    // Parameter changes as the processor sends them: wire offsets added, one value each.
    void systemParameter(int id, int value);
    void channelParameter(int channel, int id, int value);
    void command(const std::string& text);

    // Renders whole 64-frame blocks and appends them.
    void render(int blocks, Stereo& out);
    std::vector<float> renderLeft(int blocks);
    // Blocks covering at least the given time.
    int blocksFor(double seconds) const;
    // Moves the engine clock on without rendering: time passes for the layers' rules only.
    void wait(int64_t milliseconds);

    // A tone change through the harness takes effect at once, as at a player's pace, where the
    // instrument is ready before the change: the harness waits for the stock's thread before it
    // goes on. Held, that thread builds nothing and the harness waits for nothing: changes then
    // find the engine as a run of changes faster than the thread does.
    void holdToneBuilder(bool held);
    // Until every channel plays the tone it was last asked for (the builder not held).
    void settleTones();

private:
    bool m_builderHeld = false;
    float m_sampleRate;
    std::unique_ptr<cAudioProcessorThread> m_engine;
    std::unique_ptr<cSynth> m_synth;
    ReplyRecorder m_replies;
};

// A tone for a fixture bank: a looped sine played at its own frequency on key 60.
struct Tone
{
    std::string name;
    int program = 0;
    int bank = 0;
    double frequency = 480.0; // divides 48000 Hz, so the loop holds whole periods
    float amplitude = 0.5f;
    int releaseTimecents = -3986; // about 0.1 s
    int pluginType = 0;
};

// Writes a bank with one preset per tone into the test temp folder and returns its path; the
// file is removed when the process ends.
std::string writeToneBank(const std::string& fileName, const std::vector<Tone>& tones);

}
