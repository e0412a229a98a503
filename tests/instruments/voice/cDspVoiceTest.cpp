#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/runtime/cMcJobList.h"
#include "core/runtime/cMcThreadMaster.h"
#include "instruments/voice/cDspVoice.h"
#include "support/AudioMeasure.h"
#include "support/VoiceFixture.h"

namespace
{
// Runs one block of the list and takes the left and right lines as a reader would.
void runBlock(cMcThreadMaster& master, cMcJobList& list, cDspMixerBuffer& mixer, std::vector<float>& left,
              std::vector<float>& right)
{
    list.resetCounters();
    master.processOnCaller(&list);
    for (int line : {0, 1})
    {
        std::vector<float>& out = line == 0 ? left : right;
        mixer.mixLine(line);
        const float* data = mixer.getLine(line)->takeData();
        for (int i = 0; i < kEngineBlockSize; ++i)
            out.push_back(data != nullptr ? data[i] : 0.0f);
    }
}
}

TEST(cDspVoice, RendersIntoItsLinesUntilReleasedAndThenFinishes)
{
    const std::vector<int16_t> data = voicefix::sine(4800, 100.0);
    cDspMixerBuffer mixer;
    cMcThreadMaster master;
    master.setMasterJoins(true);
    cMcJobList list;
    list.setName("Polyphony");
    cDspVoice voice;
    voicefix::setUp(voice.m_generator, data, 0, 4800, true, 0, 4800, 1.0, 0.2f);
    voice.m_generator.setLeftGain(1.0f);
    voice.m_generator.setRightGain(0.5f);
    voice.setMixer(&mixer);
    voice.setBusLine(cDspBusLine(0, 1, -1));
    ASSERT_EQ(list.add(&voice), 0);
    voice.reset();

    std::vector<float> left, right;
    for (int b = 0; b < 50; ++b)
        runBlock(master, list, mixer, left, right);
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(voice.m_renderedSamples, 50 * kEngineBlockSize);
    EXPECT_NEAR(audio::rms(left.data() + 640, 2560), 0.9 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(audio::rms(right.data() + 640, 2560), 0.45 / std::sqrt(2.0), 0.01);

    voice.m_releasePending = true;
    int blocks = 0;
    while (list.getCount() > 0 && blocks < 1000)
    {
        runBlock(master, list, mixer, left, right);
        ++blocks;
    }
    EXPECT_TRUE(voice.m_finished);
    EXPECT_EQ(voice.getPosition(), -1);
    // 0.2 s release (150 blocks) down by 100 dB, and the end section one block later.
    EXPECT_GE(blocks, 100);
    EXPECT_LE(blocks, 152);
    left.clear();
    right.clear();
    runBlock(master, list, mixer, left, right);
    EXPECT_EQ(audio::peak(left), 0.0);
}

TEST(cDspVoice, FirstRunAndMissingLines)
{
    const std::vector<int16_t> data = voicefix::sine(4800, 100.0);
    cDspMixerBuffer mixer;

    // Released before its first block: dropped unprocessed.
    cDspVoice early;
    EXPECT_EQ(early.firstRun(0), 1);

    // No right line: dropped at the first process, after the pending release was applied.
    cDspVoice noRight;
    voicefix::setUp(noRight.m_generator, data, 0, 4800, true, 0, 4800, 1.0);
    noRight.setMixer(&mixer);
    noRight.setBusLine(cDspBusLine(0, -1, -1));
    noRight.reset();
    EXPECT_EQ(noRight.firstRun(0), 0);
    noRight.m_releasePending = true;
    EXPECT_EQ(noRight.process(0), 1);
    EXPECT_FALSE(noRight.m_releasePending);
    EXPECT_FALSE(noRight.m_finished);
    EXPECT_FALSE(mixer.getLine(0)->isFilled());

    // A line number beyond the mixer is refused there and treated as missing.
    cDspVoice badLine;
    voicefix::setUp(badLine.m_generator, data, 0, 4800, true, 0, 4800, 1.0);
    badLine.setMixer(&mixer);
    badLine.setBusLine(cDspBusLine(0, 1, 500));
    badLine.reset();
    EXPECT_EQ(badLine.firstRun(0), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(badLine.process(0), 1);
    testing::internal::GetCapturedStderr();

    // A broken sample is refused at the note start: the first block ends the job in silence.
    cDspVoice broken;
    voicefix::setUp(broken.m_generator, data, 9000, 4800, false, 0, 0, 1.0);
    broken.setMixer(&mixer);
    broken.setBusLine(cDspBusLine(0, 1, 2));
    broken.reset();
    EXPECT_EQ(broken.firstRun(0), 0);
    broken.m_renderedSamples = INT32_MAX - 10; // a note held for half a day: the age stops growing
    EXPECT_EQ(broken.process(0), 1);
    EXPECT_TRUE(broken.m_finished);
    EXPECT_EQ(broken.m_renderedSamples, INT32_MAX - 10);
    EXPECT_EQ(audio::peak(mixer.getLine(0)->getData(), kEngineBlockSize), 0.0);
}

TEST(cDspVoice, BlockBufferHelpers)
{
    float buffer[7] = {1, 1, 1, 1, 1, 1, 1};
    fillBuffer(buffer, 3, 0.5f);
    EXPECT_EQ(buffer[2], 0.5f);
    EXPECT_EQ(buffer[3], 1.0f);
    fillBuffer(buffer, 0, 9.0f);
    EXPECT_EQ(buffer[0], 0.5f);
    const float source[7] = {1, 2, 3, 4, 5, 6, 7};
    addBuffer(buffer, source, 7);
    EXPECT_EQ(buffer[0], 1.5f);
    EXPECT_EQ(buffer[6], 8.0f);
}

// A sample voice set up by hand plays through the block processor into the stereo output, and
// after its release the job leaves "Polyphony" and the output falls silent.
TEST(cDspVoice, PlaysThroughTheBlockProcessorAndIsRemovedAfterRelease)
{
    const std::vector<int16_t> data = voicefix::sine(4800, 100.0);
    cDspVoice voice; // outlives the engine, whose "Polyphony" list may still hold it
    cAudioProcessorThread engine;
    engine.setMasterJoins(true);
    voicefix::setUp(voice.m_generator, data, 0, 4800, true, 0, 4800, 1.5, 0.1f);
    voice.m_generator.setRightGain(0.5f);
    voice.setBusLine(cDspBusLine(0, 1, -1));
    voice.m_finished = false;
    voice.m_renderedSamples = 0;
    engine.postAddVoice(&voice);
    engine.commitMessages();

    std::vector<float> left, right;
    float l[kEngineBlockSize], r[kEngineBlockSize];
    float* outputs[2] = {l, r};
    auto renderBlocks = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            engine.render(outputs, kEngineBlockSize);
            left.insert(left.end(), l, l + kEngineBlockSize);
            right.insert(right.end(), r, r + kEngineBlockSize);
        }
    };
    renderBlocks(200);
    EXPECT_EQ(engine.getPolyphonyJobCount(), 1);
    const float* steady = left.data() + 20 * kEngineBlockSize;
    const size_t count = left.size() - 20 * kEngineBlockSize;
    EXPECT_NEAR(audio::centsBetween(audio::zeroCrossingFrequency(steady, count, 48000.0), 720.0), 0.0, 1.0);
    EXPECT_NEAR(audio::toneMagnitude(steady, 9600, 720.0, 48000.0), 0.9, 0.02);
    EXPECT_NEAR(audio::toneMagnitude(right.data() + 20 * kEngineBlockSize, 9600, 720.0, 48000.0), 0.45, 0.01);

    engine.postReleaseVoice(&voice);
    engine.commitMessages();
    int blocks = 0;
    while (engine.getPolyphonyJobCount() > 0 && blocks < 1000)
    {
        renderBlocks(1);
        ++blocks;
    }
    EXPECT_EQ(engine.getPolyphonyJobCount(), 0);
    EXPECT_TRUE(voice.m_finished);
    EXPECT_LE(blocks, 80); // 0.1 s release: 75 blocks
    left.clear();
    renderBlocks(10);
    EXPECT_LT(audio::peak(left), 1e-6);
}
