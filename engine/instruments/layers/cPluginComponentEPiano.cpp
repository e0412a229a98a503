/*
 * The electric piano's key layer, built on the held-voices base. noteOn first turns any pedal-held
 * records of the key back to on and makes room. It then fills a fresh record with zone layer 0's
 * voices and appends it. Note-off, pedals and finishing go through the base, and this file adds
 * only its log lines.
 */
#include "instruments/layers/cPluginComponentEPiano.h"

#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginZonePlayer.h"

cPluginComponentEPiano::cPluginComponentEPiano()
{
    prepareRecords();
}

void cPluginComponentEPiano::noteOn(int key, int velocity)
{
    cPluginBase* owner = getOwner();
    // With no owner or no loaded program, the strike is dropped.
    if (owner == nullptr || owner->getProgram() == nullptr)
        return;
    cLog& log = cLog::getInstance();
    for (cHeldKeyRecord* held : records())
    {
        auto* record = static_cast<cEPianoAllocatedVoice*>(held);
        // An older strike of this key held by a pedal goes back to on and is marked non-primary
        // (0), so it keeps sounding beside the new one.
        if (record->m_key == key && record->m_state != KeyStateOn)
        {
            record->m_state = KeyStateOn;
            record->m_primary = 0;
            log.log(1, "Plugin Component Piano KeyStateOn++: %d(%d)", key, velocity);
        }
    }

    makeRoom();
    auto* record = static_cast<cEPianoAllocatedVoice*>(acquireRecord());
    cPluginZonePlayer::play(owner, key, velocity, kZoneLayer, cPluginZonePlayer::kNone, &record->m_voices);
    // If no voice started, for example because no zone covers the key, the record goes back unused
    // and nothing is logged.
    if (record->m_voices.empty())
    {
        recycleRecord(record);
        return;
    }
    record->m_key = key;
    record->m_state = KeyStateOn;
    // The newest strike of the key is the primary one.
    record->m_primary = 1;
    appendRecord(record);
    log.log(1, "Plugin Component EPiano KeyStateOn: %d(%d)", key, velocity);
}

void cPluginComponentEPiano::logKeyState(int state, int key, int velocity) noexcept
{
    cLog& log = cLog::getInstance();
    switch (state)
    {
    // A finished key has no stored state, so the off line uses its own code.
    case kLogOff:
        log.log(1, "Plugin Component EPiano KeyStateOff: %d(%d)", key, velocity);
        break;
    case KeyStateSustained:
        log.log(1, "Plugin Component EPiano KeyStateSustained: %d(%d)", key, velocity);
        break;
    case KeyStateSostenuto:
        log.log(1, "Plugin Component EPiano KeyStateSostenuto: %d(%d)", key, velocity);
        break;
    case KeyStateSostenutoSustained:
        log.log(1, "Plugin Component EPiano KeyStateSostenutoSustained: %d(%d)", key, velocity);
        break;
    default:
        break;
    }
}

void cPluginComponentEPiano::logSostenutoOn(int key) noexcept
{
    cLog::getInstance().log(1, "Plugin Component EPiano Sostenuto ON: %d", key);
}
