#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instruments/model/cPluginBase.h"
#include "support/EngineHarness.h"

// Plays one channel of a whole engine with a fixture bank and direct access to the instrument's
// component layers. The layers' millisecond rules read the engine clock, which rendering moves
// by the rendered time, so they and the voices' ages agree.
namespace kindrig
{
class Rig
{
public:
    static constexpr double kRate = 48000.0;

    // Loads the bank, makes the master reverb dry and selects the program on the channel.
    Rig(const std::string& bankPath, int program, int channel = 0);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void select(int program, int channel);
    void on(int key, int velocity = 100) { m_harness.noteOn(m_channel, key, velocity); }
    void off(int key, int velocity = 64) { m_harness.noteOff(m_channel, key, velocity); }
    void cc(int controller, int value) { m_harness.controlChange(m_channel, controller, value); }

    // Renders the time (whole blocks); the engine clock moves by as much.
    std::vector<float> play(double milliseconds);
    // Moves the engine clock without rendering.
    void wait(int64_t milliseconds) { m_harness.wait(milliseconds); }

    cPluginBase* instrument(int channel = -1);
    template <class Layer>
    Layer* layer()
    {
        cPluginBase* plugin = instrument();
        for (int i = 0; plugin != nullptr && i < plugin->getComponentCount(); ++i)
            if (auto* found = dynamic_cast<Layer*>(plugin->getComponent(i)))
                return found;
        return nullptr;
    }
    int busyVoices() const;
    // Busy voices started for the zone layer (and the key, when not negative).
    int busyVoices(int layer, int key = -1) const;
    // The note-on velocity of the first busy voice of the layer and key, or -1.
    int velocityOf(int layer, int key) const;

    harness::EngineHarness& harness() { return m_harness; }

private:
    harness::EngineHarness m_harness;
    int m_channel;
};

// One step of a played script: a note on (key, velocity; 0 plays 100), a note off (key), a
// controller (number, value), or rendering for a number of milliseconds.
enum StepOp
{
    On,
    Off,
    Cc,
    Play
};
struct Step
{
    StepOp op;
    int a;
    int b = 0;
};
// Performs the step; a Play step's audio replaces `audio`.
void perform(Rig& rig, const Step& step, std::vector<float>& audio);

// Goertzel magnitude of a frequency over the audio.
double tone(const std::vector<float>& audio, double frequency);
// The last or first `milliseconds` of the audio.
std::vector<float> last(const std::vector<float>& audio, double milliseconds);
std::vector<float> first(const std::vector<float>& audio, double milliseconds);
}
