#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instruments/layers/cPluginLayerVoices.h"

// What every record of a voice-playing layer holds: the key, the velocity its voices started
// with and the voices, reserved ahead so that starting them never allocates.
class cLayerRecord
{
public:
    cLayerRecord() { m_voices.reserve(cPluginLayerVoices::kCapacity); }
    virtual ~cLayerRecord() = default;

    // Back to an empty record before reuse; keeps the reserved room.
    virtual void clear() noexcept { m_voices.clear(); }

    int32_t m_key = 0;
    int32_t m_velocity = 0;
    std::vector<cPluginVoiceRef> m_voices;
};

// The records a layer keeps, in strike order (oldest first), and the spare records it reuses.
// Both lists are reserved at construction for `room` records, and `made` records are made
// ahead into the spare list, so that a layer whose records are all made ahead allocates nothing
// while it plays. A record in the spare list is always empty: it is cleared (`clear()`) on its
// way back. The list owns every record, kept or spare.
//
// T has `clear()`; the voice operations also want the fields of a cLayerRecord.
template <typename T>
class cLayerRecordList
{
public:
    using const_iterator = typename std::vector<T*>::const_iterator;

    cLayerRecordList(size_t room, size_t made)
    {
        m_records.reserve(room);
        m_spare.reserve(room);
        for (size_t i = 0; i < made && i < room; ++i)
            m_spare.push_back(new T());
    }

    cLayerRecordList(const cLayerRecordList&) = delete;
    cLayerRecordList& operator=(const cLayerRecordList&) = delete;

    ~cLayerRecordList()
    {
        for (T* record : m_records)
            delete record;
        for (T* record : m_spare)
            delete record;
    }

    size_t size() const noexcept { return m_records.size(); }
    bool empty() const noexcept { return m_records.empty(); }
    int getCount() const noexcept { return static_cast<int>(m_records.size()); }
    T* operator[](size_t index) const noexcept { return m_records[index]; }
    T* front() const noexcept { return m_records.front(); }
    const_iterator begin() const noexcept { return m_records.begin(); }
    const_iterator end() const noexcept { return m_records.end(); }
    // The kept records themselves, for layers that reorder or trim them on their own.
    std::vector<T*>& records() noexcept { return m_records; }

    // The record at the position, null outside the list.
    const T* getRecord(int index) const noexcept
    {
        return index >= 0 && static_cast<size_t>(index) < m_records.size() ? m_records[static_cast<size_t>(index)]
                                                                            : nullptr;
    }

    // An empty record to fill, null when no spare one is left.
    T* takeSpare() noexcept
    {
        if (m_spare.empty())
            return nullptr;
        T* record = m_spare.back();
        m_spare.pop_back();
        return record;
    }

    // Clears the record and keeps it for reuse. The spare list never grows past its reserved
    // room, which would allocate; a record beyond it is freed.
    void giveBack(T* record) noexcept
    {
        record->clear();
        if (m_spare.size() < m_spare.capacity())
            m_spare.push_back(record);
        else
            delete record;
    }

    void append(T* record) { m_records.push_back(record); }

    // Removes the record at the position without releasing its voices.
    void removeAt(size_t index) noexcept
    {
        T* record = m_records[index];
        m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(index));
        giveBack(record);
    }

    // Note-off to the voices of the record at the position, which is then removed.
    void releaseAt(size_t index, int velocity) noexcept
    {
        const T* record = m_records[index];
        cPluginLayerVoices::release(record->m_voices, record->m_key, velocity);
        removeAt(index);
    }

    // Removes every record, newest first, without releasing any voice.
    void removeAll() noexcept
    {
        while (!m_records.empty())
            removeAt(m_records.size() - 1);
    }

    // Releases and removes every record, oldest first.
    void releaseAll(int velocity) noexcept
    {
        while (!m_records.empty())
            releaseAt(0, velocity);
    }

    // A restrike of the key: each record of it no more than `margin` louder than the new
    // velocity, oldest first, goes to `takeOff(index)`, which releases and removes it as the
    // layer does. Records louder than that keep sounding under the new strike.
    template <typename TakeOff>
    void takeOffRestruck(int key, int velocity, int margin, TakeOff&& takeOff) noexcept
    {
        for (size_t i = 0; i < m_records.size();)
        {
            const T* record = m_records[i];
            if (record->m_key == key && record->m_velocity <= velocity + margin)
            {
                takeOff(i);
                // A record left in place is passed over rather than offered again.
                if (i < m_records.size() && m_records[i] == record)
                    ++i;
                continue;
            }
            ++i;
        }
    }

    // A strike of the key: a spare record whose voices `startVoices(record->m_voices)` started
    // takes the key and velocity and is appended, after the oldest record is released at
    // `releaseVelocity` if the list already holds `limit`. Returns the record for the layer to
    // fill in the rest, or null: no spare record was left, or no voice started (the record then
    // goes back and the list is left as it was).
    template <typename StartVoices>
    T* startRecord(int key, int velocity, size_t limit, int releaseVelocity, StartVoices&& startVoices) noexcept
    {
        T* record = takeSpare();
        if (record == nullptr)
            return nullptr;
        if (startVoices(record->m_voices) == 0)
        {
            giveBack(record);
            return nullptr;
        }
        if (m_records.size() >= limit)
            releaseAt(0, releaseVelocity);
        record->m_key = key;
        record->m_velocity = velocity;
        m_records.push_back(record);
        return record;
    }

    // startRecord with the owner's zones for (key, velocity, layer), as cPluginLayerVoices::start
    // plays them with the flags.
    T* startRecord(cPluginBase* owner, int key, int velocity, int layer, unsigned flags, size_t limit,
                   int releaseVelocity) noexcept
    {
        return startRecord(key, velocity, limit, releaseVelocity, [&](std::vector<cPluginVoiceRef>& voices) {
            return cPluginLayerVoices::start(owner, key, velocity, layer, flags, voices);
        });
    }

private:
    std::vector<T*> m_records;
    std::vector<T*> m_spare;
};
