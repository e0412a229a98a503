#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bankwriter/Sf2Writer.h"
#include "demo/DemoRecipe.h"

class cXfont;
class cXSample;

// Builds the demo bank from the recipe: one preset per tone (program = the tone's id, bank 0)
// whose global zone sets the instrument kind and the sound controls, and one instrument per
// component layer. A layer taken from the General MIDI bank gets every zone of that program,
// flattened (preset offsets added onto the instrument values) and retagged with the layer's
// component type; a noise layer gets the synthesised sample, spread over the keyboard; the
// tone-wheel layer one looped sine for every key.
class DemoBank
{
public:
    explicit DemoBank(const cXfont& generalMidi);

    // The bank's bytes; empty with `error` set when a tone's source program is missing.
    std::vector<uint8_t> build(const std::vector<demo::Tone>& tones, std::string& error);

private:
    // One preset of the given layers, with the kind and settings of `kindOf` in its global zone
    // when given; its index, or -1 with `error` set.
    int addPreset(const std::string& toneName, const std::string& presetName, const std::vector<demo::Layer>& layers,
                  int program, int bank, const demo::Tone* kindOf, std::string& error);
    bool addLayer(const std::string& toneName, const demo::Layer& layer, int instrument, std::string& error);
    bool copyProgram(const demo::Layer& layer, int instrument, std::string& error);
    void addNoise(const demo::Layer& layer, int instrument);
    void addWheel(const demo::Layer& layer, int instrument);
    void addTransistorWave(const demo::Layer& layer, int instrument);
    int copySample(const cXSample& sample);

    const cXfont& m_gm;
    sf2::Sf2Writer m_writer;
    std::map<const cXSample*, int> m_copiedSamples;
    std::map<demo::Noise, int> m_noiseSamples;
    int m_wheelSample = -1;
    struct TransistorZone
    {
        int sample, lowKey, highKey;
    };
    std::vector<TransistorZone> m_transistorSamples;
};
