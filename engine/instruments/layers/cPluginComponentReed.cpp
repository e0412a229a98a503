/*
 * Starts accordion key strikes on top of the held-voices base, on zone layer kZoneLayer. Each
 * strike passes a shortening value from m_shortening to cPluginZonePlayer along with the key.
 * noteOn reads that value at the current engine clock, and finishRecord stamps the key when its
 * voices are released. Together these two calls let a quickly repeated key start differently from
 * a fresh one.
 */
#include "instruments/layers/cPluginComponentReed.h"

#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginZonePlayer.h"

cPluginComponentReed::cPluginComponentReed()
{
    prepareRecords();
}

void cPluginComponentReed::noteOn(int key, int velocity)
{
    cPluginBase* owner = getOwner();
    if (owner == nullptr || owner->getProgram() == nullptr)
        return;
    // The update runs before any voice starts, so it counts even when the strike then starts no
    // voice and its record is recycled.
    const int shortening = m_shortening.update(key, owner->getClockMilliseconds());
    makeRoom();
    auto* record = static_cast<cReedAllocatedVoice*>(acquireRecord());
    cPluginZonePlayer::play(owner, key, velocity, kZoneLayer, cPluginZonePlayer::kNone, &record->m_voices,
                            shortening);
    if (record->m_voices.empty())
    {
        recycleRecord(record);
        return;
    }
    record->m_key = key;
    record->m_state = KeyStateOn;
    appendRecord(record);
    cLog::getInstance().log(1, "Plugin Component Reed KeyStateOn: %d(%d)", key, velocity);
}

// Releases the voices first, then stamps the key with the engine time. Without an owner the stamp
// is 0.
void cPluginComponentReed::finishRecord(cHeldKeyRecord& record, int velocity) noexcept
{
    static_cast<cHeldVoicesRecord&>(record).release(velocity);
    const cPluginBase* owner = getOwner();
    m_shortening.stamp(record.m_key, owner != nullptr ? owner->getClockMilliseconds() : 0);
}

void cPluginComponentReed::logKeyState(int state, int key, int velocity) noexcept
{
    cLog& log = cLog::getInstance();
    switch (state)
    {
    case kLogOff:
        log.log(1, "Plugin Component Reed KeyStateOff: %d(%d)", key, velocity);
        break;
    case KeyStateSustained:
        log.log(1, "Plugin Component Reed KeyStateSustained: %d(%d)", key, velocity);
        break;
    case KeyStateSostenuto:
        log.log(1, "Plugin Component Reed KeyStateSostenuto: %d(%d)", key, velocity);
        break;
    case KeyStateSostenutoSustained:
        log.log(1, "Plugin Component Reed KeyStateSostenutoSustained: %d(%d)", key, velocity);
        break;
    default:
        break;
    }
}

void cPluginComponentReed::logSostenutoOn(int key) noexcept
{
    cLog::getInstance().log(1, "Plugin Component Reed Sostenuto ON: %d", key);
}
