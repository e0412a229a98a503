#include "instruments/layers/cPluginComponentSoundOffNoise.h"

#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginLayerVoices.h"
#include "instruments/layers/cPluginZonePlayer.h"

cPluginComponentSoundOffNoise::cPluginComponentSoundOffNoise()
{
    prepareRecords();
}

void cPluginComponentSoundOffNoise::noteOn(int key, int velocity)
{
    cPluginBase* owner = getOwner();
    if (owner == nullptr || owner->getProgram() == nullptr)
        return;
    std::vector<cHeldKeyRecord*>& list = records();
    for (size_t i = 0; i < list.size();)
    {
        if (list[i]->m_key == key)
        {
            cLog::getInstance().log(1, "Plugin Component SoundOff clearSameNoteOn: %d", key);
            removeAt(i);
            continue;
        }
        ++i;
    }
    makeRoom();
    auto* record = static_cast<cAllocatedKey*>(acquireRecord());
    record->m_key = key;
    record->m_velocity = velocity;
    record->m_state = KeyStateOn;
    appendRecord(record);
}

void cPluginComponentSoundOffNoise::finishRecord(cHeldKeyRecord& record, int) noexcept
{
    cPluginBase* owner = getOwner();
    if (owner == nullptr || owner->getProgram() == nullptr)
        return;
    const int key = record.m_key;
    const int velocity = static_cast<cAllocatedKey&>(record).m_velocity;
    cPluginLayerVoices::playForKey(owner, key, velocity, kZoneLayer, cPluginZonePlayer::kDisableSustain);
    cLog::getInstance().log(1, "Plugin Component SoundOff on: %d(%d)", key, velocity);
}
