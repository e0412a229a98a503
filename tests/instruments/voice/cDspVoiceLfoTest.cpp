#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "instruments/voice/cDspVoiceIntp.h"
#include "instruments/voice/cDspVoiceLfo.h"
#include "instruments/voice/cDspVoiceWg.h"
#include "support/AudioMeasure.h"
#include "support/VoiceFixture.h"

namespace
{
constexpr float kTickRate = 750.0f; // 48000 Hz / 64

std::vector<float> ticks(cDspVoiceLfo& lfo, int count)
{
    std::vector<float> out(count);
    for (float& v : out)
        lfo.process(&v);
    return out;
}

// Period in ticks from rising crossings of the signal's mid-level.
double periodInTicks(const std::vector<float>& v, float mid)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < v.size(); ++i)
    {
        if (v[i - 1] < mid && v[i] >= mid)
        {
            const double at = static_cast<double>(i - 1) + (mid - v[i - 1]) / (v[i] - v[i - 1]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (last - first) / (crossings - 1);
}
}

// Every shape runs one period in rate / F ticks with its full depth, also after a shape switch
// made after the LFO was given the control rate (a new shape must not keep the engine rate).
TEST(cDspVoiceLfo, EveryShapeHasTheRequestedRateAndDepth)
{
    struct Case
    {
        int shape;
        float minimum, maximum;
    };
    const Case cases[] = {{cDspVoiceLfo::kTriangle, -1.0f, 1.0f}, {cDspVoiceLfo::kSaw, -1.0f, 1.0f},
                          {cDspVoiceLfo::kSquare, -1.0f, 1.0f},   {cDspVoiceLfo::kFastSine, -1.0f, 1.0f},
                          {cDspVoiceLfo::kSine, -1.0f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shape);
        cDspVoiceLfo lfo;
        lfo.setSampleRate(kTickRate);
        lfo.setFrequency(5.0f);
        lfo.setShape(c.shape);
        lfo.reset();
        const std::vector<float> v = ticks(lfo, 3000);
        EXPECT_NEAR(periodInTicks(v, 0.0f), kTickRate / 5.0f, 1.0);
        float lo = 10.0f, hi = -10.0f;
        for (float x : v)
        {
            lo = std::fmin(lo, x);
            hi = std::fmax(hi, x);
        }
        EXPECT_NEAR(lo, c.minimum, 0.03f);
        EXPECT_NEAR(hi, c.maximum, 0.03f);
    }
}

TEST(cDspVoiceLfo, DelayFadeInAndPolarity)
{
    cDspVoiceLfo lfo;
    lfo.setSampleRate(kTickRate);
    lfo.setFrequency(10.0f);
    lfo.setDelay(0.01f); // 7 ticks at 750 Hz
    lfo.reset();
    for (int i = 0; i < 7; ++i)
    {
        float v = -1.0f;
        lfo.process(&v);
        EXPECT_EQ(v, 0.0f);
        EXPECT_EQ(lfo.getValue(), 0.0f);
    }
    float first = 0.0f;
    lfo.process(&first);
    EXPECT_GT(first, 0.0f); // triangle rising from 0

    // A fade-in of 75 ticks scales the first active ticks up linearly.
    cDspVoiceLfo faded;
    faded.setSampleRate(kTickRate);
    faded.setShape(cDspVoiceLfo::kSquare);
    faded.setFrequency(1.0f);
    faded.setFadeIn(0.1f);
    faded.reset();
    const std::vector<float> v = ticks(faded, 100);
    EXPECT_NEAR(v[0], 1.0f / 75.0f, 1e-5f);
    EXPECT_NEAR(v[36], 37.0f / 75.0f, 1e-4f);
    EXPECT_EQ(v[80], 1.0f);

    // Unipolar square: 1 for the first half of each period, 0 for the second.
    cDspVoiceLfo square;
    square.setSampleRate(kTickRate);
    square.setShape(cDspVoiceLfo::kSquare);
    square.setBipolar(false);
    square.setFrequency(7.5f); // 100 ticks
    square.reset();
    const std::vector<float> s = ticks(square, 100);
    EXPECT_EQ(s[10], 1.0f);
    EXPECT_EQ(s[49], 1.0f);
    EXPECT_EQ(s[60], 0.0f);
    EXPECT_EQ(s[98], 0.0f);
}

TEST(cDspVoiceLfo, NoiseAndNyquistEdges)
{
    cDspVoiceLfo noise;
    noise.setShape(cDspVoiceLfo::kNoise);
    float v = 0.0f;
    noise.process(&v);
    EXPECT_FLOAT_EQ(v, 16807.0f / 2147483648.0f);

    // Above half the tick rate the triangle is held at half the tick rate.
    cDspVoiceLfo fast;
    fast.setSampleRate(kTickRate);
    fast.setFrequency(1000.0f);
    EXPECT_FLOAT_EQ(fast.m_tri.m_step, 2.0f);
    fast.reset();
    for (float x : ticks(fast, 50))
        EXPECT_LE(std::fabs(x), 1.0f);
}

TEST(cDspVoiceIntp, SmootherCoefficientsAtTheControlRate)
{
    cDspVoiceIntp level, gain;
    level.setSampleRate(kTickRate);
    gain.setSampleRate(kTickRate);
    level.setTime(0.1f);
    gain.setTime(0.05f);
    EXPECT_NEAR(level.m_coefficient, 0.0630f, 5e-5f);
    EXPECT_NEAR(gain.m_coefficient, 0.1199f, 5e-5f);

    // Over its time the distance to the target shrinks by about 43.8 dB.
    level.m_target = 1.0f;
    for (int i = 0; i < 75; ++i)
        level.process(level.m_target);
    EXPECT_NEAR(20.0 * std::log10(1.0 - level.m_current), -43.8, 2.0);
}

// Through a rendered voice: a 4 Hz triangle modulation LFO of 60 cB on the volume swings the
// level by ±6 dB with a period of 187.5 blocks.
TEST(cDspVoiceLfo, TremoloRateAndDepthInRenderedAudio)
{
    const std::vector<int16_t> data = voicefix::sine(4800, 32.0); // two periods per block
    cDspVoiceWg voice;
    voicefix::setUp(voice, data, 0, 4800, true, 0, 4800, 1.0);
    voice.m_modLfo.setFrequency(4.0f);
    voice.setModLfoToVolume(60.0f);
    voice.noteOn();
    std::vector<float> out;
    const int blocks = 1500;
    voicefix::render(voice, false, blocks, out);
    std::vector<float> levelDb;
    for (int b = 0; b < blocks; ++b)
        levelDb.push_back(static_cast<float>(audio::toDecibels(audio::rms(out.data() + b * kEngineBlockSize, kEngineBlockSize))));
    float lo = 1e9f, hi = -1e9f;
    for (int b = 10; b < blocks; ++b)
    {
        lo = std::fmin(lo, levelDb[b]);
        hi = std::fmax(hi, levelDb[b]);
    }
    EXPECT_NEAR(hi - lo, 12.0, 0.4);
    const float mid = 0.5f * (hi + lo);
    EXPECT_NEAR(periodInTicks(levelDb, mid), 187.5, 1.0);
}
