#pragma once

// One host block's MIDI events made ready to play: every event's frame clamped into the block
// and the events in time order. A host may send a note-off at the block's length (an
// off-by-one), past it or before 0; each is played at the block's nearest frame rather than
// lost, so no note is left ringing. Events that came out of time order are sorted once, by
// frame and then by the order they came (so events of one frame keep their order), instead of
// being placed one by one with juce::MidiBuffer::addEvent's walk from the buffer's start, which
// costs the square of their number.
//
// It reads and writes the buffer's public data in the layout of JUCE 7.0.5's MidiBuffer (time
// as int32, size as uint16, the bytes); the build stops on any other JUCE version.
#include <cstdint>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_MAJOR_VERSION != 7 || JUCE_MINOR_VERSION != 0 || JUCE_BUILDNUMBER != 5
#error "MidiBlockOrder reads JUCE 7.0.5's MidiBuffer layout: check it against this JUCE version"
#endif

namespace q7r
{
class MidiBlockOrder
{
public:
    // Room for this many three-byte events in one block without growing.
    static constexpr int kEventsAhead = 32768;
    static constexpr int kHeaderBytes = static_cast<int>(sizeof(int32_t) + sizeof(uint16_t));

    // Off the audio thread: sizes and touches the sorting room for kEventsAhead short events, so
    // a burst out of order neither grows it nor faults its pages in on the audio thread.
    void reserve();

    // Clamps every event's frame into 0 .. numSamples - 1 (a call of no frames plays them at
    // 0) and, when the events are out of time order, sorts them. Real-time safe while the block
    // holds no more events or bytes than the room reserved; beyond that the room grows.
    void arrange(juce::MidiBuffer& midi, int numSamples) noexcept;

    // Appends an event at the buffer's end whatever its time, keeping the bytes JUCE's addEvent
    // keeps of it; the caller adds in time order or has the buffer arranged before it plays.
    // Returns false, adding nothing, for an event longer than the buffer's size field holds.
    static bool append(juce::MidiBuffer& midi, const void* bytes, int maxBytes, int sampleNumber);

    // The bytes JUCE keeps of an event: a channel or system message's own length, a system-
    // exclusive message up to its end byte, a meta event its stated length; 0 for a stray data
    // byte or an empty event.
    static int keptLength(const uint8_t* first, int maxBytes) noexcept;

private:
    std::vector<uint64_t> keys;
    std::vector<uint8_t> sorted;
};
}
