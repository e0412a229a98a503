#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instruments/layers/cPluginComponentHeldKeys.h"

// A struck key whose voices a layer holds, in start order. The record owns the vector, never
// the voices, which belong to the pool.
class cHeldVoicesRecord : public cHeldKeyRecord
{
public:
    // Zones a record plays at most for one strike.
    static constexpr int kVoiceCapacity = 16;

    cHeldVoicesRecord() { m_voices.reserve(kVoiceCapacity); }
    void clear() noexcept override
    {
        m_voices.clear();
        m_velocity = 0;
        m_primary = 1;
    }
    const std::vector<cPluginVoiceRef>* keyVoices() const noexcept override { return &m_voices; }
    // Note-off to every voice that is still this record's own.
    void release(int velocity) const noexcept
    {
        for (const cPluginVoiceRef& voice : m_voices)
            voice.release(m_key, velocity);
    }
    // Some voice of the record still plays its note.
    bool isSounding() const noexcept;

    int32_t m_velocity = 0;
    // 1 for the latest strike of its key, 0 for an older record taken back by a new strike.
    int32_t m_primary = 1;
    std::vector<cPluginVoiceRef> m_voices;
};

// What the held-key layers of the piano, electric piano and organ kinds share beyond the pedal
// rules: records made ahead so that playing allocates nothing, a bound on the record list (a
// stream of note-ons without note-offs must not grow it forever), and removal by position.
class cPluginComponentHeldVoices : public cPluginComponentHeldKeys
{
public:
    // Records kept at most, as many as the layer keeps for reuse: past it, records whose
    // voices have all ended or been stolen go first, then the oldest.
    static constexpr int kRecordLimit = kKeyCount;
    // Records made ahead, at construction, so that playing takes every record from them.
    static constexpr int kPreparedRecords = kRecordLimit;

    cPluginComponentHeldVoices();
    ~cPluginComponentHeldVoices() override = default;

protected:
    // Makes kPreparedRecords records ahead; called by the layer's constructor, where its own
    // record type is known.
    void prepareRecords();
    // Ends a record that must go to make room; by default it is finished as by a pedal.
    virtual void evictRecord(cHeldKeyRecord& record) noexcept { finishRecord(record, kPedalReleaseVelocity); }
    // The record's sound goes on; a silent record is the first to go for room. Layers whose
    // records hold voices answer for them.
    virtual bool isSounding(const cHeldKeyRecord&) const noexcept { return false; }
    // Room for one more record.
    void makeRoom() noexcept;
    // Removes the record at the position without finishing it.
    void removeAt(size_t index) noexcept;
    // Finishes the record at the position with the velocity (logged as off) and removes it.
    void finishRecordAt(size_t index, int velocity) noexcept;
    // The note-off of the key layers that stack strikes of one key: the records of the key in
    // KeyStateOn in list order go through the held-key note-off table, up to and including the
    // first one with primary 1.
    void noteOffStacked(int key, int velocity) noexcept;
};
