#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/EngineConfig.h"
#include "organs/transistor/cDspFarfisaVoice.h"
#include "organs/transistor/cDspFarfisaVoiceFactory.h"
#include "support/AudioMeasure.h"

namespace
{
constexpr double kRate = 48000.0;

// Renders the voice's line 0 for the given number of blocks.
std::vector<float> renderLine0(cDspFarfisaVoice& voice, int blocks)
{
    std::vector<float> out(static_cast<size_t>(blocks * kEngineBlockSize), 0.0f);
    for (int b = 0; b < blocks; ++b)
    {
        float* lines[cDspFarfisaVoice::kLineCount] = { out.data() + b * kEngineBlockSize };
        voice.renderBlock(lines);
    }
    return out;
}

class FarfisaVoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_engineSampleRate = 48000.0f;
    }
    cDspFarfisaVoiceFactory m_pool;
};

struct GridCase
{
    int row;
    int periodSteps, highSteps;
    double stepIncrement, rise, fall, dc, gainCoefficient;
};

TEST_F(FarfisaVoiceTest, TableRowsGiveTheirStepGridAndCoefficients)
{
    const GridCase cases[] = {
        {1, 734, 517, 1.000173, 1.0, 0.0226884, 0.51, 0.0338336},
        {73, 11, 6, 0.959294, 0.897177, 0.558810, 0.01, 0.0338336},
    };
    for (const GridCase& c : cases)
    {
        SCOPED_TRACE(c.row);
        cDspFarfisaVoice& voice = m_pool.get(c.row - 1);
        voice.update();
        EXPECT_EQ(voice.m_periodSteps, c.periodSteps);
        EXPECT_EQ(voice.m_highSteps, c.highSteps);
        EXPECT_NEAR(voice.m_stepIncrement, c.stepIncrement, 1e-5);
        EXPECT_NEAR(voice.m_riseCoefficient, c.rise, 1e-5);
        EXPECT_NEAR(voice.m_fallCoefficient, c.fall, 1e-5);
        EXPECT_NEAR(voice.m_dcOffset, c.dc, 1e-5);
        EXPECT_NEAR(voice.m_gainCoefficient, c.gainCoefficient, 1e-6);
    }
}

// The oscillators an octave apart are divided from one another: each sounds exactly twice the
// frequency of the one an octave below, so a note's footages never beat against each other.
TEST_F(FarfisaVoiceTest, EveryOctaveIsExactlyTwiceTheOneBelow)
{
    for (int position = 12; position < cDspFarfisaVoiceFactory::kVoiceCount; ++position)
        EXPECT_EQ(m_pool.get(position).m_frequency, 2.0f * m_pool.get(position - 12).m_frequency) << position;
    EXPECT_FLOAT_EQ(m_pool.get(72).m_frequency, 4186.01f);
}

TEST_F(FarfisaVoiceTest, PlaysItsNoteAndFollowsATuneWithoutLosingItsPlace)
{
    const int rows[] = {1, 34, 50, 73};
    for (int row : rows)
    {
        SCOPED_TRACE(row);
        cDspFarfisaVoice& voice = m_pool.get(row - 1);
        voice.m_tune = 0.0f;
        voice.m_groupLevels[0] = 1.0f;
        voice.update();
        voice.reset();
        const std::vector<float> out = renderLine0(voice, 750);
        const double expected = voice.m_frequency;
        EXPECT_NEAR(audio::centsBetween(audio::zeroCrossingFrequency(out, kRate), expected), 0.0, 3.0);
        EXPECT_GT(audio::peak(out), 0.3);
    }

    cDspFarfisaVoice& a4 = m_pool.get(33);
    EXPECT_FLOAT_EQ(a4.m_frequency, 440.0f);
    a4.m_tune = 1.0f;
    a4.update();
    const std::vector<float> up = renderLine0(a4, 750);
    EXPECT_LT(a4.m_stepIndex, a4.m_periodSteps);
    EXPECT_NEAR(audio::centsBetween(audio::zeroCrossingFrequency(up, kRate), 466.16), 0.0, 3.0);
}

// A stream of bends retunes the oscillator several times between two blocks: it plays on from
// the place the last tune alone would have left it, however far up the ones before it went.
TEST_F(FarfisaVoiceTest, SeveralTunesBeforeABlockPlayAsTheLastAlone)
{
    cDspFarfisaVoice& voice = m_pool.get(33);
    voice.m_groupLevels[0] = 1.0f;
    const auto take = [&voice](std::initializer_list<float> tunes) {
        voice.m_tune = 0.0f;
        voice.update();
        voice.reset();
        // Late in its period: a tune an octave up has fewer steps than it has run.
        voice.m_stepIndex = voice.m_periodSteps * 4 / 5;
        voice.m_position = voice.m_stepIndex + 0.5;
        for (const float tune : tunes)
        {
            voice.m_tune = tune;
            voice.update();
        }
        return renderLine0(voice, 20);
    };
    const std::vector<float> last = take({ 0.5f });
    EXPECT_EQ(take({ 12.0f, 0.5f }), last);
    EXPECT_EQ(take({ 2.0f, -12.0f, 7.0f, 0.5f }), last);
}

TEST_F(FarfisaVoiceTest, StartsSilentAtThePhaseOfTheRunningCountAndGlidesIn)
{
    cDspFarfisaVoice& voice = m_pool.get(10);
    voice.m_groupLevels[0] = 1.0f;
    voice.update();
    voice.reset();
    EXPECT_EQ(voice.m_stepIndex, 0);
    EXPECT_DOUBLE_EQ(voice.m_position, 0.0);
    EXPECT_FALSE(voice.m_finished);

    // The first sample is near silence; 3 ms later the voice is at full level.
    const std::vector<float> out = renderLine0(voice, 20);
    EXPECT_LT(std::abs(out[0]), 0.1f);
    EXPECT_GT(audio::peak(out.data() + 400, 400), 0.5);

    // Started later, the voice takes the phase it would have had if it had run all along.
    cDspFarfisaVoice& late = m_pool.get(11);
    late.update();
    late.m_phaseSamples = 64000;
    late.reset();
    const double b = 64000.0 * late.m_stepIncrement;
    EXPECT_EQ(late.m_stepIndex, static_cast<int>(std::fmod(std::floor(b), late.m_periodSteps)));
    EXPECT_LT(late.m_position - late.m_stepIndex, 1.0);
}

TEST_F(FarfisaVoiceTest, PolarityInvertsAndZeroLevelsAddNothing)
{
    cDspFarfisaVoice& voice = m_pool.get(20);
    voice.update();
    voice.reset();
    std::vector<float> lines(cDspFarfisaVoice::kLineCount * kEngineBlockSize, 0.0f);
    float* ptrs[cDspFarfisaVoice::kLineCount];
    for (int k = 0; k < cDspFarfisaVoice::kLineCount; ++k)
        ptrs[k] = lines.data() + k * kEngineBlockSize;
    voice.renderBlock(ptrs);
    EXPECT_EQ(audio::peak(lines), 0.0);
    EXPECT_EQ(voice.m_renderedSamples, kEngineBlockSize);

    // Rows start high after a reset: with polarity -1 the rising edge goes negative.
    voice.reset();
    voice.m_groupLevels[0] = 1.0f;
    const std::vector<float> out = renderLine0(voice, 4);
    EXPECT_LT(out[120], 0.0f);
    voice.m_polarity = 1.0f;
    voice.reset();
    const std::vector<float> flipped = renderLine0(voice, 4);
    EXPECT_GT(flipped[120], 0.0f);
    voice.m_polarity = -1.0f;
}

TEST_F(FarfisaVoiceTest, AnUnroutedVoiceFinishesAtOnce)
{
    cDspFarfisaVoice voice;
    voice.update();
    voice.reset();
    EXPECT_EQ(voice.firstRun(0), 0);
    EXPECT_EQ(voice.process(0), 1);
    EXPECT_EQ(voice.m_renderedSamples, 0);
}
}
