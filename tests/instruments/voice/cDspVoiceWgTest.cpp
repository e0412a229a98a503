#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "instruments/voice/cDspVoiceTables.h"
#include "instruments/voice/cDspVoiceWg.h"
#include "support/AudioMeasure.h"
#include "support/VoiceFixture.h"

namespace
{
constexpr double kRate = 48000.0;

const char* pathName(bool sinc) { return sinc ? "sinc" : "cubic"; }
}

// A looping sine of 480 Hz at increment 1 plays at 480 × increment with its full level.
TEST(cDspVoiceWg, RenderedPitchFollowsTheIncrementOnBothPaths)
{
    const std::vector<int16_t> data = voicefix::sine(4800, 100.0);
    for (bool sinc : {false, true})
    {
        for (double increment : {0.5, 1.0, 1.37, 2.0, 3.1})
        {
            SCOPED_TRACE(testing::Message() << pathName(sinc) << " increment " << increment);
            cDspVoiceWg voice;
            voicefix::setUp(voice, data, 0, 4800, true, 0, 4800, increment);
            voice.noteOn();
            std::vector<float> out;
            voicefix::render(voice, sinc, 376, out);
            const float* steady = out.data() + kEngineBlockSize;
            const size_t count = out.size() - kEngineBlockSize;
            const double expected = 480.0 * increment;
            EXPECT_NEAR(audio::centsBetween(audio::zeroCrossingFrequency(steady, count, kRate), expected), 0.0, 0.5);
            EXPECT_NEAR(audio::toneMagnitude(steady, 24000, expected, kRate), 0.9, 0.01);
        }
    }
}

// Pitch modulation reaches the increment through the cents table: a vibrato LFO of 1200 cents
// held at its peak (square) doubles the frequency; beyond ±12000 cents it is clamped.
TEST(cDspVoiceWg, PitchModulationInCents)
{
    const std::vector<int16_t> data = voicefix::sine(4800, 100.0);
    cDspVoiceWg voice;
    voicefix::setUp(voice, data, 0, 4800, true, 0, 4800, 0.5);
    voice.m_vibLfo.setShape(cDspVoiceLfo::kSquare);
    voice.m_vibLfo.setFrequency(0.01f); // positive for 50 s
    voice.setVibLfoToPitch(1200.0f);
    voice.noteOn();
    std::vector<float> out;
    voicefix::render(voice, true, 100, out);
    EXPECT_NEAR(audio::zeroCrossingFrequency(out.data() + 640, out.size() - 640, kRate), 480.0, 0.5);

    voice.setVibLfoToPitch(1.0e9f);
    voicefix::render(voice, true, 1, out);
    EXPECT_EQ(voice.m_phase.m_increment, static_cast<uint64_t>(0.5 * 1024.0 * 4294967296.0));
}

// Across the loop point the signal continues smoothly: the points after the loop end and (after
// the first wrap) before the loop start are the loop's own, not the junk stored around it.
TEST(cDspVoiceWg, LoopPointIsContinuous)
{
    const uint32_t loopStart = 200, loopEnd = 200 + 40 * 30;
    std::vector<int16_t> data(1600);
    for (uint32_t i = 0; i < data.size(); ++i)
        data[i] = (i >= loopStart && i < loopEnd)
                      ? static_cast<int16_t>(std::lround(0.9 * 32767.0 * std::sin(2.0 * M_PI * (i - loopStart) / 40.0)))
                      : static_cast<int16_t>((i & 1) ? 30000 : -30000);
    for (bool sinc : {false, true})
    {
        SCOPED_TRACE(pathName(sinc));
        const double increment = 1.37;
        cDspVoiceWg voice;
        voicefix::setUp(voice, data, loopStart, 1600, true, loopStart, loopEnd, increment);
        voice.noteOn();
        std::vector<float> out;
        voicefix::render(voice, sinc, 750, out); // 1 s: dozens of wraps
        EXPECT_TRUE(voice.m_loopWrapped);
        const double slope = 0.9 * 2.0 * M_PI * (increment / 40.0); // largest step of the sine itself
        double largest = 0.0;
        for (size_t i = 1; i < out.size(); ++i)
            largest = std::fmax(largest, std::fabs(static_cast<double>(out[i]) - out[i - 1]));
        EXPECT_LT(largest, slope * 1.05);
        EXPECT_FALSE(voice.m_sampleEnded);
    }
}

// Every output near the start, across the loop seam and at the sample end is the weighted sum of
// the points the substitution rules name, worked out here point by point: loops longer and
// shorter than the interpolation span, increments below, at and above 1, a one-shot sample run
// to its end, 16- and 24-bit points, both interpolations, with and without the block kernels.
TEST(cDspVoiceWg, PointsNearTheSeamsAreTheSubstitutes)
{
    std::vector<int16_t> data(400);
    std::vector<uint8_t> lowBytes(data.size());
    uint32_t seed = 99;
    for (size_t i = 0; i < data.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        data[i] = static_cast<int16_t>(static_cast<int32_t>(seed) >> 17);
        lowBytes[i] = static_cast<uint8_t>(seed >> 5);
    }
    struct Case
    {
        const char* name;
        uint32_t start, end;
        bool loop;
        uint32_t loopStart, loopEnd;
        double increment;
    };
    const Case cases[] = {
        {"loop of 60, slow", 10, 400, true, 100, 160, 0.37},
        {"loop of 60, unity", 0, 400, true, 100, 160, 1.0},
        {"loop of 60, fast", 2, 400, true, 100, 160, 2.9},
        // The shortest loop read across its seam as a run of its own: slower than a point a
        // sample (many samples in the seam), leaping over it, and starting at the sample start.
        {"loop of 16, crawling", 0, 400, true, 100, 116, 0.05},
        {"loop of 16, leaping", 0, 400, true, 100, 116, 11.3},
        {"loop of 17 from the start", 30, 400, true, 30, 47, 1.3},
        {"loop of 5", 40, 400, true, 50, 55, 0.61},
        {"loop of 2, fast", 40, 400, true, 50, 52, 1.61},
        {"one-shot to the end", 200, 330, false, 0, 0, 0.83},
    };
    const cDspVoiceTables& tables = cDspVoiceTables::get();
    for (const Case& c : cases)
        for (bool sinc : {false, true})
            for (bool low : {false, true})
                for (bool kernels : {false, true})
                {
                    SCOPED_TRACE(testing::Message() << c.name << ", " << pathName(sinc) << (low ? ", 24-bit" : "")
                                                    << (kernels ? ", kernels" : ", sample loop"));
                    cDspVoiceWg voice;
                    voicefix::setUp(voice, data, c.start, c.end, c.loop, c.loopStart, c.loopEnd, c.increment);
                    voice.m_sample.m_lowBytes = low ? lowBytes.data() : nullptr;
                    if (!kernels)
                        voice.m_kernels = nullptr;
                    voice.noteOn();
                    std::vector<float> out;
                    voicefix::render(voice, sinc, 12, out);

                    // The model: the read position, its wraps and the substitutes, one sample at a time.
                    const int before = sinc ? 3 : 1, taps = sinc ? 8 : 4;
                    const int64_t last = c.loop ? c.loopEnd - 1 : c.end - 1;
                    int64_t firstIndex = c.start;
                    int64_t beforeStart[3] = {c.start, c.start, c.start};
                    bool wrapped = false;
                    const auto afterEnd = [&](int64_t j) -> int64_t {
                        return c.loop ? c.loopStart + j % (c.loopEnd - c.loopStart) : last;
                    };
                    const auto point = [&](int64_t idx) {
                        int64_t at = idx;
                        if (idx > last)
                            at = afterEnd(std::min<int64_t>(idx - last - 1, 3));
                        else if (idx < firstIndex)
                            at = beforeStart[std::min<int64_t>(firstIndex - idx - 1, 2)];
                        return static_cast<double>(data[static_cast<size_t>(at)] * 256 +
                                                   (low ? lowBytes[static_cast<size_t>(at)] : 0));
                    };
                    const uint64_t inc = voice.m_phase.m_increment;
                    uint64_t pos = static_cast<uint64_t>(c.start) << 32;
                    size_t compared = 0;
                    for (size_t i = 0; i < out.size(); ++i)
                    {
                        int64_t p = static_cast<int64_t>(pos >> 32);
                        if (p > last)
                        {
                            if (!c.loop)
                                break;
                            const int64_t length = c.loopEnd - c.loopStart;
                            p = c.loopStart + (p - c.loopStart) % length;
                            pos = (static_cast<uint64_t>(p) << 32) | (pos & 0xFFFFFFFFu);
                            if (!wrapped)
                            {
                                wrapped = true;
                                firstIndex = c.loopStart;
                                for (int j = 0; j < 3; ++j)
                                    beforeStart[j] = c.loopEnd - 1 - j % length;
                            }
                        }
                        const uint32_t frac = static_cast<uint32_t>(pos);
                        const float* w = sinc ? tables.sinc[frac >> 22] : tables.cubic[frac >> 24];
                        double x = 0.0;
                        for (int k = 0; k < taps; ++k)
                            x += static_cast<double>(w[k]) * point(p - before + k);
                        pos += inc;
                        // The first block ramps the gain up from 0; from the second on it is 2^-23.
                        const double ramp = std::min(1.0, static_cast<double>(i) / kEngineBlockSize);
                        ASSERT_NEAR(out[i], ramp * x / 8388608.0, 2e-5) << "sample " << i << ", point " << p;
                        ++compared;
                    }
                    EXPECT_GT(compared, 50u);
                    EXPECT_EQ(voice.m_sampleEnded, !c.loop);
                }
}

// A one-shot sample plays to its end, then the voice is silent and marked ended.
TEST(cDspVoiceWg, OneShotEndsAtItsLastPoint)
{
    const std::vector<int16_t> data = voicefix::sine(1000, 50.0);
    for (bool sinc : {false, true})
    {
        SCOPED_TRACE(pathName(sinc));
        cDspVoiceWg voice;
        voicefix::setUp(voice, data, 0, 1000, false, 0, 0, 1.0);
        voice.noteOn();
        std::vector<float> out;
        int blocks = 0;
        while (!voice.m_sampleEnded && blocks < 100)
        {
            voicefix::render(voice, sinc, 1, out);
            ++blocks;
        }
        EXPECT_EQ(blocks, 16); // the block holding points 960..1023
        EXPECT_NEAR(audio::rms(out.data() + 64, 900), 0.9 / std::sqrt(2.0), 0.01);
        EXPECT_EQ(audio::peak(out.data() + 1000, out.size() - 1000), 0.0);
        voicefix::render(voice, sinc, 4, out);
        EXPECT_EQ(audio::peak(out.data() + 1024, out.size() - 1024), 0.0);
    }
}

// Loop mode 1: loops while held (level pulled to 1), plays on to the end after the release.
TEST(cDspVoiceWg, LoopUntilReleaseThenPlaysToTheEnd)
{
    const std::vector<int16_t> data = voicefix::sine(3000, 50.0);
    cDspVoiceWg voice;
    voicefix::setUp(voice, data, 0, 3000, true, 500, 1000, 1.0, 10.0f);
    voice.m_sample.m_loopMode = 1;
    voice.noteOn();
    std::vector<float> out;
    voicefix::render(voice, false, 100, out);
    EXPECT_FALSE(voice.m_sampleEnded);
    EXPECT_FALSE(voice.m_trackLevel);
    EXPECT_NEAR(voice.m_level, 1.0f, 1e-6f);
    voice.noteOff();
    int blocks = 0;
    while (!voice.m_sampleEnded && blocks < 200)
    {
        voicefix::render(voice, false, 1, out);
        ++blocks;
    }
    EXPECT_LE(blocks, 33); // at most 2000 points left to play
    EXPECT_GT(blocks, 0);
}

TEST(cDspVoiceWg, StartDelayKeepsWholeBlocksSilent)
{
    const std::vector<int16_t> data = voicefix::sine(4800, 100.0);
    cDspVoiceWg voice;
    voicefix::setUp(voice, data, 0, 4800, true, 0, 4800, 1.0);
    voice.setStartDelay(0.5f);
    voice.noteOn();
    std::vector<float> out;
    voicefix::render(voice, false, 377, out);
    EXPECT_EQ(audio::peak(out.data(), 375 * kEngineBlockSize), 0.0);
    EXPECT_GT(audio::peak(out.data() + 375 * kEngineBlockSize, kEngineBlockSize), 0.01);
    EXPECT_EQ(audio::firstAbove(out.data(), out.size(), 0.0), 375u * kEngineBlockSize + 1);
}

TEST(cDspVoiceWg, GateZeroFadesOutWithinOneBlock)
{
    const std::vector<int16_t> data = voicefix::sine(4800, 100.0);
    cDspVoiceWg voice;
    voicefix::setUp(voice, data, 0, 4800, true, 0, 4800, 1.0);
    voice.noteOn();
    std::vector<float> out;
    voicefix::render(voice, false, 10, out);
    voice.m_gate = 0.0f;
    out.clear();
    voicefix::render(voice, false, 2, out);
    EXPECT_EQ(voice.m_level, 0.0f);
    EXPECT_GT(audio::peak(out.data(), 16), 0.1);
    EXPECT_EQ(audio::peak(out.data() + kEngineBlockSize, kEngineBlockSize), 0.0);
}

// The voice filter at its cutoff in cents: a 1 kHz low-pass (8321 cents) passes 250 Hz and
// takes about 24 dB off 4 kHz; the modulation envelope moves the cutoff up.
TEST(cDspVoiceWg, FilterCutoffShapesTheRenderedOutput)
{
    struct Case
    {
        double period; // points: 192 = 250 Hz, 12 = 4 kHz
        float modEnvToFilter;
        double expectedDb;
    };
    const Case cases[] = {{192.0, 0.0f, 0.0}, {12.0, 0.0f, -24.0}, {12.0, 4800.0f, 0.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.period << " points, mod env " << c.modEnvToFilter);
        const std::vector<int16_t> data = voicefix::sine(4608, c.period);
        cDspVoiceWg voice;
        voicefix::setUp(voice, data, 0, 4608, true, 0, 4608, 1.0);
        voice.setFilter(cDspVoiceBiquad::kLowPass, 8321.0f, 0.7071f, 0.0f);
        voice.setModEnvToFilter(c.modEnvToFilter);
        voice.m_modEnv.m_attack.m_length = 0;
        voice.m_modEnv.m_decay.m_length = 0;
        voice.m_modEnv.m_sustain.m_length = 0xFFFFFFFFu;
        voice.noteOn();
        std::vector<float> out;
        voicefix::render(voice, false, 200, out);
        const double frequency = kRate / c.period;
        const double level = audio::toneMagnitude(out.data() + 100 * kEngineBlockSize, 6144, frequency, kRate);
        EXPECT_NEAR(audio::toDecibels(level / 0.9), c.expectedDb, 1.0);
    }
}

// 24-bit samples: the low byte sits below the 16-bit word.
TEST(cDspVoiceWg, LowBytesExtendTheWord)
{
    const std::vector<int16_t> words(256, 0);
    const std::vector<uint8_t> low(256, 128);
    cDspVoiceWg voice;
    voicefix::setUp(voice, words, 0, 256, true, 0, 256, 1.0);
    voice.m_sample.m_lowBytes = low.data();
    voice.noteOn();
    std::vector<float> out;
    voicefix::render(voice, false, 3, out);
    EXPECT_FLOAT_EQ(out.back(), 128.0f / 8388608.0f);
}

// Broken geometries and hostile increments: no read outside the sample's data (the data is
// sized exactly, so the address sanitizer sees any stray read), bounded finite output, and the
// render always returns. Refused notes end at their first block in silence.
TEST(cDspVoiceWg, BrokenGeometriesNeverReadOutsideTheData)
{
    struct Case
    {
        const char* name;
        uint32_t length, offset, start, end;
        bool loop;
        int loopMode;
        uint32_t loopStart, loopEnd;
        double increment;
        bool refused;
    };
    const double huge = 1.0e12, nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"one point", 1, 0, 0, 1, false, 0, 0, 0, 1.0, false},
        {"one point looped", 1, 0, 0, 1, true, 0, 0, 1, 1.0, false},
        {"two points looped, fast", 2, 0, 0, 2, true, 0, 0, 2, 7.3, false},
        {"three points, loop mode 1", 3, 0, 0, 3, true, 1, 1, 2, 0.3, false},
        {"zero-length loop", 50, 0, 0, 50, true, 0, 20, 20, 1.0, false},
        {"inverted loop", 50, 0, 0, 50, true, 0, 30, 10, 1.0, false},
        {"loop beyond the end", 10, 0, 0, 10, true, 0, 5, 1000, 1.0, false},
        {"loop beyond the data", 10, 0, 0, 400, true, 0, 300, 400, 1.0, false},
        {"start after the loop", 100, 0, 90, 100, true, 0, 10, 20, 1.0, false},
        {"start at the end", 100, 0, 100, 100, false, 0, 0, 0, 1.0, true},
        {"start beyond the end", 100, 0, 5000, 100, false, 0, 0, 0, 1.0, true},
        {"end beyond the data", 100, 0, 0, 100000, false, 0, 0, 0, 1.0, false},
        {"offset beyond the data", 100, 200, 0, 10, false, 0, 0, 0, 1.0, true},
        {"offset at the last point", 100, 99, 0, 10, true, 0, 0, 10, 1.0, false},
        {"empty data", 0, 0, 0, 0, false, 0, 0, 0, 1.0, true},
        {"huge increment, tiny loop", 8, 0, 0, 8, true, 0, 3, 5, huge, false},
        {"huge increment, one-shot", 1000, 0, 0, 1000, false, 0, 0, 0, huge, false},
        {"NaN increment", 100, 0, 0, 100, true, 0, 0, 100, nan, false},
        {"negative increment", 100, 0, 0, 100, true, 0, 0, 100, -3.0, false},
        {"zero increment", 100, 0, 50, 100, false, 0, 0, 0, 0.0, false},
    };
    for (const Case& c : cases)
    {
        for (bool sinc : {false, true})
        {
            for (bool withLowBytes : {false, true})
            {
                SCOPED_TRACE(testing::Message() << c.name << ", " << pathName(sinc) << (withLowBytes ? ", 24-bit" : ""));
                std::vector<int16_t> data(c.length);
                std::vector<uint8_t> low(c.length, 0xFF);
                for (uint32_t i = 0; i < c.length; ++i)
                    data[i] = static_cast<int16_t>((i % 2 == 0) ? 32767 : -32768);
                cDspVoiceWg voice;
                voicefix::setUp(voice, data, c.start, c.end, c.loop, c.loopStart, c.loopEnd, c.increment);
                voice.m_sample.m_offset = c.offset;
                voice.m_sample.m_loopMode = c.loopMode;
                voice.m_sample.m_lowBytes = withLowBytes ? low.data() : nullptr;
                if (c.length == 0)
                    voice.m_sample.m_data = nullptr;
                voice.noteOn();
                std::vector<float> out;
                voicefix::render(voice, sinc, 40, out);
                voice.noteOff();
                voicefix::render(voice, sinc, 40, out);
                double largest = 0.0;
                for (float v : out)
                {
                    ASSERT_TRUE(std::isfinite(v));
                    largest = std::fmax(largest, std::fabs(v));
                }
                EXPECT_LT(largest, 4.0);
                if (c.refused)
                {
                    EXPECT_TRUE(voice.m_sampleEnded);
                    EXPECT_EQ(largest, 0.0);
                }
            }
        }
    }
}

// The block kernels (every instruction set this CPU runs) render what the one-sample-at-a-time
// loop renders, within -100 dB of its peak, on all three lines: moving pitch, moving and settled
// filters of every kind, ramped and constant gains, 24-bit points, loop wraps, a sample that
// ends mid-block, loop mode 1 after the release, and a gate cut. A third pass lets the voice
// defer its transposed-form blocks, as the job runner does, and finishes them itself.
TEST(cDspVoiceWg, BlockKernelsMatchTheSampleLoop)
{
    std::vector<int16_t> data = voicefix::sine(6000, 37.3, 0.6);
    std::vector<uint8_t> low(data.size());
    uint32_t seed = 7;
    for (size_t i = 0; i < data.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        data[i] = static_cast<int16_t>(data[i] + static_cast<int16_t>(seed >> 20) - 2048);
        low[i] = static_cast<uint8_t>(seed >> 8);
    }

    struct Case
    {
        const char* name;
        bool loop;
        int32_t loopMode;
        double increment;
        int32_t filterType;
        float cutoff;
        float q;
        float vibrato;   // cents at LFO 1.0: moves the pitch every block
        float lfoFilter; // cents at LFO 1.0: a new coefficient ramp every block
        bool lowBytes;
        int releaseBlock;
        int gateBlock;
    };
    const Case cases[] = {
        {"pass-through, constant gain", true, 0, 1.0, 0, 13824.0f, 0.707f, 0.0f, 0.0f, false, 150, -1},
        {"open low-pass, vibrato", true, 0, 1.37, 1, 13500.0f, 0.707f, 30.0f, 0.0f, false, 150, -1},
        {"swept resonant low-pass", true, 0, 0.71, 1, 7000.0f, 6.0f, 0.0f, 2400.0f, true, 150, -1},
        {"low-pass swept across 1.9 kHz", true, 0, 1.9, 1, 9000.0f, 1.0f, 0.0f, 3000.0f, false, 150, -1},
        {"low resonant low-pass", true, 0, 0.25, 1, 5400.0f, 8.0f, 0.0f, 0.0f, false, 150, -1},
        {"resonant low-pass at 1.1 kHz", true, 0, 0.6, 1, 8000.0f, 12.0f, 0.0f, 0.0f, false, 150, -1},
        {"high-pass, one shot", false, 0, 0.93, 2, 8000.0f, 1.0f, 0.0f, 0.0f, true, 400, -1},
        {"band-pass, loop until release", true, 1, 1.1, 3, 8500.0f, 2.0f, 0.0f, 300.0f, false, 60, -1},
        {"peaking, fast", true, 0, 7.9, 6, 9000.0f, 1.5f, 10.0f, 0.0f, true, 150, -1},
        {"high shelf, gate cut", true, 0, 0.5, 8, 9000.0f, 0.8f, 0.0f, 0.0f, false, 400, 90},
        // Gliding every block in the reordered forms' range, at its highest Q and near the half
        // rate, where the poles come closest to the unit circle; and a filter opened to the half
        // rate, where only the transposed form keeps the precision.
        {"resonant low-pass gliding at Q 2.5", true, 0, 1.2, 1, 9600.0f, 2.5f, 0.0f, 500.0f, true, 150, -1},
        {"low-pass gliding near the half rate", true, 0, 1.0, 1, 13400.0f, 1.0f, 20.0f, 400.0f, false, 150, -1},
        {"open low-pass gliding into the half rate", true, 0, 1.0, 1, 13700.0f, 0.707f, 0.0f, 500.0f, false, 150, -1},
        {"open low-pass at the half rate", true, 0, 1.0, 1, 13824.0f, 0.707f, 0.0f, 0.0f, false, 150, -1},
        {"resonant low-pass gliding near the half rate", true, 0, 1.0, 1, 13680.0f, 2.5f, 0.0f, 120.0f, false, 150, -1},
    };
    double worst = -std::numeric_limits<double>::infinity();
    for (bool sinc : {false, true})
    {
        for (const Case& c : cases)
        {
            for (auto isa : {cDspVoiceKernels::kPortable, cDspVoiceKernels::kSse2, cDspVoiceKernels::kAvx2})
            {
                const cDspVoiceKernels* kernels = cDspVoiceKernels::forIsa(isa);
                if (kernels == nullptr)
                    continue;
                SCOPED_TRACE(testing::Message() << pathName(sinc) << ", " << c.name << ", kernel set " << isa);
                std::vector<float> lines[3];
                std::vector<int> ended[3];
                int deferredBlocks = 0;
                for (int pass = 0; pass < 3; ++pass)
                {
                    cDspVoiceWg voice;
                    voice.m_kernels = pass == 0 ? nullptr : kernels;
                    voice.m_mayDefer = pass == 2;
                    voicefix::setUp(voice, data, 5, 5900, c.loop, 1000, 5000, c.increment, 0.3f);
                    voice.m_sample.m_loopMode = c.loopMode;
                    if (c.lowBytes)
                        voice.m_sample.m_lowBytes = low.data();
                    voice.setFilter(c.filterType, c.cutoff, c.q, 6.0f);
                    voice.setLeftGain(0.8f);
                    voice.setRightGain(0.3f);
                    voice.setThirdLineGain(0.5f);
                    voice.m_ampEnv.m_attack.m_length = 7;
                    voice.m_vibLfo.setFrequency(6.0f);
                    voice.setVibLfoToPitch(c.vibrato);
                    voice.m_modLfo.setFrequency(2.0f);
                    voice.setModLfoToFilter(c.lfoFilter);
                    voice.noteOn();
                    float l[kEngineBlockSize], r[kEngineBlockSize], t[kEngineBlockSize];
                    for (int b = 0; b < 500; ++b)
                    {
                        if (b == c.releaseBlock)
                            voice.noteOff();
                        if (b == c.gateBlock)
                            voice.m_gate = 0.0f;
                        std::fill(l, l + kEngineBlockSize, 0.0f);
                        std::fill(r, r + kEngineBlockSize, 0.0f);
                        std::fill(t, t + kEngineBlockSize, 0.0f);
                        if (sinc)
                            voice.renderTwoLines(l, r, kEngineBlockSize);
                        else
                            voice.renderThreeLines(l, r, t, kEngineBlockSize);
                        if (voice.isDeferred())
                        {
                            cDspVoiceWg* group = &voice;
                            cDspVoiceWg::filterDeferred(&group, 1);
                            voice.finishDeferred();
                            ++deferredBlocks;
                        }
                        lines[pass].insert(lines[pass].end(), l, l + kEngineBlockSize);
                        lines[pass].insert(lines[pass].end(), r, r + kEngineBlockSize);
                        if (!sinc)
                            lines[pass].insert(lines[pass].end(), t, t + kEngineBlockSize);
                        lines[pass].push_back(voice.m_level * 1e-3f);
                        ended[pass].push_back(voice.m_sampleEnded ? 1 : 0);
                    }
                }
                if (c.filterType != 0 && c.cutoff >= 13680.0f)
                {
                    EXPECT_GT(deferredBlocks, 0) << "a filter at the half rate runs in its transposed form";
                }
                for (int pass = 1; pass < 3; ++pass)
                {
                    double peak = 0.0;
                    double error = 0.0;
                    for (size_t i = 0; i < lines[0].size(); ++i)
                    {
                        peak = std::max(peak, std::fabs(static_cast<double>(lines[0][i])));
                        error = std::max(error, std::fabs(static_cast<double>(lines[pass][i]) - lines[0][i]));
                    }
                    EXPECT_EQ(ended[0], ended[pass]) << "pass " << pass;
                    EXPECT_GT(peak, 0.01);
                    EXPECT_LT(audio::toDecibels(error / peak), -100.0) << "pass " << pass;
                    worst = std::max(worst, audio::toDecibels(error / peak));
                }
            }
        }
    }
    std::printf("largest difference from the sample loop: %.1f dB\n", worst);
}
