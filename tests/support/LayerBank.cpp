/*
 * Builds an SF2 fixture bank from Preset descriptions and writes it to the test temp folder. Each
 * preset gets one instrument, with one zone per described Zone carrying its layer, key range,
 * looped sine sample and envelope times. It also gets a global preset zone holding the plug-in
 * type, an optional sub-type and up to six control slots. Zones with the same frequency share one
 * sine sample through a cache.
 */
#include "support/LayerBank.h"

#include <cmath>
#include <map>

#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"

namespace layerbank
{
std::string write(const std::string& fileName, const std::vector<Preset>& presets)
{
    sf2::Sf2Writer writer;
    writer.setName("Layer Bank");
    // Maps each frequency to its sample index so a sine is written only once. The double keys must
    // match exactly to share a sample.
    std::map<double, int> samples;
    auto sampleFor = [&](double frequency, float amplitude) {
        auto found = samples.find(frequency);
        if (found != samples.end())
            return found->second;
        const double period = 48000.0 / frequency;
        // The loop end is the whole number of periods that fit in one second: at 480 Hz the period
        // is 100, and 480 periods give a loop end of 48000. The sample itself runs 8 frames past
        // the loop.
        const uint32_t loopEnd = static_cast<uint32_t>(std::lround(std::floor(48000.0 / period) * period));
        const int index = writer.addSample("Sine " + std::to_string(static_cast<int>(frequency)),
                                           sf2::Sf2Writer::sine(frequency, 48000.0, loopEnd + 8, amplitude), 48000, 0,
                                           loopEnd, 60);
        samples[frequency] = index;
        return index;
    };
    for (const Preset& preset : presets)
    {
        const int instrument = writer.addInstrument(preset.name);
        for (const Zone& zone : preset.zones)
        {
            sf2::Zone& z = writer.instrumentZone(instrument);
            // Sample mode 1 loops continuously, so a note sounds until its release.
            z.keyRange(zone.lowKey, zone.highKey)
                .gen(sf2::ComponentType, zone.layer)
                .gen(sf2::SampleModes, 1)
                .gen(sf2::ReleaseVolEnv, zone.releaseTimecents);
            if (zone.holdTimecents != 0)
                z.gen(sf2::HoldVolEnv, zone.holdTimecents);
            if (zone.portamentoTimecents != 0)
                z.gen(sf2::PortamentoTime, zone.portamentoTimecents);
            z.sample(sampleFor(zone.frequency, zone.amplitude));
        }
        const int index = writer.addPreset(preset.name, preset.program, 0);
        sf2::Zone& global = writer.presetZone(index);
        global.gen(sf2::PluginType, preset.pluginType);
        if (preset.pluginSub >= 0)
            global.gen(sf2::PluginSub, preset.pluginSub);
        // Slots past the sixth are dropped; slot n writes generator Control + n.
        for (size_t slot = 0; slot < preset.controls.size() && slot < 6; ++slot)
            global.gen(static_cast<uint16_t>(sf2::Control + slot), preset.controls[slot]);
        writer.presetZone(index).instrument(instrument);
    }
    const std::string path = sf2::tempPath(fileName);
    sf2::writeFile(path, writer.bytes());
    return path;
}

double pitchAt(double frequency, int key)
{
    // Equal temperament from root key 60: a 480 Hz zone plays 960 Hz at key 72 and 240 Hz at key
    // 48.
    return frequency * std::pow(2.0, (key - 60) / 12.0);
}
}
