/*
 * Tests the LFO by rendering samples, where each process call writes one value through the
 * pointer, and measuring frequency by zero crossings and the output range. The LFO keeps one shape
 * object per type, selected by setType. getShape and getCurrentShape expose these objects so the
 * tests can check a shape's step, phase, offset and mode. Frequency, mode and phase set on the LFO
 * must be reapplied to the shape a type switch selects, and a copied LFO must run its own shape
 * objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "instruments/dsp/cDspLfo.h"
#include "support/AudioMeasure.h"

// These calls run per sample, so they are required not to throw.
static_assert(noexcept(std::declval<cDspLfo&>().process(nullptr)));
static_assert(noexcept(std::declval<cDspLfo&>().setType(0)));

namespace
{
constexpr float kPi = 3.14159265358979f;

std::vector<float> render(cDspLfo& lfo, int count)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (float& v : out)
        lfo.process(&v);
    return out;
}
}

TEST(cDspLfo, EveryPeriodicShapeRunsAtItsFrequency)
{
    // The list is indexed by type. Slot 6 is empty because type 6 is noise, which is tested
    // separately.
    const char* names[] = {"saw", "triangle", "square", "sine", "fast sine", "super fast sine", "", "smooth sine"};
    for (int type : {0, 1, 2, 3, 4, 5, 7})
    {
        for (float hz : {1.0f, 5.0f, 40.0f})
        {
            cDspLfo lfo;
            lfo.setType(type);
            lfo.setFrequency(hz);
            const std::vector<float> out = render(lfo, 4 * 48000);
            // Four seconds of output must cross zero at the set rate within 0.2%.
            EXPECT_NEAR(audio::zeroCrossingFrequency(out, 48000.0), hz, hz * 0.002) << names[type];
            const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
            EXPECT_NEAR(*lo, -1.0f, 0.01f) << names[type];
            EXPECT_NEAR(*hi, 1.0f, 0.01f) << names[type];

            // Unipolar: the same shape in 0..1.
            lfo.setUnipolar(1);
            const std::vector<float> uni = render(lfo, 48000);
            const auto [ulo, uhi] = std::minmax_element(uni.begin(), uni.end());
            EXPECT_GE(*ulo, 0.0f) << names[type];
            EXPECT_LE(*uhi, 1.0f) << names[type];
            // The unipolar output must still span nearly all of 0 to 1.
            EXPECT_GT(*uhi - *ulo, 0.98f) << names[type];
        }
    }
}

TEST(cDspLfo, ShapesHaveTheirForm)
{
    // One 1 Hz cycle sampled at a quarter period: phase v = -0.5 -> +0.5 -> ...
    auto valueAfter = [](int type, int mode, int samples) {
        cDspLfo lfo;
        lfo.setType(type);
        lfo.setUnipolar(mode);
        lfo.setFrequency(1.0f);
        float v = 0.0f;
        for (int i = 0; i < samples; ++i)
            lfo.process(&v);
        return v;
    };
    // Quarter period: phase 0.5.
    EXPECT_NEAR(valueAfter(0, 0, 12000), 0.5f, 1e-3f);
    EXPECT_NEAR(valueAfter(1, 0, 12000), 0.0f, 1e-3f);
    EXPECT_NEAR(valueAfter(1, 1, 24000), 1.0f, 1e-3f); // unipolar triangle tops at half a period
    EXPECT_NEAR(valueAfter(3, 0, 12000), 1.0f, 1e-3f);
    EXPECT_NEAR(valueAfter(5, 0, 12000), 1.0f, 1e-3f);
    // Type 4 is compared with a polynomial value, not with sin.
    EXPECT_NEAR(valueAfter(4, 0, 6000), 0.75f + 0.225f * (0.75f * 0.75f - 0.75f), 1e-3f);
    EXPECT_NEAR(valueAfter(7, 1, 12000), 0.5f, 1e-3f);
    // Mode 2 is unipolar for the triangle only; the saw stays bipolar.
    EXPECT_NEAR(valueAfter(1, 2, 6000), 0.25f, 1e-3f);
    // 30000 samples is five eighths of a period.
    EXPECT_NEAR(valueAfter(0, 2, 30000), -0.75f, 1e-3f);

    cDspLfo saw;
    saw.setFrequency(1.0f);
    const auto* shape = static_cast<const cDspLfoShape*>(saw.getCurrentShape());
    // The step is frequency over the half rate, so at 1 Hz the phase advances by 2 per period.
    // After 48000 samples it is back where it started.
    EXPECT_FLOAT_EQ(shape->getStep(), 1.0f / 24000.0f);
    render(saw, 48000);
    EXPECT_NEAR(shape->getPhase(), 0.0f, 1e-3f);
}

TEST(cDspLfo, PhaseOffsetsAndTypeSwitching)
{
    cDspLfo lfo;
    // Radians map to an offset of radians / pi (pi / 2 gives 0.5). 4.0 exceeds pi and is clamped
    // to 1.
    lfo.setPhase(kPi / 2);
    const auto* saw = static_cast<const cDspLfoShape*>(lfo.getShape(0));
    EXPECT_FLOAT_EQ(saw->getOffset(), 0.5f);
    lfo.setPhase(4.0f);
    EXPECT_FLOAT_EQ(saw->getOffset(), 1.0f);
    lfo.setPhase(-kPi * 0.75f);
    EXPECT_NEAR(saw->getOffset(), -1.0f - 0.5f * std::sin(-kPi * 0.75f), 1e-6f);

    // Quarter-cycle apart: a sine and a cosine.
    cDspLfo a, b;
    a.setType(3);
    b.setType(3);
    b.setPhase(kPi / 2);
    a.setFrequency(10.0f);
    b.setFrequency(10.0f);
    float va = 0.0f, vb = 0.0f;
    for (int i = 0; i < 1200; ++i)
    {
        a.process(&va);
        b.process(&vb);
    }
    // A quarter-cycle offset turns the second sine into a cosine, so the sum of their squares
    // stays at 1.
    EXPECT_NEAR(va * va + vb * vb, 1.0f, 1e-3f);

    // An unknown type keeps the shape but re-applies mode, frequency and phase.
    cDspLfo keep;
    keep.setFrequency(3.0f);
    keep.setUnipolar(1);
    // Type 9 leaves shape 0 selected, but getType reports 9 and the step 3/24000 and mode 1 are
    // still pushed to the shape.
    keep.setType(9);
    EXPECT_EQ(keep.getCurrentShape(), keep.getShape(0));
    EXPECT_EQ(keep.getType(), 9);
    const auto* kept = static_cast<const cDspLfoShape*>(keep.getCurrentShape());
    EXPECT_FLOAT_EQ(kept->getStep(), 3.0f / 24000.0f);
    EXPECT_EQ(kept->getMode(), 1);
}

TEST(cDspLfo, TypeChosenAfterRateChangeRunsAtTheNewRate)
{
    cDspLfo lfo;
    lfo.setFrequency(5.0f);
    lfo.setSampleRate(96000.0f);
    // The rate is changed before the type is chosen; the newly selected shape must pick up 96 kHz
    // and still run at 5 Hz.
    lfo.setType(3);
    EXPECT_NEAR(audio::zeroCrossingFrequency(render(lfo, 4 * 96000), 96000.0), 5.0, 0.01);
}

TEST(cDspLfo, NoiseIsSilentUntilResetThenBounded)
{
    cDspLfo lfo;
    lfo.setType(6);
    const std::vector<float> fresh = render(lfo, 100);
    // Noise outputs 0 until reset starts it. After reset it stays within ±1, keeps an RMS above
    // 0.4 and has a mean near 0.
    EXPECT_EQ(audio::peak(fresh), 0.0);
    lfo.reset();
    const std::vector<float> noise = render(lfo, 48000);
    EXPECT_LE(audio::peak(noise), 1.0);
    EXPECT_GT(audio::rms(noise), 0.4);
    EXPECT_LT(std::fabs(std::accumulate(noise.begin(), noise.end(), 0.0) / 48000.0), 0.05);
    // Every reset starts the same sequence: the same input renders the same on every run.
    lfo.reset();
    EXPECT_EQ(render(lfo, 256), std::vector<float>(noise.begin(), noise.begin() + 256));
}

TEST(cDspLfo, CopyRunsItsOwnShape)
{
    cDspLfo original;
    original.setType(1);
    original.setFrequency(10.0f);
    // Both the copy and the assigned LFO must point at their own type-1 shape, not at the
    // original's. Identical output after 100 samples shows the state was carried over.
    cDspLfo copy(original);
    EXPECT_EQ(copy.getCurrentShape(), copy.getShape(1));
    cDspLfo assigned;
    assigned = original;
    EXPECT_EQ(assigned.getCurrentShape(), assigned.getShape(1));
    float a = 0.0f, b = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        original.process(&a);
        copy.process(&b);
    }
    EXPECT_EQ(a, b);
}
