/*
 * Plays single-trigger organ percussion. The first strike into an empty record list arms the
 * trigger and starts its clock. While the trigger is armed, each strike plays layer 19 at its
 * velocity times e^(-ms since arming / 150). The first strike that rounds to 0 disarms the
 * trigger. Every strike gets a record holding its voices, and the held-key rules release those
 * voices.
 */
#include "instruments/layers/cPluginComponentOrganPercussion.h"

#include <cmath>

#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginZonePlayer.h"

cPluginComponentOrganPercussion::cPluginComponentOrganPercussion()
{
    prepareRecords();
}

void cPluginComponentOrganPercussion::attach(cPluginBase* owner)
{
    // The base attach drops old records, so the list is empty and the trigger starts armed.
    cPluginComponentHeldVoices::attach(owner);
    m_triggerArmed = 1;
    m_triggerTime = 0;
}

void cPluginComponentOrganPercussion::noteOn(int key, int velocity)
{
    cPluginBase* owner = getOwner();
    if (owner == nullptr || owner->getProgram() == nullptr)
        return;
    cLog& log = cLog::getInstance();
    const int32_t now = owner->getClockMilliseconds();
    // Pedal-held records count too, so the trigger re-arms only once every key is both up and
    // released by the pedals.
    if (records().empty())
    {
        m_triggerArmed = 1;
        m_triggerTime = now;
        log.log(1, "Trigger On");
    }

    makeRoom();
    auto* record = static_cast<cAllocatedOrganPercussion*>(acquireRecord());
    record->m_key = key;
    record->m_state = KeyStateOn;
    record->m_velocity = velocity;
    if (m_triggerArmed == 1)
    {
        const float since = static_cast<float>(
            static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(m_triggerTime)));
        const float quotient = -since / kDecayMilliseconds;
        // For example, velocity 100 struck 150 ms after arming gives 100 × e^-1 ≈ 36.8, stored as
        // 36.
        const double weighted = static_cast<double>(velocity) * std::exp(static_cast<double>(quotient));
        // Only a clock stepping back could give more than the strike's velocity.
        const int percussion = weighted >= 127.0 ? 127 : static_cast<int>(weighted);
        if (percussion <= 0)
        {
            // The record is still appended with velocity 0 and no voices, so it keeps the list
            // non-empty and the trigger stays off until every record is gone.
            m_triggerArmed = 0;
            log.log(1, "Trigger Off");
            record->m_velocity = percussion;
        }
        else
        {
            record->m_velocity = percussion;
            // The started voices are stored in the record, so finishRecord can release them and
            // isSounding can see them.
            cPluginZonePlayer::play(owner, key, record->m_velocity, kZoneLayer, cPluginZonePlayer::kNone,
                                    &record->m_voices);
            log.log(1, "Plugin Component Organ Percussion on: %d(%d)", key, record->m_velocity);
        }
    }
    appendRecord(record);
}
