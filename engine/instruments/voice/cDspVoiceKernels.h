#pragma once

#include "instruments/voice/cDspVoiceBiquad.h"

#include <cstdint>

// The sample voice's block kernels: interpolation of the samples whose points all lie inside the
// sample, a settled filter run over a block, and the gain ramps into the mixer lines. One set per
// instruction set (AVX2, SSE2, plain C++); the best one the CPU runs is chosen once, at first use.
struct cDspVoiceKernels
{
    enum Isa
    {
        kPortable = 0,
        kSse2 = 1,
        kAvx2 = 2
    };

    // A biquad with fixed coefficients turned into a map of four samples at a time: the four
    // outputs and the two new state values from four inputs and the two old state values.
    // The same map over eight samples (y8, state8: columns x0..x7, s1, s2), for the sets whose
    // filter takes eight at a time: the chain through the state then steps half as often.
    struct FilterBlock
    {
        alignas(16) float y[6][4];     // column j: the four outputs' weight of x0..x3, s1, s2
        alignas(16) float state[6][4]; // column j: (s1', s2', 0, 0)'s weight of the same
        alignas(32) float y8[10][8];
        alignas(16) float state8[10][4];
    };

    // out[r] = the kTaps-point weighted sum at position pos + r * inc (32.32 fixed point, relative
    // to data) for r below count; every point read lies in data[(pos >> 32) - before ...].
    using Interpolate = void (*)(const int16_t* data, const uint8_t* low, uint64_t pos, uint64_t inc,
                                 const float* rows, uint32_t count, float* out) noexcept;
    // x[i] = filter(x[i]) for i below count (count a multiple of four), state in s1 and s2.
    using Filter = void (*)(float* x, uint32_t count, const FilterBlock& block, float& s1, float& s2) noexcept;
    // x[i] = filter(x[i]) one sample at a time for i below count, stepping the coefficient ramp
    // before each sample when ramp is set (the run must lie inside the ramp); the coefficients,
    // the ramp count and the state are stored back. `samples` is the faster, reordered form
    // for filters whose poles keep clear of the unit circle; `exactSamples` the transposed form.
    using Samples = void (*)(cDspVoiceBiquad& filter, float* x, uint32_t count, bool ramp) noexcept;
    // lines[k][i] += y[i] * (ramps[k] + i * steps[k]) for the kLines lines; ramps move on by
    // count steps; returns the largest y (0 at least).
    using Mix = float (*)(const float* y, uint32_t count, float* const* lines, float* ramps,
                          const float* steps) noexcept;

    // Samples whose points all lie inside the sample: the first and how many, and the read
    // position of the first with the increment.
    struct Run
    {
        uint32_t first;
        uint32_t count;
        uint64_t pos;
        uint64_t inc;
    };
    // The filter in its transposed form one sample at a time, bit for bit as the sample loop
    // runs it (gliding for its remaining ramp count, then settled), with the interpolation of the
    // runs into x (which holds the other samples already) and the mix into the lines (as Mix)
    // worked in around it, where they cost little; returns the largest output (0 at least).
    using InterpolateFilterMix = float (*)(const int16_t* data, const uint8_t* low, const Run* runs,
                                           uint32_t runCount, const float* rows, float* x, uint32_t count,
                                           cDspVoiceBiquad& filter, float* const* lines, float* ramps,
                                           const float* steps) noexcept;

    // One voice's block for the filters run side by side: its filter and the `count` samples of
    // x it turns into outputs in place.
    struct Lane
    {
        cDspVoiceBiquad* filter;
        float* x;
        uint32_t count;
    };
    // Each lane's filter in its transposed form over its samples, bit for bit as exactSamples
    // runs it (gliding for the remaining ramp count, then settled), the lanes' chains side by side
    // so each fills the others' waits; at most kMaxLanes lanes.
    static constexpr uint32_t kMaxLanes = 16;
    using ExactLanes = void (*)(const Lane* lanes, uint32_t laneCount) noexcept;

    // A whole block of the two-line render whose samples all lie in one run (position and
    // increment as Interpolate takes them) and whose filter glides for all of it (its ramp count
    // is the block's length at least): the eight-point interpolation, the filter (as `samples`
    // runs it) and the mix into the two lines (as Mix), with the samples kept between them.
    // Returns the largest output (0 at least).
    using SincGlideMixTwo = float (*)(const int16_t* data, const uint8_t* low, uint64_t pos, uint64_t inc,
                                      const float* rows, cDspVoiceBiquad& filter, float* const* lines, float* ramps,
                                      const float* steps) noexcept;

    Isa isa;
    Interpolate cubic;
    Interpolate sinc;
    Filter filter;
    Samples samples;
    Samples exactSamples;
    Mix mixTwo;
    Mix mixThree;
    // Null where the set has none: four-point with three lines, eight-point with two.
    InterpolateFilterMix cubicFilterMixThree;
    InterpolateFilterMix sincFilterMixTwo;
    ExactLanes exactLanes;
    // Null where the set has none.
    SincGlideMixTwo sincGlideMixTwo;

    // The fastest set this CPU runs; chosen on the first call.
    static const cDspVoiceKernels& best() noexcept;
    // The set for the instruction set, or null when this CPU cannot run it.
    static const cDspVoiceKernels* forIsa(Isa isa) noexcept;

    // Fills the block map for the coefficients (TDF-II: y = b0 x + s1; s1 = b1 x + s2 - a1 y;
    // s2 = b2 x - a2 y).
    static void makeFilterBlock(FilterBlock& block, float b0, float b1, float b2, float a1, float a2) noexcept;
};
