/*
 * Runs the damper-resonance layer. On a note-on made while the sustain pedal is down, and while
 * the preset's control (if it has one) is non-zero, it starts zone layer 14 and records the key,
 * velocity, strike time and voices. Records come only from a spare pool filled in the constructor
 * and go back there through removeAt, so note handling allocates no records. Before a strike,
 * nearby recent strikes suppress it, same-key strikes are released, and CheckPolyphonyMax may
 * release one old record. Lifting the pedal releases every record.
 */
#include "instruments/cPluginComponentUndersound.h"

#include <limits>

#include "core/cCurTime.h"
#include "core/cLog.h"
#include "core/cSynthVoice.h"
#include "instruments/cPluginBase.h"
#include "instruments/cPluginLayerVoices.h"

namespace
{
constexpr int kReleaseVelocity = 64;
constexpr int kSustainController = 64;
constexpr int kPedalDownAbove = 63;

// Takes the difference of two millisecond stamps modulo 2^32, so a clock that wraps still gives
// the small real gap: then = 2147483640 and now = -2147483646 give 10.
int32_t elapsedMs(int32_t now, int32_t then) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}
}

cUndersoundAllocatedVoice::cUndersoundAllocatedVoice()
{
    // cPluginLayerVoices::start fills only up to this capacity, so the reserve sets how many
    // voices one strike can hold.
    m_voices.reserve(cPluginLayerVoices::kCapacity);
}

cPluginComponentUndersound::cPluginComponentUndersound()
{
    // There is room for one record past the limit, and the spares hold kRecordLimit + 1 records,
    // so a strike can take one while the list is still full.
    m_records.reserve(kRecordLimit + 1);
    m_spare.reserve(kRecordLimit + 1);
    for (int i = 0; i <= kRecordLimit; ++i)
        m_spare.push_back(new cUndersoundAllocatedVoice());
}

cPluginComponentUndersound::~cPluginComponentUndersound()
{
    for (cUndersoundAllocatedVoice* record : m_records)
        delete record;
    for (cUndersoundAllocatedVoice* record : m_spare)
        delete record;
}

const cUndersoundAllocatedVoice* cPluginComponentUndersound::getRecord(int index) const noexcept
{
    return index >= 0 && static_cast<size_t>(index) < m_records.size() ? m_records[static_cast<size_t>(index)]
                                                                        : nullptr;
}

void cPluginComponentUndersound::attach(cPluginBase* owner)
{
    m_owner = owner;
    // Records from a previous owner are dropped without releasing their voices. Without an owner
    // the pedal counts as up, which blocks every note-on.
    while (!m_records.empty())
        removeAt(m_records.size() - 1);
    m_sustain = owner != nullptr && owner->getController(kSustainController) > kPedalDownAbove;
    // A value of -1 means no control gates the layer in noteOn.
    m_controlCc = owner != nullptr ? owner->findComponentControl(kControlKind) : -1;
}

void cPluginComponentUndersound::removeAt(size_t index) noexcept
{
    cUndersoundAllocatedVoice* record = m_records[index];
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(index));
    record->m_voices.clear();
    m_spare.push_back(record);
}

void cPluginComponentUndersound::releaseAt(size_t index, int velocity) noexcept
{
    const cUndersoundAllocatedVoice* record = m_records[index];
    cPluginLayerVoices::release(record->m_voices, record->m_key, velocity);
    removeAt(index);
}

void cPluginComponentUndersound::releaseAll() noexcept
{
    while (!m_records.empty())
        releaseAt(0, kReleaseVelocity);
}

void cPluginComponentUndersound::controlChange(int controller, int value)
{
    if (controller != kSustainController)
        return;
    // Only a real change of pedal state acts. Values 64..127 are down. Going up releases every
    // record at velocity 64.
    const bool down = value > kPedalDownAbove;
    if (down == m_sustain)
        return;
    m_sustain = down;
    if (!down)
        releaseAll();
}

void cPluginComponentUndersound::checkPolyphonyOnSameNote(int key, int velocity) noexcept
{
    for (size_t i = 0; i < m_records.size();)
    {
        const cUndersoundAllocatedVoice* record = m_records[i];
        // Example with the margin of 15: a record at velocity 80 is released by a new strike at 70
        // (80 <= 85), but not by one at 60 (80 > 75).
        if (record->m_key == key && record->m_velocity <= velocity + kSameNoteVelocityMargin)
        {
            cLog::getInstance().log(1, "Plugin Component Undersound Voice Off (checkPolyphonyOnSameNote): %d(%d)",
                                    record->m_key, record->m_velocity);
            releaseAt(i, kReleaseVelocity);
            continue;
        }
        ++i;
    }
}

void cPluginComponentUndersound::CheckPolyphonyMax() noexcept
{
    // Ages as the voice pool reads them; a voice no longer this layer's own, and a record with
    // no voice at all, count as older than any limit.
    constexpr int64_t kUnlimited = std::numeric_limits<int64_t>::max();
    float sum = 1.0f;
    int candidate = -1;
    int count = 0;
    // count ends equal to the number of records. sum starts at 1, and killed voices add 1 and
    // others add their level.
    for (size_t i = 0; i < m_records.size(); ++i)
    {
        int64_t age = kUnlimited;
        // Each voice overwrites age, so a record is judged by its last voice alone. A last voice
        // that is not this layer's own, or a record with no voices, leaves the age at kUnlimited.
        for (const cPluginVoiceRef& ref : m_records[i]->m_voices)
        {
            if (!ref.isOwn())
            {
                age = kUnlimited;
                continue;
            }
            if (ref.m_voice->isKilled())
            {
                sum += 1.0f;
                age = 0;
            }
            else
            {
                sum += ref.m_voice->getLevel();
                age = ref.m_voice->getAge();
            }
        }
        // sum carries over from record to record and is zeroed at each candidate. A later record
        // therefore replaces the candidate only once the levels added since make sum positive
        // again, and the last such record wins.
        if (sum > 0.0f && age > kOldAgeSamples)
        {
            candidate = static_cast<int>(i);
            sum = 0.0f;
        }
        ++count;
    }
    cLog::getInstance().log(1, "--------------------------------Polyphony %d", count);
    // Nothing is released until more than 6 (kPolyphonyRecords) records exist, and then at most
    // one record per strike.
    if (candidate >= 0 && count > kPolyphonyRecords)
    {
        const cUndersoundAllocatedVoice* record = m_records[static_cast<size_t>(candidate)];
        cLog::getInstance().log(1, "Plugin Component Undersound Voice Off (CheckPolyphonyMax): %d(%d)", record->m_key,
                                record->m_velocity);
        releaseAt(static_cast<size_t>(candidate), kReleaseVelocity);
    }
}

void cPluginComponentUndersound::noteOn(int key, int velocity)
{
    // The pipe passes only keys 0..127 to a note-on.
    if (key < 0 || key > 127)
        return;
    if (!m_sustain)
        return;
    // A control number above 127, or a controller value of zero, silences the layer; a value of -1
    // skips this test.
    if (m_controlCc >= 0 && (m_controlCc > 127 || m_owner == nullptr || m_owner->getController(m_controlCc) == 0))
        return;
    const int32_t now = static_cast<int32_t>(cCurTime::getMilliseconds());
    // A strike within 4 semitones of a record made less than 75 ms ago is dropped. Key 60 struck
    // at 1000 ms blocks key 63 at 1050 ms, but not key 65, and not key 63 at 1080 ms.
    for (const cUndersoundAllocatedVoice* record : m_records)
    {
        const int distance = record->m_key > key ? record->m_key - key : key - record->m_key;
        if (distance <= kNeighbourSemitones && elapsedMs(now, record->m_time) < kNeighbourMs)
            return;
    }
    // Same-key records are released before the polyphony check, so they no longer count toward its
    // limit.
    checkPolyphonyOnSameNote(key, velocity);
    CheckPolyphonyMax();

    if (m_owner == nullptr || m_owner->getProgram() == nullptr || m_spare.empty())
        return;
    // The record is taken before the voices start; if none start, it returns to the spares and the
    // list is left untouched.
    cUndersoundAllocatedVoice* record = m_spare.back();
    m_spare.pop_back();
    record->m_voices.clear();
    if (cPluginLayerVoices::start(m_owner, key, velocity, kZoneLayer, cPluginLayerVoices::kDisableSustain,
                                  record->m_voices) == 0)
    {
        m_spare.push_back(record);
        return;
    }
    // A full list gives up its oldest record only after the new voices exist.
    if (m_records.size() >= static_cast<size_t>(kRecordLimit))
        releaseAt(0, kReleaseVelocity);
    record->m_key = key;
    record->m_state = KeyStateOn;
    record->m_velocity = velocity;
    // This stamp is what the neighbour test compares against on later strikes.
    record->m_time = now;
    m_records.push_back(record);
    cLog::getInstance().log(1, "Plugin Component Undersound Voice On: %d(%d)", key, velocity);
}
