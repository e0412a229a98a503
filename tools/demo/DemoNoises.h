#pragma once

#include <vector>

#include "demo/DemoRecipe.h"

// The short noises of the demo set, synthesised from a fixed seed so every install writes the
// same bank: one-shot mono samples at 48 kHz, peak at most 0.8.
namespace demo
{
constexpr int kNoiseRate = 48000;

std::vector<float> makeNoise(Noise kind);

// The tone wheel: a looped sine of whole periods, exactly 440 Hz (key 69) at its own rate.
constexpr int kWheelRate = 44000;
constexpr int kWheelRootKey = 69;
std::vector<float> makeWheel();

// The first transistor organ's oscillator: a band-limited sawtooth, looped over whole periods,
// one sample per key range so no harmonic of a zone's highest key passes 18 kHz.
struct LoopedWave
{
    std::vector<float> data;
    int rootKey = 69;
    int lowKey = 0;
    int highKey = 127;
};
std::vector<LoopedWave> makeTransistorWaves();
}
