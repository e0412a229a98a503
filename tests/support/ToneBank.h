#pragma once

// The processor and host tests' one-tone bank: a looped sine (480 Hz unless asked otherwise) on
// key 60, preset 0 of bank 0, with a short release.
#include <cstdint>
#include <string>
#include <vector>

#include "bankwriter/Sf2Writer.h"

namespace tonebank
{
constexpr double kToneHz = 480.0;

// With `secondKind` of 0 or more the bank has a second preset, program 1, playing the same sine
// through that instrument kind: a host can then change tones.
inline std::vector<uint8_t> makeToneBank(double frequency = kToneHz, int seconds = 1, int secondKind = -1)
{
    sf2::Sf2Writer writer;
    writer.setName("Tone Bank");
    const uint32_t loopEnd = static_cast<uint32_t>(48000 * seconds);
    const int sample = writer.addSample("Sine", sf2::Sf2Writer::sine(frequency, 48000.0, loopEnd + 8, 0.5f), 48000,
                                        0, loopEnd, 60);
    const int instrument = writer.addInstrument("Sine");
    writer.instrumentZone(instrument).gen(sf2::SampleModes, 1).gen(sf2::ReleaseVolEnv, -3986).sample(sample);
    const int preset = writer.addPreset("Sine", 0, 0);
    writer.presetZone(preset).gen(sf2::PluginType, 0);
    writer.presetZone(preset).instrument(instrument);
    if (secondKind >= 0)
    {
        const int second = writer.addPreset("Sine Kind", 1, 0);
        writer.presetZone(second).gen(sf2::PluginType, static_cast<int16_t>(secondKind));
        writer.presetZone(second).instrument(instrument);
    }
    return writer.bytes();
}

// The sine as one preset a program (0 up), each naming the sound controls (their kinds) that its
// entry lists: the editor's sound controls then show which program plays.
inline std::vector<uint8_t> makeControlsBank(const std::vector<std::vector<int>>& controls)
{
    sf2::Sf2Writer writer;
    writer.setName("Controls Bank");
    const int sample = writer.addSample("Sine", sf2::Sf2Writer::sine(kToneHz, 48000.0, 48008, 0.5f), 48000, 0, 48000, 60);
    const int instrument = writer.addInstrument("Sine");
    writer.instrumentZone(instrument).gen(sf2::SampleModes, 1).gen(sf2::ReleaseVolEnv, -3986).sample(sample);
    for (size_t program = 0; program < controls.size(); ++program)
    {
        const int preset = writer.addPreset("Sine " + std::to_string(program), static_cast<int>(program), 0);
        auto& global = writer.presetZone(preset).gen(sf2::PluginType, 0);
        for (size_t slot = 0; slot < controls[program].size(); ++slot)
            global.gen(static_cast<uint16_t>(sf2::Control + slot), controls[program][slot]);
        writer.presetZone(preset).instrument(instrument);
    }
    return writer.bytes();
}
}
