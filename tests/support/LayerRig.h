#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/EngineHarness.h"

class cPluginBase;

// Plays the component-layer instrument kinds through a whole synthesizer, with the engine clock
// and random numbers under the test's control. The fixture bank has one preset per kind
// (program = plug-in type) whose zones sit on the kind's zone layer numbers; every layer's
// sample is a sine of its own frequency at a fixed pitch, so each layer is heard apart.
namespace layers
{
// The sine of a zone layer, in Hz, whatever key plays it.
double layerFrequency(int layer);

// Program of the piano whose key-off noise is switched by controller 106 and damper noise by 107.
constexpr int kSwitchedPianoProgram = 20;
// Program of a standard instrument whose layer-0 zone has a random tune of +-50 cents.
constexpr int kRandomTuneProgram = 21;
// Program of a piano whose key layer stacks 20 zones on every key.
constexpr int kStackedPianoProgram = 22;

// One busy voice as the pool holds it.
struct VoiceInfo
{
    int key;
    int velocity;
    int layer;
    uint32_t serial;
    int shortening;
    // The key, as the channel received it, of the note the voice sounds for; -1 for none.
    int noteKey;
};

class LayerRig
{
public:
    LayerRig();
    ~LayerRig();

    harness::EngineHarness& engine() { return m_harness; }
    void select(int program);
    cPluginBase* instrument();

    void noteOn(int key, int velocity = 100) { m_harness.noteOn(0, key, velocity); }
    void noteOff(int key, int velocity = 64) { m_harness.noteOff(0, key, velocity); }
    void cc(int controller, int value) { m_harness.controlChange(0, controller, value); }

    // Moves the engine clock on without rendering.
    void advance(int64_t milliseconds);
    // The number the engine's random generator gives from now on.
    void setRandom(int number);

    // Busy voices started after the serial mark (all by default), in start order.
    std::vector<VoiceInfo> voices(int64_t after = -1) const;
    // The newest serial handed out so far (-1 before any); voices(mark()) then lists what
    // starts afterwards.
    int64_t mark() const;
    // Layers of the voices started after the mark, in start order.
    std::vector<int> startedLayers(int64_t after) const;

    std::vector<float> render(double seconds) { return m_harness.renderLeft(m_harness.blocksFor(seconds)); }
    // Goertzel magnitude of a layer's sine in the audio.
    static double level(const std::vector<float>& audio, int layer);

private:
    harness::EngineHarness m_harness;
};

// The layers a kind's zones sit on in the fixture bank.
std::vector<int> bankLayers(int pluginType);
}
