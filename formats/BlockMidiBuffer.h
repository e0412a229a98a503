#pragma once

// The MIDI buffer a plug-in wrapper fills with one host block's events. juce::MidiBuffer::addEvent
// walks the buffer from its start to find each event's place, so a block of n events costs n²/2
// steps: a 10,000-event burst took most of a block's budget before the processor saw it. Hosts
// hand events over in time order, so this one appends an event that is not earlier than the
// last one in place, and lets JUCE's own insert place only an event that is. The result is the
// same buffer JUCE's addEvent builds, byte for byte (its events in time order, events of one
// time in the order they came). The storage is sized and touched ahead, when the wrapper
// prepares, so a burst neither grows it nor faults its pages in on the audio thread.
//
// It writes the buffer's public data in the layout of JUCE 7.0.5's MidiBuffer (time as int32,
// size as uint16, the bytes); the build stops on any other JUCE version.
#include <climits>
#include <cstdint>
#include <cstring>

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_MAJOR_VERSION != 7 || JUCE_MINOR_VERSION != 0 || JUCE_BUILDNUMBER != 5
#error "BlockMidiBuffer writes JUCE 7.0.5's MidiBuffer layout: check it against this JUCE version"
#endif

namespace q7r
{
class BlockMidiBuffer : public juce::MidiBuffer
{
public:
    // Room for this many three-byte messages in one block without growing.
    static constexpr int kEventsAhead = 32768;
    static constexpr int kBytesPerShortEvent = static_cast<int>(sizeof(int32_t) + sizeof(uint16_t)) + 3;

    BlockMidiBuffer() = default;

    // Off the audio thread: sizes the storage for at least `bytes` and for kEventsAhead short
    // events and, while it holds no events, writes every byte of it once so its pages are in.
    void ensureSize(size_t bytes)
    {
        const int wanted = juce::jmax(static_cast<int>(bytes), kEventsAhead * kBytesPerShortEvent);
        if (reserved < wanted)
        {
            data.ensureStorageAllocated(wanted);
            if (data.isEmpty())
            {
                data.insertMultiple(0, 0, wanted);
                data.clearQuick();
            }
            reserved = wanted;
        }
        knownSize = -1;
    }

    void clear() noexcept
    {
        data.clearQuick();
        knownSize = -1;
    }

    // Real-time safe while the storage holds the block's events. Returns false for an event of
    // more bytes than the buffer's size field can hold, as JUCE's does.
    bool addEvent(const void* bytes, int maxBytes, int sampleNumber) noexcept
    {
        const auto* first = static_cast<const uint8_t*>(bytes);
        const int length = shortOrSysexLength(first, maxBytes);
        if (length < 0)
            return slowAdd(bytes, maxBytes, sampleNumber);
        if (length == 0)
            return true;
        if (length > 0xffff)
            return false;
        if (data.size() != knownSize)
            lastTime = data.isEmpty() ? INT_MIN : getLastEventTime();
        if (sampleNumber < lastTime)
            return slowAdd(bytes, maxBytes, sampleNumber);

        uint8_t header[sizeof(int32_t) + sizeof(uint16_t)];
        const auto time = static_cast<int32_t>(sampleNumber);
        const auto size = static_cast<uint16_t>(length);
        std::memcpy(header, &time, sizeof time);
        std::memcpy(header + sizeof time, &size, sizeof size);
        data.addArray(static_cast<const uint8_t*>(header), static_cast<int>(sizeof header));
        data.addArray(first, length);
        lastTime = sampleNumber;
        knownSize = data.size();
        return true;
    }

    bool addEvent(const juce::MidiMessage& message, int sampleNumber) noexcept
    {
        return addEvent(message.getRawData(), message.getRawDataSize(), sampleNumber);
    }

private:
    // The bytes JUCE keeps of an event: a channel or system message's own length, a system-
    // exclusive message up to its end byte; 0 for a stray data byte; -1 for a meta event,
    // which JUCE's own insert measures.
    static int shortOrSysexLength(const uint8_t* first, int maxBytes) noexcept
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
            return -1;
        if (status >= 0x80)
            return juce::jmin(maxBytes, juce::MidiMessage::getMessageLengthFromFirstByte(static_cast<juce::uint8>(status)));
        return 0;
    }

    bool slowAdd(const void* bytes, int maxBytes, int sampleNumber) noexcept
    {
        const bool added = juce::MidiBuffer::addEvent(bytes, maxBytes, sampleNumber);
        knownSize = -1;
        return added;
    }

    int lastTime = INT_MIN;
    int knownSize = -1;
    int reserved = 0;
};
}
