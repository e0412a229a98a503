#pragma once

// The MIDI buffer a plug-in wrapper fills with one host block's events. juce::MidiBuffer::addEvent
// walks the buffer from its start to find each event's place, so a block of n events costs n²/2
// steps: a 10,000-event burst took most of a block's budget before the processor saw it. This
// one appends every event in the order it came, with the bytes JUCE's addEvent keeps of it;
// MidiBlockOrder then puts them in time order (sorting them once when the host sent them out of
// order) and into the block before they play: the processor does so for every block, the CLAP
// wrapper before it hands a block to any processor. The storage is sized and touched
// ahead, when the wrapper prepares, so a burst neither grows it nor faults its pages in on the
// audio thread.
#include <juce_audio_basics/juce_audio_basics.h>

#include "plugin/MidiBlockOrder.h"

namespace q7r
{
class BlockMidiBuffer : public juce::MidiBuffer
{
public:
    // Room for this many three-byte messages in one block without growing.
    static constexpr int kEventsAhead = MidiBlockOrder::kEventsAhead;
    static constexpr int kBytesPerShortEvent = MidiBlockOrder::kHeaderBytes + 3;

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
    }

    void clear() noexcept { data.clearQuick(); }

    // Real-time safe while the storage holds the block's events. Returns false for an event of
    // more bytes than the buffer's size field can hold, as JUCE's does.
    bool addEvent(const void* bytes, int maxBytes, int sampleNumber) noexcept
    {
        return MidiBlockOrder::append(*this, bytes, maxBytes, sampleNumber);
    }

    bool addEvent(const juce::MidiMessage& message, int sampleNumber) noexcept
    {
        return addEvent(message.getRawData(), message.getRawDataSize(), sampleNumber);
    }

private:
    int reserved = 0;
};
}
