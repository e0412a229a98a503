/*
 * Plays the staccato layer. A note-on made while the sustain pedal is up starts the zones of
 * kZoneLayer with sustain disabled and records the key, velocity and voices. Records come from a
 * pool of kRecordLimit + 1 made in the constructor and return to it through removeAt; releaseAt
 * first releases the record's voices. The pedal state is read from the owner on attach and updated
 * by controller 64. Pedal changes only gate new strikes and release nothing.
 */
#include "instruments/cPluginComponentStaccato.h"

#include "core/cLog.h"
#include "instruments/cPluginBase.h"
#include "instruments/cPluginLayerVoices.h"

namespace
{
constexpr int kReleaseVelocity = 64;
constexpr int kSustainController = 64;
// Controller values 64..127 count as pedal down, and 0..63 as up.
constexpr int kPedalDownAbove = 63;
}

cStaccatoAllocatedVoice::cStaccatoAllocatedVoice()
{
    // cPluginLayerVoices::start fills only up to this capacity, so the reserve sets how many
    // voices one strike can hold.
    m_voices.reserve(cPluginLayerVoices::kCapacity);
}

cPluginComponentStaccato::cPluginComponentStaccato()
{
    // One record beyond the limit: a new strike fills it before the oldest one is given up.
    m_records.reserve(kRecordLimit + 1);
    m_spare.reserve(kRecordLimit + 1);
    for (int i = 0; i <= kRecordLimit; ++i)
        m_spare.push_back(new cStaccatoAllocatedVoice());
}

cPluginComponentStaccato::~cPluginComponentStaccato()
{
    for (cStaccatoAllocatedVoice* record : m_records)
        delete record;
    for (cStaccatoAllocatedVoice* record : m_spare)
        delete record;
}

const cStaccatoAllocatedVoice* cPluginComponentStaccato::getRecord(int index) const noexcept
{
    return index >= 0 && static_cast<size_t>(index) < m_records.size() ? m_records[static_cast<size_t>(index)]
                                                                        : nullptr;
}

void cPluginComponentStaccato::attach(cPluginBase* owner)
{
    m_owner = owner;
    // Records from a previous owner are dropped without releasing their voices. Without an owner
    // the pedal counts as up.
    while (!m_records.empty())
        removeAt(m_records.size() - 1);
    m_sustain = owner != nullptr && owner->getController(kSustainController) > kPedalDownAbove;
}

void cPluginComponentStaccato::removeAt(size_t index) noexcept
{
    cStaccatoAllocatedVoice* record = m_records[index];
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(index));
    record->m_voices.clear();
    m_spare.push_back(record);
}

void cPluginComponentStaccato::releaseAt(size_t index, int velocity) noexcept
{
    const cStaccatoAllocatedVoice* record = m_records[index];
    cPluginLayerVoices::release(record->m_voices, record->m_key, velocity);
    removeAt(index);
}

void cPluginComponentStaccato::releaseAll() noexcept
{
    // Releasing from the front lets each removal shift the rest down until the list is empty.
    while (!m_records.empty())
        releaseAt(0, kReleaseVelocity);
}

void cPluginComponentStaccato::controlChange(int controller, int value)
{
    if (controller == kSustainController)
        m_sustain = value > kPedalDownAbove;
}

void cPluginComponentStaccato::checkPolyphonyOnSameNote(int key, int velocity) noexcept
{
    // The index advances only when nothing was removed, because releaseAt shifts the later records
    // down.
    for (size_t i = 0; i < m_records.size();)
    {
        const cStaccatoAllocatedVoice* record = m_records[i];
        if (record->m_key == key && record->m_velocity <= velocity + kSameNoteVelocityMargin)
        {
            cLog::getInstance().log(1, "Plugin Component Staccato Voice OFF (checkPolyphonyOnSameNote): %d(%d)",
                                    record->m_key, record->m_velocity);
            releaseAt(i, kReleaseVelocity);
            continue;
        }
        ++i;
    }
}

void cPluginComponentStaccato::noteOn(int key, int velocity)
{
    // The pipe passes only keys 0..127 to a note-on.
    if (key < 0 || key > 127)
        return;
    // A strike with the pedal down is ignored entirely, including the same-key release below.
    if (m_sustain)
        return;
    checkPolyphonyOnSameNote(key, velocity);
    if (m_owner == nullptr || m_owner->getProgram() == nullptr || m_spare.empty())
        return;
    // The record is taken before the voices start; if none start, it returns to the spares and the
    // list is left untouched.
    cStaccatoAllocatedVoice* record = m_spare.back();
    m_spare.pop_back();
    record->m_voices.clear();
    if (cPluginLayerVoices::start(m_owner, key, velocity, kZoneLayer, cPluginLayerVoices::kDisableSustain,
                                  record->m_voices) == 0)
    {
        m_spare.push_back(record);
        return;
    }
    // A full list gives up its oldest record only after the new voices exist. The spare record
    // beyond the limit is what lets this strike take one first.
    if (m_records.size() >= static_cast<size_t>(kRecordLimit))
        releaseAt(0, kReleaseVelocity);
    record->m_key = key;
    record->m_state = KeyStateOn;
    record->m_velocity = velocity;
    m_records.push_back(record);
    cLog::getInstance().log(1, "Plugin Component Staccato Voice ON: %d(%d)", key, velocity);
}
