#pragma once

// One host block's MIDI events made ready to play: every event's frame clamped into the block
// and the events in time order. A host may send a note-off at the block's length (an
// off-by-one), past it or before 0; each is played at the block's nearest frame rather than
// lost, so no note is left ringing. The frames are clamped first and the events then put in
// order by the clamped frame and the order they came (so events of one frame keep their
// order): two events past the block's end play at its last frame in the order the host listed
// them, whichever frame each named, as the CLAP wrapper (which clamps as it reads) plays them.
// Events out of order are sorted once instead of being placed one by one with
// juce::MidiBuffer::addEvent's walk from the buffer's start, which costs the square of their
// number.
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
    // 0) and, when the clamped frames are out of time order, sorts them. Real-time safe while the block
    // holds no more events or bytes than the room reserved; beyond that the room grows.
    void arrange(juce::MidiBuffer& midi, int numSamples) noexcept;

    // Appends an event at the buffer's end whatever its time, keeping the bytes JUCE's addEvent
    // keeps of it; the caller adds in time order or has the buffer arranged before it plays.
    // Returns false, adding nothing, for an event longer than the buffer's size field holds.
    static bool append(juce::MidiBuffer& midi, const void* bytes, int maxBytes, int sampleNumber);

    // A host's frame of any width as the buffer holds it: beyond the int32 range it stays at
    // that range's nearest end (which arrange then clamps into the block), never wrapping round.
    static int32_t saturatedFrame(int64_t frame) noexcept
    {
        return static_cast<int32_t>(std::clamp<int64_t>(frame, INT32_MIN, INT32_MAX));
    }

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

    // Clamped before anything is ordered: the order is that of the frames the events play at.
    int count = 0;
    bool inOrder = true;
    int32_t previous = 0;
    for (int at = 0; at + kHeaderBytes <= size; at += recordSize(data + at), ++count)
    {
        const int32_t time = std::clamp(timeAt(data + at), int32_t(0), last);
        writeTime(data + at, time);
        inOrder = inOrder && time >= previous;
        previous = time;
    }
    if (inOrder)
        return;

    // The key orders by time, then by place in the buffer, which is the order the events came:
    // every key differs, so the unstable sort keeps events of one time in their order. Times are
    // 0 .. last here, so they order as unsigned.
    if (keys.size() < static_cast<size_t>(count))
        keys.resize(static_cast<size_t>(count));
    if (sorted.size() < static_cast<size_t>(size))
        sorted.resize(static_cast<size_t>(size));
    int index = 0;
    for (int at = 0; at + kHeaderBytes <= size; at += recordSize(data + at))
    {
        const auto time = static_cast<uint32_t>(timeAt(data + at));
        keys[static_cast<size_t>(index++)] = (static_cast<uint64_t>(time) << 32) | static_cast<uint32_t>(at);
    }
    std::sort(keys.begin(), keys.begin() + count);
    uint8_t* out = sorted.data();
    for (int k = 0; k < count; ++k)
    {
        const uint8_t* record = data + static_cast<uint32_t>(keys[static_cast<size_t>(k)]);
        const int bytes = recordSize(record);
        std::memcpy(out, record, static_cast<size_t>(bytes));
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
