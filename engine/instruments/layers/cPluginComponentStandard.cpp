/*
 * Plays every zone of layer 0 found for a note-on and keeps one record per strike through the
 * held-keys base, filling that base's hooks. noteOn fills a record's voices and appends it.
 * finishRecord sends note-off to those voices, and the log hooks report key-state changes.
 */
#include "instruments/layers/cPluginComponentStandard.h"

#include "bank/model/cXZoneIterator.h"
#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoice.h"
#include "instruments/model/cPluginBase.h"

cPluginComponentStandard::cPluginComponentStandard()
{
    // Records are prepared here once, before any note-on needs one.
    prepareRecords(kKeyCount);
}

void cPluginComponentStandard::noteOn(int key, int velocity)
{
    cPluginBase* owner = getOwner();
    if (owner == nullptr || owner->getProgram() == nullptr)
        return;

    // The record is taken before zones are searched; if no voice starts, it goes back through
    // recycleRecord.
    auto* record = static_cast<cStandardAllocatedVoice*>(acquireRecord());
    cLog& log = cLog::getInstance();
    cXZoneIterator zones(owner->getProgram(), key, velocity, kZoneLayer);
    // A bank may stack any number of zones on one key; more than the pool holds would only
    // steal this key's own voices and flood the engine's queue.
    for (zones.first(); !zones.isEnd() && static_cast<int>(record->m_voices.size()) < kVoicePoolSize; zones.next())
    {
        // The level check skips fetching zone indices when level-1 logging is off.
        if (log.isEnabled(1))
            log.log(1, "Found Voice: preset %d, instrument %d", zones.getPresetZoneIndex(),
                    zones.getInstrumentZoneIndex());
        cSynthVoice* voice = owner->allocateVoice(kZoneLayer);
        // An exhausted pool ends the search, and voices already started stay on the record.
        if (voice == nullptr)
            break;
        voice->noteOn(key, velocity, zones);
        record->m_voices.emplace_back(voice);
    }

    if (record->m_voices.empty())
    {
        recycleRecord(record);
        return;
    }
    // The oldest record is finished before this one is appended, which keeps the list at
    // kRecordLimit records at most.
    if (getRecordCount() >= kRecordLimit)
        finishOldest(kPedalReleaseVelocity);
    record->m_key = key;
    record->m_state = KeyStateOn;
    appendRecord(record);
    log.log(1, "Plugin Component Standard KeyStateOn: %d(%d)", key, velocity);
}

void cPluginComponentStandard::finishRecord(cHeldKeyRecord& record, int velocity) noexcept
{
    // The cast holds because createRecord makes only cStandardAllocatedVoice records.
    for (const cPluginVoiceRef& voice : static_cast<cStandardAllocatedVoice&>(record).m_voices)
        voice.release(record.m_key, velocity);
}

void cPluginComponentStandard::logKeyState(int state, int key, int velocity) noexcept
{
    cLog& log = cLog::getInstance();
    switch (state)
    {
    case kLogOff:
        log.log(1, "Plugin Component Standard KeyStateOff: %d(%d)", key, velocity);
        break;
    case KeyStateSustained:
        log.log(1, "Plugin Component Standard KeyStateSustained: %d(%d)", key, velocity);
        break;
    case KeyStateSostenuto:
        log.log(1, "Plugin Component Standard KeyStateSostenuto: %d(%d)", key, velocity);
        break;
    case KeyStateSostenutoSustained:
        log.log(1, "Plugin Component Standard KeyStateSostenutoSustained: %d(%d)", key, velocity);
        break;
    default:
        break;
    }
}

void cPluginComponentStandard::logSostenutoOn(int key) noexcept
{
    cLog::getInstance().log(1, "Plugin Component Standard Sostenuto ON: %d", key);
}
