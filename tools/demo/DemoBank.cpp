#include "demo/DemoBank.h"

#include <algorithm>

#include "bank/model/cXGeneratorList.h"
#include "bank/model/cXInstrument.h"
#include "bank/model/cXInstrumentZone.h"
#include "bank/model/cXPreset.h"
#include "bank/model/cXPresetZone.h"
#include "bank/model/cXProgram.h"
#include "bank/model/cXSample.h"
#include "bank/model/cXSampleData.h"
#include "bank/model/cXfont.h"
#include "demo/DemoNoises.h"

namespace
{
// Generator ids of the bank model that the recipe writes over.
enum GeneratorId
{
    kStartOffset = 1, kEndOffset = 2, kLoopStartOffset = 3, kLoopEndOffset = 4, kSampleMode = 5,
    kAttenuation = 10, kFilterCutoff = 14, kAttack = 17, kDecay = 19, kSustain = 20, kRelease = 22,
    kComponentType = 28, kPluginType = 29, kPortamento = 59, kPluginSub = 61,
};

constexpr int kMaxAttenuation = 1440;
constexpr int kNoiseReleaseTimecents = -2400;
constexpr int kWheelReleaseTimecents = -6000; // about 30 ms
constexpr uint32_t kTailLoopWords = 8;

// Writes one generator of the bank model back as the file's operator, the inverse of the
// reader's conversion. Ids with no operator of their own (ranges, LFO shapes, the preset-level
// types) are left out.
void writeGenerator(sf2::Zone& zone, int id, int amount)
{
    static const int kOperator[62] = {
        -1, -1, -1, -1, -1, -1, 46, 47, 58, 57, -1, 51, 52, 67, 8,  9,  33, 34, 35, 36, 37,
        63, 38, 17, 39, 40, 15, 16, -1, -1, 25, 26, 27, 28, 29, 30, 11, 31, 32, -1, -1, 21,
        22, 10, -1, -1, 23, 24, 5,  6,  7,  13, 64, 65, 66, 68, 69, 70, 71, 72, 73, -1,
    };
    if (id < 0 || id > 61)
        return;
    switch (id)
    {
        case kStartOffset:
        case kEndOffset:
        case kLoopStartOffset:
        case kLoopEndOffset:
        {
            static const uint16_t kFine[4] = { sf2::StartAddrsOffset, sf2::EndAddrsOffset, sf2::StartloopAddrsOffset,
                                               sf2::EndloopAddrsOffset };
            static const uint16_t kCoarse[4] = { sf2::StartAddrsCoarseOffset, sf2::EndAddrsCoarseOffset,
                                                 sf2::StartloopAddrsCoarseOffset, sf2::EndloopAddrsCoarseOffset };
            const int index = id - kStartOffset;
            zone.gen(kFine[index], amount % 32768);
            if (amount / 32768 != 0)
                zone.gen(kCoarse[index], amount / 32768);
            return;
        }
        case kSampleMode:
            zone.gen(sf2::SampleModes, amount == 2 ? 3 : amount);
            return;
        case kAttenuation:
        {
            // The reader keeps four tenths of the file's amount; round so it reads back equal.
            const int clamped = std::clamp(amount, 0, kMaxAttenuation);
            zone.gen(sf2::InitialAttenuation, (clamped * 10 + 3) / 4);
            return;
        }
        case 6:
        case 7:
        case 8:
            // Key, velocity and root-key overrides: -1 means none, which the file cannot say.
            if (amount >= 0)
                zone.gen(static_cast<uint16_t>(kOperator[id]), amount);
            return;
        default:
            if (kOperator[id] >= 0)
                zone.gen(static_cast<uint16_t>(kOperator[id]), amount);
            return;
    }
}

void applyLayer(cXGeneratorList& generators, const demo::Layer& layer)
{
    if (layer.attenuation != 0)
        generators.setGenerator(cXGenerator(kAttenuation, generators.getGenerator(kAttenuation).m_amount + layer.attenuation));
    if (layer.attack != 0)
        generators.setGenerator(cXGenerator(kAttack, layer.attack));
    if (layer.decay != 0)
        generators.setGenerator(cXGenerator(kDecay, layer.decay));
    if (layer.sustain >= 0)
        generators.setGenerator(cXGenerator(kSustain, layer.sustain));
    if (layer.release != 0)
        generators.setGenerator(cXGenerator(kRelease, layer.release));
    if (layer.filterCutoff != 0)
        generators.setGenerator(cXGenerator(kFilterCutoff, layer.filterCutoff));
    if (layer.portamento != 0)
        generators.setGenerator(cXGenerator(kPortamento, layer.portamento));
}
}

DemoBank::DemoBank(const cXfont& generalMidi) : m_gm(generalMidi)
{
    m_writer.setName("Q7R Demo Sounds");
    m_writer.addInfo("ICMT", "Made at install time from the installed General MIDI bank and synthesised noises.");
}

std::vector<uint8_t> DemoBank::build(const std::vector<demo::Tone>& tones, std::string& error)
{
    for (const demo::Tone& tone : tones)
    {
        std::vector<int> instruments;
        for (const demo::Layer& layer : tone.layers)
        {
            const int instrument = m_writer.addInstrument(tone.name.substr(0, 16) + " " + std::to_string(layer.component));
            if (!addLayer(tone.name, layer, instrument, error))
                return {};
            instruments.push_back(instrument);
        }
        const int preset = m_writer.addPreset(tone.name.substr(0, 20), demo::programOf(tone), 0);
        sf2::Zone& global = m_writer.presetZone(preset);
        global.gen(sf2::PluginType, tone.pluginType);
        for (size_t slot = 0; slot < tone.controls.size() && slot < 6; ++slot)
            global.gen(static_cast<uint16_t>(sf2::Control + slot), tone.controls[slot]);
        for (const auto& [index, value] : tone.organControls)
            global.gen(static_cast<uint16_t>(sf2::InstrumentParam + index), value);
        for (int instrument : instruments)
            m_writer.presetZone(preset).instrument(instrument);
    }
    error = m_writer.checkLimits();
    if (!error.empty())
        return {};
    return m_writer.bytes();
}

bool DemoBank::addLayer(const std::string& toneName, const demo::Layer& layer, int instrument, std::string& error)
{
    if (layer.noise == demo::Noise::ToneWheel)
    {
        addWheel(layer, instrument);
        return true;
    }
    if (layer.noise != demo::Noise::None)
    {
        addNoise(layer, instrument);
        return true;
    }
    if (!copyProgram(layer, instrument, error))
    {
        error = toneName + ": " + error;
        return false;
    }
    return true;
}

bool DemoBank::copyProgram(const demo::Layer& layer, int instrument, std::string& error)
{
    const cXPreset* source = m_gm.findPreset(cXProgram(layer.gmProgram, 0, m_gm.getFontIndex()));
    if (source == nullptr)
    {
        error = "the General MIDI bank has no program " + std::to_string(layer.gmProgram);
        return false;
    }
    cXGeneratorList presetGlobal;
    if (const cXPresetZone* global = source->getGlobalZone())
        presetGlobal = global->generators();

    int copied = 0;
    const cXPresetZoneList& presetZones = source->getZones();
    for (int p = 0; p < presetZones.size(); ++p)
    {
        const cXPresetZone& presetZone = *presetZones.at(p);
        const cXInstrument* sourceInstrument = presetZone.getInstrument();
        if (sourceInstrument == nullptr)
            continue;
        cXGeneratorList presetGenerators;
        presetGenerators.overrideWith(presetGlobal);
        presetGenerators.overrideWith(presetZone.generators());

        const cXInstrumentZoneList& zones = sourceInstrument->getZones();
        for (int z = 0; z < zones.size(); ++z)
        {
            const cXInstrumentZone& zone = *zones.at(z);
            if (zone.getSample() == nullptr || !zone.getSample()->isPlayable())
                continue;
            const int lowKey = std::max(presetZone.getLowKey(), zone.getLowKey());
            const int highKey = std::min(presetZone.getHighKey(), zone.getHighKey());
            const int lowVelocity = std::max(presetZone.getLowVelocity(), zone.getLowVelocity());
            const int highVelocity = std::min(presetZone.getHighVelocity(), zone.getHighVelocity());
            if (lowKey > highKey || lowVelocity > highVelocity)
                continue;

            // The zone as a voice would play it: instrument values with the preset's offsets.
            cXGeneratorList generators;
            if (const cXInstrumentZone* global = sourceInstrument->getGlobalZone())
                generators.overrideWith(global->generators());
            generators.overrideWith(zone.generators());
            generators.addFrom(presetGenerators);
            applyLayer(generators, layer);

            sf2::Zone& out = m_writer.instrumentZone(instrument);
            out.keyRange(lowKey, highKey).velRange(lowVelocity, highVelocity);
            for (const cXGenerator& generator : generators)
                if (generator.m_id != kComponentType && generator.m_id != kPluginType && generator.m_id != kPluginSub)
                    writeGenerator(out, generator.m_id, generator.m_amount);
            out.gen(sf2::ComponentType, layer.component);
            out.sample(copySample(*zone.getSample()));
            ++copied;
        }
    }
    if (copied == 0)
    {
        error = "program " + std::to_string(layer.gmProgram) + " of the General MIDI bank has no playable zone";
        return false;
    }
    return true;
}

void DemoBank::addNoise(const demo::Layer& layer, int instrument)
{
    auto found = m_noiseSamples.find(layer.noise);
    if (found == m_noiseSamples.end())
    {
        const std::vector<float> data = demo::makeNoise(layer.noise);
        // One-shots never loop, but the file wants a loop inside the sample: the silent tail.
        const uint32_t end = static_cast<uint32_t>(data.size());
        const int index = m_writer.addSample("Noise " + std::to_string(static_cast<int>(layer.noise)), data,
                                             demo::kNoiseRate, end - kTailLoopWords, end, 60);
        found = m_noiseSamples.emplace(layer.noise, index).first;
    }
    // One zone per octave, each rooted in its middle, so a noise never moves more than half an
    // octave from its own pitch; a noise of one key plays unshifted there.
    auto addZone = [&](int lowKey, int highKey, int rootKey) {
        cXGeneratorList generators;
        generators.setGenerator(cXGenerator(kRelease, kNoiseReleaseTimecents));
        applyLayer(generators, layer);
        sf2::Zone& out = m_writer.instrumentZone(instrument);
        out.keyRange(lowKey, highKey);
        for (const cXGenerator& generator : generators)
            writeGenerator(out, generator.m_id, generator.m_amount);
        out.gen(sf2::OverridingRootKey, rootKey).gen(sf2::ComponentType, layer.component).sample(found->second);
    };
    if (layer.fixedKey >= 0)
    {
        addZone(layer.fixedKey, layer.fixedKey, layer.fixedKey);
        return;
    }
    for (int low = 0; low < 128; low += 12)
        addZone(low, std::min(127, low + 11), low + 6);
}

void DemoBank::addWheel(const demo::Layer& layer, int instrument)
{
    if (m_wheelSample < 0)
    {
        const std::vector<float> data = demo::makeWheel();
        m_wheelSample = m_writer.addSample("Tone Wheel", data, demo::kWheelRate, 0, static_cast<uint32_t>(data.size()),
                                           demo::kWheelRootKey);
    }
    // One looped zone over the keyboard: the organ asks it for every wheel's note. The wheels
    // start and stop with the contacts, so the envelope only softens the edges.
    cXGeneratorList generators;
    generators.setGenerator(cXGenerator(kRelease, kWheelReleaseTimecents));
    applyLayer(generators, layer);
    sf2::Zone& out = m_writer.instrumentZone(instrument);
    out.keyRange(0, 127);
    for (const cXGenerator& generator : generators)
        writeGenerator(out, generator.m_id, generator.m_amount);
    out.gen(sf2::SampleModes, 1).gen(sf2::ComponentType, layer.component).sample(m_wheelSample);
}

int DemoBank::copySample(const cXSample& sample)
{
    auto found = m_copiedSamples.find(&sample);
    if (found != m_copiedSamples.end())
        return found->second;
    sf2::Sample copy;
    copy.name = sample.getName().substr(0, 20);
    const int16_t* words = sample.getData()->getWords() + sample.getStart();
    copy.data.assign(words, words + sample.getEnd());
    copy.loopStart = static_cast<uint32_t>(std::clamp(sample.getLoopStart(), 0, sample.getEnd()));
    copy.loopEnd = static_cast<uint32_t>(std::clamp(sample.getLoopEnd(), 0, sample.getEnd()));
    if (copy.loopStart >= copy.loopEnd && copy.data.size() > kTailLoopWords)
    {
        copy.loopEnd = static_cast<uint32_t>(copy.data.size());
        copy.loopStart = copy.loopEnd - kTailLoopWords;
    }
    copy.sampleRate = static_cast<uint32_t>(sample.getSampleRate());
    copy.rootKey = sample.getRootKey();
    copy.correction = sample.getFineCorrection();
    // Every zone carries its own pan, so the copies play as mono samples.
    copy.type = 1;
    copy.link = 0;
    const int index = m_writer.addSample(copy);
    m_copiedSamples.emplace(&sample, index);
    return index;
}
