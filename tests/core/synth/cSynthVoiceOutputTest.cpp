#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bankwriter/Sf2Writer.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynth.h"
#include "support/EngineHarness.h"
#include "support/HeapCallCounter.h"
#include "support/OutputReference.h"
#include "support/TempPath.h"

// What note starts make of a varied bank, held against a reference rendered once: work on the
// speed of note-on (zone lookup, generator and modulator resolution, envelope and LFO set-up,
// voice allocation and stealing) must not change what is heard. The bank stacks several zones
// on a key from two preset zones over global zones at both levels, with velocity layers, a
// stereo pair, all three loop modes, exclusive classes, offsets and modulators at every level,
// and the performance moves controllers under sounding notes, uses the pedal and overruns the
// voice pool. Set Q7R_WRITE_VOICE_REFERENCE=1 to write the reference anew (only after a change
// that is meant to be heard).
namespace
{
constexpr int kBlock = 64;

uint32_t g_random = 1;
int fixedRandom()
{
    g_random = g_random * 1664525u + 1013904223u;
    return static_cast<int>(g_random >> 1);
}

// SoundFont 2 modulator source words: controller flag, direction, polarity and curve type.
constexpr uint16_t kCc = 0x0080;
constexpr uint16_t kNegative = 0x0100;
constexpr uint16_t kBipolar = 0x0200;
constexpr uint16_t kConcave = 0x0400;
constexpr uint16_t kVelocity = 2;
constexpr uint16_t kKey = 3;
constexpr uint16_t kChannelPressure = 13;
constexpr uint16_t kPitchWheel = 14;

std::vector<float> wave(double frequency, size_t frames, int harmonics, float amplitude)
{
    std::vector<float> out(frames, 0.0f);
    for (size_t i = 0; i < frames; ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            v += std::sin(2.0 * M_PI * frequency * h * static_cast<double>(i) / 48000.0) / h;
        out[i] = static_cast<float>(amplitude * v);
    }
    return out;
}

std::string writeBank()
{
    sf2::Sf2Writer w;
    w.setName("Note Start Mix");
    // Whole periods in every loop, so the loops wrap without a seam.
    const int sine = w.addSample("Sine", wave(480.0, 9600, 1, 0.5f), 48000, 4800, 9600, 60);
    const int buzz = w.addSample("Buzz", wave(240.0, 12000, 6, 0.3f), 44100, 2000, 11800, 57);
    sf2::Sample left;
    left.name = "Left";
    sf2::Sample right;
    right.name = "Right";
    for (sf2::Sample* s : { &left, &right })
    {
        const std::vector<float> data = wave(s == &left ? 300.0 : 302.0, 9600, 3, 0.4f);
        for (float x : data)
            s->data.push_back(static_cast<int16_t>(std::lrint(x * 32767.0f)));
        s->loopStart = 1600;
        s->loopEnd = 9600;
        s->rootKey = 62;
    }
    left.type = 4;
    right.type = 2;
    left.link = 3;
    right.link = 2;
    const int leftIndex = w.addSample(left);
    const int rightIndex = w.addSample(right);
    const int click = w.addSample("Click", wave(1200.0, 2400, 2, 0.6f), 32000, 0, 0, 72);

    // Keys, velocities and controllers: a global zone with envelopes, LFOs, a filter and its own
    // modulators; velocity layers; a stereo pair; a loop-until-release zone.
    const int keys = w.addInstrument("Keys");
    w.instrumentZone(keys)
        .gen(sf2::AttackVolEnv, -3600)
        .gen(sf2::HoldVolEnv, -4000)
        .gen(sf2::DecayVolEnv, 600)
        .gen(sf2::SustainVolEnv, 120)
        .gen(sf2::ReleaseVolEnv, -2400)
        .gen(sf2::KeynumToVolEnvDecay, 40)
        .gen(sf2::InitialFilterFc, 9000)
        .gen(sf2::InitialFilterQ, 60)
        .gen(sf2::ModEnvToFilterFc, -2000)
        .gen(sf2::AttackModEnv, -2400)
        .gen(sf2::DecayModEnv, 0)
        .gen(sf2::SustainModEnv, 400)
        .gen(sf2::FreqModLfo, -600)
        .gen(sf2::ModLfoToPitch, 12)
        .gen(sf2::ModLfoToVolume, 15)
        .gen(sf2::DelayVibLfo, -2000)
        .gen(sf2::FreqVibLfo, 200)
        .gen(sf2::VibLfoToPitch, 8)
        .mod({ static_cast<uint16_t>(kVelocity | kNegative | kConcave), sf2::InitialFilterFc, -1800, 0, 0 })
        .mod({ static_cast<uint16_t>(kCc | 74), sf2::ModLfoToFilterFc, 2400, 0, 0 });
    w.instrumentZone(keys).keyRange(0, 127).velRange(0, 79).sample(sine).gen(sf2::SampleModes, 1);
    w.instrumentZone(keys)
        .keyRange(0, 127)
        .velRange(80, 127)
        .sample(buzz)
        .gen(sf2::SampleModes, 3)
        .gen(sf2::InitialAttenuation, 30)
        .mod({ static_cast<uint16_t>(kChannelPressure), sf2::VibLfoToPitch, 40, 0, 0 });
    w.instrumentZone(keys).keyRange(50, 90).sample(leftIndex).gen(sf2::SampleModes, 1).gen(sf2::Pan, -500);
    w.instrumentZone(keys)
        .keyRange(50, 90)
        .sample(rightIndex)
        .gen(sf2::SampleModes, 1)
        .gen(sf2::Pan, 500)
        .gen(sf2::FineTune, 7)
        .mod({ static_cast<uint16_t>(kKey | kBipolar), sf2::Pan, 200, 0, 0 });

    // Percussion: one-shots at fixed keys, two exclusive classes, start and loop offsets.
    const int kit = w.addInstrument("Kit");
    w.instrumentZone(kit).gen(sf2::ReleaseVolEnv, -3000).gen(sf2::ExclusiveClass, 1);
    w.instrumentZone(kit).keyRange(36, 36).sample(click).gen(sf2::SampleModes, 0).gen(sf2::Keynum, 60);
    w.instrumentZone(kit)
        .keyRange(38, 38)
        .sample(buzz)
        .gen(sf2::SampleModes, 0)
        .gen(sf2::StartAddrsOffset, 300)
        .gen(sf2::EndAddrsOffset, -2000)
        .gen(sf2::DecayVolEnv, -1200)
        .gen(sf2::SustainVolEnv, 1440)
        .gen(sf2::ExclusiveClass, 2);
    w.instrumentZone(kit)
        .keyRange(42, 44)
        .sample(sine)
        .gen(sf2::SampleModes, 1)
        .gen(sf2::StartloopAddrsOffset, 480)
        .gen(sf2::EndloopAddrsOffset, -960)
        .gen(sf2::CoarseTune, 12)
        .gen(sf2::Velocity, 90)
        .gen(sf2::ExclusiveClass, 2);

    const int keysPreset = w.addPreset("Stack", 0, 0);
    w.presetZone(keysPreset).gen(sf2::InitialAttenuation, 20).gen(sf2::FineTune, -5).mod(
        { static_cast<uint16_t>(kCc | 1), sf2::VibLfoToPitch, 30, 0, 0 });
    w.presetZone(keysPreset).instrument(keys);
    // A second preset zone stacks the keys again an octave up over the middle of the keyboard,
    // with preset offsets and a preset modulator that adds to the default one on the pitch wheel.
    w.presetZone(keysPreset)
        .keyRange(55, 80)
        .velRange(30, 127)
        .gen(sf2::CoarseTune, 12)
        .gen(sf2::InitialFilterFc, -1200)
        .gen(sf2::Pan, 150)
        .gen(sf2::InitialAttenuation, 60)
        .gen(sf2::ReleaseVolEnv, 1200)
        .mod({ static_cast<uint16_t>(kPitchWheel | kBipolar), sf2::FineTune, 50, 16, 0 })
        .instrument(keys);

    const int kitPreset = w.addPreset("Kit", 1, 0);
    w.presetZone(kitPreset).gen(sf2::Pan, -200).instrument(kit);

    const std::string path = sf2::tempPath("note_start_mix.sf2");
    EXPECT_TRUE(sf2::writeFile(path, w.bytes()));
    return path;
}

// Two channels of keys and one of percussion: chords in every velocity layer, controllers
// moved under them, the pedal, exclusive retriggers, then a cluster that overruns the pool.
std::vector<double> render()
{
    g_random = 1;
    harness::EngineHarness h(48000.0f);
    h.engine().getRandom().setTestSource(&fixedRandom);
    EXPECT_NE(h.addBank(writeBank()), nullptr);
    for (int channel = 0; channel < 3; ++channel)
    {
        h.programChange(channel, channel == 2 ? 1 : 0);
        h.controlChange(channel, 91, 0);
        h.controlChange(channel, 93, 0);
    }
    harness::Stereo out;
    const auto blocks = [&](int n) { h.render(n, out); };

    for (auto [key, velocity] : { std::pair{ 48, 40 }, { 55, 100 }, { 60, 127 }, { 64, 70 }, { 71, 20 } })
        h.noteOn(0, key, velocity);
    h.noteOn(2, 36, 100);
    h.noteOn(2, 38, 90);
    blocks(12);
    h.controlChange(0, 1, 100);
    h.pitchBend(0, 3000);
    h.channelPressure(0, 90);
    h.noteOn(2, 42, 110);
    blocks(10);
    h.noteOn(2, 44, 60); // same class as 42 and 38
    h.controlChange(0, 74, 100);
    h.controlChange(0, 7, 90);
    h.controlChange(0, 10, 30);
    h.controlChange(0, 11, 100);
    blocks(20);
    h.controlChange(1, 64, 127);
    for (int key : { 50, 57, 62, 69, 76, 83 })
        h.noteOn(1, key, 30 + key);
    blocks(15);
    for (int key : { 50, 57, 62, 69, 76, 83 })
        h.noteOff(1, key);
    h.noteOff(0, 60);
    h.noteOff(0, 71);
    h.pitchBend(0, -5000);
    blocks(20);
    h.controlChange(1, 64, 0);
    h.noteOn(2, 36, 127);
    // Past the age from which sounding voices may be stolen.
    blocks(300);
    // More voices than the pool holds: the later notes steal the quietest old ones, then the
    // quietest of any age that has been heard, then the earliest of this burst's unheard notes.
    for (int key = 24; key < 104; ++key)
        h.noteOn(1, key, 40 + key % 80);
    for (int key = 45; key < 85; ++key)
        h.noteOn(0, key, 50 + key);
    blocks(25);
    for (int key = 24; key < 104; key += 2)
        h.noteOff(1, key);
    h.noteOn(0, 66, 96);
    blocks(40);
    for (int channel = 0; channel < 3; ++channel)
        h.controlChange(channel, 123, 0);
    blocks(60);
    return outputref::digest(out);
}

std::string referencePath()
{
    return std::string(Q7R_TEST_FIXTURES_DIR) + "/synth/note_start_mix.txt";
}
} // namespace

TEST(SynthVoiceOutput, NoteStartsSoundAsTheReference)
{
    // 1e-5 of the loudest block's RMS is -100 dB, the render kernels' own bound against the
    // sample loop: room for the float order a machine's kernels or an unoptimised build give
    // (a Debug build fuses no multiply-adds: -114 dB), far below any change of a generator,
    // level or voice.
    const double worst = outputref::expectMatches(render(), referencePath(), "Q7R_WRITE_VOICE_REFERENCE", 1e-5, 17);
    RecordProperty("worst_deviation_db", std::to_string(worst > 0.0 ? 20.0 * std::log10(worst) : -999.0));
}

// A strike of more notes than the pool holds, every zone of the stack and the stereo pair on
// three channels, and the block that starts them use no heap once the engine has played: note
// starts run on the audio thread.
TEST(SynthVoiceOutput, StrikingMoreNotesThanThePoolAllocatesNothing)
{
    harness::EngineHarness h(48000.0f);
    ASSERT_NE(h.addBank(writeBank()), nullptr);
    for (int channel = 0; channel < 3; ++channel)
        h.programChange(channel, channel == 2 ? 1 : 0);
    harness::Stereo out;
    const auto strike = [&h] {
        for (int channel = 0; channel < 2; ++channel)
            for (int key = 24; key < 104; ++key)
                h.noteOn(channel, key, 20 + key);
        for (int key = 36; key <= 44; ++key)
            h.noteOn(2, key, 100);
    };
    const auto releaseAll = [&h, &out] {
        for (int channel = 0; channel < 3; ++channel)
            for (int key = 0; key < 128; ++key)
                h.noteOff(channel, key);
        h.render(h.blocksFor(2.0), out);
    };
    strike();
    h.render(2, out);
    releaseAll();
    ASSERT_EQ(h.synth().getVoiceJobCount(), 0);

    float left[kBlock], right[kBlock];
    float* outputs[2] = { left, right };
    // Only this thread strikes and renders; the engine's background threads may build meanwhile.
    g_countedThread.store(std::this_thread::get_id());
    g_heapCalls = 0;
    g_counting = true;
    strike();
    h.engine().render(outputs, kBlock);
    g_counting = false;
    g_countedThread.store(std::thread::id());
    EXPECT_EQ(g_heapCalls.load(), 0);
    EXPECT_EQ(h.synth().getVoiceJobCount(), 320);
}
