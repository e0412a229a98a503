#pragma once

// What a host does to the plug-in block by block, written once for both formats: each test
// program plays a script through its own host (the CLAP file's process, the LV2 binary's run).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/AudioMeasure.h"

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

// Empty blocks of `frames` for `seconds` at 48 kHz.
inline void addSilence(Script& script, double seconds, uint32_t frames = 512)
{
    const int blocks = static_cast<int>(std::ceil(seconds * 48000.0 / frames));
    for (int i = 0; i < blocks; ++i)
        script.push_back({ frames, {}, {} });
}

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

// Every ramp (1, 2, 3 and 5 parameters, in 6 and in 12 steps) and its targets alone, each played
// from a new instance by `render` (a script in, the left output out): the two outputs are the
// same, whatever the number of values the ramp sends.
template <typename Render>
void expectRampsLandAsTheirTargets(Render render)
{
    for (const int steps : { 6, 12 })
        for (const int parameters : { 1, 2, 3, 5 })
        {
            SCOPED_TRACE(std::to_string(parameters) + " parameters in " + std::to_string(steps) + " steps");
            const std::vector<float> targets = render(typeChangeRamp(parameters, steps, true));
            const std::vector<float> ramped = render(typeChangeRamp(parameters, steps, false));
            ASSERT_GT(audio::toDecibels(audio::rms(targets)), -40.0) << "the note sounds";
            const double difference = differenceDb(targets, ramped);
            std::printf("K=%2d, %d parameters: the ramp differs from the targets by %+7.1f dB\n", steps, parameters,
                        difference);
            EXPECT_LT(difference, -120.0);
        }
}

// A note held through slot 1's Tremolo for a quarter second, then, in one block, the slot changes
// to the Delay and the Delay's five parameters take their targets, the type set before them or,
// with `valuesFirst`, after them (a preset-like burst); the third parameter was given its target
// already while the Tremolo played, so the burst gives it the value it holds. The note rings on
// for 0.75 s.
inline Script typeAndItsValues(bool valuesFirst)
{
    Script script;
    script.push_back({ 64, { { 0x90, 60, 100 } }, { { "efx1Type", 12 }, { "efx1On", 1 }, { delayParameter(2), kDelayTargets[2] } } });
    for (int i = 1; i < 48000 / 4 / 64; ++i)
        script.push_back({ 64, {}, {} });
    Block change{ 64, {}, {} };
    if (!valuesFirst)
        change.values.push_back({ "efx1Type", 8 });
    for (int k = 0; k < 5; ++k)
        change.values.push_back({ delayParameter(k), kDelayTargets[k] });
    if (valuesFirst)
        change.values.push_back({ "efx1Type", 8 });
    script.push_back(change);
    for (int i = 0; i < 48000 * 3 / 4 / 64; ++i)
        script.push_back({ 64, {}, {} });
    return script;
}

// The burst with its type after its values plays as the one with its type first: each value the
// host gave reaches the new effect, not the type's default. Each played from a new instance.
template <typename Render>
void expectValuesBeforeATypeChangeLand(Render render)
{
    const std::vector<float> typeFirst = render(typeAndItsValues(false));
    const std::vector<float> valuesFirst = render(typeAndItsValues(true));
    ASSERT_GT(audio::toDecibels(audio::rms(typeFirst)), -40.0) << "the note sounds";
    const double difference = differenceDb(typeFirst, valuesFirst);
    std::printf("the values given before the type change differ from those given after by %+7.1f dB\n", difference);
    EXPECT_LT(difference, -120.0);
}

// Values a host gives and then, in the same block, the macro that sets them (a preset-like
// burst): the reverb type, the velocity preset, the temperament and its root.
struct MacroBurst
{
    const char* name;
    std::vector<std::pair<std::string, double>> given;
    std::pair<std::string, double> macro;
};
inline const std::vector<MacroBurst>& macroBursts()
{
    static const std::vector<MacroBurst> cases = {
        { "the reverb type", { { "revDamp", 10 }, { "revSize", 90 }, { "revLevel", 120 } }, { "revType", 3 } },
        { "the velocity preset", { { "velcompPpp", 5 }, { "velcompMf", 100 } }, { "velcompPreset", 2 } },
        { "the temperament", { { "temperament_N61", 1234 } }, { "temperamentPreset", 2 } },
        { "the temperament's root", { { "temperament_N61", 1234 } }, { "temperamentRoot", 3 } },
    };
    return cases;
}

// Each burst played in one block from a new instance by `play` (a script in, the values of the
// ids asked for out): every value given before the macro is the one it holds after.
template <typename Play>
void expectValuesBeforeAMacroLand(Play play)
{
    for (const MacroBurst& c : macroBursts())
    {
        SCOPED_TRACE(c.name);
        Block burst{ 64, {}, c.given };
        burst.values.push_back(c.macro);
        std::vector<std::string> ids;
        for (const auto& given : c.given)
            ids.push_back(given.first);
        const std::vector<double> held = play(Script{ burst, { 64, {}, {} } }, ids);
        ASSERT_EQ(ids.size(), held.size());
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(c.given[i].second, held[i]) << ids[i];
    }
}

// Two MIDI channels hold one key (or two), and one of them lets go in one of the ways MIDI has:
// the key the other channel holds sounds on, and goes silent once that channel lets it go too.
// Keys at the first frame of 512-frame blocks: 0.5 s after the first channel let go, then 1 s
// after the last did.
struct ChannelRelease
{
    const char* name;
    std::vector<std::array<uint8_t, 3>> held;    // both channels' strikes
    std::vector<std::array<uint8_t, 3>> release; // one channel lets go
    std::vector<std::array<uint8_t, 3>> last;    // the other channel lets go
};
inline const std::vector<ChannelRelease>& channelReleases()
{
    static const std::vector<ChannelRelease> cases = {
        { "a note-off on channel 2", { { 0x90, 60, 100 }, { 0x91, 60, 100 } }, { { 0x81, 60, 0 } }, { { 0x80, 60, 0 } } },
        { "a note-on of velocity 0 on channel 2", { { 0x91, 60, 100 }, { 0x90, 60, 100 } }, { { 0x91, 60, 0 } }, { { 0x80, 60, 0 } } },
        { "a note-off on channel 16, which never held it", { { 0x90, 60, 100 } }, { { 0x8F, 60, 0 } }, { { 0x80, 60, 0 } } },
        { "channel 1 letting go first", { { 0x90, 60, 100 }, { 0x91, 60, 100 } }, { { 0x80, 60, 0 } }, { { 0x81, 60, 0 } } },
        // Struck on both channels within one engine block, let go in the next.
        { "both strikes in one block", { { 0x90, 60, 100 }, { 0x91, 60, 100 }, { 0x80, 60, 0 } }, {}, { { 0x81, 60, 0 } } },
    };
    return cases;
}

// Each case played from a new instance by `render` (a script in, the left output out).
template <typename Render>
void expectEachChannelsKeyIsItsOwnNote(Render render)
{
    for (const ChannelRelease& c : channelReleases())
    {
        SCOPED_TRACE(c.name);
        Script script{ { 512, c.held, {} } };
        addSilence(script, 0.25);
        script.push_back({ 512, c.release, {} });
        addSilence(script, 0.5);
        const size_t lastAt = script.size() * 512;
        script.push_back({ 512, c.last, {} });
        addSilence(script, 1.0);
        const std::vector<float> out = render(script);
        const size_t window = 12000; // the quarter second before the last channel lets go
        const double held = audio::rms(out.data() + lastAt - window, window);
        std::printf("%-48s the key held on: %+7.1f dBFS\n", c.name, audio::toDecibels(held));
        EXPECT_GT(audio::toDecibels(held), -40.0) << "the other channel's key went silent";
        EXPECT_LT(audio::peak(out.data() + out.size() - window, window), 1e-5) << "the key sounds on after both let go";
    }
}

// An insert effect in slot 1 that rings on after its notes: a delay at its longest feedback, the
// reverb at its largest room, the chorus, flanger and phaser at their strongest feedback.
struct RingingEffect
{
    const char* name;
    int type;
    int parameter; // the one set to `value`
    double value;
};
inline const std::vector<RingingEffect>& ringingEffects()
{
    static const std::vector<RingingEffect> effects = {
        { "Delay", 8, 2, 48 },  { "Cross Delay", 9, 2, 48 }, { "TripleTap Delay", 10, 3, 48 },
        { "Reverb", 7, 2, 127 }, { "Chorus", 5, 2, 48 },     { "Flanger", 4, 2, 48 },
        { "Phaser", 6, 2, 48 },
    };
    return effects;
}

// The effect set up and a six-note chord at velocity 127 struck through it, held for half a
// second and let go, its release over in 0.3 s; with `reverb` the reverb on at its longest, else
// off. In blocks of 512 frames: 0.84 s in all. The chord is measured over the quarter second
// before its release (kChordHeldFrom, kChordHeldFrames), inside what the script renders.
constexpr size_t kChordHeldFrom = 12000;
constexpr size_t kChordHeldFrames = 12000;
inline Script chordThrough(const RingingEffect& effect, bool reverb)
{
    Script script;
    Block first{ 512, {}, { { "efx1Type", effect.type }, { "efx1On", 1 } } };
    first.values.push_back({ "EFX0type" + std::to_string(effect.type) + "param" + std::to_string(effect.parameter),
                             effect.value });
    first.values.push_back({ "revEnable", reverb ? 1 : 0 });
    if (reverb)
    {
        first.values.push_back({ "revLevel", 127 });
        first.values.push_back({ "revSize", 127 });
        first.values.push_back({ "revSend", 127 });
    }
    script.push_back(first);
    Block strike{ 512, {}, {} };
    for (const uint8_t key : { 48, 52, 55, 60, 64, 67 })
        strike.midi.push_back({ 0x90, key, 127 });
    script.push_back(strike);
    addSilence(script, 0.5);
    Block release{ 512, {}, {} };
    for (const uint8_t key : { 48, 52, 55, 60, 64, 67 })
        release.midi.push_back({ 0x80, key, 0 });
    script.push_back(release);
    addSilence(script, 0.3);
    return script;
}
}
