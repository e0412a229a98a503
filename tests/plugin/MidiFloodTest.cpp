// Floods of MIDI in one host block: whatever came before, every note-off, pedal release and panic
// reaches the engine, the last notes struck sound, and every released key falls silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/cLog.h"
#include "support/ProcessorFixture.h"

namespace
{
using namespace processorTest;
using Events = std::vector<std::pair<int, juce::MidiMessage>>;

constexpr int kHostBlock = 512;
constexpr int kBurstAt = 4800;    // 0.1 s
constexpr int kEndAt = 94 * kHostBlock;  // about 1.0 s, at a host block's start: the voices are counted before it
constexpr int kTotal = 96000;     // 2.0 s
constexpr int kFirstKey = 36;
constexpr int kKeySpan = 72;

int keyOf(int n)
{
    return kFirstKey + n % kKeySpan;
}

double hertzOf(int key)
{
    return kToneHz * std::pow(2.0, (key - 60) / 12.0);
}

juce::uint8 vel(int v)
{
    return static_cast<juce::uint8>(v);
}

// How the flood ends at 1.0 s.
enum class End
{
    NoteOffs,           // a note-off for every key on every channel of the burst
    AllNotesOff,        // controller 123 on all 16 channels
    AllSoundOff,        // controller 120 on all 16 channels
    ResetUnderPedal,    // pedal down before the burst, every note-off, then controller 121
};

struct Flood
{
    const char* name;
    int channels;      // the burst's note-ons go round these channels
    int noteOns;       // in the one burst block
    bool offsInBurst;  // each note-on is followed at once by its note-off
    int controllers;   // controller changes (106 to 111, 64, 7) in the burst block, after the notes
    int pedalToggles;  // sustain pedal down and up in the burst block, after the notes
    End end;
};

Events floodEvents(const Flood& f)
{
    Events events;
    if (f.end == End::ResetUnderPedal)
        events.push_back({ 0, juce::MidiMessage::controllerEvent(1, 64, 127) });
    for (int n = 0; n < f.noteOns; ++n)
    {
        const int channel = 1 + n % f.channels;
        events.push_back({ kBurstAt, juce::MidiMessage::noteOn(channel, keyOf(n), vel(100)) });
        if (f.offsInBurst)
            events.push_back({ kBurstAt, juce::MidiMessage::noteOff(channel, keyOf(n), vel(64)) });
    }
    const int numbers[] = { 106, 107, 108, 109, 110, 111, 64, 7 };
    for (int n = 0; n < f.controllers; ++n)
    {
        const int number = numbers[n % 8];
        // The pedal ends up and the volume full, as before the flood.
        const int value = number == 64 ? 0 : number == 7 ? 100 + n % 28 : n % 128;
        events.push_back({ kBurstAt, juce::MidiMessage::controllerEvent(1 + n % 16, number, value) });
    }
    if (f.controllers > 0)
        events.push_back({ kBurstAt, juce::MidiMessage::controllerEvent(1, 7, 127) });
    for (int n = 0; n < f.pedalToggles; ++n)
        events.push_back({ kBurstAt, juce::MidiMessage::controllerEvent(1, 64, n % 2 == 0 ? 127 : 0) });

    for (int channel = 1; channel <= 16; ++channel)
    {
        if (f.end == End::AllNotesOff)
            events.push_back({ kEndAt, juce::MidiMessage::allNotesOff(channel) });
        else if (f.end == End::AllSoundOff)
            events.push_back({ kEndAt, juce::MidiMessage::allSoundOff(channel) });
        else if (channel <= f.channels)
            for (int key = kFirstKey; key < kFirstKey + kKeySpan; ++key)
                events.push_back({ kEndAt, juce::MidiMessage::noteOff(channel, key, vel(64)) });
    }
    if (f.end == End::ResetUnderPedal)
        events.push_back({ kEndAt, juce::MidiMessage::controllerEvent(1, 121, 0) });
    return events;
}

class MidiFloodTest : public ProcessorFixture
{
};
}

TEST_F(MidiFloodTest, EveryReleaseAndPanicIsHonouredAfterAFlood)
{
    const Flood floods[] = {
        { "400 note-ons over 4 channels, each key released", 4, 400, false, 0, 0, End::NoteOffs },
        { "4 channels x 48 keys, all notes off", 4, 192, false, 0, 0, End::AllNotesOff },
        { "1,000 note-ons on one channel, all sound off", 1, 1000, false, 0, 0, End::AllSoundOff },
        { "10,000 note-ons over 16 channels, each key released", 16, 10000, false, 0, 0, End::NoteOffs },
        { "10,000 note-ons with their note-offs, all notes off", 16, 10000, true, 0, 0, End::AllNotesOff },
        { "2,000 notes under the pedal, reset all controllers", 16, 2000, false, 0, 0, End::ResetUnderPedal },
        { "10,000 controller changes over held notes", 1, 72, false, 10000, 0, End::NoteOffs },
        { "2,000 pedal toggles over held notes", 1, 72, false, 0, 2000, End::NoteOffs },
    };
    writeGoodSetup();
    for (const Flood& f : floods)
    {
        SCOPED_TRACE(f.name);
        auto processor = create();
        processor->prepareToPlay(kRate, kHostBlock);
        const Events events = floodEvents(f);

        cLog& log = cLog::getInstance();
        const bool errorsWereOn = log.isEnabled(3);
        log.setLevel(3, true);
        testing::internal::CaptureStderr();
        const std::vector<float> held = play(*processor, kHostBlock, kEndAt, events);
        const int heldVoices = processor->getVoicesInUse();
        Events late;
        for (const auto& [frame, message] : events)
            if (frame >= kEndAt)
                late.push_back({ frame - kEndAt, message });
        const std::vector<float> after = play(*processor, kHostBlock, kTotal - kEndAt, late);
        const std::string errors = testing::internal::GetCapturedStderr();
        log.setLevel(3, errorsWereOn);

        EXPECT_EQ(errors.find("is full"), std::string::npos) << errors.substr(0, 2000);
        if (f.offsInBurst)
        {
            // Every note was released as it was struck: silent within the release.
            EXPECT_LT(levelOf(held, kBurstAt + 24000, kEndAt), 1e-4);
        }
        else
        {
            // The last keys struck sound, each at its own pitch.
            const int last = f.noteOns - 1;
            EXPECT_GE(heldVoices, std::min(f.noteOns, kKeySpan));
            for (const int n : { last, last - 1, last - 2 })
                EXPECT_GT(audio::toneMagnitude(held.data() + kBurstAt + 9600, 24000, hertzOf(keyOf(n)), kRate), 0.01)
                    << "key " << keyOf(n);
        }
        // Released, or silenced by the panic: nothing sounds half a second later.
        EXPECT_LT(levelOf(after, 24000, after.size()), 1e-4);
        EXPECT_EQ(processor->getVoicesInUse(), 0);
        processor->releaseResources();
    }
}

namespace
{
constexpr int kEngineBlock = 64;
constexpr int kStreamAt = 4800;
constexpr int kStreamFrames = 4 * kHostBlock;
constexpr int kReleasedAt = kStreamAt + 1000 + 5; // a note event inside one engine block of the stream
constexpr int kBentCents = 100;                   // the stream's last bend, at the default range of 200 cents

// Over keys 60 and 67 held: a bend every 2 frames, a channel pressure every 4, key 60's pressure
// every 8 and the modulation wheel every 16, moving to and fro, with key 67 let go on the way.
// The stream ends with the bend at +100 cents and no pressure. None falls on a host block's start,
// where the events before are handled by the call before.
Events wheelStream()
{
    Events events{ { 0, juce::MidiMessage::noteOn(1, 60, vel(100)) }, { 0, juce::MidiMessage::noteOn(1, 67, vel(100)) } };
    const int lastFrame = kStreamAt + kStreamFrames - 1;
    for (int frame = kStreamAt; frame <= lastFrame; ++frame)
    {
        const int step = (frame - kStreamAt) / 2 % 256;
        const int up = step < 128 ? step : 255 - step;
        if (frame == kReleasedAt)
            events.push_back({ frame, juce::MidiMessage::noteOff(1, 67, vel(64)) });
        if (frame % 2 == 1)
            events.push_back({ frame, juce::MidiMessage::pitchWheel(1, up * 128 + frame % 128) });
        if (frame % 4 == 1)
            events.push_back({ frame, juce::MidiMessage::channelPressureChange(1, up) });
        if (frame % 8 == 3)
            events.push_back({ frame, juce::MidiMessage::aftertouchChange(1, 60, 127 - up) });
        if (frame % 16 == 5)
            events.push_back({ frame, juce::MidiMessage::controllerEvent(1, 1, up) });
    }
    events.push_back({ lastFrame, juce::MidiMessage::pitchWheel(1, 8192 + 8192 * kBentCents / 200) });
    events.push_back({ lastFrame, juce::MidiMessage::channelPressureChange(1, 0) });
    events.push_back({ lastFrame, juce::MidiMessage::aftertouchChange(1, 60, 0) });
    return events;
}

// The same stream with only what each engine block hears of it: the last bend and pressure before
// each note or wheel value and before the block, and each wheel value (an event plays just before
// the first engine block that starts at or after it).
Events lastOfEachEngineBlock(const Events& events)
{
    const auto kindOf = [](const juce::MidiMessage& m) {
        if (m.isPitchWheel())
            return 1;
        if (m.isChannelPressure())
            return 2;
        if (m.isAftertouch())
            return 3 + m.getNoteNumber();
        if (m.isController() && m.getControllerNumber() == 1)
            return 200;
        return 0;
    };
    Events kept;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& [frame, message] = events[i];
        const int kind = kindOf(message);
        const int boundary = (frame + kEngineBlock - 1) / kEngineBlock;
        bool later = false;
        for (size_t j = i + 1; kind != 0 && j < events.size(); ++j)
        {
            const auto& [nextFrame, next] = events[j];
            // The wheels pass over each other; anything else ends them.
            if ((nextFrame + kEngineBlock - 1) / kEngineBlock != boundary || kindOf(next) == 0
                || (kindOf(next) == 200) != (kind == 200))
                break;
            if (kindOf(next) == kind)
                later = true;
        }
        if (!later)
            kept.push_back(events[i]);
    }
    return kept;
}

int countLines(const std::string& text, const std::string& line)
{
    int count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}
}

// A host that streams bends and pressure faster than the engine's blocks (a controller's wheel
// and aftertouch sent every few frames) gets the sound of every block's last values, to the
// sample of what the engine would play of them; the engine hears each engine block's last value
// only, so the stream costs what its audible part costs, and the last bend lands exactly.
TEST_F(MidiFloodTest, StreamedBendsAndPressureReachTheEngineOnceAnEngineBlockAndSoundTheSame)
{
    writeGoodSetup();
    const Events stream = wheelStream();
    const Events heard = lastOfEachEngineBlock(stream);
    ASSERT_LT(heard.size() * 3, stream.size());
    const int total = kStreamAt + kStreamFrames + 24000;

    struct Played
    {
        std::vector<float> left;
        std::string log;
    };
    const auto playLogged = [&](const Events& events) {
        auto processor = create();
        processor->prepareToPlay(kRate, kHostBlock);
        cLog& log = cLog::getInstance();
        const bool infoWasOn = log.isEnabled(1);
        log.setLevel(1, true);
        testing::internal::CaptureStderr();
        Played played;
        played.left = play(*processor, kHostBlock, total, events);
        played.log = testing::internal::GetCapturedStderr();
        log.setLevel(1, infoWasOn);
        processor->releaseResources();
        return played;
    };
    const Played streamed = playLogged(stream);
    const Played reference = playLogged(heard);

    ASSERT_EQ(streamed.left.size(), reference.left.size());
    double worst = 0.0;
    for (size_t i = 0; i < streamed.left.size(); ++i)
        worst = std::max(worst, double(std::abs(streamed.left[i] - reference.left[i])));
    EXPECT_EQ(worst, 0.0);
    for (const char* line : { "pitch bender: value", "channel pressure (aftertouch): value",
                              "polyphonic key pressure (aftertouch): value" })
        EXPECT_EQ(countLines(streamed.log, line), countLines(reference.log, line)) << line;
    // A wheel value with a bend after it is heard: the organs act on a level at once. (The
    // reference, without the bends between, has fewer.)
    const auto wheelValues = std::count_if(stream.begin(), stream.end(), [](const auto& event) {
        return event.second.isControllerOfType(1);
    });
    EXPECT_EQ(countLines(streamed.log, "controller: number 1,"), wheelValues);

    // Key 60 alone sounds at the last bend's pitch.
    const size_t from = static_cast<size_t>(kStreamAt + kStreamFrames + 4800);
    const double frequency = audio::zeroCrossingFrequency(streamed.left.data() + from, 14400, kRate);
    EXPECT_NEAR(audio::centsBetween(frequency, kToneHz), double(kBentCents), 1.0);
}
