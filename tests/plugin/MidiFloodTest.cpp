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
