/*
 * Builds the fixture SoundFont banks through Sf2Writer. addSine makes each sample, and zone
 * attaches it to an instrument with a layer (ComponentType), a loop mode and either key-tracking
 * or fixed pitch. write makes the tone-wheel bank: three manual presets share one instrument, and
 * a plain preset sits at kPlainProgram. writeStops makes one instrument and preset per manual and
 * stop. Both write the bytes to a temp path and return it, which setUpFullOrgan then loads into a
 * harness before setting channel 0's organ controls.
 */
#include "support/OrganBank.h"

#include <cmath>

#include "bankwriter/Sf2Writer.h"
#include "support/EngineHarness.h"
#include "support/TempPath.h"

namespace organbank
{
namespace
{
// A looped sine of whole periods, or a one-shot of the given length.
int addSine(sf2::Sf2Writer& writer, const std::string& name, double hz, bool looped, double seconds = 1.0)
{
    // Period in samples at 48 kHz. The length is rounded down to whole periods so a loop's end
    // meets its start in phase. At 480 Hz the period is 100 samples, so 1 s gives 48000 frames;
    // 6000 Hz for 0.02 s gives 120 periods of 8 samples, which is 960 frames.
    const double period = 48000.0 / hz;
    const uint32_t frames = static_cast<uint32_t>(std::lround(std::floor(48000.0 * seconds / period) * period));
    // The eight frames past `frames` hold a one-shot's silent loop (frames to frames + 6) once
    // they are zeroed below. In a looped sample they continue the sine past the loop end.
    auto data = sf2::Sf2Writer::sine(hz, 48000.0, frames + 8, 0.5f);
    if (!looped)
        for (size_t i = frames; i < data.size(); ++i)
            data[i] = 0.0f;
    // A one-shot's loop lies in its silent tail, where the reader finds it valid and no voice reaches it.
    return writer.addSample(name, data, 48000, looped ? 0 : frames, looped ? frames : frames + 6, 60);
}

void zone(sf2::Sf2Writer& writer, int instrument, int sample, int layer, bool looped, bool keyTracking, int lowKey = 0,
          int highKey = 127)
{
    sf2::Zone& z = writer.instrumentZone(instrument);
    // SampleModes 1 loops the sample and 0 plays it once.
    z.keyRange(lowKey, highKey).gen(sf2::ComponentType, layer).gen(sf2::SampleModes, looped ? 1 : 0);
    z.gen(sf2::ReleaseVolEnv, -3986); // about 0.1 s
    if (!keyTracking)
        z.gen(sf2::Keynum, 60); // plays as key 60 whatever the key
    z.sample(sample);
}
}

double wheelHz(int wheel)
{
    // Wheel n plays MIDI note n + 23, and kWheelHz is the pitch at key 60. Wheel 37 gives 480 Hz
    // and wheel 49 gives 960 Hz.
    return kWheelHz * std::pow(2.0, (wheel + 23 - 60) / 12.0);
}

std::string write(const std::string& fileName, const Options& options)
{
    sf2::Sf2Writer writer;
    writer.setName("Organ Bank");
    // This one wheel sample also feeds the plain instrument.
    const int wheel = addSine(writer, "Wheel", kWheelHz, true);
    const int organ = writer.addInstrument("Tone Wheels");
    zone(writer, organ, wheel, 23, true, true);
    if (options.noises)
    {
        zone(writer, organ, addSine(writer, "Hum", kHumHz, true), 26, true, false);
        zone(writer, organ, addSine(writer, "Click On", kClickOnHz, false, 0.02), 27, false, false);
        zone(writer, organ, addSine(writer, "Click Off", kClickOffHz, false, 0.02), 28, false, false);
        // Both rotor noises share layer 29 and are split by key: key 61 holds the fast looped
        // tone, and key 60 holds the slow one-shot.
        zone(writer, organ, addSine(writer, "Rotor Fast", kRotorFastHz, true), 29, true, false, 61, 61);
        zone(writer, organ, addSine(writer, "Rotor Slow", kRotorSlowHz, false, 0.05), 29, false, false, 60, 60);
    }
    const char* names[3] = { "Organ Upper", "Organ Lower", "Organ Pedal" };
    for (int program = 0; program < 3; ++program)
    {
        // Programs 0, 1 and 2 of bank 0, named in manual order.
        const int preset = writer.addPreset(names[program], program, 0);
        sf2::Zone& global = writer.presetZone(preset);
        global.gen(sf2::PluginType, options.pluginType);
        // An organType of -1 leaves PluginSub out of the presets entirely.
        if (options.organType >= 0)
            global.gen(sf2::PluginSub, options.organType);
        // Only the upper manual's preset carries the control generators, each at InstrumentParam +
        // index.
        if (program == 0)
            for (const auto& [index, value] : options.upperControls)
                global.gen(static_cast<uint16_t>(sf2::InstrumentParam + index), value);
        writer.presetZone(preset).instrument(organ);
    }
    const int plain = writer.addInstrument("Plain");
    zone(writer, plain, wheel, 0, true, true);
    const int preset = writer.addPreset("Plain", kPlainProgram, 0);
    // A PluginType of 0 keeps the plain preset out of the organ.
    writer.presetZone(preset).gen(sf2::PluginType, 0);
    writer.presetZone(preset).instrument(plain);

    const std::string path = sf2::tempPath(fileName);
    sf2::writeFile(path, writer.bytes());
    return path;
}

void setUpFullOrgan(harness::EngineHarness& h, const std::string& bankPath)
{
    h.addBank(bankPath);
    // Channels 1 to 15 get the plain tone, and channel 0 then gets the upper manual.
    for (int channel = 1; channel < 16; ++channel)
        h.selectPreset(channel, 0, kPlainProgram);
    h.selectPreset(0, 0, 0);
    auto control = [&h](int index, int value) { h.channelParameter(0, 1000 + index, value); };
    // Drawbars are control indices 0 to 8, all set to 8, and each control is sent as channel
    // parameter 1000 + index.
    for (int bar = 0; bar < 9; ++bar)
        control(bar, 8);
    control(51, 127); // full leakage
    control(32, 1);   // vibrato on section A
    control(34, 2);   // scanner type V2
    control(36, 1);   // rotary on
    control(37, 1);   // fast
}

double stopHz(int manual, int reg, int palette)
{
    // Every stop gets its own pitch in 20 Hz steps. For example, manual 1, register 2, palette 3
    // gives 100 + 20 * (28 + 8 + 3) = 880 Hz.
    return 100.0 + 20.0 * (manual * kStopCount + 4 * reg + palette);
}

std::string writeStops(const std::string& fileName, int pluginType)
{
    sf2::Sf2Writer writer;
    writer.setName("Stop Organ Bank");
    const int noise = addSine(writer, "Off Noise", kOffNoiseHz, false, 0.03);
    const char* names[3] = { "Upper", "Lower", "Pedal" };
    for (int manual = 0; manual < 3; ++manual)
        for (int stop = 0; stop < kStopCount; ++stop)
        {
            const std::string name = std::string(names[manual]) + " " + std::to_string(stop);
            // The stop number splits into register (stop / 4) and palette (stop % 4), and the same
            // number becomes the preset's bank.
            const int sample = addSine(writer, name, stopHz(manual, stop / 4, stop % 4), true, 0.25);
            const int instrument = writer.addInstrument(name);
            // Two zones split at velocity 64. The upper zone is tuned 12 semitones up, so a fast
            // press sounds an octave higher.
            for (int fast = 0; fast < 2; ++fast)
            {
                sf2::Zone& z = writer.instrumentZone(instrument);
                z.keyRange(0, 127).velRange(fast ? 64 : 0, fast ? 127 : 63).gen(sf2::ComponentType, 20);
                z.gen(sf2::SampleModes, 1).gen(sf2::ReleaseVolEnv, -3986).gen(sf2::CoarseTune, fast ? 12 : 0);
                z.sample(sample);
            }
            // The single off-noise sample is shared by every stop instrument on layer 21, at a
            // fixed pitch.
            zone(writer, instrument, noise, 21, false, false);
            const int preset = writer.addPreset(name, manual, stop);
            writer.presetZone(preset).gen(sf2::PluginType, pluginType);
            writer.presetZone(preset).instrument(instrument);
        }
    const int plain = writer.addInstrument("Plain");
    zone(writer, plain, addSine(writer, "Plain", kWheelHz, true), 0, true, true);
    const int preset = writer.addPreset("Plain", kPlainProgram, 0);
    writer.presetZone(preset).gen(sf2::PluginType, 0);
    writer.presetZone(preset).instrument(plain);

    const std::string path = sf2::tempPath(fileName);
    sf2::writeFile(path, writer.bytes());
    return path;
}
}
