/*
 * Keeps one record per hammer-noise strike, oldest first in m_records. noteOn releases earlier
 * strikes on the same key, makes room, takes a record from m_spare (or makes one), and plays zone
 * layer kZoneLayer into it with sustain disabled. removeAt clears a record's voice list and moves
 * the record to m_spare. The destructor frees the records in both lists.
 */
#include "instruments/cPluginComponentHammerNoise.h"

#include "core/cLog.h"
#include "core/cSynthVoice.h"
#include "instruments/cPluginBase.h"
#include "instruments/cPluginZonePlayer.h"

namespace
{
// Release velocity used whenever this layer lets its own voices go.
constexpr int kReleaseVelocity = 64;
}

cPluginComponentHammerNoise::cPluginComponentHammerNoise()
{
    // The spare list starts with kRecordLimit records, so the first strikes allocate nothing.
    m_records.reserve(kRecordLimit);
    m_spare.reserve(kRecordLimit + 1);
    for (int i = 0; i < kRecordLimit; ++i)
        m_spare.push_back(new cHammerAllocatedVoice());
}

cPluginComponentHammerNoise::~cPluginComponentHammerNoise()
{
    for (cHammerAllocatedVoice* record : m_records)
        delete record;
    for (cHammerAllocatedVoice* record : m_spare)
        delete record;
}

const cHammerAllocatedVoice* cPluginComponentHammerNoise::getRecord(int index) const noexcept
{
    return index >= 0 && static_cast<size_t>(index) < m_records.size() ? m_records[static_cast<size_t>(index)]
                                                                        : nullptr;
}

void cPluginComponentHammerNoise::removeAt(size_t index) noexcept
{
    cHammerAllocatedVoice* record = m_records[index];
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(index));
    record->m_voices.clear();
    // The spare list has room for every record the layer can own at once.
    m_spare.push_back(record);
}

void cPluginComponentHammerNoise::makeRoom() noexcept
{
    if (m_records.size() < static_cast<size_t>(kRecordLimit))
        return;
    // The noises end by themselves, but their records stay until the key is struck again: one
    // whose voices have all ended goes silently.
    for (size_t i = 0; i < m_records.size(); ++i)
    {
        bool sounding = false;
        for (const cPluginVoiceRef& voice : m_records[i]->m_voices)
            sounding = sounding || (voice.isOwn() && voice.m_voice->isBusy());
        if (!sounding)
        {
            removeAt(i);
            return;
        }
    }
    // If every record still sounds, the oldest one's voices are released and its record is
    // dropped.
    for (const cPluginVoiceRef& voice : m_records.front()->m_voices)
        voice.release(m_records.front()->m_key, kReleaseVelocity);
    removeAt(0);
}

void cPluginComponentHammerNoise::releaseAll() noexcept
{
    while (!m_records.empty())
    {
        cHammerAllocatedVoice* record = m_records.back();
        for (const cPluginVoiceRef& voice : record->m_voices)
            voice.release(record->m_key, kReleaseVelocity);
        removeAt(m_records.size() - 1);
    }
}

void cPluginComponentHammerNoise::noteOn(int key, int velocity)
{
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;
    cLog& log = cLog::getInstance();
    // The index advances only when nothing was removed, because removeAt shifts the later records
    // down.
    for (size_t i = 0; i < m_records.size();)
    {
        cHammerAllocatedVoice* record = m_records[i];
        // An earlier strike on the same key goes only if its velocity is at most the new velocity
        // plus kSameNoteVelocityMargin.
        if (record->m_key == key && record->m_velocity <= velocity + kSameNoteVelocityMargin)
        {
            for (const cPluginVoiceRef& voice : record->m_voices)
                voice.release(key, kReleaseVelocity);
            log.log(1, "Plugin Component Hammer Voice OFF (checkPolyphonyOnSameNote): %d(%d)", key,
                    record->m_velocity);
            removeAt(i);
            continue;
        }
        ++i;
    }

    makeRoom();
    cHammerAllocatedVoice* record = nullptr;
    if (!m_spare.empty())
    {
        record = m_spare.back();
        m_spare.pop_back();
    }
    else
    {
        // If the spares run out, a fresh record is made; it joins m_spare when it is later
        // removed.
        record = new cHammerAllocatedVoice();
    }
    cPluginZonePlayer::play(m_owner, key, velocity, kZoneLayer, cPluginZonePlayer::kDisableSustain,
                            &record->m_voices);
    // If no zone played, the record goes back unused and nothing is logged.
    if (record->m_voices.empty())
    {
        m_spare.push_back(record);
        return;
    }
    record->m_key = key;
    record->m_state = KeyStateOn;
    record->m_velocity = velocity;
    m_records.push_back(record);
    log.log(1, "Plugin Component HammerNoise Voice ON: %d(%d)", key, velocity);
}
