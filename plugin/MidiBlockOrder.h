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
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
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
    static int32_t timeAt(const uint8_t* record) noexcept
    {
        int32_t time = 0;
        std::memcpy(&time, record, sizeof time);
        return time;
    }

    static int recordSize(const uint8_t* record) noexcept
    {
        uint16_t size = 0;
        std::memcpy(&size, record + sizeof(int32_t), sizeof size);
        return kHeaderBytes + size;
    }

    static void writeTime(uint8_t* record, int32_t time) noexcept { std::memcpy(record, &time, sizeof time); }

    std::vector<uint64_t> keys;
    std::vector<uint8_t> sorted;
};

inline void MidiBlockOrder::reserve()
{
    constexpr size_t kBytes = static_cast<size_t>(kEventsAhead) * (kHeaderBytes + 3);
    if (keys.size() < static_cast<size_t>(kEventsAhead))
        keys.assign(kEventsAhead, 0);
    if (sorted.size() < kBytes)
        sorted.assign(kBytes, 0);
}

inline void MidiBlockOrder::arrange(juce::MidiBuffer& midi, int numSamples) noexcept
{
    const int32_t last = std::max(0, numSamples - 1);
    uint8_t* const data = midi.data.begin();
    const int size = midi.data.size();

    int count = 0;
    bool inOrder = true;
    int32_t previous = INT_MIN;
    for (int at = 0; at + kHeaderBytes <= size; at += recordSize(data + at), ++count)
    {
        const int32_t time = timeAt(data + at);
        inOrder = inOrder && time >= previous;
        previous = time;
    }
    if (inOrder)
    {
        for (int at = 0; at + kHeaderBytes <= size; at += recordSize(data + at))
            writeTime(data + at, std::clamp(timeAt(data + at), int32_t(0), last));
        return;
    }

    // The key orders by time, then by place in the buffer, which is the order the events came:
    // every key differs, so the unstable sort keeps events of one time in their order.
    if (keys.size() < static_cast<size_t>(count))
        keys.resize(static_cast<size_t>(count));
    if (sorted.size() < static_cast<size_t>(size))
        sorted.resize(static_cast<size_t>(size));
    int index = 0;
    for (int at = 0; at + kHeaderBytes <= size; at += recordSize(data + at))
    {
        const auto biased = static_cast<uint32_t>(timeAt(data + at)) ^ 0x80000000u;
        keys[static_cast<size_t>(index++)] = (static_cast<uint64_t>(biased) << 32) | static_cast<uint32_t>(at);
    }
    std::sort(keys.begin(), keys.begin() + count);
    uint8_t* out = sorted.data();
    for (int k = 0; k < count; ++k)
    {
        const uint8_t* record = data + static_cast<uint32_t>(keys[static_cast<size_t>(k)]);
        const int bytes = recordSize(record);
        std::memcpy(out, record, static_cast<size_t>(bytes));
        writeTime(out, std::clamp(timeAt(record), int32_t(0), last));
        out += bytes;
    }
    std::memcpy(data, sorted.data(), static_cast<size_t>(out - sorted.data()));
}

inline bool MidiBlockOrder::append(juce::MidiBuffer& midi, const void* bytes, int maxBytes, int sampleNumber)
{
    const auto* first = static_cast<const uint8_t*>(bytes);
    const int length = keptLength(first, maxBytes);
    if (length == 0)
        return true;
    if (length > 0xffff)
        return false;
    uint8_t header[kHeaderBytes];
    const auto time = static_cast<int32_t>(sampleNumber);
    const auto size = static_cast<uint16_t>(length);
    std::memcpy(header, &time, sizeof time);
    std::memcpy(header + sizeof time, &size, sizeof size);
    midi.data.addArray(static_cast<const uint8_t*>(header), kHeaderBytes);
    midi.data.addArray(first, length);
    return true;
}

inline int MidiBlockOrder::keptLength(const uint8_t* first, int maxBytes) noexcept
{
    if (maxBytes <= 0)
        return 0;
    const unsigned status = first[0];
    if (status == 0xf0 || status == 0xf7)
    {
        int i = 1;
        while (i < maxBytes)
            if (first[i++] == 0xf7)
                break;
        return i;
    }
    if (status == 0xff)
    {
        // JUCE reads the stated length from the byte after the status, as its insert does.
        if (maxBytes == 1)
            return 1;
        const auto stated = juce::MidiMessage::readVariableLengthValue(first + 1, maxBytes - 1);
        return std::min(maxBytes, stated.value + 2 + stated.bytesUsed);
    }
    if (status >= 0x80)
        return std::min(maxBytes, juce::MidiMessage::getMessageLengthFromFirstByte(static_cast<juce::uint8>(status)));
    return 0;
}
}
