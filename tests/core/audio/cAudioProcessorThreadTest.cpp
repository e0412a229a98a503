#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cCurTime.h"
#include "core/runtime/cLog.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/runtime/cMcJob.h"
#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspEffectThru.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/voice/cDspVoice.h"
#include "support/AudioMeasure.h"
#include "support/EngineHarness.h"

namespace
{
constexpr int kBlock = kEngineBlockSize;

// Adds a constant into given mixer lines every block, as a voice or an effect module would.
class ConstantJob : public cMcJob
{
public:
    ConstantJob(cDspMixerBuffer& mixer, std::vector<int> lines, float value, int blocksToRun = 1 << 30)
        : m_mixer(mixer), m_lines(std::move(lines)), m_blocksToRun(blocksToRun), m_value(value)
    {
    }

    int firstRun(int) noexcept override { return 0; }
    int process(int thread) noexcept override
    {
        order.push_back(this);
        for (const int line : m_lines)
        {
            float* data = m_mixer.getThreadLine(line, thread)->beginWrite();
            for (int i = 0; i < kBlock; ++i)
                data[i] += m_value;
        }
        return ++processed >= m_blocksToRun ? 1 : 0;
    }

    static std::vector<const cMcJob*> order;
    int processed = 0;

private:
    cDspMixerBuffer& m_mixer;
    std::vector<int> m_lines;
    int m_blocksToRun;
    float m_value;
};
std::vector<const cMcJob*> ConstantJob::order;

// A voice job that plays a constant on its bus until a release reaches it.
class ConstantVoice : public cDspVoice
{
public:
    explicit ConstantVoice(float value) : m_value(value) {}

    int firstRun(int) noexcept override
    {
        ++firstRuns;
        if (m_finished)
            return 1;
        m_releasePending = false;
        return 0;
    }
    int process(int thread) noexcept override
    {
        ++processed;
        if (m_releasePending)
        {
            m_releasePending = false;
            m_finished = true;
            return 1;
        }
        for (int k = 0; k < 2; ++k)
        {
            float* data = m_mixerBuffer->getThreadLine(m_busLine[k], thread)->beginWrite();
            for (int i = 0; i < kBlock; ++i)
                data[i] += m_value;
        }
        return 0;
    }

    int firstRuns = 0;
    int processed = 0;

private:
    float m_value;
};

struct Engine
{
    Engine()
    {
        processor.setMasterJoins(true);
        processor.startThreads();
    }
    ~Engine() { processor.stopThreads(); }

    // Renders blocks and returns the left and right outputs one after another.
    void render(int blocks, std::vector<float>& left, std::vector<float>& right, int frameCount = kBlock)
    {
        for (int b = 0; b < blocks; ++b)
        {
            float l[kBlock];
            float r[kBlock];
            float* outputs[2] = { l, r };
            processor.render(outputs, frameCount);
            left.insert(left.end(), l, l + kBlock);
            right.insert(right.end(), r, r + kBlock);
        }
    }
    std::vector<float> renderLeft(int blocks)
    {
        std::vector<float> left, right;
        render(blocks, left, right);
        return left;
    }

    cAudioProcessorThread processor;
};
}

TEST(cAudioProcessorThread, BuildsItsLinesListsAndMasterReverb)
{
    Engine engine;
    cAudioProcessorThread& p = engine.processor;
    EXPECT_EQ(p.getBlockSize(), 64);
    EXPECT_DOUBLE_EQ(p.getSampleRate(), static_cast<double>(g_engineSampleRate));
    EXPECT_EQ(p.getPolyphonyJobs().getName(), "Polyphony");
    EXPECT_EQ(p.getEffectsJobs().getName(), "Effects");
    EXPECT_EQ(p.getMasterJobs().getName(), "Master");
    EXPECT_FALSE(p.getPolyphonyJobs().isOwner());
    EXPECT_TRUE(p.getEffectsJobs().isOwner());
    EXPECT_TRUE(p.getMasterJobs().isOwner());

    // Nine lines taken: 0 to 8; the next free one is 9.
    for (int line = 0; line < 9; ++line)
        EXPECT_TRUE(p.getMixerLine().isAllocated(line)) << line;
    EXPECT_FALSE(p.getMixerLine().isAllocated(9));
    const int expected[][3] = { { 0, 1, 2 }, { 0, 1, 5 }, { 6, 7, 5 } };
    const cDspBusLine* buses[] = { &p.getEffectOutputBus(), &p.getMasterBus(), &p.getAuxBus() };
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ((*buses[b])[k], expected[b][k]) << b << "," << k;

    ASSERT_NE(p.getReverb(), nullptr);
    EXPECT_EQ(p.getReverb()->getName(), "Reverb");
    EXPECT_EQ(p.getEffectsJobCount(), 1);
    EXPECT_EQ(p.getEffectsJobs().jobAt(0), p.getReverb());
    EXPECT_EQ(p.getReverb()->getOutputLine()[0], 0);
    EXPECT_EQ(p.getReverb()->getOutputLine()[1], 1);
    EXPECT_EQ(p.getReverb()->getInputLine()[0], 8);
    EXPECT_FLOAT_EQ(p.getMasterGain(), 1.0f);
    EXPECT_FLOAT_EQ(p.getMasterFade().getValue(), 1.0f);
}

TEST(cAudioProcessorThread, RendersExactly64SilentFramesWhateverTheFrameCount)
{
    Engine engine;
    for (const int frameCount : { 64, 1, 512 })
    {
        std::vector<float> left(200, 7.0f), right(200, 7.0f);
        float* outputs[2] = { left.data(), right.data() };
        engine.processor.render(outputs, frameCount);
        EXPECT_EQ(audio::peak(left.data(), kBlock), 0.0);
        EXPECT_EQ(audio::peak(right.data(), kBlock), 0.0);
        EXPECT_EQ(left[kBlock], 7.0f);
        EXPECT_EQ(right[199], 7.0f);
    }
}

// Queue messages are carried out at the start of the next render, only once committed, and the
// jobs they add sound in that same render: voice → its instrument's module → master → output.
TEST(cAudioProcessorThread, CommittedMessagesTakeEffectAtTheNextRender)
{
    Engine engine;
    cAudioProcessorThread& p = engine.processor;
    auto* module = new cDspEffectThru();
    ConstantVoice voice(0.25f);

    p.postAddEffect(module); // wired at once, added by the next render
    EXPECT_EQ(module->getOutputLine()[2], 2);
    EXPECT_EQ(module->getAuxLine()[0], 6);
    EXPECT_EQ(module->getInputLine()[0], 9) << "the module takes its own lines on the fresh allocator";
    voice.setBusLine(module->getVoiceLine(0));
    voice.m_finished = false;
    p.postAddVoice(&voice);
    EXPECT_EQ(voice.m_mixerBuffer, &p.getMixerBuffer());

    EXPECT_EQ(audio::peak(engine.renderLeft(1)), 0.0) << "nothing before commit";
    EXPECT_EQ(p.getPolyphonyJobCount(), 0);

    EXPECT_EQ(p.commitMessages(), 2);
    const std::vector<float> left = engine.renderLeft(2);
    EXPECT_EQ(p.getEffectsJobCount(), 2);
    EXPECT_EQ(p.getPolyphonyJobCount(), 1);
    EXPECT_EQ(voice.firstRuns, 1);
    EXPECT_EQ(voice.processed, 2);
    EXPECT_FLOAT_EQ(left[0], 0.25f) << "the voice sounds in the render that added it";
    EXPECT_FLOAT_EQ(left[2 * kBlock - 1], 0.25f);

    // Release: the voice ends, the module stops once its input is silent and is deleted.
    p.postReleaseVoice(&voice);
    p.postReleaseEffect(module);
    p.commitMessages();
    engine.renderLeft(3);
    EXPECT_EQ(p.getPolyphonyJobCount(), 0);
    EXPECT_EQ(p.getEffectsJobCount(), 1);
    EXPECT_EQ(p.getEffectsJobs().jobAt(0), p.getReverb());
    EXPECT_FALSE(p.getMixerLine().isAllocated(9)) << "the deleted module gave its lines back";

    // Releasing a voice that has finished changes nothing.
    testing::internal::CaptureStderr();
    p.postReleaseVoice(&voice);
    p.commitMessages();
    engine.renderLeft(1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Release voice already finished."), std::string::npos);
}

TEST(cAudioProcessorThread, VoiceReleasedBeforeItsFirstBlockNeverSounds)
{
    Engine engine;
    cAudioProcessorThread& p = engine.processor;
    ConstantVoice voice(0.5f);
    voice.setBusLine(p.getMasterBus());
    voice.m_finished = false;
    p.postAddVoice(&voice);
    p.postReleaseVoice(&voice);
    p.commitMessages();
    EXPECT_EQ(audio::peak(engine.renderLeft(2)), 0.0);
    EXPECT_EQ(voice.firstRuns, 1);
    EXPECT_EQ(voice.processed, 0);
    EXPECT_EQ(p.getPolyphonyJobCount(), 0);
    EXPECT_EQ(voice.getPosition(), -1);
}

// Between two renders the engine may post far more than the queue holds (a host's block of
// thousands of notes): none is lost, and each takes effect in order at the next render. A voice
// struck again before it ever rendered begins afresh in its place.
TEST(cAudioProcessorThread, MoreMessagesThanTheQueueHoldsAreAllCarriedOut)
{
    Engine engine;
    cAudioProcessorThread& p = engine.processor;
    constexpr int kVoices = 1000;
    std::vector<std::unique_ptr<ConstantVoice>> voices;
    for (int i = 0; i < kVoices; ++i)
    {
        voices.push_back(std::make_unique<ConstantVoice>(0.001f));
        voices.back()->setBusLine(p.getMasterBus());
    }
    cLog& log = cLog::getInstance();
    const bool errorsWereOn = log.isEnabled(3);
    log.setLevel(3, true);
    testing::internal::CaptureStderr();
    // Three rounds: each voice added, released, added again; every other one left sounding.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < kVoices; ++i)
        {
            voices[i]->m_finished = false;
            p.postAddVoice(voices[i].get());
            p.commitMessages();
            if (round < 2 || i % 2 == 1)
            {
                p.postReleaseVoice(voices[i].get());
                p.commitMessages();
            }
        }
    const std::vector<float> left = engine.renderLeft(2);
    const std::string errors = testing::internal::GetCapturedStderr();
    log.setLevel(3, errorsWereOn);
    EXPECT_EQ(errors.find("is full"), std::string::npos);
    EXPECT_EQ(errors.find("already in list"), std::string::npos);
    EXPECT_EQ(p.getPolyphonyJobCount(), kVoices / 2);
    EXPECT_NEAR(left[2 * kBlock - 1], 0.001f * kVoices / 2, 1e-4);
    for (int i = 0; i < kVoices; ++i)
        EXPECT_EQ(voices[i]->processed, i % 2 == 0 ? 2 : 0) << i;
    for (int i = 0; i < kVoices; ++i)
        p.postReleaseVoice(voices[i].get());
    p.commitMessages();
    engine.renderLeft(2);
    EXPECT_EQ(p.getPolyphonyJobCount(), 0);
}

// Keys struck again and again within one block, each strike releasing the last: the pool runs
// out before any render, and what it takes back are the released strikes, never a key's last one.
TEST(cAudioProcessorThread, KeysStruckAgainInOneBlockKeepTheirLastNotes)
{
    harness::Tone tone;
    tone.name = "Sine";
    const std::string bank = harness::writeToneBank("restrikes.sf2", { tone });
    for (const int strikes : { 72, 320, 330, 400, 2000 })
    {
        SCOPED_TRACE(strikes);
        harness::EngineHarness h;
        ASSERT_NE(h.addBank(bank), nullptr);
        h.selectPreset(0, 0, 0);
        h.renderLeft(2);
        bool held[128] = {};
        for (int n = 0; n < strikes; ++n)
        {
            const int key = 36 + n % 72;
            if (held[key])
                h.noteOff(0, key);
            held[key] = true;
            h.noteOn(0, key, 100);
        }
        h.renderLeft(4);
        EXPECT_EQ(h.engine().getPolyphonyJobCount(), 72);
    }
}

TEST(cAudioProcessorThread, RunsPolyphonyThenEffectsThenMasterEachBlock)
{
    Engine engine;
    cAudioProcessorThread& p = engine.processor;
    cDspMixerBuffer& mixer = p.getMixerBuffer();
    ConstantJob voice(mixer, { 0 }, 0.125f);
    auto* effect = new ConstantJob(mixer, { 0 }, 0.25f);
    auto* master = new ConstantJob(mixer, { 1 }, 0.5f);
    p.getMasterJobs().add(master);
    p.getEffectsJobs().add(effect);
    p.getPolyphonyJobs().add(&voice);

    ConstantJob::order.clear();
    std::vector<float> left, right;
    engine.render(2, left, right);
    const std::vector<const cMcJob*> expected = { &voice, effect, master, &voice, effect, master };
    EXPECT_EQ(ConstantJob::order, expected);
    EXPECT_FLOAT_EQ(left[5], 0.375f);
    EXPECT_FLOAT_EQ(right[5], 0.5f);
    p.getPolyphonyJobs().remove(&voice);
}

// The count grows while "Polyphony" holds a job and drops to 0 after a block that ends empty.
TEST(cAudioProcessorThread, PolyphonySampleCountFollowsThePolyphonyList)
{
    Engine engine;
    cAudioProcessorThread& p = engine.processor;
    ConstantJob voice(p.getMixerBuffer(), { 0 }, 0.1f, 3);
    Engine other;
    engine.renderLeft(1);
    EXPECT_EQ(p.getPolyphonySampleCount(), 0u);

    p.getPolyphonyJobs().add(&voice);
    const uint32_t expected[] = { 64, 128, 0, 0 }; // the job finishes in its third block
    for (const uint32_t count : expected)
    {
        engine.renderLeft(1);
        EXPECT_EQ(p.getPolyphonySampleCount(), count);
        other.renderLeft(1);
        EXPECT_EQ(other.processor.getPolyphonySampleCount(), 0u) << "each engine counts its own";
    }
}

// Each engine keeps its own clocks: 64 frames per render whatever frame count it is handed, an
// event placed before the coming block reads earlier, one count per render for its voice pool,
// and another engine's renders never move them.
TEST(cAudioProcessorThread, ClockCountsItsOwnRenderedFrames)
{
    Engine engine;
    Engine other;
    cEngineClock& clock = engine.processor.getClock();
    EXPECT_EQ(clock.getFrames(), 0);
    clock.placeEvent(10);
    EXPECT_EQ(clock.getFrames(), 0) << "nothing lies before the engine's start";
    std::vector<float> left, right;
    engine.render(75, left, right, 7);
    EXPECT_EQ(clock.getFrames(), 75 * kBlock);
    EXPECT_EQ(clock.getMilliseconds(), 75 * kBlock * 1000 / static_cast<int64_t>(g_engineSampleRate));
    other.renderLeft(40);
    EXPECT_EQ(clock.getFrames(), 75 * kBlock);
    EXPECT_EQ(other.processor.getClock().getFrames(), 40 * kBlock);
    EXPECT_EQ(engine.processor.getVoiceRenderClock()->load(), 75u);
    EXPECT_EQ(other.processor.getVoiceRenderClock()->load(), 40u);

    clock.placeEvent(63);
    EXPECT_EQ(clock.getFrames(), 75 * kBlock - 63);
    engine.renderLeft(1);
    EXPECT_EQ(clock.getFrames(), 76 * kBlock) << "a render ends the placement";

    // Whole milliseconds, truncated, at a rate that is no multiple of 1000.
    cEngineClock cd(44100.0);
    cd.advance(44099);
    EXPECT_EQ(cd.getMilliseconds(), 999);
    cd.advance(1);
    EXPECT_EQ(cd.getMilliseconds(), 1000);
}

// A constant 1.0 on the master lines shows the gain itself; a step from 1.0 to 0.5 glides by the
// one-pole law of the 12 ms ramp, starting with the first sample after the change.
TEST(cAudioProcessorThread, MasterGainGlidesAlongItsTwelveMillisecondRamp)
{
    Engine engine;
    cAudioProcessorThread& p = engine.processor;
    auto* source = new ConstantJob(p.getMixerBuffer(), { 0, 1 }, 1.0f);
    p.getMasterJobs().add(source);

    EXPECT_FLOAT_EQ(engine.renderLeft(1)[10], 1.0f);

    p.setMasterGain(0.5f);
    std::vector<float> left, right;
    engine.render(20, left, right);

    const double c = p.getMasterFade().getCoefficient();
    EXPECT_NEAR(c, 1.0 / (576.0 / (43.8 / 8.6859) + 1.0), 1e-6);
    for (size_t n = 0; n < left.size(); n += 37)
    {
        const double expected = 0.5 + 0.5 * std::pow(1.0 - c, static_cast<double>(n + 1));
        ASSERT_NEAR(left[n], expected, 2e-5) << n;
        ASSERT_FLOAT_EQ(right[n], left[n]);
    }
    EXPECT_GT(left[0], 0.99f) << "no jump";
    // 12 ms = 576 samples: about 0.66 % of the step remains.
    EXPECT_NEAR((left[575] - 0.5) / 0.5, 0.0066, 0.0004);
    EXPECT_NEAR(left.back(), 0.5f, 1e-4);

    struct Case
    {
        float gain;
        float stored;
    };
    for (const Case c : { Case { 5.0f, 2.0f }, Case { -1.0f, 0.0f }, Case { 1.5f, 1.5f } })
    {
        p.setMasterGain(c.gain);
        EXPECT_FLOAT_EQ(p.getMasterGain(), c.stored);
        EXPECT_FLOAT_EQ(p.getMasterFade().getTarget(), c.stored);
    }
    p.setMasterGain(std::nanf(""));
    EXPECT_FLOAT_EQ(p.getMasterGain(), 1.5f);
    const std::vector<float> settled = engine.renderLeft(40);
    EXPECT_NEAR(settled.back(), 1.5f, 1e-4);
    EXPECT_TRUE(std::isfinite(audio::rms(settled)));
}

// The send line of one block reaches the master reverb in the next; its parameters travel the queue.
TEST(cAudioProcessorThread, ReverbSendSoundsThroughTheMasterReverb)
{
    auto tailEnergy = [](int level) {
        Engine engine;
        cAudioProcessorThread& p = engine.processor;
        p.postSetReverbParameter(5, 127); // full input gain
        if (level >= 0)
            p.postSetReverbParameter(0, level);
        p.commitMessages();
        p.getMasterJobs().add(new ConstantJob(p.getMixerBuffer(), { 2 }, 0.5f, 4));
        return audio::rms(engine.renderLeft(200));
    };
    const double byDefault = tailEnergy(-1);
    EXPECT_GT(byDefault, 1e-4);
    EXPECT_GT(tailEnergy(127), 2.0 * byDefault);
    EXPECT_EQ(tailEnergy(0), 0.0) << "level 0 silences the reverb";
}

TEST(cAudioProcessorThread, EffectParametersReachOnlyModulesInEffects)
{
    Engine engine;
    cAudioProcessorThread& p = engine.processor;
    auto* module = new cDspEffectThru();
    cDspEffectThru stranger;
    cLog::getInstance().setLevel(1, true);
    testing::internal::CaptureStderr();
    p.postAddEffect(module);
    p.postSetParameter(module, 1, 2);
    p.postSetParameter(&stranger, 3, 4);
    p.commitMessages();
    engine.renderLeft(1);
    // Kind 7 tests "Master", which holds nothing, so it is never applied.
    p.setEffectParameter(module, 5, 6);
    const std::string log = testing::internal::GetCapturedStderr();
    cLog::getInstance().setLevel(1, false);
    EXPECT_EQ(p.getEffectsJobCount(), 2);
    EXPECT_NE(log.find("Set (Thru) Parameter: id=1 value=2"), std::string::npos);
    EXPECT_EQ(log.find("id=3 value=4"), std::string::npos);
    EXPECT_EQ(log.find("Effect Parameter"), std::string::npos);
    EXPECT_NE(log.find("Check job that is not in list"), std::string::npos);

    p.postDeleteEffect(module);
    p.commitMessages();
    engine.renderLeft(1);
    EXPECT_EQ(p.getEffectsJobCount(), 1);
}

// The estimate follows render time over block time, smoothed by 1 %, from the first time it is asked
// for.
TEST(cAudioProcessorThread, CpuLoadEstimateTracksRenderTime)
{
    // Busy for half a block's duration of wall-clock time, so render time is at least that.
    class HalfBlockJob : public cMcJob
    {
    public:
        int firstRun(int) noexcept override { return 0; }
        int process(int) noexcept override
        {
            const double until = cCurTime::getSeconds() + 0.5 * kBlock / static_cast<double>(g_engineSampleRate);
            while (cCurTime::getSeconds() < until)
            {
            }
            return 0;
        }
    };

    Engine engine;
    cAudioProcessorThread& p = engine.processor;
    p.getMasterJobs().add(new HalfBlockJob());
    // Nobody asked yet: the blocks are not timed.
    engine.renderLeft(3);
    EXPECT_EQ(p.getCpuLoad(), 0.0);
    engine.renderLeft(1);
    EXPECT_GE(p.getCpuLoad(), 0.005);
    engine.renderLeft(299);
    EXPECT_GE(p.getCpuLoad(), 0.5 * (1.0 - std::pow(0.99, 300.0)));
    EXPECT_TRUE(std::isfinite(p.getCpuLoad()));
}

TEST(cAudioProcessorThread, ModulesWhoseAddNeverRanAreDeletedWithTheEngine)
{
    // Posted (committed or still staged) but never rendered: the engine is the last owner.
    static int destroyed = 0;
    struct CountedThru : cDspEffectThru
    {
        ~CountedThru() override { ++destroyed; }
    };
    destroyed = 0;
    {
        Engine engine;
        engine.processor.postAddEffect(new CountedThru());
        engine.processor.commitMessages();
        engine.processor.postAddEffect(new CountedThru());
    }
    EXPECT_EQ(destroyed, 2);
}

// The master gain is applied as a constant while its ramp is steady and per sample while it
// moves; both must give exactly the lines' sum times the ramp's value at every sample.
TEST(cAudioProcessorThread, OutputIsTheLinesTimesTheMasterRampBitForBit)
{
    // Sets (not adds) a pattern with signed zeros on the master and auxiliary lines, last in the block.
    class PatternJob : public cMcJob
    {
    public:
        PatternJob(cDspMixerBuffer& mixer, const int (&lines)[4]) : m_mixer(mixer)
        {
            std::copy(lines, lines + 4, m_lines);
        }
        static float value(int block, int k, int i)
        {
            if ((i + k) % 9 == 0)
                return (block + i) % 2 == 0 ? -0.0f : 0.0f;
            return static_cast<float>(std::sin(0.01 * (block * kBlock + i) + k)) * (k < 2 ? 0.7f : 0.2f);
        }
        int firstRun(int) noexcept override { return 0; }
        int process(int thread) noexcept override
        {
            for (int k = 0; k < 4; ++k)
            {
                float* data = m_mixer.getThreadLine(m_lines[k], thread)->beginWrite();
                for (int i = 0; i < kBlock; ++i)
                    data[i] = value(block, k, i);
            }
            ++block;
            return 0;
        }
        int block = 0;

    private:
        cDspMixerBuffer& m_mixer;
        int m_lines[4];
    };

    Engine engine;
    cAudioProcessorThread& p = engine.processor;
    const int lines[4] = { p.getMasterBus()[0], p.getMasterBus()[1], p.getAuxBus()[0], p.getAuxBus()[1] };
    auto* job = new PatternJob(p.getMixerBuffer(), lines);
    p.getMasterJobs().add(job);

    // Steady at 1, a glide down, a jump to a signed zero and back up, each given time to settle.
    const float gains[] = { 1.0f, 0.5f, -0.0f, 1.7f };
    for (const float gain : gains)
    {
        p.setMasterGain(gain);
        for (int b = 0; b < 100; ++b)
        {
            cDspFade ramp = p.getMasterFade();
            const int block = job->block;
            std::vector<float> left, right;
            engine.render(1, left, right);
            for (int i = 0; i < kBlock; ++i)
            {
                const float g = ramp.tick();
                const float expected[2] = { (PatternJob::value(block, 0, i) + PatternJob::value(block, 2, i)) * g,
                                            g * (PatternJob::value(block, 1, i) + PatternJob::value(block, 3, i)) };
                ASSERT_EQ(std::memcmp(&left[i], &expected[0], sizeof(float)), 0) << gain << " block " << b << " sample " << i;
                ASSERT_EQ(std::memcmp(&right[i], &expected[1], sizeof(float)), 0) << gain << " block " << b << " sample " << i;
            }
        }
        EXPECT_TRUE(p.getMasterFade().isSteady()) << gain;
    }
}

TEST(cAudioProcessorThread, SilentEngineRestsItsEffectsAndWakesThemForTheNextNote)
{
    const std::string bank = harness::writeToneBank("rest_sine.sf2", { harness::Tone{ "Sine", 0, 0, 480.0, 0.5f } });
    harness::EngineHarness h;
    ASSERT_NE(h.addBank(bank), nullptr);
    h.controlChange(0, 91, 100); // a reverb send, so the master reverb has a tail to ring out
    h.noteOn(0, 60, 100);
    std::vector<float> first = h.renderLeft(h.blocksFor(0.3));
    h.noteOff(0, 60);
    h.renderLeft(h.blocksFor(0.2));
    const int modules = h.engine().getEffectsJobCount();
    ASSERT_GE(modules, 2) << "the master reverb and the instrument's module";
    EXPECT_LT(h.engine().getRestingEffectCount(), modules);

    // Long after the note and the reverb's tail died out, every module skips its work.
    std::vector<float> silence = h.renderLeft(h.blocksFor(15.0));
    EXPECT_EQ(h.engine().getRestingEffectCount(), modules);
    EXPECT_LT(audio::peak(std::vector<float>(silence.end() - 4800, silence.end())), 1e-6);

    // The next note wakes them and sounds as the first did.
    h.noteOn(0, 60, 100);
    std::vector<float> again = h.renderLeft(h.blocksFor(0.3));
    EXPECT_LT(h.engine().getRestingEffectCount(), modules);
    EXPECT_NEAR(audio::rms(again), audio::rms(first), 0.02 * audio::rms(first));
}

// An engine with nothing that could sound skips its lists; one kept busy by an extra master job
// that writes nothing runs them every block. Through a note, long silences, a setting and a
// volume change and a preset change made at rest and a second note, both must give the same
// output, bit for bit.
TEST(cAudioProcessorThread, RestingEngineSoundsBitForBitAsOneThatRunsItsLists)
{
    // The second tone is of another kind: changing to it releases the first one's module.
    const std::string bank =
        harness::writeToneBank("rest_pair.sf2", { harness::Tone{ "Low", 0, 0, 240.0, 0.5f },
                                                  harness::Tone{ "High", 1, 0, 480.0, 0.4f, -3986, 2 } });
    harness::EngineHarness resting;
    harness::EngineHarness busy;
    ASSERT_NE(resting.addBank(bank), nullptr);
    ASSERT_NE(busy.addBank(bank), nullptr);
    busy.engine().getMasterJobs().add(new ConstantJob(busy.engine().getMixerBuffer(), {}, 0.0f));

    harness::Stereo out[2];
    int restedBlocks = 0;
    int blocksWithOtherModules = 0;
    const auto both = [&](const auto& play) {
        play(resting);
        play(busy);
    };
    const auto render = [&](double seconds) {
        for (int b = 0; b < resting.blocksFor(seconds); ++b)
        {
            resting.render(1, out[0]);
            busy.render(1, out[1]);
            restedBlocks += resting.engine().isAtRest() ? 1 : 0;
            ASSERT_FALSE(busy.engine().isAtRest());
            // A module released at rest finishes in the same block in both.
            if (resting.engine().getEffectsJobCount() != busy.engine().getEffectsJobCount())
                ++blocksWithOtherModules;
        }
    };

    both([](harness::EngineHarness& h) {
        h.controlChange(0, 91, 100); // the master reverb rings on after the note
        h.noteOn(0, 48, 100);
    });
    render(0.3);
    both([](harness::EngineHarness& h) { h.noteOff(0, 48); });
    render(15.0);
    EXPECT_TRUE(resting.engine().isAtRest());
    const int restedFirst = restedBlocks;
    EXPECT_GT(restedFirst, resting.blocksFor(5.0));

    both([](harness::EngineHarness& h) { h.controlChange(0, 91, 40); });
    render(5.0);
    both([](harness::EngineHarness& h) { h.programChange(0, 1); });
    render(5.0);
    both([](harness::EngineHarness& h) { h.systemParameter(0, 300); }); // glides while nothing sounds
    render(1.0);
    both([](harness::EngineHarness& h) { h.noteOn(0, 60, 90); });
    render(0.5);
    EXPECT_FALSE(resting.engine().isAtRest());
    both([](harness::EngineHarness& h) { h.noteOff(0, 60); });
    render(15.0);
    EXPECT_TRUE(resting.engine().isAtRest());
    EXPECT_GT(restedBlocks, restedFirst + resting.blocksFor(10.0));

    EXPECT_EQ(blocksWithOtherModules, 0);
    ASSERT_EQ(out[0].left.size(), out[1].left.size());
    EXPECT_GT(audio::peak(out[0].left), 0.05f);
    EXPECT_TRUE(out[0].left == out[1].left && out[0].right == out[1].right)
        << "the resting engine's output differs from the busy one's";
}
