#pragma once

#include <string>
#include <utility>
#include <vector>

// Fixture bank for the modelled organs: programs 0, 1 and 2 of bank 0 are the upper, lower and
// pedal manuals of one tone-wheel organ (plug-in type 8), program 3 a plain sampled tone. The
// wheel zone (layer 23) is a looped sine that follows the key; the noises have their own
// layers and fixed pitches, so a test tells them apart by frequency.
namespace harness
{
class EngineHarness;
}

namespace organbank
{
constexpr double kWheelHz = 480.0;     // at key 60; wheel notes follow the key
constexpr double kHumHz = 60.0;        // layer 26, looped
constexpr double kClickOnHz = 6000.0;  // layer 27, 20 ms one-shot
constexpr double kClickOffHz = 7500.0; // layer 28, 20 ms one-shot
constexpr double kRotorFastHz = 150.0; // layer 29, key 61, looped
constexpr double kRotorSlowHz = 200.0; // layer 29, key 60, 50 ms one-shot
constexpr int kPlainProgram = 3;

struct Options
{
    int organType = 0; // "Preset Plugin Sub"; -1 leaves it out
    bool noises = true;
    // (control index, value) pairs the upper manual's preset carries, as its manual applies them.
    std::vector<std::pair<int, int>> upperControls;
    int pluginType = 8; // of the three manual presets
};

// Writes the bank into the test temp folder and returns its path.
std::string write(const std::string& fileName, const Options& options = Options());

// The frequency a wheel of the fixture sounds at: wheel n plays MIDI note n + 23.
double wheelHz(int wheel);

// The organ at full load on channel 0 (its upper manual), the other channels on the plain tone:
// every drawbar out, full leakage, the scanner's V2 vibrato on section A, the rotary speaker on
// and fast. No key is down yet.
void setUpFullOrgan(harness::EngineHarness& h, const std::string& bankPath);

// Stop organ fixture (classic and pipe): programs 0, 1 and 2 (upper, lower, pedal manuals) carry
// at bank numbers 0 to 27 one stop each (register = bank / 4, palette = bank % 4). A stop is a
// looped sine on layer 20 that follows the key, at stopHz(manual, register, palette) for key 60
// below velocity 64 and an octave higher from 64 on, so the shortening shows as pitch; layer 21
// holds the off noise, a short one-shot at kOffNoiseHz whatever the key.
constexpr double kOffNoiseHz = 9000.0;
constexpr int kStopCount = 28;
std::string writeStops(const std::string& fileName, int pluginType);
double stopHz(int manual, int reg, int palette);
}
