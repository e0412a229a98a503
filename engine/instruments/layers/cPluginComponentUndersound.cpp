/*
 * Plays the damper-resonance zone layer for keys struck while the sustain pedal is down, keeping
 * one record per strike in a bounded list. attach reads the pedal and looks up the preset's
 * controller of kind 19. noteOn filters by the pedal, that controller and recent nearby strikes,
 * then trims same-key and excess records before it starts the new one. The pedal going up,
 * releasePedalHold and releaseAll send note-offs to the records' voices.
 */
#include "instruments/layers/cPluginComponentUndersound.h"

#include <limits>

#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoice.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginLayerVoices.h"

namespace
{
constexpr int kReleaseVelocity = 64;
constexpr int kSustainController = 64;
constexpr int kPedalDownAbove = 63;

// Subtracting as unsigned keeps the difference right across a clock wrap. Example: then =
// 2147483642, and now has wrapped to -2147483638, which gives 16.
int32_t elapsedMs(int32_t now, int32_t then) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}
}

// One record beyond the limit: a new strike fills it before the oldest one is given up.
cPluginComponentUndersound::cPluginComponentUndersound() : m_records(kRecordLimit + 1, kRecordLimit + 1) {}

cPluginComponentUndersound::~cPluginComponentUndersound() = default;

void cPluginComponentUndersound::attach(cPluginBase* owner)
{
    m_owner = owner;
    m_records.removeAll();
    m_sustain = owner != nullptr && owner->getController(kSustainController) > kPedalDownAbove;
    // A negative result leaves noteOn without a control gate.
    m_controlCc = owner != nullptr ? owner->findComponentControl(kControlKind) : -1;
}

void cPluginComponentUndersound::releaseAll() noexcept
{
    m_records.releaseAll(kReleaseVelocity);
}

void cPluginComponentUndersound::controlChange(int controller, int value)
{
    if (controller != kSustainController)
        return;
    const bool down = value > kPedalDownAbove;
    // Repeated values on the same side of 64 change nothing, so only a real up transition
    // releases.
    if (down == m_sustain)
        return;
    m_sustain = down;
    if (!down)
        releaseAll();
}

void cPluginComponentUndersound::releasePedalHold(int key)
{
    // The key's strings rang with the dampers up under another keyboard's pedal: its own
    // keyboard's pedal is up.
    for (size_t i = 0; i < m_records.size();)
    {
        if (m_records[i]->m_key == key)
            m_records.releaseAt(i, kReleaseVelocity);
        else
            ++i;
    }
}

void cPluginComponentUndersound::checkPolyphonyOnSameNote(int key, int velocity) noexcept
{
    m_records.takeOffRestruck(key, velocity, kSameNoteVelocityMargin, [this](size_t index) {
        const cUndersoundAllocatedVoice* record = m_records[index];
        cLog::getInstance().log(1, "Plugin Component Undersound Voice Off (checkPolyphonyOnSameNote): %d(%d)",
                                record->m_key, record->m_velocity);
        m_records.releaseAt(index, kReleaseVelocity);
    });
}

void cPluginComponentUndersound::CheckPolyphonyMax() noexcept
{
    // Ages as the voice pool reads them; a voice no longer this layer's own, and a record with
    // no voice at all, count as older than any limit.
    constexpr int64_t kUnlimited = std::numeric_limits<int64_t>::max();
    // sum starts at 1, so the first old record qualifies whatever its level. After each pick it
    // drops to 0, and a later old record replaces the pick only if the voices counted since then
    // add a level above 0.
    float sum = 1.0f;
    int candidate = -1;
    int count = 0;
    for (size_t i = 0; i < m_records.size(); ++i)
    {
        // age ends as the value of the record's last voice; a record with no voices keeps
        // kUnlimited.
        int64_t age = kUnlimited;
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
        // Example: after an earlier pick, a record whose one voice has level 0.3 and age 30000
        // gives sum 0.3 > 0 and 30000 > 23999, so it becomes the candidate and sum resets to 0.
        if (sum > 0.0f && age > kOldAgeSamples)
        {
            candidate = static_cast<int>(i);
            sum = 0.0f;
        }
        ++count;
    }
    cLog::getInstance().log(1, "--------------------------------Polyphony %d", count);
    // count equals the number of records, so a record is released only when more than 6 are kept,
    // and at most one per note-on.
    if (candidate >= 0 && count > kPolyphonyRecords)
    {
        const cUndersoundAllocatedVoice* record = m_records[static_cast<size_t>(candidate)];
        cLog::getInstance().log(1, "Plugin Component Undersound Voice Off (CheckPolyphonyMax): %d(%d)", record->m_key,
                                record->m_velocity);
        m_records.releaseAt(static_cast<size_t>(candidate), kReleaseVelocity);
    }
}

void cPluginComponentUndersound::noteOn(int key, int velocity)
{
    // The pipe passes only keys 0..127 to a note-on.
    if (key < 0 || key > 127)
        return;
    if (!m_sustain)
        return;
    // When a control was found, no owner, an out-of-range controller or a value of 0 on it turns
    // the layer off; with -1 this gate is skipped.
    if (m_controlCc >= 0 && (m_controlCc > 127 || m_owner == nullptr || m_owner->getController(m_controlCc) == 0))
        return;
    const int32_t now = m_owner != nullptr ? m_owner->getClockMilliseconds() : 0;
    for (const cUndersoundAllocatedVoice* record : m_records)
    {
        const int distance = record->m_key > key ? record->m_key - key : key - record->m_key;
        // Example: a record on key 60 made at 1000 ms blocks key 63 at 1050 ms (3 semitones, 50
        // ms), but not key 65 (5 semitones) or key 63 at 1080 ms.
        if (distance <= kNeighbourSemitones && elapsedMs(now, record->m_time) < kNeighbourMs)
            return;
    }
    // Both trims run before the new record exists, so it can be neither cut as a restrike nor
    // picked as the oldest.
    checkPolyphonyOnSameNote(key, velocity);
    CheckPolyphonyMax();

    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;
    cUndersoundAllocatedVoice* record = m_records.startRecord(
        m_owner, key, velocity, kZoneLayer, cPluginLayerVoices::kDisableSustain, kRecordLimit, kReleaseVelocity);
    if (record == nullptr)
        return;
    record->m_state = KeyStateOn;
    // This is the note-on's clock time, read before the neighbour check, which later strikes
    // measure against.
    record->m_time = now;
    cLog::getInstance().log(1, "Plugin Component Undersound Voice On: %d(%d)", key, velocity);
}
