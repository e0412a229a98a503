#include "instruments/layers/cPluginComponentHeldVoices.h"

#include "core/synth/cSynthVoice.h"

// A voice counts only when isOwn holds and it is still busy, so a record whose voices have all
// been taken or have ended reads as silent.
bool cHeldVoicesRecord::isSounding() const noexcept
{
    for (const cPluginVoiceRef& voice : m_voices)
        if (voice.isOwn() && voice.m_voice->isBusy())
            return true;
    return false;
}

cPluginComponentHeldVoices::cPluginComponentHeldVoices()
{
    // Reserving the limit means appends up to kRecordLimit never reallocate while playing.
    records().reserve(kRecordLimit);
}

void cPluginComponentHeldVoices::prepareRecords()
{
    cPluginComponentHeldKeys::prepareRecords(kPreparedRecords);
}

void cPluginComponentHeldVoices::makeRoom() noexcept
{
    std::vector<cHeldKeyRecord*>& list = records();
    // Nothing is removed below the limit. At 128 records, the first silent record in list order
    // goes unfinished. If all are sounding, the oldest is evicted and removed.
    if (list.size() < static_cast<size_t>(kRecordLimit))
        return;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (!isSounding(*list[i]))
        {
            removeAt(i);
            return;
        }
    }
    evictRecord(*list.front());
    removeAt(0);
}

void cPluginComponentHeldVoices::removeAt(size_t index) noexcept
{
    std::vector<cHeldKeyRecord*>& list = records();
    cHeldKeyRecord* record = list[index];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    recycleRecord(record);
}

void cPluginComponentHeldVoices::finishRecordAt(size_t index, int velocity) noexcept
{
    cHeldKeyRecord* record = records()[index];
    logKeyState(kLogOff, record->m_key, velocity);
    finishRecord(*record, velocity);
    // The record is finished before removeAt recycles it, so finishRecord never sees a reused
    // record.
    removeAt(index);
}

void cPluginComponentHeldVoices::noteOffStacked(int key, int velocity) noexcept
{
    // A note-off can arrive for a key the note-on never reached (key-shifted out of range).
    if (static_cast<unsigned>(key) >= static_cast<unsigned>(kKeyCount))
        return;
    std::vector<cHeldKeyRecord*>& list = records();
    const bool marked = isSostenutoKey(key);
    // Unlike the base noteOff, this walks every KeyStateOn record of the key until it has handled
    // one with m_primary 1. For strikes A (0), B (0) and C (1) of one key, all three are released
    // or held. The index stays put after finishRecordAt because that erases the record.
    for (size_t i = 0; i < list.size();)
    {
        auto* record = static_cast<cHeldVoicesRecord*>(list[i]);
        if (record->m_key != key || record->m_state != KeyStateOn)
        {
            ++i;
            continue;
        }
        // Read before finishing, since finishRecordAt recycles the record.
        const bool primary = record->m_primary == 1;
        if (isSustain())
        {
            record->m_state = marked ? KeyStateSostenutoSustained : KeyStateSustained;
            logKeyState(record->m_state, key, velocity);
            ++i;
        }
        else if (marked)
        {
            record->m_state = KeyStateSostenuto;
            logKeyState(record->m_state, key, velocity);
            ++i;
        }
        else
        {
            finishRecordAt(i, velocity);
        }
        if (primary)
            break;
    }
}
