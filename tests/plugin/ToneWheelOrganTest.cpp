#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "core/synth/cSynthSharedObject.h"
#include "instruments/kinds/cPluginStock.h"
#include "organs/tonewheel/cDspEffectToneWheel.h"
#include "organs/tonewheel/cPluginCommonToneWheel.h"
#include "support/OrganBank.h"
#include "support/Patience.h"
#include "support/ProcessorFixture.h"

// The tone-wheel organ played through the processor: a test-written bank whose upper-manual
// preset carries its registration, selected as a tone and played with host MIDI.
namespace
{
using namespace processorTest;
using organbank::wheelHz;

constexpr int kBlock = 256;
constexpr int kToneWheelKind = 8;
constexpr int kBarCount = 9;
// Key 60's wheel for each upper drawbar, 16' to 1'.
constexpr int kFootageWheels[kBarCount] = { 25, 44, 37, 49, 56, 61, 65, 68, 73 };

using Registration = std::array<int, kBarCount>;

// One organ per bank file: the upper manual (program 0) with these drawbars; leakage as given
// (-1 keeps the organ's own setting).
struct OrganTone
{
    Registration bars;
    int leakage = -1;
    std::vector<std::pair<int, int>> extra = {};
};

std::vector<uint8_t> organBankBytes(const std::string& name, const OrganTone& tone)
{
    organbank::Options options;
    options.noises = false;
    for (int bar = 0; bar < kBarCount; ++bar)
        options.upperControls.emplace_back(bar, tone.bars[static_cast<size_t>(bar)]);
    if (tone.leakage >= 0)
        options.upperControls.emplace_back(51, tone.leakage);
    options.upperControls.insert(options.upperControls.end(), tone.extra.begin(), tone.extra.end());
    juce::MemoryBlock bytes;
    juce::File(organbank::write(name, options)).loadFileAsData(bytes);
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    return std::vector<uint8_t>(data, data + bytes.getSize());
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

double toneLevel(const std::vector<float>& audio, double hz)
{
    return audio::toneMagnitude(audio.data(), audio.size(), hz, kRate);
}

std::vector<float> tail(const std::vector<float>& audio, double seconds)
{
    const size_t count = std::min(audio.size(), static_cast<size_t>(seconds * kRate));
    return std::vector<float>(audio.end() - static_cast<std::ptrdiff_t>(count), audio.end());
}

class ToneWheelOrganTest : public ProcessorFixture
{
protected:
    // Writes one bank per organ tone (bank file i at block i + 1, Sound Id i) and the sound list.
    void writeOrgans(const std::vector<OrganTone>& tones)
    {
        juce::String banks, list;
        for (size_t i = 0; i < tones.size(); ++i)
        {
            const juce::String file = "organ" + juce::String(static_cast<int>(i)) + ".sf2";
            writeFile(file, organBankBytes(file.toStdString(), tones[i]));
            banks << "<soundfont filename=\"" << file << "\" block=\"" << static_cast<int>(i + 1) << "\"/>";
            list << "<tone name=\"Organ " << static_cast<int>(i) << "\" id=\"" << static_cast<int>(i)
                 << "\" cc00=\"0\" cc32=\"" << static_cast<int>(i + 1) << "\" pc=\"0\" icon=\"0\" soundfont=\""
                 << file << "\" group=\"Organ\"/>";
        }
        writeSoundList("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soundinfo version=\"1.0\" plugin=\"test\">"
                       "<soundfontlist>" + banks + "</soundfontlist><tonelist>" + list + "</tonelist></soundinfo>");
    }

    static void selectTone(AudioPluginAudioProcessor& processor, int soundId)
    {
        // A player changes tones slower than these renders run: the instruments made ready for
        // the change are there before it, however loaded the machine is.
        if (const cSynth* synth = processor.getSynth())
        {
            ASSERT_TRUE(synth->getPluginStock()->waitUntilStocked(testsupport::kPatienceMs));
        }
        juce::RangedAudioParameter* parameter = processor.findParameter(Parameters::ID::soundId);
        ASSERT_NE(nullptr, parameter);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(soundId)));
    }

    static std::vector<float> run(AudioPluginAudioProcessor& processor, double seconds,
                                  const std::vector<std::pair<int, juce::MidiMessage>>& events = {})
    {
        return play(processor, kBlock, static_cast<int>(seconds * kRate), events);
    }

    // The organ of the tone at block `block` in this processor's engine, or null.
    static cPluginCommonToneWheel* organ(AudioPluginAudioProcessor& processor, int block)
    {
        // The map is the engine's; the test thread is the one that renders it.
        auto* synth = const_cast<cSynth*>(processor.getSynth());
        if (synth == nullptr)
            return nullptr;
        cSynthSharedObject* entry = synth->getSharedObject("/plugin/tonewheel/" + std::to_string(block) + "/0/0");
        return static_cast<cPluginCommonToneWheel*>(entry->m_object);
    }

    static juce::MidiMessage on(int key) { return juce::MidiMessage::noteOn(1, key, uint8_t(100)); }
    static juce::MidiMessage off(int key) { return juce::MidiMessage::noteOff(1, key, uint8_t(64)); }
};

// The preset's registration (the 4' drawbar alone, not the organ's default 8') reaches the organ
// through the processor: key 60 sounds the 4' wheel at its note's pitch, and the wheels that
// leak into that contact at the levels of the organ's network.
TEST_F(ToneWheelOrganTest, PresetRegistrationSoundsItsWheelAndTheLeakageWheels)
{
    writeOrgans({ { { 0, 0, 0, 8, 0, 0, 0, 0, 0 } } });
    auto processor = create();
    processor->prepareToPlay(kRate, kBlock);
    run(*processor, 0.05, { { 0, on(60) } });
    ASSERT_EQ(kToneWheelKind, processor->getSynth()->getChannel(0)->getPluginType());
    const std::vector<float> audio = tail(run(*processor, 1.0), 0.5);

    cPluginCommonToneWheel* model = organ(*processor, 1);
    ASSERT_NE(nullptr, model);
    const cToneWheel* main = model->getGenerator().findWheel(kFootageWheels[3]);
    ASSERT_TRUE(main->m_playing);
    EXPECT_FALSE(model->getGenerator().findWheel(kFootageWheels[2])->m_playing) << "the default 8' still sounds";

    const double mainLevel = toneLevel(audio, wheelHz(main->m_index));
    ASSERT_GT(mainLevel, 0.01);
    EXPECT_NEAR(0.0, audio::centsBetween(audio::zeroCrossingFrequency(audio, kRate), organbank::kWheelHz * 2.0), 2.0);

    // Every other sounding wheel is leakage: heard at its gain relative to the main wheel.
    int leaking = 0;
    for (const cToneWheel& wheel : model->getGenerator().m_wheels)
    {
        if (!wheel.m_playing || &wheel == main)
            continue;
        const double expected = db((wheel.m_sum[0] + wheel.m_sum[2]) / (main->m_sum[0] + main->m_sum[2]));
        EXPECT_LT(expected, -20.0) << "wheel " << wheel.m_index << " is no leakage";
        if (expected < -70.0)
            continue; // below what half a second of audio resolves next to the main wheel
        ++leaking;
        EXPECT_NEAR(expected, db(toneLevel(audio, wheelHz(wheel.m_index)) / mainLevel), 2.0) << "wheel "
                                                                                             << wheel.m_index;
    }
    EXPECT_GT(leaking, 0);
}

// Registrations that pull one drawbar more each, from 16' to 1': every drawbar out adds its
// footage's wheel, the wheels already sounding keep their levels, and nothing else sounds (no
// leakage).
TEST_F(ToneWheelOrganTest, EachDrawbarOutAddsItsFootage)
{
    std::vector<OrganTone> tones;
    Registration bars = {};
    for (int bar = 0; bar < kBarCount; ++bar)
    {
        bars[static_cast<size_t>(bar)] = 8;
        tones.push_back({ bars, 0 });
    }
    writeOrgans(tones);
    auto processor = create();
    processor->prepareToPlay(kRate, kBlock);

    std::array<double, kBarCount> added = {};
    for (int pulled = 0; pulled < kBarCount; ++pulled)
    {
        SCOPED_TRACE("drawbars 0.." + std::to_string(pulled));
        selectTone(*processor, pulled);
        run(*processor, 0.05, { { 0, on(60) } });
        const std::vector<float> audio = tail(run(*processor, 0.6), 0.5);
        double power = 0.0;
        for (int bar = 0; bar <= pulled; ++bar)
        {
            const double level = toneLevel(audio, wheelHz(kFootageWheels[bar]));
            if (bar == pulled)
                added[static_cast<size_t>(bar)] = level;
            EXPECT_GT(level, 0.003) << "drawbar " << bar;
            EXPECT_NEAR(0.0, db(level / added[static_cast<size_t>(bar)]), 0.3) << "drawbar " << bar;
            power += level * level / 2.0;
        }
        EXPECT_NEAR(0.0, db(audio::rms(audio) / std::sqrt(power)), 0.3) << "something else sounds";
        if (pulled + 1 < kBarCount)
        {
            EXPECT_LT(toneLevel(audio, wheelHz(kFootageWheels[pulled + 1])), added[0] * 1e-2);
        }
        run(*processor, 0.5, { { 0, off(60) } });
    }
}

TEST_F(ToneWheelOrganTest, SoundStopsOnReleaseAndOnAllNotesOff)
{
    writeOrgans({ { { 8, 8, 8, 0, 0, 0, 0, 0, 0 } } });
    auto processor = create();
    processor->prepareToPlay(kRate, kBlock);

    struct Case
    {
        const char* what;
        std::vector<int> keys;
        bool allNotesOff;
    };
    for (const Case& c : { Case{ "release", { 60 }, false }, Case{ "All Notes Off", { 48, 60, 64, 67 }, true },
                           Case{ "release of a chord", { 48, 60, 64, 67 }, false } })
    {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<int, juce::MidiMessage>> press, release;
        for (int key : c.keys)
        {
            press.push_back({ 0, on(key) });
            release.push_back({ 0, off(key) });
        }
        if (c.allNotesOff)
            release = { { 0, juce::MidiMessage::allNotesOff(1) } };
        const std::vector<float> held = run(*processor, 0.3, press);
        EXPECT_GT(levelOf(held, held.size() / 2, held.size()), 0.01);
        const std::vector<float> after = run(*processor, 0.5, release);
        EXPECT_LT(audio::rms(tail(after, 0.2)), 1e-5);
        for (int key : c.keys)
            EXPECT_FALSE(processor->isKeyHeld(key)) << key;
        cPluginCommonToneWheel* model = organ(*processor, 1);
        ASSERT_NE(nullptr, model);
        EXPECT_FALSE(model->getGenerator().anyPlaying());
    }
}

// Two instances at two rates, each with its organ and the rotary speaker turning: their models and
// modules are their own, each counts its rotor ramp at its own rate, and All Notes Off on one leaves
// the other sounding. (The engine's process-wide sample rate is the one thing they share.)
TEST_F(ToneWheelOrganTest, TwoInstancesAtTwoRatesPlayTheirOwnOrgans)
{
    writeOrgans({ { { 0, 0, 8, 0, 0, 0, 0, 0, 0 }, -1, { { 36, 1 }, { 37, 1 } } } });
    auto a = create();
    auto b = create();
    a->prepareToPlay(44100.0, kBlock);
    b->prepareToPlay(kRate, kBlock);
    std::vector<float> outA, outB;
    // The horn lands after 1.5 s: 1033 engine blocks at 44.1 kHz, 1125 at 48 kHz. Both play
    // 1040 engine blocks in host blocks of 256 frames.
    for (int block = 0; block < 260; ++block)
    {
        const std::vector<std::pair<int, juce::MidiMessage>> events = { { 0, on(60) } };
        const auto left = play(*a, kBlock, kBlock, block == 0 ? events : decltype(events)());
        const auto right = play(*b, kBlock, kBlock, block == 0 ? events : decltype(events)());
        outA.insert(outA.end(), left.begin(), left.end());
        outB.insert(outB.end(), right.begin(), right.end());
    }
    cPluginCommonToneWheel* organA = organ(*a, 1);
    cPluginCommonToneWheel* organB = organ(*b, 1);
    ASSERT_NE(nullptr, organA);
    ASSERT_NE(nullptr, organB);
    ASSERT_NE(organA, organB);
    auto* moduleA = dynamic_cast<cDspEffectToneWheel*>(organA->getEffect());
    auto* moduleB = dynamic_cast<cDspEffectToneWheel*>(organB->getEffect());
    ASSERT_NE(nullptr, moduleA);
    ASSERT_NE(nullptr, moduleB);
    EXPECT_NE(moduleA, moduleB);
    EXPECT_EQ(44100.0f, moduleA->getSpeaker().getSampleRate());
    EXPECT_EQ(48000.0f, moduleB->getSpeaker().getSampleRate());
    EXPECT_EQ(0, moduleA->getSpeaker().getHornCount());
    EXPECT_GT(moduleB->getSpeaker().getHornCount(), 0);
    EXPECT_GT(audio::rms(tail(outA, 0.2)), 0.01);
    EXPECT_GT(audio::rms(tail(outB, 0.2)), 0.01);

    run(*a, 0.05, { { 0, juce::MidiMessage::allNotesOff(1) } });
    const std::vector<float> tailA = run(*a, 0.5);
    const std::vector<float> tailB = run(*b, 0.5);
    EXPECT_LT(audio::rms(tail(tailA, 0.1)), 1e-4);
    EXPECT_GT(audio::rms(tail(tailB, 0.1)), 0.01);
    EXPECT_FALSE(organA->getGenerator().anyPlaying());
    EXPECT_TRUE(organB->getGenerator().anyPlaying());
}
}

namespace
{
// An organ's key let go under the sustain pedal is reported sounding (a CLAP host's voice ends
// with that report) exactly while it sounds: held by the pedal (on the organs whose pedal holds
// keys) until the pedal goes up and its sound has died away.
TEST_F(ToneWheelOrganTest, AKeyTheSustainPedalHoldsIsReportedSounding)
{
    struct Kind
    {
        int type;
        bool stops; // the stop organs' fixture, else the manual organs'
        std::vector<std::pair<int, int>> controls;
    };
    // The tone-wheel, both transistor organs (the second one's strings tab at 8'), the pipe organ
    // (its first register drawn) and the classic organ.
    for (const Kind& organKind : { Kind { kToneWheelKind, false, { { 2, 8 } } }, Kind { 10, false, { { 1, 8 } } },
                                   Kind { 11, false, { { 5, 8 } } }, Kind { 12, true, { { 0, 8 } } },
                                   Kind { 7, true, {} } })
    {
        const int kind = organKind.type;
        SCOPED_TRACE("kind " + std::to_string(kind));
        const std::string file = "organ" + std::to_string(kind) + ".sf2";
        std::string path;
        if (organKind.stops)
            path = organbank::writeStops(file, kind);
        else
        {
            organbank::Options options;
            options.noises = false;
            options.organType = kind == kToneWheelKind ? 0 : -1;
            options.pluginType = kind;
            options.upperControls = organKind.controls;
            path = organbank::write(file, options);
        }
        juce::MemoryBlock bytes;
        juce::File(path).loadFileAsData(bytes);
        const auto* data = static_cast<const uint8_t*>(bytes.getData());
        writeFile("organ0.sf2", std::vector<uint8_t>(data, data + bytes.getSize()));
        writeSoundList("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soundinfo version=\"1.0\" plugin=\"test\">"
                       "<soundfontlist><soundfont filename=\"organ0.sf2\" block=\"1\"/></soundfontlist><tonelist>"
                       "<tone name=\"Organ\" id=\"0\" cc00=\"0\" cc32=\"1\" pc=\"0\" icon=\"0\" "
                       "soundfont=\"organ0.sf2\" group=\"Organ\"/></tonelist></soundinfo>");
        auto processor = create();
        processor->prepareToPlay(kRate, kBlock);
        // The stop organs' fixture carries no registration: it is drawn on the channel's organ.
        run(*processor, 0.01, {});
        if (organKind.stops)
            for (const auto& [index, value] : organKind.controls)
                processor->getSynth()->getChannel(0)->getPipe().setControl(index, value);
        const auto sounds = [&](int key) {
            uint64_t keys[2] = {};
            EXPECT_TRUE(processor->soundingKeysOnAudioThread(keys));
            return ((keys[key >> 6] >> (key & 63)) & 1u) != 0;
        };
        const std::vector<float> down = run(*processor, 0.3, { { 0, on(60) }, { 0, juce::MidiMessage::controllerEvent(1, 64, 127) } });
        ASSERT_GT(audio::rms(tail(down, 0.1)), 0.01) << "the organ sounds";
        ASSERT_EQ(kind, processor->getSynth()->getChannel(0)->getPluginType());
        EXPECT_TRUE(sounds(60)) << "a key held down";
        const std::vector<float> held = run(*processor, 0.5, { { 0, off(60) } });
        // The classic organ's pedal holds nothing: its key is silent and reported so.
        EXPECT_EQ(kind != 7, audio::rms(tail(held, 0.2)) > 0.01) << "what the pedal holds";
        EXPECT_EQ(kind != 7, sounds(60)) << "a key let go under the pedal, reported otherwise than it sounds";
        EXPECT_FALSE(sounds(61));
        const std::vector<float> after = run(*processor, 0.5, { { 0, juce::MidiMessage::controllerEvent(1, 64, 0) } });
        EXPECT_LT(audio::rms(tail(after, 0.1)), 1e-4);
        EXPECT_FALSE(sounds(60)) << "still reported sounding after the pedal went up";
    }
}
}
