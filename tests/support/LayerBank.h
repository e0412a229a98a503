#pragma once

#include <string>
#include <vector>

// Fixture banks for the component layers: every zone plays its own looped sine on its own zone
// layer, following the key from its root key 60, so a test can tell by frequency (Goertzel)
// which layer and which key is sounding.
namespace layerbank
{
struct Zone
{
    int layer = 0;
    double frequency = 480.0; // at key 60; divides 48000 so the loop holds whole periods
    int releaseTimecents = -3986; // about 0.1 s
    int portamentoTimecents = 0;  // 0: the generator is not written
    // Time at full level before the decay, for voices whose sustain a layer ends or disables;
    // 0: the generator is not written.
    int holdTimecents = 0;
    int lowKey = 0;
    int highKey = 127;
    float amplitude = 0.5f;
};

struct Preset
{
    std::string name;
    int program = 0;
    int pluginType = 0;
    int pluginSub = -1;        // -1: not written
    std::vector<int> controls; // control kinds of slots 0.., as the preset lists them
    std::vector<Zone> zones;
};

// Writes the bank into the test temp folder and returns its path.
std::string write(const std::string& fileName, const std::vector<Preset>& presets);

// The frequency a key-tracking zone of `frequency` plays at `key`.
double pitchAt(double frequency, int key);
}
