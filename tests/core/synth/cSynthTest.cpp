/*
 * Drives the synth end to end through EngineHarness and judges each behaviour by rendering the
 * left channel and measuring its RMS level and zero-crossing frequency. Covered areas are notes,
 * bank and program selection, controllers, the sustain pedal, tuning, pressure, system-exclusive
 * parameter messages, text commands, and loading or unloading banks while voices sound. Helpers in
 * the anonymous namespaces write small sf2 banks of known sine tones, so every expected frequency
 * and level follows from how the bank was written. Every test builds its own harness, and some
 * build more than one. The last two tests skip unless the file at Q7R_TIMGM6MB_PATH opens.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cMidiEvent.h"
#include "core/protocol/cPrmMapSel.h"
#include "core/protocol/cPrmSynth.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "core/protocol/cSysexData.h"
#include "core/protocol/cSystemSysex.h"
#include "support/AudioMeasure.h"
#include "support/EngineHarness.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"

using harness::EngineHarness;
using harness::Tone;

namespace
{
// slice turns seconds into sample indices at this rate and the frequency measures use it too, so
// the windows only line up if the harness renders at 48000 samples a second.
constexpr double kRate = 48000.0;
// Below this RMS a listener hears nothing (about -80 dB).
constexpr double kSilence = 1e-4;
// 0.01 RMS is -40 dB; a held note must exceed it, and the 40 dB gap down to kSilence separates a
// sounding note from a released one.
constexpr double kAudible = 0.01;

// Both ends are truncated to whole samples: 0.1 s to 0.4 s gives indices 4800 to 19200, or 14400
// samples. The end is clamped to the rendered length.
std::vector<float> slice(const std::vector<float>& v, double fromSeconds, double toSeconds)
{
    const size_t from = static_cast<size_t>(fromSeconds * kRate);
    const size_t to = std::min(v.size(), static_cast<size_t>(toSeconds * kRate));
    // Returns an empty vector rather than a reversed iterator range when the window starts at or
    // past the end of what was rendered.
    return from < to ? std::vector<float>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to))
                     : std::vector<float>();
}

// The steady part of a held note: skips the attack, measures the rest.
struct Heard
{
    // Root mean square of the steady part, compared against kSilence, kAudible or an earlier
    // reference level.
    double rms;
    // Estimated from zero crossings, so it is only meaningful for a single sine-like tone.
    double frequency;
};

// Each call renders further, so successive calls on one harness hear later parts of the same held
// note. With the default 0.4 s, the measured window is the 0.3 s after the first 0.1 s.
Heard listen(EngineHarness& h, double seconds = 0.4)
{
    const std::vector<float> out = h.renderLeft(h.blocksFor(seconds));
    const std::vector<float> steady = slice(out, 0.1, seconds);
    return { audio::rms(steady), audio::zeroCrossingFrequency(steady, kRate) };
}

// Renders on and reports the level of the last 0.1 s.
double tailRms(EngineHarness& h, double seconds)
{
    // Callers also use this only to advance time, for example to let a release fade, and then
    // discard the result.
    const std::vector<float> out = h.renderLeft(h.blocksFor(seconds));
    return audio::rms(slice(out, seconds - 0.1, seconds));
}

// Three presets: two programs of bank 0 and one of bank 1, each its own frequency and level.
std::string toneBankPath()
{
    // The static writes the file once per process; every later call, across tests, reuses the same
    // path. Field order follows the presets seen below: High is program 1 of bank 0 and Quiet is
    // program 0 of bank 1. Quiet's 0.125 against 0.5 is a quarter amplitude, about -12 dB.
    static const std::string path = harness::writeToneBank(
        "synth_tones.sf2", { Tone{ "Low", 0, 0, 480.0, 0.5f }, Tone{ "High", 1, 0, 600.0, 0.5f },
                             Tone{ "Quiet", 0, 1, 400.0, 0.125f } });
    return path;
}

// Probes for the bank by opening it for reading and closing it at once; the tests below skip when
// it is absent.
bool hasTimGM()
{
    std::FILE* f = std::fopen(Q7R_TIMGM6MB_PATH, "rb");
    if (f == nullptr)
        return false;
    std::fclose(f);
    return true;
}
}

// Channels are tried in turn on one harness. Each note must fall below kSilence before the next
// channel starts, so a note that hangs also shows up in the following iteration.
TEST(cSynthPlay, NoteOnEveryChannelSoundsAndNoteOffSilences)
{
    EngineHarness h;
    ASSERT_NE(h.addBank(toneBankPath()), nullptr);
    for (int channel = 0; channel < 16; ++channel)
    {
        SCOPED_TRACE(channel);
        // With no preset selected, key 60 plays the bank 0 program 0 tone at the frequency it was
        // written with, 480 Hz.
        h.noteOn(channel, 60, 100);
        const Heard held = listen(h);
        EXPECT_GT(held.rms, kAudible);
        EXPECT_NEAR(held.frequency, 480.0, 0.5);
        h.noteOff(channel, 60);
        EXPECT_LT(tailRms(h, 0.6), kSilence);
    }
}

// Channel numbers above 15 and below 0 are all sent as note ons.
TEST(cSynthPlay, ChannelsOutsideTheSixteenPlayNothing)
{
    EngineHarness h;
    ASSERT_NE(h.addBank(toneBankPath()), nullptr);
    for (int channel : { 16, 17, -1, 1000 })
        h.noteOn(channel, 60, 100);
    EXPECT_LT(listen(h).rms, kSilence);
    // A job count of zero shows that no voice was allocated at all, not merely that one played
    // silently.
    EXPECT_EQ(h.engine().getPolyphonyJobCount(), 0);
}

TEST(cSynthPlay, BankSelectAndProgramChangePickPresets)
{
    struct Case
    {
        int bank, program;
        // Bank 5 program 9 exists in no loaded bank.
        double frequency; // 0 = no preset: silence
        // Ratio to the reference level: 0.25 is -12.04 dB and 1.0 is 0 dB.
        double rms;
    };
    // Levels relative to the first preset: the quiet tone is written at a quarter amplitude.
    const Case cases[] = { { 0, 1, 600.0, 1.0 }, { 1, 0, 400.0, 0.25 }, { 0, 0, 480.0, 1.0 }, { 5, 9, 0.0, 0.0 } };

    EngineHarness h;
    ASSERT_NE(h.addBank(toneBankPath()), nullptr);
    h.noteOn(0, 60, 100);
    // The reference is the default preset, which is the same tone and level as the bank 0 program
    // 0 case.
    const double reference = listen(h).rms;
    h.noteOff(0, 60);
    // Lets the release fade so the next case measures its own note alone.
    tailRms(h, 0.5);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bank " << c.bank << " program " << c.program);
        h.selectPreset(0, c.bank, c.program);
        h.noteOn(0, 60, 100);
        const Heard heard = listen(h);
        if (c.frequency == 0.0)
        {
            EXPECT_LT(heard.rms, kSilence);
            // When no preset is found, the channel switches to the mute plugin type instead of
            // keeping the previous sound.
            EXPECT_EQ(h.synth().getChannel(0)->getPluginType(), cSynthChannel::kMutePluginType);
        }
        else
        {
            EXPECT_NEAR(heard.frequency, c.frequency, 0.5);
            // Levels are compared in decibels within 0.5 dB, so the quiet preset must measure
            // between about -12.5 and -11.5 dB against the reference.
            EXPECT_NEAR(audio::toDecibels(heard.rms / reference), audio::toDecibels(c.rms), 0.5);
        }
        h.noteOff(0, 60);
        tailRms(h, 0.5);
    }
}

// Program 1 of bank 0 is the 600 Hz tone.
TEST(cSynthPlay, RepeatedProgramChangeKeepsTheSoundingNoteAndBankSelectWaitsForIt)
{
    EngineHarness h;
    ASSERT_NE(h.addBank(toneBankPath()), nullptr);
    h.programChange(0, 1);
    h.noteOn(0, 60, 100);
    listen(h);
    // Sending the program that is already current must not cut off the note that is sounding.
    h.programChange(0, 1);
    EXPECT_GT(listen(h).rms, kAudible);
    // A bank select alone changes nothing; the next note still plays the same preset.
    h.controlChange(0, 0, 1);
    h.noteOn(0, 64, 100);
    h.noteOff(0, 60);
    // The current program still has bank 0 while the requested one has bank 1, so the new note at
    // key 64 plays program 1 of bank 0.
    EXPECT_EQ(h.synth().getChannel(0)->getCurrentProgram().getBank(), 0);
    EXPECT_EQ(h.synth().getChannel(0)->getRequestedProgram().getBank(), 1);
    // Lets key 60 fade, so the measurement hears only key 64.
    tailRms(h, 0.3);
    const Heard heard = listen(h);
    // Key 64 is four semitones above the root: 600 × 2^(4/12) ≈ 755.99 Hz, checked within 1 Hz.
    EXPECT_NEAR(heard.frequency, 600.0 * std::pow(2.0, 4.0 / 12.0), 1.0);
}

namespace
{
// An instrument playing the looped sample with a short release, its level lowered by up to
// `centibels` as the controller rises.
int addControlledInstrument(sf2::Sf2Writer& writer, int sample, int controller, int16_t centibels)
{
    // The controller flag of a SoundFont modulator source; OR-ing it with the controller number
    // makes the modulator read that MIDI controller.
    constexpr uint16_t kController = 0x0080;
    const int instrument = writer.addInstrument("Controlled");
    // Sample mode 1 loops the sample for as long as the note is held. A release of -3986 timecents
    // is 2^(-3986/1200) ≈ 0.1 s. The modulator adds up to `centibels` of attenuation as the
    // controller goes from 0 to 127.
    writer.instrumentZone(instrument)
        .gen(sf2::SampleModes, 1)
        .gen(sf2::ReleaseVolEnv, -3986)
        .sample(sample)
        .mod({ static_cast<uint16_t>(kController | controller), sf2::InitialAttenuation, centibels, 0, 0 });
    return instrument;
}

// Two tones whose level follows sound control 1 (controller 106): full at 0, about 30 dB down
// at 64, where a tone change resets it.
std::string writeSoundControlBank()
{
    sf2::Sf2Writer writer;
    writer.setName("Sound Control Bank");
    // At 480 Hz and 48000 samples a second, one cycle is 100 samples, so a 48000-sample span holds
    // exactly 480 cycles and loops without a jump.
    const std::vector<float> data = sf2::Sf2Writer::sine(480.0, kRate, 48008, 0.5f);
    const int sample = writer.addSample("Sine", data, 48000, 0, 48000, 60);
    // 600 centibels is 60 dB at full scale, so a controller value of 64 gives about 64/128 × 600 =
    // 300 cB, or 30 dB, as the comment above the bank says.
    const int instrument = addControlledInstrument(writer, sample, 106, 600);
    // Both presets play the same instrument, so a program change alters no sound of its own and
    // only resets the sound controls.
    for (int program = 0; program < 2; ++program)
        writer.presetZone(writer.addPreset(program == 0 ? "First" : "Second", program, 0)).instrument(instrument);
    // The test removes the file once it has finished.
    const std::string path = sf2::tempPath("synth_sound_control.sf2");
    sf2::writeFile(path, writer.bytes());
    return path;
}
}

// A tone change resets the sound controls and the host sends them again; a voice that was
// already sounding keeps what it computed, but a note struck between the two must still take
// the value sent after it, even where that equals what the older voices were computed with.
TEST(cSynthPlay, SoundControlSentAfterAToneChangeReachesANoteStruckBeforeIt)
{
    const std::string bank = writeSoundControlBank();
    double reference = 0.0;
    {
        EngineHarness h;
        ASSERT_NE(h.addBank(bank), nullptr);
        h.programChange(0, 1);
        h.controlChange(0, 106, 0);
        h.noteOn(0, 64, 100);
        reference = listen(h).rms;
    }
    ASSERT_GT(reference, kAudible);

    EngineHarness h;
    ASSERT_NE(h.addBank(bank), nullptr);
    // Key 60's voice is computed with controller 106 at 0, the same value that will be resent
    // after the program change.
    h.controlChange(0, 106, 0);
    h.noteOn(0, 60, 100);
    listen(h);
    h.programChange(0, 1);
    // Struck after the reset, so this voice first takes the reset value, which is about 30 dB
    // down.
    h.noteOn(0, 64, 100);
    // The resent 0 equals what key 60 was computed with; it must still reach key 64.
    h.controlChange(0, 106, 0);
    h.noteOff(0, 60);
    // Lets key 60 fade so that only key 64 is measured against the reference, within 5%.
    tailRms(h, 0.3);
    EXPECT_NEAR(listen(h).rms, reference, reference * 0.05);
    std::remove(bank.c_str());
}

namespace
{
// Program 0 reads no controller beyond the default modulators; program 1's level follows
// controller 21, silent at 127.
std::string writeControllerBank()
{
    sf2::Sf2Writer writer;
    writer.setName("Controller Bank");
    const int sample = writer.addSample("Sine", sf2::Sf2Writer::sine(480.0, kRate, 48008, 0.5f), 48000, 0, 48000, 60);
    const int plain = writer.addInstrument("Plain");
    // This instrument gets no modulator of its own, so only the default modulators act on it.
    writer.instrumentZone(plain).gen(sf2::SampleModes, 1).gen(sf2::ReleaseVolEnv, -3986).sample(sample);
    // 960 cB is 96 dB of attenuation at controller value 127, far below kSilence for a 0.5
    // amplitude tone.
    const int controlled = addControlledInstrument(writer, sample, 21, 960);
    writer.presetZone(writer.addPreset("Plain", 0, 0)).instrument(plain);
    writer.presetZone(writer.addPreset("Controlled", 1, 0)).instrument(controlled);
    const std::string path = sf2::tempPath("synth_controller.sf2");
    sf2::writeFile(path, writer.bytes());
    return path;
}
}

// A controller that none of the sounding voices reads is not taken to them; once a note that
// reads it has been struck, the next change of it must reach that note.
TEST(cSynthPlay, ControllerChangeReachesANoteThatReadsItStruckAfterNoneDid)
{
    const std::string bank = writeControllerBank();
    EngineHarness h;
    ASSERT_NE(h.addBank(bank), nullptr);
    h.noteOn(0, 60, 100);
    const double plain = listen(h).rms;
    ASSERT_GT(plain, kAudible);
    // Only the plain voice is sounding, and nothing it reads changes.
    h.controlChange(0, 21, 0);
    EXPECT_NEAR(listen(h).rms, plain, plain * 0.02) << "no voice reads controller 21";

    // Program 1 makes key 64 the first voice that reads controller 21; at value 0 it adds no
    // attenuation.
    h.programChange(0, 1);
    h.noteOn(0, 64, 100);
    // Releasing key 60 and waiting 0.3 s leaves only the controlled voice in the measurement.
    h.noteOff(0, 60);
    tailRms(h, 0.3);
    const double controlled = listen(h).rms;
    ASSERT_GT(controlled, kAudible);
    h.controlChange(0, 21, 127);
    tailRms(h, 0.1);
    // Below 5% is more than 26 dB down, which the 96 dB modulator amount easily gives.
    EXPECT_LT(listen(h).rms, controlled * 0.05) << "controller 21 reaches the note that reads it";
    std::remove(bank.c_str());
}

// Two banks share font index 0, and the third sits at index 3, which the fourth argument of
// selectPreset picks.
TEST(cSynthPlay, FontIndexSelectsAmongBanksAndALaterBankOverridesTheSameKey)
{
    EngineHarness h;
    const std::string first = harness::writeToneBank("synth_first.sf2", { Tone{ "First", 0, 0, 480.0 } });
    const std::string second = harness::writeToneBank("synth_second.sf2", { Tone{ "Second", 0, 0, 600.0 } });
    ASSERT_NE(h.addBank(first, 0), nullptr);
    ASSERT_NE(h.addBank(second, 0), nullptr);
    const std::string third = harness::writeToneBank("synth_third.sf2", { Tone{ "Third", 0, 0, 400.0 } });
    ASSERT_NE(h.addBank(third, 3), nullptr);

    h.noteOn(0, 60, 100);
    // 600 Hz shows that the bank added later at index 0 wins over the first one for the same bank
    // and program.
    EXPECT_NEAR(listen(h).frequency, 600.0, 0.5);
    h.noteOff(0, 60);
    tailRms(h, 0.5);

    // Bank 0 program 0 is looked up in font index 3, the 400 Hz tone.
    h.selectPreset(0, 0, 0, 3);
    h.noteOn(0, 60, 100);
    EXPECT_NEAR(listen(h).frequency, 400.0, 0.5);
}

TEST(cSynthPlay, SustainPedalHoldsReleasedNotesUntilItIsLifted)
{
    EngineHarness h;
    ASSERT_NE(h.addBank(toneBankPath()), nullptr);
    // Controller 64 at 127 puts the sustain pedal down before either note starts.
    h.controlChange(0, 64, 127);
    h.noteOn(0, 60, 100);
    h.noteOn(0, 67, 100);
    listen(h, 0.2);
    h.noteOff(0, 60);
    h.noteOff(0, 67);
    // Half a second after both note offs the notes must still be held above kAudible.
    EXPECT_GT(tailRms(h, 0.5), kAudible);
    h.controlChange(0, 64, 0);
    // Lifting the pedal with a value of 0 lets the held notes release, and they must fall silent
    // within 0.6 s.
    EXPECT_LT(tailRms(h, 0.6), kSilence);
    // Without the pedal a release is a release.
    h.noteOn(0, 60, 100);
    listen(h, 0.2);
    h.noteOff(0, 60);
    EXPECT_LT(tailRms(h, 0.6), kSilence);
}

TEST(cSynthPlay, NoteOnWithVelocityZeroReleasesTheNote)
{
    EngineHarness h;
    ASSERT_NE(h.addBank(toneBankPath()), nullptr);
    h.noteOn(3, 62, 90);
    EXPECT_GT(listen(h).rms, kAudible);
    // Velocity 0 on the same channel and key acts as the note off.
    h.noteOn(3, 62, 0);
    EXPECT_LT(tailRms(h, 0.6), kSilence);
}

TEST(cSynthPlay, TuningControlsMoveThePitchByTheirCents)
{
    struct Case
    {
        const char* name;
        std::function<void(EngineHarness&)> before; // before the note on
        std::function<void(EngineHarness&)> during; // while the note sounds
        int key;
        // Expected offset in cents of the measured pitch from 480 Hz, the tone at key 60.
        double cents; // against 480 Hz at key 60
    };
    // Pitch bend runs from -8192 to 8191 with 0 at the centre, and the default range is 200 cents,
    // so 8191 gives 199.98 cents. RPN 0 sets the range in semitones and RPN 2 sets a coarse offset
    // around 64: 66 is +2 and 52 is -12. System parameter 2 shifts by semitones and is held at -12
    // when sent -30.
    const Case cases[] = {
        { "bend up, default range", nullptr, [](EngineHarness& h) { h.pitchBend(0, 8191); }, 60, 200.0 * 8191 / 8192 },
        { "bend down, default range", nullptr, [](EngineHarness& h) { h.pitchBend(0, -8192); }, 60, -200.0 },
        { "bend range 12", [](EngineHarness& h) { h.rpn(0, 0, 12); }, [](EngineHarness& h) { h.pitchBend(0, 8191); },
          60, 1200.0 * 8191 / 8192 },
        { "bend range 0", [](EngineHarness& h) { h.rpn(0, 0, 0); }, [](EngineHarness& h) { h.pitchBend(0, -8192); }, 60,
          0.0 },
        { "bend centre", nullptr, [](EngineHarness& h) { h.pitchBend(0, 0); }, 60, 0.0 },
        { "bent before the note starts", [](EngineHarness& h) { h.pitchBend(0, -8192); }, nullptr, 60, -200.0 },
        { "bent and back to the centre", nullptr,
          [](EngineHarness& h) {
              h.pitchBend(0, 8191);
              // Two blocks are rendered so the full bend reaches the voice before the return to
              // the centre.
              h.renderLeft(2);
              h.pitchBend(0, 0);
          },
          60, 0.0 },
        { "bend range 12 set under a sounding note", nullptr,
          [](EngineHarness& h) {
              h.rpn(0, 0, 12);
              h.pitchBend(0, -8192);
          },
          60, -1200.0 },
        { "fine tune, then a bend", nullptr,
          [](EngineHarness& h) {
              // Fine tune data 96 against the centre of 64 is (96-64)/64 × 100 = +50 cents; after
              // the full bend down the result is 50 - 200 = -150.
              h.rpn(0, 1, 96, 0);
              h.pitchBend(0, -8192);
          },
          60, -150.0 },
        { "master tune, then a bend", nullptr,
          [](EngineHarness& h) {
              // Master tune in hundredths of a cent: 5000 is +50 cents, and the bend adds 199.98.
              h.systemParameter(1, 5000);
              h.pitchBend(0, 8191);
          },
          60, 50.0 + 200.0 * 8191 / 8192 },
        { "bend, then per-key tuning", nullptr,
          [](EngineHarness& h) {
              h.pitchBend(0, -8192);
              // The per-key tuning parameter number is 128 plus the key; 3000 gives +30 cents on
              // key 60, and with the -200 bend the total is -170.
              h.systemParameter(128 + 60, 3000);
          },
          60, -170.0 },
        { "master tune +50", nullptr, [](EngineHarness& h) { h.systemParameter(1, 5000); }, 60, 50.0 },
        { "master tune -100", nullptr, [](EngineHarness& h) { h.systemParameter(1, -10000); }, 60, -100.0 },
        { "per-key tuning of the key", nullptr, [](EngineHarness& h) { h.systemParameter(128 + 60, 3000); }, 60, 30.0 },
        { "per-key tuning of another key", nullptr, [](EngineHarness& h) { h.systemParameter(128 + 61, 3000); }, 60,
          0.0 },
        { "master key shift +2", [](EngineHarness& h) { h.systemParameter(2, 2); }, nullptr, 60, 200.0 },
        { "master key shift held at -12", [](EngineHarness& h) { h.systemParameter(2, -30); }, nullptr, 60, -1200.0 },
        { "master key tune +25", [](EngineHarness& h) { h.systemParameter(3, 2500); }, nullptr, 60, 25.0 },
        { "fine tune +50", [](EngineHarness& h) { h.rpn(0, 1, 96, 0); }, nullptr, 60, 50.0 },
        { "fine tune -100", [](EngineHarness& h) { h.rpn(0, 1, 0, 0); }, nullptr, 60, -100.0 },
        { "fine tune moves a sounding note", nullptr, [](EngineHarness& h) { h.rpn(0, 1, 96, 0); }, 60, 50.0 },
        { "coarse tune +2", [](EngineHarness& h) { h.rpn(0, 2, 66); }, nullptr, 60, 200.0 },
        { "coarse tune -12", [](EngineHarness& h) { h.rpn(0, 2, 52); }, nullptr, 60, -1200.0 },
        { "coarse tune and key shift add", [](EngineHarness& h) { h.rpn(0, 2, 65); h.systemParameter(2, 3); }, nullptr,
          60, 400.0 },
        { "key 67", nullptr, nullptr, 67, 700.0 },
    };
    const std::string bank = toneBankPath();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh harness for each case keeps one case's tuning from carrying into the next.
        EngineHarness h;
        ASSERT_NE(h.addBank(bank), nullptr);
        if (c.before)
            c.before(h);
        h.noteOn(0, c.key, 100);
        // Starting the note and rendering 0.05 s first makes sure `during` changes reach a note
        // that is already sounding, while `before` changes precede its start.
        h.renderLeft(h.blocksFor(0.05));
        if (c.during)
            c.during(h);
        const Heard heard = listen(h);
        EXPECT_GT(heard.rms, kAudible);
        // 1.5 cents at 480 Hz is about 0.42 Hz.
        EXPECT_NEAR(audio::centsBetween(heard.frequency, 480.0), c.cents, 1.5);
    }
}

// Pressure reaches what the modulators that read it feed: here channel pressure raises the
// pitch by up to 100 cents (its default vibrato taken out, which would blur the measure) and key
// pressure lowers the level by up to 20 dB.
TEST(cSynthPlay, PressureMovesWhatItsModulatorsFeed)
{
    // The bank is written once per process and is shared by the cases below.
    static const std::string bank = [] {
        sf2::Sf2Writer w;
        w.setName("Pressure");
        const int sine = w.addSample("Sine", sf2::Sf2Writer::sine(480.0, kRate, 48008, 0.5f), 48000, 0, 48000, 60);
        const int inst = w.addInstrument("Sine");
        // By the SoundFont source indices, 13 is channel pressure and 10 is key pressure. Channel
        // pressure adds up to 100 cents of fine tune, a zero amount replaces its default vibrato
        // modulator, and key pressure adds up to 200 cB, or 20 dB, of attenuation, which is a
        // level of 0.1.
        w.instrumentZone(inst)
            .gen(sf2::SampleModes, 1)
            .mod({ 13, sf2::FineTune, 100, 0, 0 })
            .mod({ 13, sf2::VibLfoToPitch, 0, 0, 0 })
            .mod({ 10, sf2::InitialAttenuation, 200, 0, 0 })
            .sample(sine);
        w.presetZone(w.addPreset("Sine", 0, 0)).instrument(inst);
        const std::string path = sf2::tempPath("synth_pressure.sf2");
        EXPECT_TRUE(sf2::writeFile(path, w.bytes()));
        return path;
    }();
    struct Case
    {
        const char* name;
        std::function<void(EngineHarness&)> before; // before the note on
        std::function<void(EngineHarness&)> during; // while the note sounds
        double cents;
        double level; // against the note without pressure
    };
    const Case cases[] = {
        { "no pressure", nullptr, nullptr, 0.0, 1.0 },
        { "channel pressure", nullptr, [](EngineHarness& h) { h.channelPressure(0, 127); }, 100.0, 1.0 },
        { "channel pressure before the note", [](EngineHarness& h) { h.channelPressure(0, 127); }, nullptr, 100.0, 1.0 },
        { "channel pressure eased off", nullptr,
          [](EngineHarness& h) {
              h.channelPressure(0, 127);
              h.renderLeft(2);
              h.channelPressure(0, 0);
          },
          0.0, 1.0 },
        { "channel pressure and a bend", nullptr,
          [](EngineHarness& h) {
              h.channelPressure(0, 127);
              h.pitchBend(0, -8192);
          },
          -100.0, 1.0 },
        { "key pressure on the key", nullptr, [](EngineHarness& h) { h.polyPressure(0, 60, 127); }, 0.0, 0.1 },
        { "key pressure on another key", nullptr, [](EngineHarness& h) { h.polyPressure(0, 61, 127); }, 0.0, 1.0 },
        { "key pressure before the note", [](EngineHarness& h) { h.polyPressure(0, 60, 127); }, nullptr, 0.0, 0.1 },
    };
    // The first case, without pressure, sets the reference, so it has to stay first in the table.
    double plain = 0.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        ASSERT_NE(h.addBank(bank), nullptr);
        if (c.before)
            c.before(h);
        // Velocity 127 keeps the velocity modulators from lowering the level.
        h.noteOn(0, 60, 127);
        h.renderLeft(h.blocksFor(0.05));
        if (c.during)
            c.during(h);
        const Heard heard = listen(h);
        if (plain == 0.0)
            plain = heard.rms;
        // The threshold is lowered by a factor of ten to leave room for the 20 dB key-pressure
        // drop.
        EXPECT_GT(heard.rms, kAudible * 0.1);
        EXPECT_NEAR(audio::centsBetween(heard.frequency, 480.0), c.cents, 1.5);
        // The tolerance is 5% of the expected ratio, so the key-pressure cases must land between
        // 0.095 and 0.105.
        EXPECT_NEAR(heard.rms / plain, c.level, c.level * 0.05);
    }
}

TEST(cSynthPlay, KeyShiftAndKeyTuneLeaveSoundingNotesAlone)
{
    EngineHarness h;
    ASSERT_NE(h.addBank(toneBankPath()), nullptr);
    h.noteOn(0, 60, 100);
    h.renderLeft(h.blocksFor(0.05));
    // Key shift +5 semitones, key tune +30 cents, and then coarse tune +6 (70 against 64) are all
    // sent while the note sounds; none of them may move it from 480 Hz.
    h.systemParameter(2, 5);
    h.systemParameter(3, 3000);
    h.rpn(0, 2, 70);
    EXPECT_NEAR(listen(h).frequency, 480.0, 0.5);
    // The release uses the shift the note started with, so the note ends.
    h.noteOff(0, 60);
    EXPECT_LT(tailRms(h, 0.6), kSilence);
}

// Shifts add up: coarse 76 is +12 and the master shift of 12 adds another 12, so key 120 becomes
// 144, past 127. With -24, key 5 becomes -19. Keys 100 and 30 land on 124 and 6, which still
// sound.
TEST(cSynthPlay, KeysShiftedOutOfRangeAreKeptSilentAndReleaseCleanly)
{
    // Keys pushed past 0..127 by the shift, and raw keys outside it, index nothing.
    struct Case
    {
        int coarse; // RPN 0/2 data: 64 = no shift
        int masterShift;
        int key;
        bool sounds;
    };
    const Case cases[] = { { 76, 12, 120, false }, { 52, -12, 5, false }, { 64, 0, 200, false }, { 64, 0, -3, false },
                           { 76, 12, 100, true },  { 52, -12, 30, true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " coarse " << c.coarse << " shift " << c.masterShift);
        EngineHarness h;
        ASSERT_NE(h.addBank(toneBankPath()), nullptr);
        h.rpn(0, 2, c.coarse);
        h.systemParameter(2, c.masterShift);
        h.noteOn(0, c.key, 100);
        // Key pressure on the same raw key exercises the per-key path with a key that may be out
        // of range.
        h.polyPressure(0, c.key, 100);
        const Heard heard = listen(h);
        if (c.sounds)
            EXPECT_GT(heard.rms, kAudible);
        else
            EXPECT_LT(heard.rms, kSilence);
        h.noteOff(0, c.key);
        // The release must find the note by the key it started with, so nothing is left hanging.
        EXPECT_LT(tailRms(h, 0.6), kSilence);
    }
}

TEST(cSynthSysex, ParameterMessagesReachTheStoreAndRequestsAreAnswered)
{
    EngineHarness h;
    ASSERT_NE(h.addBank(toneBankPath()), nullptr);
    h.noteOn(0, 60, 100);
    const double full = listen(h).rms;

    // Master volume at 0 silences the sounding note, and 511 brings it back to the starting level
    // within 1%.
    h.systemParameter(0, 0);
    EXPECT_LT(listen(h).rms, kSilence);
    h.systemParameter(0, 511);
    EXPECT_NEAR(listen(h).rms, full, full * 0.01);
    // The value set by the message can be read back from the parameter store's system map at index
    // 0.
    EXPECT_EQ(h.synth().getPrmSynth()->getValue(cPrmMapSel(cPrmMapSel::kSystem), 0), 511);

    h.systemParameter(1, 1234);
    cSysexData request;
    // Requests two system parameters starting at 0; going by the reply below, these are master
    // volume and master tuning.
    cSystemSysex().makeParameterRequest(request, 0, 2);
    h.synth().onSysex(cMidiEventSysex(request.getData(), request.getLength()));
    ASSERT_FALSE(h.replies().m_sysex.empty());
    // F0 21 01 10, id 0, then master volume 511 and master tuning 1234 with its wire offset.
    const std::vector<uint8_t> expected = { 0xF0, 0x21, 0x01, 0x10, 0, 0, 0, 0, 3, 0x7F, 0x40, 9, 0x52 };
    const std::vector<uint8_t>& reply = h.replies().m_sysex[0];
    ASSERT_GE(reply.size(), expected.size());
    // Only the prefix is compared, because the bytes between it and the closing byte are not
    // checked here.
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + static_cast<long>(expected.size())), expected);
    // 0xF7 is the MIDI end-of-exclusive byte.
    EXPECT_EQ(reply.back(), 0xF7);

    // Nothing comes back without a receiver.
    const size_t replies = h.replies().m_sysex.size();
    // Clearing the reply handler must drop the reply rather than record it.
    h.synth().setReplyHandler(nullptr);
    h.synth().onSysex(cMidiEventSysex(request.getData(), request.getLength()));
    EXPECT_EQ(h.replies().m_sysex.size(), replies);
}

TEST(cSynthSysex, MalformedMessagesChangeNothing)
{
    EngineHarness h;
    ASSERT_NE(h.addBank(toneBankPath()), nullptr);
    h.noteOn(0, 60, 100);
    const double before = listen(h).rms;
    // These cover an empty message, a lone start byte, start followed directly by end, a header
    // cut short, a message without its end byte, an end byte too early, and a note-on status byte
    // in place of the 0xF0 start.
    const std::vector<std::vector<uint8_t>> messages = {
        {}, { 0xF0 }, { 0xF0, 0xF7 }, { 0xF0, 0x21, 0x01, 0x10, 0, 0 }, { 0xF0, 0x21, 0x01, 0x10, 0, 0, 0, 0, 0, 0 },
        { 0xF0, 0x21, 0x01, 0x10, 0, 0, 0, 0, 0xF7 }, { 0x90, 0x21, 0x01, 0x10, 0, 0, 0, 0, 0, 0, 0xF7 }
    };
    for (const std::vector<uint8_t>& m : messages)
        h.sysex(m);
    // The note must keep its level within 1% after all of the messages.
    EXPECT_NEAR(listen(h).rms, before, before * 0.01);
}

TEST(cSynthCommands, BankCommandsLoadListRenameAndReport)
{
    EngineHarness h;
    const std::string path = toneBankPath();
    auto& texts = h.replies().m_texts;

    // SETBLOCK sets the font index for the next LOAD, and the index 4 shows up below in
    // selectPreset and in PRESETINFO.
    h.command("SETBLOCK 4");
    h.command("LOAD " + path);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "LOADEND:" + path);
    // The reported length is one more than the text, so it counts a terminator.
    EXPECT_EQ(h.replies().m_textLengths[0], static_cast<int>(texts[0].size()) + 1);
    h.selectPreset(0, 1, 0, 4);
    h.noteOn(0, 60, 100);
    // Bank 1 program 0 of font index 4 is the 400 Hz tone.
    EXPECT_NEAR(listen(h).frequency, 400.0, 0.5);

    h.command("REQSTAT");
    ASSERT_EQ(texts.size(), 2u);
    // rfind with a start position of 0 is a prefix test.
    EXPECT_EQ(texts[1].rfind("STATINFO:1,", 0), 0u) << texts[1];

    h.command("REQPRESET " + path);
    // Replies from index 2 onward belong to REQPRESET.
    const std::vector<std::string> presets(texts.begin() + 2, texts.end());
    // Each line carries the font index, bank, program, a further 0 field, and the name; the
    // presets come in bank then program order, followed by the end line.
    const std::vector<std::string> expected = { "PRESETINFO:4,0,0,0,Low", "PRESETINFO:4,0,1,0,High",
                                                "PRESETINFO:4,1,0,0,Quiet", "PRESETEND:" + path };
    EXPECT_EQ(presets, expected);

    texts.clear();
    const long long size = static_cast<long long>(h.synth().getUsedMemory());
    EXPECT_GT(size, 0);
    h.command("REQSPACE");
    ASSERT_EQ(texts.size(), 1u);
    // The reported size must equal what getUsedMemory returned before the command.
    EXPECT_EQ(texts[0], "SPACEINFO:0," + std::to_string(size));

    texts.clear();
    h.command("MOVESOURCE " + path);
    h.command("MOVEDEST Renamed");
    // The three MOVE commands together rename the bank and give it font index 9.
    h.command("MOVEEXEC 9");
    h.command("REQPRESET Renamed");
    // Three preset lines plus the end line.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "PRESETINFO:9,0,0,0,Low");
    // The old name is gone: only the end of the (empty) list comes back.
    h.command("REQPRESET " + path);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts.back(), "PRESETEND:" + path);

    texts.clear();
    h.command("UNLOAD Renamed");
    // A successful UNLOAD sends no reply.
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(h.synth().getFontList().size(), 0u);
    h.selectPreset(0, 0, 0, 9);
    h.noteOn(0, 60, 100);
    // Font index 9 is gone, so the preset lookup fails and the note is silent.
    EXPECT_LT(listen(h).rms, kSilence);
}

TEST(cSynthCommands, FailedLoadsAnswerWithTheirReason)
{
    EngineHarness h;
    const std::string path = toneBankPath();
    auto& texts = h.replies().m_texts;

    // A LOAD with no path, a missing file, and a file that is no bank all answer with reason 1.
    h.command("LOAD");
    h.command("LOAD /nonexistent/bank.sf2");
    const std::string broken = sf2::tempPath("synth_broken.sf2");
    sf2::writeFile(broken, std::vector<uint8_t>(64, 0x55));
    h.command("LOAD " + broken);
    // A 100-byte memory limit makes a valid bank fail with reason 2.
    h.synth().setMemoryLimit(100);
    h.command("LOAD " + path);
    std::remove(broken.c_str());
    const std::vector<std::string> expected = { "LOADERR:1,", "LOADERR:1,/nonexistent/bank.sf2", "LOADERR:1," + broken,
                                                "LOADERR:2," + path };
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(h.synth().getFontList().empty());

    // Setting the limit to 0 lifts it again, as the successful load below shows.
    h.synth().setMemoryLimit(0);
    h.command("LOAD " + path);
    EXPECT_EQ(texts.back(), "LOADEND:" + path);
}

TEST(cSynthBanks, UnloadingWhileVoicesSoundNeverLeavesTheRenderOnAFreedBank)
{
    // Run under the address sanitizer: any read of a freed bank fails the test there.
    const std::string path = harness::writeToneBank("synth_unload.sf2", { Tone{ "Tone", 0, 0, 480.0 } });
    EngineHarness h;
    h.command("LOAD " + path);
    ASSERT_EQ(h.synth().getFontList().size(), 1u);
    // Forty notes spread over all 16 channels by key modulo 16.
    for (int key = 40; key < 80; ++key)
        h.noteOn(key % 16, key, 100);
    h.renderLeft(4);
    // A note whose voice has not rendered its first block yet.
    h.noteOn(0, 90, 100);
    h.command("UNLOAD " + path);
    EXPECT_TRUE(h.synth().getFontList().empty());
    // The unloaded bank is kept as retired while voices may still read it.
    EXPECT_EQ(h.synth().getRetiredFontCount(), 1u);
    EXPECT_LT(tailRms(h, 0.2), kSilence);
    // The bank goes with the next event once nothing can read it.
    h.noteOn(0, 60, 100);
    // Any next event is enough to free the retired bank.
    EXPECT_EQ(h.synth().getRetiredFontCount(), 0u);
    EXPECT_LT(listen(h).rms, kSilence);

    // The same for a bank the processor added and takes away.
    cXfont* added = h.addBank(path);
    ASSERT_NE(added, nullptr);
    // Pedal down, so the released key 40 and the other held notes still refer to the bank when it
    // is removed.
    h.controlChange(0, 64, 127);
    for (int key = 40; key < 60; ++key)
        h.noteOn(0, key, 100);
    h.renderLeft(2);
    h.noteOff(0, 40);
    h.synth().removeFont(added);
    EXPECT_TRUE(h.synth().getFontList().empty());
    EXPECT_LT(tailRms(h, 0.2), kSilence);
    for (int key = 40; key < 60; ++key)
        h.noteOff(0, key);
    h.controlChange(0, 64, 0);
    h.noteOn(0, 60, 100);
    EXPECT_LT(listen(h).rms, kSilence);
}

TEST(cSynthBanks, ReloadingReplacesTheBankAndAFailedReloadKeepsIt)
{
    const std::string path = sf2::tempPath("synth_reload.sf2");
    const std::string low = harness::writeToneBank("synth_reload_low.sf2", { Tone{ "Low", 0, 0, 480.0 } });
    const std::string high = harness::writeToneBank("synth_reload_high.sf2", { Tone{ "High", 0, 0, 600.0 } });
    // Copies by reading the source byte by byte, so the same path can be switched between the low
    // and high banks.
    auto copy = [](const std::string& from, const std::string& to) {
        std::FILE* in = std::fopen(from.c_str(), "rb");
        std::vector<uint8_t> bytes;
        for (int c; (c = std::fgetc(in)) != EOF;)
            bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(in);
        sf2::writeFile(to, bytes);
    };
    copy(low, path);

    EngineHarness h;
    h.command("LOAD " + path);
    h.noteOn(0, 60, 100);
    EXPECT_NEAR(listen(h).frequency, 480.0, 0.5);

    // Reloading while the note sounds silences it and plays the new file from then on.
    copy(high, path);
    // Loading a path that is already loaded replaces that bank; the font list still holds one
    // entry.
    h.command("LOAD " + path);
    EXPECT_EQ(h.replies().m_texts.back(), "LOADEND:" + path);
    EXPECT_EQ(h.synth().getFontList().size(), 1u);
    EXPECT_LT(tailRms(h, 0.2), kSilence);
    h.noteOn(0, 60, 100);
    EXPECT_NEAR(listen(h).frequency, 600.0, 0.5);

    // A reload that fails keeps the bank that was loaded, by command and by change notice.
    sf2::writeFile(path, std::vector<uint8_t>(100, 0));
    h.command("LOAD " + path);
    EXPECT_EQ(h.replies().m_texts.back(), "LOADERR:1," + path);
    // A change notice for the broken file must also keep the loaded 600 Hz bank.
    h.synth().onFontChanged(path.c_str());
    // A change notice rebuilds the channels' instruments off the audio thread; a player's next
    // note comes after that.
    h.settleTones();
    ASSERT_EQ(h.synth().getFontList().size(), 1u);
    h.noteOn(0, 60, 100);
    EXPECT_NEAR(listen(h).frequency, 600.0, 0.5);

    // A change notice with a good file swaps the bank in place of the old one.
    copy(low, path);
    h.synth().onFontChanged(path.c_str());
    h.settleTones();
    ASSERT_EQ(h.synth().getFontList().size(), 1u);
    // Lets the previous note fade before the swapped bank is played.
    tailRms(h, 0.2);
    h.noteOn(0, 60, 100);
    EXPECT_NEAR(listen(h).frequency, 480.0, 0.5);
    std::remove(path.c_str());
}

TEST(cSynthTimGM, EveryChannelPlaysAndReleasesTheRealBank)
{
    if (!hasTimGM())
        GTEST_SKIP() << "no " << Q7R_TIMGM6MB_PATH;
    EngineHarness h;
    ASSERT_NE(h.addBank(Q7R_TIMGM6MB_PATH), nullptr);
    for (int channel = 0; channel < 16; ++channel)
    {
        SCOPED_TRACE(channel);
        h.noteOn(channel, 60, 100);
        EXPECT_GT(listen(h, 0.3).rms, kAudible);
        h.noteOff(channel, 60);
        // Two seconds leave room for the longer releases of a real bank; only the last 0.1 s is
        // measured.
        EXPECT_LT(tailRms(h, 2.0), kSilence);
    }
}

TEST(cSynthTimGM, ProgramChangesPickDifferentSoundsAtTheNotesPitch)
{
    if (!hasTimGM())
        GTEST_SKIP() << "no " << Q7R_TIMGM6MB_PATH;
    EngineHarness h;
    ASSERT_NE(h.addBank(Q7R_TIMGM6MB_PATH), nullptr);

    struct Sound
    {
        int program;
        double fundamental; // strongest frequency near the note's
        double brightness;  // second harmonic against the fundamental
    };
    std::vector<Sound> sounds;
    for (int program : { 0, 73, 56 })
    {
        SCOPED_TRACE(program);
        h.programChange(0, program);
        // Key 69 is 440 Hz in standard MIDI tuning.
        h.noteOn(0, 69, 100);
        const std::vector<float> steady = slice(h.renderLeft(h.blocksFor(0.5)), 0.1, 0.5);
        h.noteOff(0, 69);
        // Controller 120, all sound off, stops any remaining tail so the next program starts from
        // silence.
        h.controlChange(0, 120, 0);
        tailRms(h, 1.0);
        EXPECT_GT(audio::rms(steady), kAudible);
        Sound sound{ program, 0.0, 0.0 };
        double best = 0.0;
        // Scans 400 to 480 Hz in 0.5 Hz steps, 161 probes, for the strongest component around 440.
        for (double f = 400.0; f <= 480.0; f += 0.5)
        {
            const double m = audio::toneMagnitude(steady.data(), steady.size(), f, kRate);
            if (m > best)
            {
                best = m;
                sound.fundamental = f;
            }
        }
        // Brightness is the second harmonic's magnitude divided by the fundamental's.
        sound.brightness = audio::toneMagnitude(steady.data(), steady.size(), 2.0 * sound.fundamental, kRate) / best;
        // The strongest component must lie within 15 cents of 440 Hz, so about 436.2 to 443.8 Hz.
        EXPECT_NEAR(audio::centsBetween(sound.fundamental, 440.0), 0.0, 15.0);
        sounds.push_back(sound);
    }
    // Every pair of programs must differ in brightness by more than 1 dB, which shows they are
    // different sounds at the same pitch.
    for (size_t a = 0; a < sounds.size(); ++a)
        for (size_t b = a + 1; b < sounds.size(); ++b)
            EXPECT_GT(std::fabs(audio::toDecibels(sounds[a].brightness / sounds[b].brightness)), 1.0)
                << "programs " << sounds[a].program << " and " << sounds[b].program;
}
