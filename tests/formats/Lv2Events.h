#pragma once

// A host's input sequence for an LV2 run written in place, as a host writes it: MIDI events and
// patch:Set objects of a float, each at its frame, padded to 64 bits.
#include <cstdint>
#include <cstring>

// With JUCE's modules linked, LV2's headers come from JUCE's own copy, which trips a warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

namespace lv2events
{
// An empty sequence (frames as its time unit) at the start of `buffer`.
inline LV2_Atom_Sequence* startSequence(void* buffer, LV2_URID sequenceType)
{
    auto* sequence = static_cast<LV2_Atom_Sequence*>(buffer);
    sequence->atom.type = sequenceType;
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
    return sequence;
}

// A three-byte MIDI message at `frame`.
inline void appendMidi(LV2_Atom_Sequence* sequence, int64_t frame, const uint8_t* bytes, LV2_URID midiEvent)
{
    auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(&sequence->body) + sequence->atom.size);
    event->time.frames = frame;
    event->body.type = midiEvent;
    event->body.size = 3;
    std::memcpy(event + 1, bytes, 3);
    sequence->atom.size += static_cast<uint32_t>((sizeof(LV2_Atom_Event) + 3 + 7) / 8 * 8);
}

// The URIDs a patch:Set is written with.
struct SetUrids
{
    LV2_URID object;
    LV2_URID set;
    LV2_URID property;
    LV2_URID urid;
    LV2_URID value;
    LV2_URID floatType;
};

// A patch:Set of `property` (a URID) to `value` at frame 0.
inline void appendSet(LV2_Atom_Sequence* sequence, const SetUrids& ids, LV2_URID property, float value)
{
    // An object of two properties: patch:property (a URID) and patch:value (a float).
    struct Property
    {
        LV2_Atom_Property_Body head;
        uint32_t body;
        uint32_t pad;
    };
    struct SetEvent
    {
        LV2_Atom_Event event;
        LV2_Atom_Object_Body object;
        Property property;
        Property value;
    } written{};
    static_assert(sizeof(SetEvent) % 8 == 0);
    written.event.time.frames = 0;
    written.event.body = { static_cast<uint32_t>(sizeof(SetEvent) - sizeof(LV2_Atom_Event)), ids.object };
    written.object = { 0, ids.set };
    written.property.head = { ids.property, 0, { sizeof(uint32_t), ids.urid } };
    written.property.body = property;
    written.value.head = { ids.value, 0, { sizeof(float), ids.floatType } };
    std::memcpy(&written.value.body, &value, sizeof(float));
    std::memcpy(reinterpret_cast<uint8_t*>(&sequence->body) + sequence->atom.size, &written, sizeof(written));
    sequence->atom.size += static_cast<uint32_t>(sizeof(SetEvent));
}
}
