/*
 * Sets up a full engine with a generated fixture bank of component-layer instruments and lets
 * tests play channel 0, move the clock, fix the number the engine's random generator returns, and
 * inspect the voice pool. The bank is written once per process from the kinds table plus three
 * special presets, and each layer's zone plays a sine at 300 + 100 × layer Hz. Voice serials give
 * the start order: mark records the newest serial, so voices and startedLayers can list only what
 * started after it.
 */
#include "support/LayerRig.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "core/synth/cSynthVoice.h"
#include "core/synth/cSynthVoiceFactory.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/model/cPluginPipe.h"
#include "support/AudioMeasure.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"

namespace layers
{
namespace
{
// The value testRandom hands the engine. Each LayerRig resets it to 0 and setRandom changes it;
// being file-static, it is shared by all rigs.
int s_random = 0;

int testRandom()
{
    return s_random;
}

// Layers whose voices a layer holds until a release: their sines loop. The others are short
// noises that end by themselves.
bool isHeldLayer(int layer)
{
    // Held layers get looping samples (mode 1); every other layer plays once without looping (mode
    // 0).
    return layer == 0 || layer == 1 || layer == 19 || layer == 30;
}

struct Kind
{
    const char* name;
    int type;
    std::vector<int> layers;
};

const std::vector<Kind>& kinds()
{
    // Each kind's program is its plug-in type, so program 6 selects the Metronome preset.
    static const std::vector<Kind> table = {
        { "Piano", 1, { 1, 2, 3, 4, 6, 7 } },  { "Electric Piano", 2, { 0, 2, 3, 4, 10 } },
        { "Organ", 3, { 0, 11 } },             { "Harpsichord", 4, { 0, 15 } },
        { "Hammond", 5, { 0, 17, 18, 19 } },   { "Metronome", 6, { 16 } },
        { "Accordion", 15, { 11, 30 } },
    };
    return table;
}

std::string writeBank()
{
    sf2::Sf2Writer writer;
    writer.setName("Layer Bank");
    // Indexed by layer number; the 64 slots cover every layer used here, the highest being 30.
    std::vector<int> samples(64, -1);
    auto sampleFor = [&](int layer) {
        if (samples[static_cast<size_t>(layer)] < 0)
        {
            const double f = layerFrequency(layer);
            // Held samples are 48008 frames with a one-second loop of 0 to 48000. The others are
            // 9600 frames (0.2 s), and mode 0 plays them unlooped.
            if (isHeldLayer(layer))
                samples[static_cast<size_t>(layer)] =
                    writer.addSample("Held " + std::to_string(layer), sf2::Sf2Writer::sine(f, 48000.0, 48008, 0.25f),
                                     48000, 0, 48000, 60);
            else
                samples[static_cast<size_t>(layer)] = writer.addSample(
                    "Noise " + std::to_string(layer), sf2::Sf2Writer::sine(f, 48000.0, 9600, 0.25f), 48000, 8, 9592, 60);
        }
        return samples[static_cast<size_t>(layer)];
    };
    auto addKind = [&](const std::string& name, int program, int type, const std::vector<int>& layerList,
                       bool switched, int randomTune = 0) {
        const int instrument = writer.addInstrument(name);
        for (const int layer : layerList)
        {
            // Keynum pins every zone to key 60, so each layer sounds at its own frequency whatever
            // key plays it.
            writer.instrumentZone(instrument)
                .gen(sf2::ComponentType, layer)
                .gen(sf2::Keynum, 60)
                .gen(sf2::SampleModes, isHeldLayer(layer) ? 1 : 0)
                .gen(sf2::ReleaseVolEnv, -3986)
                .gen(sf2::RandomTune, randomTune)
                .sample(sampleFor(layer));
        }
        const int preset = writer.addPreset(name, program, 0);
        sf2::Zone& global = writer.presetZone(preset).gen(sf2::PluginType, type);
        // Only the switched piano lists control kinds, and only in its first two slots.
        if (switched)
            global.gen(sf2::Control + 0, 2).gen(sf2::Control + 1, 3);
        writer.presetZone(preset).instrument(instrument);
    };
    for (const Kind& kind : kinds())
        addKind(kind.name, kind.type, kind.type, kind.layers, false);
    addKind("Switched Piano", kSwitchedPianoProgram, 1, bankLayers(1), true);
    // Plug-in type 0 with one held layer-0 zone carrying a random tune, so the number set by
    // setRandom decides its pitch.
    addKind("Random Tune", kRandomTuneProgram, 0, { 0 }, false, 5000);
    // Twenty identical layer-1 zones share one sample, so every key starts 20 stacked voices.
    addKind("Stacked Piano", kStackedPianoProgram, 1, std::vector<int>(20, 1), false);
    const std::string path = sf2::tempPath("layer_kinds.sf2");
    sf2::writeFile(path, writer.bytes());
    return path;
}
}

double layerFrequency(int layer)
{
    // Layer 0 sounds at 300 Hz and layer 30 at 3300 Hz; the 100 Hz steps keep the layers apart
    // under Goertzel.
    return 300.0 + 100.0 * layer;
}

std::vector<int> bankLayers(int pluginType)
{
    // The first kind with the type wins; an unknown type gives an empty list.
    for (const Kind& kind : kinds())
        if (kind.type == pluginType)
            return kind.layers;
    return {};
}

LayerRig::LayerRig()
{
    s_random = 0;
    // Every number the engine's random generator draws now comes from testRandom, that is, from
    // s_random.
    m_harness.engine().getRandom().setTestSource(&testRandom);
    // Static, so the bank file is written by the first LayerRig only and reused by all later ones.
    static const std::string path = writeBank();
    // EXPECT rather than ASSERT: a failed load is reported, but the test goes on.
    EXPECT_NE(m_harness.addBank(path), nullptr);
    // Dry: silence after a release means the voices ended.
    m_harness.engine().postSetReverbParameter(6, 0);
    m_harness.engine().commitMessages();
}

LayerRig::~LayerRig()
{
    // Modules still waiting in the queue to join the engine would be lost with it (tests that
    // call an instrument directly leave their messages uncommitted).
    m_harness.engine().commitMessages();
    // The one rendered block is where the engine takes in the committed modules.
    m_harness.renderLeft(1);
}

void LayerRig::select(int program)
{
    // Always channel 0 and bank 0.
    m_harness.selectPreset(0, 0, program);
}

cPluginBase* LayerRig::instrument()
{
    // Channel 0 is assumed to exist. The result is the pipe's last node, or null when the pipe is
    // empty or that node is not a cPluginBase.
    cPluginPipe& pipe = m_harness.synth().getChannel(0)->getPipe();
    if (pipe.getNodeCount() == 0)
        return nullptr;
    return dynamic_cast<cPluginBase*>(pipe.getPlugin(pipe.getNodeCount() - 1));
}

void LayerRig::advance(int64_t milliseconds)
{
    m_harness.wait(milliseconds);
}

void LayerRig::setRandom(int number)
{
    s_random = number;
}

std::vector<VoiceInfo> LayerRig::voices(int64_t after) const
{
    std::vector<VoiceInfo> list;
    cSynthVoiceFactory* pool = const_cast<LayerRig*>(this)->m_harness.synth().getVoiceFactory();
    for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
    {
        const cSynthVoice* voice = pool->getVoice(i);
        // Only busy voices with a serial above `after` are kept; the default of -1 also keeps a
        // voice whose serial is 0.
        if (voice != nullptr && voice->isBusy() && static_cast<int64_t>(voice->getSerial()) > after)
            list.push_back({ voice->m_key, voice->m_velocity, voice->m_layer, voice->getSerial(), voice->m_shortening,
                             voice->m_noteKey });
    }
    // Sorting by serial turns pool order into start order.
    std::sort(list.begin(), list.end(), [](const VoiceInfo& a, const VoiceInfo& b) { return a.serial < b.serial; });
    return list;
}

int64_t LayerRig::mark() const
{
    // Serials count from 0, and a voice never started also reads 0.
    int64_t newest = -1;
    cSynthVoiceFactory* pool = const_cast<LayerRig*>(this)->m_harness.synth().getVoiceFactory();
    for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
    {
        const cSynthVoice* voice = pool->getVoice(i);
        // A voice counts once it has a serial, is busy or has aged. This lets a first voice with
        // serial 0 raise newest from -1 to 0, while untouched voices, which also read 0, do not.
        if (voice != nullptr && (voice->getSerial() > 0 || voice->isBusy() || voice->getAge() > 0))
            newest = std::max(newest, static_cast<int64_t>(voice->getSerial()));
    }
    return newest;
}

std::vector<int> LayerRig::startedLayers(int64_t after) const
{
    std::vector<int> list;
    for (const VoiceInfo& voice : voices(after))
        list.push_back(voice.layer);
    return list;
}

double LayerRig::level(const std::vector<float>& audio, int layer)
{
    // Measured at the layer's own frequency, for example 500 Hz for layer 2, at 48 kHz.
    return audio::toneMagnitude(audio.data(), audio.size(), layerFrequency(layer), 48000.0);
}
}
