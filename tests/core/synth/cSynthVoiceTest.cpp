#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "bank/model/cXZoneIterator.h"
#include "bank/model/cXfont.h"
#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynthVoice.h"
#include "support/AudioMeasure.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"
#include "support/VoiceChannel.h"

// Counts heap allocations while armed, so a test can show that a note start and its blocks
// allocate nothing once the voice has played before. The replacement pair is malloc and free,
// which the compiler cannot see as matching new and delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace
{
std::atomic<bool> g_countAllocations{ false };
std::atomic<int> g_allocations{ 0 };
}

namespace
{
void* countedAllocation(std::size_t size) noexcept
{
    if (g_countAllocations.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
}

// Every plain and array form, so that no pointer crosses from one allocator to the other.
void* operator new(std::size_t size)
{
    if (void* p = countedAllocation(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = countedAllocation(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace
{
constexpr int kBlock = kEngineBlockSize;
constexpr double kRate = 48000.0;
constexpr double kBaseHz = 480.0; // the fixture sine: 100 points a period, root key 60

using Gens = std::vector<std::pair<uint16_t, int>>;

// One preset per case, program = case number, each an instrument with one looping zone.
struct Case
{
    const char* name;
    Gens generators;
    int sample = 0;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> list = {
        { "Plain", {} },                                                          // 0
        { "Root 64", { { sf2::OverridingRootKey, 64 } } },                        // 1
        { "Coarse 2 Fine -30", { { sf2::CoarseTune, 2 }, { sf2::FineTune, -30 } } }, // 2
        { "Corrected", {}, 1 },                                                   // 3: sample +25 cents
        { "Play key 60", { { sf2::Keynum, 60 } } },                               // 4
        { "Ext fine", { { sf2::ExtendedFineTune, 5000 } } },                      // 5: +50 cents
        { "Rx off", { { sf2::RxTuning, 0 } } },                                   // 6
        { "Attenuated", { { sf2::InitialAttenuation, 150 } } },                   // 7: 60 cB
        { "Envelopes",                                                            // 8
          { { sf2::DelayVolEnv, -3986 }, { sf2::AttackVolEnv, -1200 }, { sf2::HoldVolEnv, 0 },
            { sf2::KeynumToVolEnvHold, 100 }, { sf2::DecayVolEnv, 1200 }, { sf2::SustainVolEnv, 200 },
            { sf2::ReleaseVolEnv, -2400 }, { sf2::AttackModEnv, -1200 }, { sf2::ModEnvAttackAttenuation, 250 },
            { sf2::SustainModEnv, 500 } } },
        { "Release", { { sf2::ReleaseVolEnv, -2400 }, { sf2::DecayVolEnv, 1200 } } }, // 9: 0.25 s, decay 2 s
        { "Panned left", { { sf2::Pan, -500 } } },                                // 10
        { "One-shot", { { sf2::SampleModes, 0 } } },                              // 11: plays once
        { "Random tune", { { sf2::RandomTune, 9999 } } },                         // 12
        { "Glide", { { sf2::PortamentoTime, -1200 } } },                          // 13: 0.5 s
    };
    return list;
}

std::vector<uint8_t> fixtureBank()
{
    sf2::Sf2Writer w;
    w.setName("Voice Fixture");
    // 9600 points of a 480 Hz sine; the loop holds 48 whole periods, so it wraps without a seam.
    const std::vector<float> sine = sf2::Sf2Writer::sine(kBaseHz, kRate, 9600, 0.5f);
    w.addSample("Sine", sine, 48000, 4800, 9600, 60);
    sf2::Sample corrected = w.sampleAt(0);
    corrected.name = "Sine+25";
    corrected.correction = 25;
    w.addSample(corrected);

    for (size_t i = 0; i < cases().size(); ++i)
    {
        const Case& c = cases()[i];
        const int instrument = w.addInstrument(c.name);
        sf2::Zone& zone = w.instrumentZone(instrument);
        bool modeSet = false;
        for (const auto& g : c.generators)
        {
            zone.gen(g.first, g.second);
            modeSet = modeSet || g.first == sf2::SampleModes;
        }
        if (!modeSet)
            zone.gen(sf2::SampleModes, 1);
        zone.sample(c.sample);
        const int preset = w.addPreset(c.name, static_cast<int>(i), 0);
        w.presetZone(preset).instrument(instrument);
    }
    return w.bytes();
}

struct Engine
{
    Engine()
    {
        processor.setMasterJoins(true);
        processor.startThreads();
    }
    ~Engine() { processor.stopThreads(); }

    std::vector<float> renderLeft(int blocks)
    {
        std::vector<float> left;
        left.reserve(static_cast<size_t>(blocks) * kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            float l[kBlock];
            float r[kBlock];
            float* outputs[2] = { l, r };
            processor.render(outputs, kBlock);
            left.insert(left.end(), l, l + kBlock);
        }
        return left;
    }

    cAudioProcessorThread processor;
};

class cSynthVoiceTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string path = sf2::tempPath("voice_fixture.sf2");
        ASSERT_TRUE(sf2::writeFile(path, fixtureBank()));
        s_bank = std::make_unique<cXfont>();
        ASSERT_EQ(s_bank->load(path), 0);
    }
    static void TearDownTestSuite() { s_bank.reset(); }

    void SetUp() override
    {
        // Volume full up, so the only attenuation is the zone's and the velocity's.
        m_container.m_channel.controlChange(7, 127);
    }

    static const cXPreset* preset(int program) { return s_bank->findPreset(cXProgram(program, 0, 0)); }

    // Attaches, routes to the master lines (left and right only) and starts the note.
    // The zone is matched for zoneKey (default: the key), as a layer does before a key shift.
    void start(cSynthVoice& voice, int program, int key, int velocity = 127, int zoneKey = -1)
    {
        voice.attach(&m_container);
        const cDspBusLine& master = m_engine.processor.getMasterBus();
        voice.setBusLine(cDspBusLine(master[0], master[1], -1));
        const cXPreset* p = preset(program);
        ASSERT_NE(p, nullptr) << program;
        cXZoneIterator it(p, zoneKey < 0 ? key : zoneKey, velocity, 0);
        ASSERT_TRUE(it.first()) << program;
        voice.noteOn(key, velocity, it);
        m_engine.processor.commitMessages();
    }

    void release(cSynthVoice& voice)
    {
        voice.noteOff(0, 0);
        m_engine.processor.commitMessages();
    }

    // Pitch of a held note, in cents above the fixture's 480 Hz.
    double measuredCents(int program, int key)
    {
        cSynthVoice& voice = newVoice();
        start(voice, program, key);
        const std::vector<float> out = m_engine.renderLeft(110);
        const double hz = audio::zeroCrossingFrequency(out.data() + 10 * kBlock, out.size() - 10 * kBlock, kRate);
        voice.kill();
        m_engine.renderLeft(1);
        return audio::centsBetween(hz, kBaseHz);
    }

    // Steady-state peak of a held note (after its attack).
    double measuredPeak(int program, int key, int velocity)
    {
        cSynthVoice& voice = newVoice();
        start(voice, program, key, velocity);
        const std::vector<float> out = m_engine.renderLeft(40);
        voice.kill();
        m_engine.renderLeft(1);
        return audio::peak(out.data() + 20 * kBlock, out.size() - 20 * kBlock);
    }

    // Voices live in the fixture and go after the block processor, whose job list may still
    // hold their jobs.
    cSynthVoice& newVoice()
    {
        m_voices.push_back(std::make_unique<cSynthVoice>());
        return *m_voices.back();
    }

    static std::unique_ptr<cXfont> s_bank;
    std::vector<std::unique_ptr<cSynthVoice>> m_voices;
    Engine m_engine;
    voicefix::Channel m_container{ &m_engine.processor };
};

std::unique_ptr<cXfont> cSynthVoiceTest::s_bank;
}

// Pitch follows key against root key, the tune generators, the sample's correction and, with
// Rx tuning on, the channel's key tune (temperament, master and fine tune) and the master key
// tune; with Rx tuning off only a voice asking for the master tune gets it.
TEST_F(cSynthVoiceTest, PitchFollowsKeyRootTuneGeneratorsAndContainerTunings)
{
    struct Row
    {
        const char* what;
        int program;
        int key;
        double masterTune, keyOffset60, masterKeyTune;
        double cents;
    };
    const Row rows[] = {
        { "root key", 0, 60, 0, 0, 0, 0 },
        { "an octave up", 0, 72, 0, 0, 0, 1200 },
        { "a fourth down", 0, 55, 0, 0, 0, -500 },
        { "overriding root key 64", 1, 60, 0, 0, 0, -400 },
        { "coarse 2, fine -30", 2, 60, 0, 0, 0, 170 },
        { "sample correction +25", 3, 60, 0, 0, 0, 25 },
        { "play key 60 whatever is pressed", 4, 67, 0, 0, 0, 0 },
        { "extended fine 5000 (1/10000 semitone)", 5, 60, 0, 0, 0, 50 },
        { "master tune", 0, 60, 12, 0, 0, 12 },
        { "key 60's temperament offset", 0, 60, 0, -14, 0, -14 },
        { "master key tune", 0, 60, 0, 0, 33, 33 },
        { "all three add", 0, 60, 5, 7, 11, 23 },
        { "Rx tuning off ignores the tunings", 6, 60, 5, 7, 11, 0 },
    };
    for (const Row& r : rows)
    {
        m_container.m_masterTune = r.masterTune;
        m_container.m_keyOffset[60] = r.keyOffset60;
        m_container.m_masterKeyTune = r.masterKeyTune;
        EXPECT_NEAR(measuredCents(r.program, r.key), r.cents, 0.5) << r.what;
    }

    // A voice that wants only the master tune (organ oscillators) gets it with Rx tuning off.
    m_container.m_masterTune = 9;
    m_container.m_keyOffset[60] = 40;
    m_container.m_masterKeyTune = 40;
    cSynthVoice& voice = newVoice();
    voice.attach(&m_container);
    voice.setMasterTuneOnly(true);
    voice.setBusLine(cDspBusLine(m_engine.processor.getMasterBus()[0], m_engine.processor.getMasterBus()[1], -1));
    cXZoneIterator it(preset(6), 60, 127, 0);
    ASSERT_TRUE(it.first());
    voice.noteOn(60, 127, it);
    m_engine.processor.commitMessages();
    const std::vector<float> out = m_engine.renderLeft(110);
    EXPECT_NEAR(audio::centsBetween(audio::zeroCrossingFrequency(out.data() + 10 * kBlock, 100 * kBlock, kRate), kBaseHz),
                9.0, 0.5);
}

// Random tune detunes by up to its amount in hundredths of a cent, chosen by the voice's random
// number (drawn at attach) taken modulo 2000.
TEST_F(cSynthVoiceTest, RandomTuneFollowsTheVoiceRandomNumber)
{
    const struct
    {
        int random;
        double cents;
    } rows[] = { { 0, -99.99 }, { 999, -0.09 }, { 1999, 99.89 }, { -1, 99.89 }, { 4000, -99.99 } };
    for (const auto& r : rows)
    {
        cSynthVoice& voice = newVoice();
        voice.attach(&m_container);
        voice.m_random = r.random;
        voice.setBusLine(cDspBusLine(m_engine.processor.getMasterBus()[0], m_engine.processor.getMasterBus()[1], -1));
        cXZoneIterator it(preset(12), 60, 127, 0);
        ASSERT_TRUE(it.first());
        voice.noteOn(60, 127, it);
        m_engine.processor.commitMessages();
        const std::vector<float> out = m_engine.renderLeft(110);
        EXPECT_NEAR(audio::centsBetween(audio::zeroCrossingFrequency(out.data() + 10 * kBlock, 100 * kBlock, kRate), kBaseHz),
                    r.cents, 0.3)
            << r.random;
        voice.kill();
        m_engine.renderLeft(1);
    }
}

// A gliding note starts its interval away (two semitones at most) and reaches its own pitch
// after the portamento time; without a portamento time it starts at its own pitch.
TEST_F(cSynthVoiceTest, PortamentoGlidesIntoTheNote)
{
    const auto cents = [](const std::vector<float>& out, int fromBlock, int blocks) {
        return audio::centsBetween(audio::zeroCrossingFrequency(out.data() + fromBlock * kBlock, blocks * kBlock, kRate), kBaseHz);
    };
    for (const int program : { 13, 0 })
    {
        cSynthVoice& voice = newVoice();
        voice.attach(&m_container);
        voice.setPortamento(62, 60);
        voice.setBusLine(cDspBusLine(m_engine.processor.getMasterBus()[0], m_engine.processor.getMasterBus()[1], -1));
        cXZoneIterator it(preset(program), 60, 127, 0);
        ASSERT_TRUE(it.first());
        voice.noteOn(60, 127, it);
        m_engine.processor.commitMessages();
        const std::vector<float> out = m_engine.renderLeft(500);
        if (program == 13)
        {
            EXPECT_NEAR(cents(out, 2, 18), 194.0, 8.0) << "the first 25 ms, 6% into the glide";
            EXPECT_NEAR(cents(out, 170, 20), 100.0, 8.0) << "half way";
        }
        else
        {
            EXPECT_NEAR(cents(out, 2, 18), 0.0, 1.0);
        }
        EXPECT_NEAR(cents(out, 400, 100), 0.0, 0.5) << program;
        voice.kill();
        m_engine.renderLeft(1);
    }
}

// A tuning change reaches a sounding voice through updatePitch, and the key tune is asked for
// the pressed key even when the zone plays another.
TEST_F(cSynthVoiceTest, TuningChangeRetunesASoundingVoice)
{
    cSynthVoice& voice = newVoice();
    start(voice, 4, 67);
    EXPECT_EQ(m_container.m_lastKeyAsked, 67);
    m_engine.renderLeft(5);
    m_container.m_masterTune = 100;
    voice.updatePitch();
    const std::vector<float> out = m_engine.renderLeft(100);
    EXPECT_NEAR(audio::centsBetween(audio::zeroCrossingFrequency(out.data() + 5 * kBlock, 95 * kBlock, kRate), kBaseHz),
                100.0, 0.5);
}

// Level: the sample's peak times the centre pan gain at full velocity; velocity and the zone's
// attenuation lower it by their centibels; pan -500 leaves the right side silent.
TEST_F(cSynthVoiceTest, VelocityAndAttenuationGiveTheMeasuredLevel)
{
    // Controller 10 at its default 64 leaves the pan a hair right of centre.
    const double full = measuredPeak(0, 60, 127);
    EXPECT_NEAR(full, 0.5 * std::sin(M_PI / 4.0), 0.006);

    // Default velocity modulator: concave, 960 cB; at velocity 64 it is
    // 960 × -(20/96) log10((64/127)^2) = 119 cB.
    EXPECT_NEAR(audio::toDecibels(measuredPeak(0, 60, 64) / full), -11.9, 0.15);
    // Attenuation amount 150 in the bank is 60 cB in the voice.
    EXPECT_NEAR(audio::toDecibels(measuredPeak(7, 60, 127) / full), -6.0, 0.1);

    m_container.m_channel.controlChange(10, 0);
    cSynthVoice& voice = newVoice();
    start(voice, 10, 60);
    std::vector<float> left, right;
    for (int b = 0; b < 30; ++b)
    {
        float l[kBlock], r[kBlock];
        float* outputs[2] = { l, r };
        m_engine.processor.render(outputs, kBlock);
        left.insert(left.end(), l, l + kBlock);
        right.insert(right.end(), r, r + kBlock);
    }
    EXPECT_NEAR(audio::peak(left.data() + 20 * kBlock, 10 * kBlock), 0.5, 0.005);
    EXPECT_EQ(audio::peak(right), 0.0);
}

// A controller that a zone modulator reads re-applies the generators it drives: volume
// (controller 7, default modulator) lowers the sounding note.
TEST_F(cSynthVoiceTest, ControllerChangeReachesASoundingVoice)
{
    cSynthVoice& voice = newVoice();
    start(voice, 0, 60);
    const double before = audio::peak(m_engine.renderLeft(30));
    m_container.m_channel.controlChange(7, 64);
    voice.controllerChanged(128 + 7);
    const std::vector<float> after = m_engine.renderLeft(60);
    EXPECT_NEAR(audio::toDecibels(audio::peak(after.data() + 40 * kBlock, 20 * kBlock) / before), -11.9, 0.15);

    // A program change latches the volume the voice keeps from then on.
    voice.latchVolume();
    m_container.m_channel.controlChange(7, 127);
    voice.controllerChanged(128 + 7);
    const std::vector<float> latched = m_engine.renderLeft(60);
    EXPECT_NEAR(audio::toDecibels(audio::peak(latched.data() + 40 * kBlock, 20 * kBlock) / before), -11.9, 0.15);
}

// An organ's level change re-applies only the line gains: the same line, level and pan gains
// as the full volume/pan update, for a centred, a panned and an attenuated zone, before and
// after a pan controller moved the voice.
TEST_F(cSynthVoiceTest, LineGainChangeMatchesTheFullVolumePanUpdate)
{
    const float lineGains[][3] = { { 0.25f, 1.5f, 0.0f }, { 0.0f, 0.0f, 0.0f }, { 3.7f, 0.01f, 2.2f },
                                   { 1.0f, 1.0f, 1.0f } };
    for (int program : { 0, 10, 7 })
    {
        m_container.m_channel.controlChange(10, 64);
        cSynthVoice& quick = newVoice();
        cSynthVoice& full = newVoice();
        start(quick, program, 60, 90);
        start(full, program, 60, 90);
        for (int pan : { 64, 20 })
        {
            m_container.m_channel.controlChange(10, pan);
            quick.controllerChanged(128 + 10);
            full.controllerChanged(128 + 10);
            for (const auto& g : lineGains)
            {
                SCOPED_TRACE(testing::Message() << "program " << program << " pan " << pan << " gains " << g[0]);
                quick.applyLineGains(g[0], g[1], g[2]);
                full.setLineGains(g[0], g[1], g[2]);
                full.updateVolumePan();
                const cDspVoiceWg& a = quick.getVoiceJob().m_generator;
                const cDspVoiceWg& b = full.getVoiceJob().m_generator;
                EXPECT_EQ(a.m_leftGain, b.m_leftGain);
                EXPECT_EQ(a.m_rightGain, b.m_rightGain);
                EXPECT_EQ(a.m_thirdGain, b.m_thirdGain);
                EXPECT_EQ(a.m_gain, b.m_gain);
                EXPECT_EQ(a.m_levelScale, b.m_levelScale);
            }
        }
        // The pan moved the sound: the cheap path did not keep the centred gains.
        EXPECT_GT(quick.getVoiceJob().m_generator.m_leftGain, quick.getVoiceJob().m_generator.m_rightGain);
        quick.kill();
        full.kill();
        m_engine.renderLeft(1);
    }
}

// Envelope generators reach the sections of the voice's envelopes (lengths in 750 Hz ticks,
// hold scaled by the pressed key around 60).
TEST_F(cSynthVoiceTest, EnvelopeGeneratorsReachTheVoiceEnvelopes)
{
    const double tick = kRate / kBlock;
    for (const int key : { 60, 72 })
    {
        cSynthVoice& voice = newVoice();
        start(voice, 8, key);
        const cDspVoiceEnvADSR& amp = voice.getVoiceJob().m_generator.m_ampEnv;
        EXPECT_NEAR(amp.m_delay.m_length, 0.1 * tick, 1.0) << key;
        EXPECT_EQ(amp.m_attack.m_length, static_cast<uint32_t>(0.5 * tick));
        // Hold 0 timecents = 1 s at key 60; 100 timecents less per key above it.
        EXPECT_EQ(amp.m_hold.m_length, static_cast<uint32_t>(std::pow(2.0, (60 - key) * 100 / 1200.0) * tick));
        EXPECT_EQ(amp.m_decay.m_length, static_cast<uint32_t>(2.0 * tick));
        EXPECT_NEAR(amp.m_decay.m_coefficient, 1.0 / (1.0 + 1500.0 / (100.0 / 8.6859)), 1e-7);
        EXPECT_NEAR(amp.m_decay.m_target, std::pow(10.0, -200.0 / 200.0), 1e-6) << "sustain 200 cB";
        EXPECT_NEAR(amp.m_release.m_length, 0.25 * tick, 1.0);
        EXPECT_EQ(amp.m_release.m_target, 0.0f);
        const cDspVoiceModEnvADSR& mod = voice.getVoiceJob().m_generator.m_modEnv;
        EXPECT_EQ(mod.m_attack.m_length, static_cast<uint32_t>(0.5 * tick));
        EXPECT_NEAR(mod.m_attack.m_target, 0.75f, 1e-6);
        EXPECT_NEAR(mod.m_decay.m_target, 0.5f, 1e-6);
        voice.kill();
        m_engine.renderLeft(1);
    }

    // Played: silent through the delay, half way up in the middle of the attack.
    cSynthVoice& voice = newVoice();
    start(voice, 8, 60);
    const std::vector<float> out = m_engine.renderLeft(75 + 375 + 20);
    EXPECT_EQ(audio::peak(out.data(), 70 * kBlock), 0.0) << "delay";
    const double top = 0.5 * std::sin(M_PI / 4.0);
    EXPECT_NEAR(audio::peak(out.data() + (75 + 187) * kBlock, 4 * kBlock) / top, 0.5, 0.03) << "mid attack";
    EXPECT_NEAR(audio::peak(out.data() + (75 + 380) * kBlock, 10 * kBlock) / top, 1.0, 0.03) << "attack done";
}

// Note off: the release takes the note to silence and the job finishes; the voice is free.
TEST_F(cSynthVoiceTest, ReleaseLeadsToSilenceAndTheJobFinishing)
{
    cSynthVoice& voice = newVoice();
    start(voice, 9, 60);
    m_engine.renderLeft(20);
    EXPECT_TRUE(voice.isBusy());
    EXPECT_EQ(m_engine.processor.getPolyphonyJobCount(), 1);

    release(voice);
    // 0.25 s across 100 dB: 75 blocks (0.1 s) in, about 39 dB down and still sounding.
    const std::vector<float> tail = m_engine.renderLeft(225);
    const double before = 0.5 * std::sin(M_PI / 4.0);
    const double c = 1.0 / (1.0 + 187.0 / (100.0 / 8.6859));
    EXPECT_NEAR(audio::toDecibels(audio::peak(tail.data() + 75 * kBlock, kBlock) / before),
                audio::toDecibels(std::pow(1.0 - c, 75.0)), 2.0);
    EXPECT_FALSE(voice.isBusy());
    EXPECT_EQ(m_engine.processor.getPolyphonyJobCount(), 0);
    EXPECT_EQ(audio::peak(tail.data() + 200 * kBlock, 25 * kBlock), 0.0);

    // Releasing it again only logs.
    voice.noteOff(60, 64);
    EXPECT_EQ(m_engine.processor.commitMessages(), 0);
}

// With damper release on, a note released while the pedal is down keeps its natural decay; lifting
// the pedal shortens it to the release time from that moment.
TEST_F(cSynthVoiceTest, DamperPedalHoldsAReleasedNoteUntilLifted)
{
    cSynthVoice& voice = newVoice();
    start(voice, 9, 60);
    voice.enableDamperRelease();
    m_container.m_channel.controlChange(64, 127);
    m_engine.renderLeft(10);
    release(voice);
    EXPECT_EQ(voice.getVoiceJob().m_generator.m_ampEnv.m_release.m_length, static_cast<uint32_t>(2.0 * kRate / kBlock));
    std::vector<float> held = m_engine.renderLeft(300); // 0.4 s: past the 0.25 s release
    EXPECT_TRUE(voice.isBusy());
    EXPECT_GT(audio::peak(held.data() + 290 * kBlock, 10 * kBlock), 0.01);

    m_container.m_channel.controlChange(64, 0);
    voice.controllerChanged(128 + 64);
    m_engine.renderLeft(300);
    EXPECT_FALSE(voice.isBusy());
}

// A killed note is silent from its next block on and its job ends, even when it was killed
// before its first block.
TEST_F(cSynthVoiceTest, KillSilencesAtTheNextBlockEvenBeforeTheFirst)
{
    cSynthVoice& sounding = newVoice();
    start(sounding, 0, 60);
    m_engine.renderLeft(10);
    sounding.kill();
    cSynthVoice& fresh = newVoice();
    start(fresh, 0, 64);
    fresh.kill();
    const std::vector<float> out = m_engine.renderLeft(3);
    EXPECT_LT(audio::peak(out.data() + kBlock, 2 * kBlock), 1e-6);
    EXPECT_FALSE(sounding.isBusy());
    EXPECT_FALSE(fresh.isBusy());
    EXPECT_EQ(m_engine.processor.getPolyphonyJobCount(), 0);
}

// Every start stamps a new serial; the voice answers modulator sources from its note and its
// channel; keys outside 0..127 (after a key shift) start safely and read no pressure entry.
TEST_F(cSynthVoiceTest, SerialsSourcesAndKeysOutsideTheKeyboard)
{
    cSynthVoice& a = newVoice();
    cSynthVoice& b = newVoice();
    start(a, 0, 60, 100);
    start(b, 0, 62, 90);
    EXPECT_EQ(b.getSerial(), a.getSerial() + 1);
    const uint32_t first = a.getSerial();
    a.kill();
    m_engine.renderLeft(1);
    start(a, 0, 61);
    EXPECT_NE(a.getSerial(), first);

    m_container.m_channel.setPolyphonicPressure(62, 33);
    m_container.m_channel.setChannelPressure(44);
    m_container.m_channel.setPitchBend(12000);
    m_container.m_channel.controlChange(74, 55);
    EXPECT_EQ(b.getSourceValue(2), 90);
    EXPECT_EQ(b.getSourceValue(3), 62);
    EXPECT_EQ(b.getSourceValue(10), 33);
    EXPECT_EQ(b.getSourceValue(13), 44);
    EXPECT_EQ(b.getSourceValue(14), 12000);
    EXPECT_EQ(b.getSourceValue(16), 2);
    EXPECT_EQ(b.getSourceValue(20), 127);
    EXPECT_EQ(b.getSourceValue(128 + 74), 55);
    EXPECT_EQ(b.getSourceValue(256), 0);
    EXPECT_EQ(b.getSourceValue(-1), 0);
    // Zone velocity: the zone spans 0..127, so velocity 90 reads 90 × 127 / 128.
    EXPECT_EQ(b.getSourceValue(18), 89);

    for (const int key : { 140, -7 })
    {
        cSynthVoice& outside = newVoice();
        start(outside, 0, key, 127, 60);
        EXPECT_EQ(m_container.m_lastKeyAsked, key);
        EXPECT_EQ(outside.getSourceValue(3), key);
        EXPECT_EQ(outside.getSourceValue(10), 0);
        m_engine.renderLeft(5);
        outside.kill();
        m_engine.renderLeft(1);
        EXPECT_FALSE(outside.isBusy()) << key;
    }
    a.kill();
    b.kill();
    m_engine.renderLeft(1);
}

// An iterator that stands on no zone starts nothing: the voice stays free and nothing sounds.
TEST_F(cSynthVoiceTest, IteratorWithoutZoneStartsNothing)
{
    cSynthVoice& voice = newVoice();
    start(voice, 0, 60);
    voice.kill();
    m_engine.renderLeft(1);

    voice.attach(&m_container);
    cXZoneIterator it(preset(0), 60, 127, 5); // no zone of layer 5
    EXPECT_FALSE(it.first());
    voice.noteOn(60, 127, it);
    EXPECT_EQ(m_engine.processor.commitMessages(), 0);
    EXPECT_FALSE(voice.isBusy());
    EXPECT_EQ(audio::peak(m_engine.renderLeft(2)), 0.0);
}

// Looping layers can be turned into one-shots; a sample that does not loop is left alone.
TEST_F(cSynthVoiceTest, DisableSustainMakesALoopingNoteEndAtItsRelease)
{
    cSynthVoice& looping = newVoice();
    start(looping, 9, 60);
    looping.disableSustain();
    m_engine.renderLeft(20);
    release(looping);
    m_engine.renderLeft(3);
    EXPECT_FALSE(looping.isBusy()) << "ends at once on reaching the release";

    cSynthVoice& once = newVoice();
    start(once, 11, 60);
    const cDspVoiceEnvADSR& env = once.getVoiceJob().m_generator.m_ampEnv;
    const uint32_t sustain = env.m_sustain.m_length;
    once.disableSustain();
    EXPECT_EQ(env.m_sustain.m_length, sustain);
    once.kill();
    m_engine.renderLeft(1);
}

TEST_F(cSynthVoiceTest, PortamentoIsClampedToTwoSemitones)
{
    cSynthVoice& voice = newVoice();
    voice.setPortamento(72, 60);
    EXPECT_EQ(voice.m_portamento, 200);
    voice.setPortamento(60, 62);
    EXPECT_EQ(voice.m_portamento, -200);
}

// Once a voice has played, starting it again and rendering its blocks allocates nothing.
TEST_F(cSynthVoiceTest, NoteStartAndRenderDoNotAllocate)
{
    cSynthVoice& voice = newVoice();
    start(voice, 2, 60);
    m_engine.renderLeft(4);
    release(voice);
    m_engine.renderLeft(4);
    voice.kill();
    m_engine.renderLeft(1);

    const cXPreset* p = preset(2);
    const cDspBusLine& master = m_engine.processor.getMasterBus();
    const cDspBusLine bus(master[0], master[1], -1);
    float l[kBlock], r[kBlock];
    float* outputs[2] = { l, r };

    g_allocations = 0;
    g_countAllocations = true;
    voice.attach(&m_container);
    voice.setBusLine(bus);
    cXZoneIterator it(p, 60, 100, 0);
    it.first();
    voice.noteOn(60, 100, it);
    m_engine.processor.commitMessages();
    for (int b = 0; b < 8; ++b)
        m_engine.processor.render(outputs, kBlock);
    voice.controllerChanged(128 + 7);
    voice.noteOff(60, 0);
    m_engine.processor.commitMessages();
    m_engine.processor.render(outputs, kBlock);
    g_countAllocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
    voice.kill();
    m_engine.renderLeft(1);
}
