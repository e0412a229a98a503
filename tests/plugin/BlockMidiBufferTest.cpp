#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "formats/BlockMidiBuffer.h"
#include "plugin/MidiBlockOrder.h"
#include "support/MallocCallCounter.h"

namespace
{
struct Added
{
    int time;
    std::vector<uint8_t> bytes;
    int maxBytes = -1; // -1: the bytes' own count
};

// The wrappers' buffer, once the processor has arranged it, holds what JUCE's own insert makes of
// the same calls, byte for byte, and answers each call as it does: events in time order, events of
// one time in the order they came, whatever order the host sent them in.
TEST(BlockMidiBuffer, HoldsWhatJuceBuildsFromTheSameEvents)
{
    const struct
    {
        const char* name;
        std::vector<Added> events;
    } cases[] = {
        { "in time order", { { 0, { 0x90, 60, 100 } }, { 3, { 0xb0, 7, 90 } }, { 511, { 0x80, 60, 0 } } } },
        { "one time, kept in order", { { 5, { 0x90, 60, 100 } }, { 5, { 0x80, 60, 0 } }, { 5, { 0x90, 60, 90 } } } },
        { "a later event sent first",
          { { 40, { 0x90, 60, 100 } }, { 10, { 0x80, 60, 0 } }, { 40, { 0xb0, 64, 127 } }, { 20, { 0xc0, 3 } },
            { 41, { 0xe0, 0, 64 } } } },
        { "system exclusive, ended, cut short and continued",
          { { 1, { 0xf0, 0x41, 0x10, 0xf7, 0x99 } }, { 2, { 0xf0, 1, 2, 3 } }, { 2, { 0xf7, 5, 0xf7 } } } },
        { "stray data bytes and an empty event are dropped",
          { { 1, { 0x3c, 60, 100 } }, { 2, {}, 0 }, { 3, { 0x90, 61, 100 } } } },
        { "meta event, real-time byte, short message", { { 4, { 0xff, 0x51, 3, 7, 0xa1, 0x20 } }, { 0, { 0xf8 } },
                                                         { 9, { 0x90, 62, 100 }, 2 } } },
        { "resets between controllers, last frame first",
          { { 9, { 0xb0, 7, 1 } }, { 8, { 0xff } }, { 7, { 0xb0, 7, 2 } }, { 7, { 0xff } }, { 3, { 0xb0, 7, 3 } } } },
    };
    q7r::MidiBlockOrder order;
    order.reserve();
    for (const auto& c : cases)
    {
        juce::MidiBuffer reference;
        q7r::BlockMidiBuffer buffer;
        buffer.ensureSize(0);
        for (int round = 0; round < 2; ++round)
        {
            // Cleared between rounds as the processor clears it, through the base class.
            static_cast<juce::MidiBuffer&>(buffer).clear();
            reference.clear();
            for (const Added& e : c.events)
            {
                const int maxBytes = e.maxBytes >= 0 ? e.maxBytes : static_cast<int>(e.bytes.size());
                const uint8_t none = 0;
                const void* bytes = e.bytes.empty() ? &none : e.bytes.data();
                EXPECT_EQ(reference.addEvent(bytes, maxBytes, e.time), buffer.addEvent(bytes, maxBytes, e.time)) << c.name;
            }
            order.arrange(buffer, 512);
            ASSERT_EQ(reference.data.size(), buffer.data.size()) << c.name;
            EXPECT_EQ(0, std::memcmp(reference.data.begin(), buffer.data.begin(), static_cast<size_t>(reference.data.size())))
                << c.name;
        }
    }
}

// A host's events outside its block are played at the block's nearest frame, and then in the order
// of the frames they play at: events that land on one frame keep the order they came in, whatever
// frames past the block each named (a note-on at 600 listed before a note-off at 511 starts the
// note and the note-off ends it, as the CLAP wrapper plays them); a call of no frames plays all its
// events at its start, in the order they came.
TEST(BlockMidiBuffer, ArrangedEventsLieInTheBlockInTheOrderOfTheirTimes)
{
    using Timed = std::pair<int, std::vector<uint8_t>>;
    const std::vector<uint8_t> on60{ 0x90, 60, 100 }, off60{ 0x80, 60, 0 }, on61{ 0x90, 61, 100 }, off61{ 0x80, 61, 0 },
        allOff{ 0xb0, 123, 0 }, soundOff{ 0xb0, 120, 0 }, program{ 0xc0, 5 };
    const struct
    {
        const char* name;
        int frames;
        std::vector<Timed> sent;
        std::vector<Timed> played;
    } cases[] = {
        { "in order, past the end", 512, { { 0, on60 }, { 512, off60 }, { 600, allOff }, { 600, soundOff } },
          { { 0, on60 }, { 511, off60 }, { 511, allOff }, { 511, soundOff } } },
        { "before the start", 512, { { -1, off60 }, { -1, on61 }, { 5, allOff } },
          { { 0, off60 }, { 0, on61 }, { 5, allOff } } },
        { "out of order and outside", 512,
          { { 40, on60 }, { 10, off60 }, { 40, allOff }, { -5, program }, { 700, off61 }, { 600, on61 } },
          { { 0, program }, { 10, off60 }, { 40, on60 }, { 40, allOff }, { 511, off61 }, { 511, on61 } } },
        { "a note-on past the end listed before its note-off", 512, { { 600, on60 }, { 511, off60 } },
          { { 511, on60 }, { 511, off60 } } },
        { "a call of no frames", 0, { { 3, on60 }, { 0, off61 }, { -2, soundOff } },
          { { 0, on60 }, { 0, off61 }, { 0, soundOff } } },
    };
    q7r::MidiBlockOrder order;
    for (const auto& c : cases)
    {
        q7r::BlockMidiBuffer buffer;
        for (const Timed& e : c.sent)
            buffer.addEvent(e.second.data(), static_cast<int>(e.second.size()), e.first);
        order.arrange(buffer, c.frames);
        std::vector<Timed> played;
        for (const juce::MidiMessageMetadata event : buffer)
            played.emplace_back(event.samplePosition, std::vector<uint8_t>(event.data, event.data + event.numBytes));
        EXPECT_EQ(c.played, played) << c.name;
    }
}

// A 20,000-event block and a long system-exclusive message fit the storage sized ahead: filling
// the buffer and sorting it, its events sent last frame first, make no heap call.
TEST(BlockMidiBuffer, ABurstFitsTheStorageSizedAhead)
{
    q7r::BlockMidiBuffer buffer;
    buffer.ensureSize(8192);
    q7r::MidiBlockOrder order;
    order.reserve();
    std::vector<uint8_t> sysex(4000, 0x11);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;
    for (int round = 0; round < 3; ++round)
    {
        g_countedThread = std::this_thread::get_id();
        g_heapCalls = 0;
        g_mallocCalls = 0;
        g_counting = true;
        buffer.clear();
        for (int n = 0; n < 20000; ++n)
        {
            const uint8_t controller[3] = { 0xb0, static_cast<uint8_t>(106 + n % 6), static_cast<uint8_t>(n & 0x7f) };
            buffer.addEvent(controller, 3, 511 - n * 512 / 20000);
        }
        buffer.addEvent(sysex.data(), static_cast<int>(sysex.size()), 511);
        order.arrange(buffer, 512);
        g_counting = false;
        EXPECT_EQ(0, g_heapCalls.load() + g_mallocCalls.load()) << "round " << round;
        EXPECT_EQ(20001, buffer.getNumEvents());
        EXPECT_EQ(0, buffer.getFirstEventTime());
        EXPECT_EQ(511, buffer.getLastEventTime());
        // The long message came last of the events at 511: it stays last.
        int lastStatus = 0;
        for (const juce::MidiMessageMetadata event : buffer)
            lastStatus = event.data[0];
        EXPECT_EQ(0xf0, lastStatus);
    }
}
}
