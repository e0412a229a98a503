/*
 * Keeps the held-key records of a layer in strike order and moves each through the key, sustain
 * and sostenuto states. Note-offs and pedal changes either change a record's state or finish it
 * through the layer's finishRecord, then remove it. Removed records go back to a spare list for
 * reuse. Finishing always logs, calls finishRecord while the record is still listed, erases it,
 * then recycles it. attach must run first so that the owner's pedal positions are read in.
 */
#include "instruments/layers/cPluginComponentHeldKeys.h"

#include "instruments/model/cPluginBase.h"

cPluginComponentHeldKeys::cPluginComponentHeldKeys() : m_keys(kKeyCount, 0) {}

cPluginComponentHeldKeys::~cPluginComponentHeldKeys() = default;

bool cPluginComponentHeldKeys::isSostenutoKey(int key) const noexcept
{
    // The unsigned cast turns a negative key into a huge value, so -1 fails the bound just as 128
    // does.
    return static_cast<unsigned>(key) < kKeyCount && m_sostenutoKeys[key];
}

cHeldKeyRecord* cPluginComponentHeldKeys::acquireRecord()
{
    // A spare record is reused first; only when none is left does the layer's createRecord
    // allocate one.
    cHeldKeyRecord* record = m_keys.takeSpare();
    return record != nullptr ? record : createRecord();
}

void cPluginComponentHeldKeys::prepareRecords(int count)
{
    std::vector<cHeldKeyRecord*> prepared;
    prepared.reserve(static_cast<size_t>(count));
    // All records are taken before any is given back: recycling inside this loop would hand the
    // same spare back each time, so only one record would ever be made.
    for (int i = 0; i < count; ++i)
        prepared.push_back(acquireRecord());
    for (cHeldKeyRecord* record : prepared)
        recycleRecord(record);
}

void cPluginComponentHeldKeys::appendRecord(cHeldKeyRecord* record)
{
    if (record != nullptr)
        m_keys.append(record);
}

void cPluginComponentHeldKeys::recycleRecord(cHeldKeyRecord* record) noexcept
{
    if (record == nullptr)
        return;
    // A reused record must start as a pressed key, whatever state it was finished in.
    record->m_state = KeyStateOn;
    // The spare list has room for one record per key; past that, a record is simply freed.
    m_keys.giveBack(record);
}

void cPluginComponentHeldKeys::attach(cPluginBase* owner)
{
    // Pedal state and sostenuto marks from a previous owner must not carry over.
    m_sustain = false;
    m_sostenuto = false;
    for (bool& mark : m_sostenutoKeys)
        mark = false;
    m_owner = owner;
    // Old records are dropped unfinished, so no finishRecord runs against the new owner for notes
    // it never started.
    dropAll();
    if (owner != nullptr)
    {
        // A pedal already down at attach counts as down; values above 63 match the kPedalDown
        // threshold of 64.
        m_sustain = owner->getController(64) > 63;
        m_sostenuto = owner->getController(66) > 63;
    }
}

void cPluginComponentHeldKeys::finishAt(size_t index, int velocity) noexcept
{
    cHeldKeyRecord* record = m_keys[index];
    logKeyState(kLogOff, record->m_key, velocity);
    finishRecord(*record, velocity);
    std::vector<cHeldKeyRecord*>& list = m_keys.records();
    // Erasing shifts later records down, so callers that loop must not advance their index after
    // this call.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    recycleRecord(record);
}

void cPluginComponentHeldKeys::noteOff(int key, int velocity)
{
    // A note-off can arrive for a key the note-on never reached (key-shifted out of range).
    if (static_cast<unsigned>(key) >= kKeyCount)
        return;
    // Only the oldest record of the key still in KeyStateOn is affected; older strikes already
    // held by a pedal are skipped. For example, with sustain down and the key marked, the record
    // becomes KeyStateSostenutoSustained.
    for (size_t i = 0; i < m_keys.size(); ++i)
    {
        cHeldKeyRecord* record = m_keys[i];
        if (record->m_key != key || record->m_state != KeyStateOn)
            continue;
        const bool marked = m_sostenutoKeys[key];
        if (m_sustain)
        {
            record->m_state = marked ? KeyStateSostenutoSustained : KeyStateSustained;
            logKeyState(record->m_state, key, velocity);
        }
        else if (marked)
        {
            record->m_state = KeyStateSostenuto;
            logKeyState(record->m_state, key, velocity);
        }
        else
        {
            finishAt(i, velocity);
        }
        return;
    }
}

void cPluginComponentHeldKeys::releasePedalHold(int key)
{
    if (static_cast<unsigned>(key) >= kKeyCount)
        return;
    // A later strike of the key is caught by the sostenuto only if its own keyboard's pedal
    // catches it again.
    m_sostenutoKeys[key] = false;
    // Every record of the key that a pedal holds is finished; records still under the key stay.
    // The index advances only past kept records because finishAt erases.
    for (size_t i = 0; i < m_keys.size();)
    {
        cHeldKeyRecord* record = m_keys[i];
        if (record->m_key != key || record->m_state == KeyStateOn)
        {
            ++i;
            continue;
        }
        finishAt(i, kPedalReleaseVelocity);
    }
}

void cPluginComponentHeldKeys::holdBySostenuto(int key)
{
    // A key is marked only while the sostenuto pedal is down, only once, and only if one of its
    // records is still under the finger.
    if (!m_sostenuto || static_cast<unsigned>(key) >= kKeyCount || m_sostenutoKeys[key])
        return;
    for (const cHeldKeyRecord* record : m_keys)
        if (record->m_key == key && record->m_state == KeyStateOn)
        {
            m_sostenutoKeys[key] = true;
            logSostenutoOn(key);
            return;
        }
}

void cPluginComponentHeldKeys::controlChange(int controller, int value)
{
    if (controller == 64)
        sustainChange(value);
    else if (controller == 66)
        sostenutoChange(value);
}

void cPluginComponentHeldKeys::sustainChange(int value) noexcept
{
    // Repeated values on the same side of 64 do nothing, so a stream of 100, 110, 127 changes
    // state once.
    const bool down = value >= kPedalDown;
    if (down == m_sustain)
        return;
    m_sustain = down;
    if (down)
        return;
    // On release, sustained records finish, while records the sostenuto also holds stay as
    // KeyStateSostenuto.
    for (size_t i = 0; i < m_keys.size();)
    {
        cHeldKeyRecord* record = m_keys[i];
        if (record->m_state == KeyStateSustained)
        {
            finishAt(i, kPedalReleaseVelocity);
            continue;
        }
        if (record->m_state == KeyStateSostenutoSustained)
        {
            record->m_state = KeyStateSostenuto;
            logKeyState(record->m_state, record->m_key, kPedalReleaseVelocity);
        }
        ++i;
    }
}

void cPluginComponentHeldKeys::sostenutoChange(int value) noexcept
{
    const bool down = value >= kPedalDown;
    if (down == m_sostenuto)
        return;
    m_sostenuto = down;
    if (down)
    {
        // Pressing the pedal catches only keys down at that moment; keys struck later are marked
        // through holdBySostenuto.
        for (cHeldKeyRecord* record : m_keys)
        {
            if (record->m_state == KeyStateOn && static_cast<unsigned>(record->m_key) < kKeyCount)
            {
                m_sostenutoKeys[record->m_key] = true;
                logSostenutoOn(record->m_key);
            }
        }
        return;
    }
    // On release, records held only by the sostenuto finish; those the sustain pedal also holds
    // become KeyStateSustained and stay.
    for (size_t i = 0; i < m_keys.size();)
    {
        cHeldKeyRecord* record = m_keys[i];
        if (record->m_state == KeyStateSostenuto)
        {
            finishAt(i, kPedalReleaseVelocity);
            continue;
        }
        if (record->m_state == KeyStateSostenutoSustained)
        {
            record->m_state = KeyStateSustained;
            logKeyState(record->m_state, record->m_key, kPedalReleaseVelocity);
        }
        ++i;
    }
    // Marks are cleared after the loop, so every key's marks are gone once the pedal is up.
    for (bool& mark : m_sostenutoKeys)
        mark = false;
}

void cPluginComponentHeldKeys::finishAll(int velocity) noexcept
{
    // Oldest first, as the records were struck.
    for (cHeldKeyRecord* record : m_keys)
    {
        logKeyState(kLogOff, record->m_key, velocity);
        finishRecord(*record, velocity);
    }
    // Recycling happens in a second pass, so no finishRecord sees a record already back among the
    // spares.
    for (cHeldKeyRecord* record : m_keys)
        recycleRecord(record);
    m_keys.records().clear();
}

void cPluginComponentHeldKeys::dropAll() noexcept
{
    // No log and no finishRecord: the records' sound is left as it is.
    for (cHeldKeyRecord* record : m_keys)
        recycleRecord(record);
    m_keys.records().clear();
}

void cPluginComponentHeldKeys::finishOldest(int velocity) noexcept
{
    if (!m_keys.empty())
        finishAt(0, velocity);
}
