#include "instruments/layers/cPluginComponentHammerNoise.h"

#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoice.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginLayerVoices.h"

namespace
{
constexpr int kReleaseVelocity = 64;
}

cPluginComponentHammerNoise::cPluginComponentHammerNoise() : m_records(kRecordLimit, kRecordLimit) {}

cPluginComponentHammerNoise::~cPluginComponentHammerNoise() = default;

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
            m_records.removeAt(i);
            return;
        }
    }
    m_records.releaseAt(0, kReleaseVelocity);
}

void cPluginComponentHammerNoise::releaseAll() noexcept
{
    // Newest first.
    while (!m_records.empty())
        m_records.releaseAt(m_records.size() - 1, kReleaseVelocity);
}

void cPluginComponentHammerNoise::noteOn(int key, int velocity)
{
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;
    cLog& log = cLog::getInstance();
    m_records.takeOffRestruck(key, velocity, kSameNoteVelocityMargin, [&](size_t index) {
        const cHammerAllocatedVoice* record = m_records[index];
        cPluginLayerVoices::release(record->m_voices, key, kReleaseVelocity);
        log.log(1, "Plugin Component Hammer Voice OFF (checkPolyphonyOnSameNote): %d(%d)", key, record->m_velocity);
        m_records.removeAt(index);
    });

    // Room is made before the voices start, silent records first, so the list's own limit
    // never has to give up the oldest record.
    makeRoom();
    cHammerAllocatedVoice* record = m_records.startRecord(
        m_owner, key, velocity, kZoneLayer, cPluginLayerVoices::kDisableSustain, kRecordLimit, kReleaseVelocity);
    if (record == nullptr)
        return;
    record->m_state = KeyStateOn;
    log.log(1, "Plugin Component HammerNoise Voice ON: %d(%d)", key, velocity);
}
