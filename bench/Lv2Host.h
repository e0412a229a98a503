#pragma once

// The built LV2 bundle's binary hosted in a benchmark's process as a host loads it: instances
// made through its descriptor, with the host's side of every port, run and freed.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// With JUCE's modules linked, LV2's headers come from JUCE's own copy, which trips a warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

namespace lv2host
{
inline const char* const kUri = "https://kestrano.example/plugins/q7r-electric-piano";

// The bundle's binary, or none. Kept loaded to the end: JUCE's clean-up at exit may still reach
// into it.
inline void* open(const std::string& bundle)
{
    return dlopen((bundle + "/Q7R_Electric_Piano.so").c_str(), RTLD_NOW | RTLD_LOCAL);
}

// A MIDI message of a host block at its frame (channel pressure is two bytes).
struct Midi
{
    uint32_t frame;
    uint8_t bytes[3];
    uint32_t size = 3;
};

// How a benchmark hosts its instances.
struct Setup
{
    double rate;
    uint32_t maxFrames; // the host's bound on a block, and the audio outputs' length
    size_t inputWords;  // the MIDI input's and output's room, in 64-bit words
    size_t outputWords;
    // The host tells the nominal block (the bound), its sequences' size and its rate as well.
    bool describeBlocks = false;
};

// One instance of the bundle's plug-in, activated while it lives.
class Instance
{
public:
    Instance(void* library, const std::string& bundle, const Setup& setup)
        : m_left(setup.maxFrames), m_right(setup.maxFrames), m_input(setup.inputWords), m_output(setup.outputWords),
          m_block(static_cast<int32_t>(setup.maxFrames)), m_sequenceSize(static_cast<int32_t>(setup.inputWords * 8)),
          m_rate(static_cast<float>(setup.rate))
    {
        auto* descriptorOf =
            library != nullptr ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor")) : nullptr;
        for (uint32_t i = 0; descriptorOf != nullptr && (m_descriptor = descriptorOf(i)) != nullptr; ++i)
            if (std::strcmp(m_descriptor->URI, kUri) == 0)
                break;
        if (m_descriptor == nullptr)
            return;
        const LV2_URID atomInt = urid(LV2_ATOM__Int);
        m_options[0] = { LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt, &m_block };
        if (setup.describeBlocks)
        {
            m_options[1] = { LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), atomInt, &m_block };
            m_options[2] = { LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), atomInt, &m_sequenceSize };
            m_options[3] = { LV2_OPTIONS_INSTANCE, 0, urid(LV2_PARAMETERS__sampleRate), sizeof(float), urid(LV2_ATOM__Float), &m_rate };
        }
        const LV2_Feature mapFeature{ LV2_URID__map, &m_map };
        const LV2_Feature optionsFeature{ LV2_OPTIONS__options, m_options };
        const LV2_Feature boundedFeature{ LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        m_instance = m_descriptor->instantiate(m_descriptor, setup.rate, (bundle + "/").c_str(), features);
        if (m_instance == nullptr)
            return;
        void* ports[] = { m_left.data(), m_right.data(), m_input.data(), m_output.data(), &m_latency, &m_freeWheeling, &m_enabled };
        for (uint32_t i = 0; i < std::size(ports); ++i)
            m_descriptor->connect_port(m_instance, i, ports[i]);
        if (m_descriptor->activate != nullptr)
            m_descriptor->activate(m_instance);
        lv2_atom_forge_init(&m_forge, &m_map);
        m_midiEvent = urid(LV2_MIDI__MidiEvent);
    }
    ~Instance()
    {
        if (m_instance == nullptr)
            return;
        if (m_descriptor->deactivate != nullptr)
            m_descriptor->deactivate(m_instance);
        m_descriptor->cleanup(m_instance);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ready() const { return m_instance != nullptr; }

    // The host's map: each URI its number from 1 on, in the order first asked.
    LV2_URID urid(const char* uri) { return m_map.map(m_map.handle, uri); }

    // The MIDI input's room, for a host that writes its sequence itself.
    void* input() { return m_input.data(); }
    const std::vector<float>& left() const { return m_left; }
    const std::vector<float>& right() const { return m_right; }

    // The MIDI input written as a host writes it before the run, and the output's room given back.
    void writeMidi(const Midi* messages, size_t count)
    {
        lv2_atom_forge_set_buffer(&m_forge, reinterpret_cast<uint8_t*>(m_input.data()), m_input.size() * 8);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&m_forge, &sequence, 0);
        for (size_t i = 0; i < count; ++i)
        {
            lv2_atom_forge_frame_time(&m_forge, messages[i].frame);
            lv2_atom_forge_atom(&m_forge, messages[i].size, m_midiEvent);
            lv2_atom_forge_write(&m_forge, messages[i].bytes, messages[i].size);
        }
        lv2_atom_forge_pop(&m_forge, &sequence);
        clearOutput();
    }

    // The output sequence's whole room offered to the plug-in.
    void clearOutput()
    {
        auto* out = reinterpret_cast<LV2_Atom*>(m_output.data());
        out->type = 0;
        out->size = static_cast<uint32_t>(m_output.size() * 8 - sizeof(LV2_Atom));
    }

    void run(uint32_t frames) { m_descriptor->run(m_instance, frames); }

private:
    const LV2_Descriptor* m_descriptor = nullptr;
    LV2_Handle m_instance = nullptr;
    std::map<std::string, LV2_URID> m_uris;
    LV2_URID_Map m_map{ this, [](LV2_URID_Map_Handle handle, const char* uri) {
                           auto& uris = static_cast<Instance*>(handle)->m_uris;
                           const auto found = uris.find(uri);
                           if (found != uris.end())
                               return found->second;
                           const auto id = static_cast<LV2_URID>(uris.size() + 1);
                           uris.emplace(uri, id);
                           return id;
                       } };
    std::vector<float> m_left, m_right;
    std::vector<uint64_t> m_input, m_output;
    int32_t m_block;
    int32_t m_sequenceSize;
    float m_rate;
    LV2_Options_Option m_options[5]{};
    float m_latency = 0.0f, m_freeWheeling = 0.0f, m_enabled = 1.0f;
    LV2_Atom_Forge m_forge{};
    LV2_URID m_midiEvent = 0;
};
}
