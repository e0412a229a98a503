#pragma once

// What a host does to the plug-in block by block, written once for both formats: each test
// program plays a script through its own host (the CLAP file's process, the LV2 binary's run).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hostscript
{
// One host block: its length, MIDI events at its first frame, and parameter values (plain, by
// the parameter's ID) set at its first frame.
struct Block
{
    uint32_t frames = 64;
    std::vector<std::array<uint8_t, 3>> midi;
    std::vector<std::pair<std::string, double>> values;
};
using Script = std::vector<Block>;

// The Delay's parameters in slot 1 (type 8): Delay L, Delay R, Feedback, Wet, Dry, with their
// defaults and the targets a host's ramp moves them to.
inline std::string delayParameter(int index)
{
    return "EFX0type8param" + std::to_string(index);
}
constexpr double kDelayDefaults[5] = { 500, 500, 12, 50, 100 };
constexpr double kDelayTargets[5] = { 120, 180, 30, 80, 60 };

// A note held through slot 1's Tremolo (type 12) for a quarter second; then the slot changes to
// the Delay (type 8) and, while it crossfades, `parameters` of the Delay's parameters move from
// their defaults to their targets in `rampBlocks` blocks of 64 frames (a host's automation ramp),
// or, with `targetsOnly`, are set to their targets at once; then the note rings on for 0.75 s.
inline Script typeChangeRamp(int parameters, int rampBlocks, bool targetsOnly)
{
    Script script;
    script.push_back({ 64, { { 0x90, 60, 100 } }, { { "efx1Type", 12 }, { "efx1On", 1 } } });
    for (int i = 1; i < 48000 / 4 / 64; ++i)
        script.push_back({ 64, {}, {} });
    for (int step = 1; step <= rampBlocks; ++step)
    {
        Block block{ 64, {}, {} };
        if (step == 1)
            block.values.push_back({ "efx1Type", 8 });
        for (int k = 0; k < parameters; ++k)
        {
            const double from = kDelayDefaults[k];
            const double to = kDelayTargets[k];
            if (targetsOnly && step == 1)
                block.values.push_back({ delayParameter(k), to });
            else if (!targetsOnly)
                block.values.push_back({ delayParameter(k), std::round(from + (to - from) * step / rampBlocks) });
        }
        script.push_back(block);
    }
    for (int i = 0; i < 48000 * 3 / 4 / 64; ++i)
        script.push_back({ 64, {}, {} });
    return script;
}

// How far `other` lies from `reference`, in dB of the reference's level (-inf when equal).
inline double differenceDb(const std::vector<float>& reference, const std::vector<float>& other)
{
    double difference = 0.0;
    double level = 0.0;
    for (size_t i = 0; i < std::min(reference.size(), other.size()); ++i)
    {
        const double d = static_cast<double>(other[i]) - reference[i];
        difference += d * d;
        level += static_cast<double>(reference[i]) * reference[i];
    }
    return 10.0 * std::log10(difference / std::max(level, 1e-30));
}
}
