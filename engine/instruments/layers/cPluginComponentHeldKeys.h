#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instruments/layers/cLayerRecordList.h"
#include "instruments/layers/cPluginComponent.h"

// One struck key of a held-key layer. Layers derive their own records from it.
class cHeldKeyRecord
{
public:
    cHeldKeyRecord() noexcept = default;
    cHeldKeyRecord(const cHeldKeyRecord&) = delete;
    cHeldKeyRecord& operator=(const cHeldKeyRecord&) = delete;
    virtual ~cHeldKeyRecord() = default;

    // Back to an empty record before reuse; keeps any capacity it owns.
    virtual void clear() noexcept {}
    // The voices the strike started, for records that keep them; null otherwise.
    virtual const std::vector<cPluginVoiceRef>* keyVoices() const noexcept { return nullptr; }

    int32_t m_key = 0;
    int32_t m_state = KeyStateOn;
};

// The key-state and pedal rules shared by the layers that hold their notes while the key, the
// sustain pedal (64) or the sostenuto pedal (66) holds them. A layer supplies its record type
// and what finishing a record does; records are kept oldest first and reused, so playing
// allocates nothing once the layer has seen its largest chord.
class cPluginComponentHeldKeys : public cPluginComponent
{
public:
    static constexpr int kKeyCount = 128;
    static constexpr int kPedalDown = 64;
    // Velocity of a finish caused by a pedal, detach or all-notes-off.
    static constexpr int kPedalReleaseVelocity = 64;

    cPluginComponentHeldKeys();
    ~cPluginComponentHeldKeys() override;

    void attach(cPluginBase* owner) override;
    void noteOff(int key, int velocity) override;
    void controlChange(int controller, int value) override;
    void releasePedalHold(int key) override;
    void holdBySostenuto(int key) override;

    bool isSustain() const noexcept { return m_sustain; }
    bool isSostenuto() const noexcept { return m_sostenuto; }
    bool isSostenutoKey(int key) const noexcept;
    int getRecordCount() const noexcept { return m_keys.getCount(); }
    const cHeldKeyRecord* getRecord(int index) const noexcept { return m_keys.getRecord(index); }
    cPluginBase* getOwner() const noexcept { return m_owner; }

protected:
    enum
    {
        kLogOff = 0
    };

    virtual cHeldKeyRecord* createRecord() = 0;
    // Ends the record's sound; the record is removed right after.
    virtual void finishRecord(cHeldKeyRecord& record, int velocity) noexcept = 0;
    // A record moved to the state (kLogOff: finished), or a key was marked by the sostenuto pedal.
    virtual void logKeyState(int, int, int) noexcept {}
    virtual void logSostenutoOn(int) noexcept {}

    // An empty record to fill; append it with appendRecord or give it back with recycleRecord.
    cHeldKeyRecord* acquireRecord();
    // Makes `count` records ahead (at most the list's room); called by a layer's constructor,
    // where its own record type is known, so that playing takes every record from them.
    void prepareRecords(int count);
    void appendRecord(cHeldKeyRecord* record);
    void recycleRecord(cHeldKeyRecord* record) noexcept;
    // Finishes every record in order with the velocity and empties the list.
    void finishAll(int velocity) noexcept;
    // Drops every record without finishing it.
    void dropAll() noexcept;
    // Finishes the oldest record (logged as off) and removes it; nothing without records.
    void finishOldest(int velocity) noexcept;
    std::vector<cHeldKeyRecord*>& records() noexcept { return m_keys.records(); }

private:
    void finishAt(size_t index, int velocity) noexcept;
    void sustainChange(int value) noexcept;
    void sostenutoChange(int value) noexcept;

    bool m_sustain = false;
    bool m_sostenuto = false;
    bool m_sostenutoKeys[kKeyCount] = {};
    cPluginBase* m_owner = nullptr;
    // Made as the layer needs them, kept for reuse up to one per key.
    cLayerRecordList<cHeldKeyRecord> m_keys;
};
