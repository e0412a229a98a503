/*
 * Starts piano key strikes on top of the held-voices base. noteOn asks cPluginZonePlayer for
 * voices on zone layer kZoneLayer with damper release enabled and stores them in a record taken
 * from the base's pool. The base's record list, sustain state and finish calls then decide how
 * long the strike lasts. A strike that starts no voice returns its record unused.
 */
#include "instruments/layers/cPluginComponentPiano.h"

#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginZonePlayer.h"

cPluginComponentPiano::cPluginComponentPiano()
{
    prepareRecords();
}

// Without an owner that has a program, the strike is ignored and no record changes.
void cPluginComponentPiano::noteOn(int key, int velocity)
{
    cPluginBase* owner = getOwner();
    if (owner == nullptr || owner->getProgram() == nullptr)
        return;
    cLog& log = cLog::getInstance();
    std::vector<cHeldKeyRecord*>& list = records();

    if (isSustain())
    {
        // i is not advanced after removeAt, so the record that moved into slot i is checked too.
        // Example: a sustained strike at 80 ends at a new strike at 75, since 80 <= 75 + 10. A
        // sustained strike at 90 survives.
        for (size_t i = 0; i < list.size();)
        {
            auto* record = static_cast<cPianoAllocatedVoice*>(list[i]);
            if (record->m_key == key && record->m_state == KeyStateSustained &&
                record->m_velocity <= velocity + kSameNoteVelocityMargin)
            {
                record->release(kPedalReleaseVelocity);
                log.log(1, "Plugin Component Piano KeyStateOff(checkPolyphonyOnSameNote): %d(%d)", key,
                        kPedalReleaseVelocity);
                removeAt(i);
                continue;
            }
            ++i;
        }
    }
    // Surviving strikes of the key that are not on (louder sustained ones, or ones a pedal holds)
    // are put back under the key with m_primary 0. Only the new strike gets 1.
    for (cHeldKeyRecord* held : list)
    {
        auto* record = static_cast<cPianoAllocatedVoice*>(held);
        if (record->m_key == key && record->m_state != KeyStateOn)
        {
            record->m_state = KeyStateOn;
            record->m_primary = 0;
            log.log(1, "Plugin Component Piano KeyStateOn++: %d(%d)", key, velocity);
        }
    }

    makeRoom();
    auto* record = static_cast<cPianoAllocatedVoice*>(acquireRecord());
    cPluginZonePlayer::play(owner, key, velocity, kZoneLayer, cPluginZonePlayer::kEnableDamperRelease,
                            &record->m_voices);
    // When no voice started, the record goes back to the pool and nothing is logged.
    if (record->m_voices.empty())
    {
        recycleRecord(record);
        return;
    }
    record->m_key = key;
    record->m_state = KeyStateOn;
    record->m_velocity = velocity;
    record->m_primary = 1;
    appendRecord(record);
    log.log(1, "Plugin Component Piano KeyStateOn: %d(%d)", key, velocity);
}

void cPluginComponentPiano::logKeyState(int state, int key, int velocity) noexcept
{
    cLog& log = cLog::getInstance();
    switch (state)
    {
    case kLogOff:
        log.log(1, "Plugin Component Piano KeyStateOff: %d(%d)", key, velocity);
        break;
    case KeyStateSustained:
        log.log(1, "Plugin Component Piano KeyStateSustained: %d(%d)", key, velocity);
        break;
    case KeyStateSostenuto:
        log.log(1, "Plugin Component Piano KeyStateSostenuto: %d(%d)", key, velocity);
        break;
    case KeyStateSostenutoSustained:
        log.log(1, "Plugin Component Piano KeyStateSostenutoSustained: %d(%d)", key, velocity);
        break;
    default:
        break;
    }
}

void cPluginComponentPiano::logSostenutoOn(int key) noexcept
{
    cLog::getInstance().log(1, "Plugin Component Piano Sostenuto ON: %d", key);
}
