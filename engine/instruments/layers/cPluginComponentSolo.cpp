/*
 * Plays a solo layer under four key priorities: lowest, highest, last (the starting mode) and poly
 * staccato. Each pressed key is a record in m_keys. noteOn chooses either a staccato start on
 * kStaccatoLayer or a legato start on kLegatoLayer; a legato start releases the sounding keys'
 * voices but keeps their records, so a released key can hand the sound back to a still-held one
 * through the fallback methods. Sustain and sostenuto change record states instead of removing
 * records, and releaseHeldRecords ends them when the pedal lets go. Key-on and key-off noises play
 * on their own layers, each at most once per kNoiseIntervalMs. Mono and poly mode messages set the
 * held records apart from the priority rules.
 */
#include "instruments/layers/cPluginComponentSolo.h"

#include "bank/model/cXPreset.h"
#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginLayerVoices.h"
#include "instruments/layers/cPluginZonePlayer.h"

namespace
{
// Release velocity for voices ended by a pedal, by the record limit or by a legato handover.
constexpr int kReleaseVelocity = 64;
constexpr int kSustainController = 64;
constexpr int kSostenutoController = 66;
constexpr int kPedalDownAbove = 63;
// Only controllers 106 to 111 can set the priority mode, and only the one the owner assigns to
// kControlKind.
constexpr int kFirstControlController = 106;
constexpr int kLastControlController = 111;
// MIDI mono-mode-on (126) and poly-mode-on (127) controller numbers.
constexpr int kMonoModeOn = 126;
constexpr int kPolyModeOn = 127;
// With plugin sub value 2, the key-off noise plays only when the melody moves up.
constexpr unsigned kUpwardOnlySub = 2;

// The engine clock: the layer's time rules follow the rendered audio.
int32_t nowMs(const cPluginBase* owner) noexcept
{
    return owner != nullptr ? owner->getClockMilliseconds() : 0;
}

int32_t elapsedMs(int32_t now, int32_t then) noexcept
{
    // The difference is taken in unsigned arithmetic, so it stays right across the 32-bit clock
    // wrap. A then later than now gives a negative value, which fallbackLatest relies on.
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}

bool isKey(int key) noexcept
{
    return static_cast<unsigned>(key) < static_cast<unsigned>(cPluginComponentSolo::kKeyCount);
}
}

// No record beyond the limit: a full list gives up its oldest record before a new one starts.
cPluginComponentSolo::cPluginComponentSolo() : m_keys(kRecordLimit, kRecordLimit) {}

cPluginComponentSolo::~cPluginComponentSolo() = default;

void cPluginComponentSolo::logSize() const noexcept
{
    cLog::getInstance().log(1, "SIZEEEEE = %d", static_cast<int>(m_keys.size()));
}

// Only records with sounding voices that are not set apart count. With equal keys, the first
// record found keeps the slot.
cPluginComponentSolo::Sounding cPluginComponentSolo::findSounding() const noexcept
{
    Sounding sounding;
    for (const cAllocatedSoloKey* record : m_keys)
    {
        if (!record->isSounding() || record->m_apart)
            continue;
        if (!sounding.found || record->m_key > sounding.highestKey)
        {
            sounding.highestKey = record->m_key;
            sounding.highestVelocity = record->m_velocity;
        }
        if (!sounding.found || record->m_key < sounding.lowestKey)
        {
            sounding.lowestKey = record->m_key;
            sounding.lowestVelocity = record->m_velocity;
        }
        sounding.found = true;
    }
    return sounding;
}

bool cPluginComponentSolo::anySounding() const noexcept
{
    for (const cAllocatedSoloKey* record : m_keys)
        if (record->isSounding() && !record->m_apart)
            return true;
    return false;
}

// Example: from 60 to 62 both rules play the noise. From 60 to 58 only the any-change rule does.
bool cPluginComponentSolo::isOffNoiseDue(int previousKey, int newKey) const noexcept
{
    return m_upwardOnly ? previousKey < newKey : previousKey != newKey;
}

// At the limit the front record, the oldest one made, is released and dropped first. Callers treat
// a null result as no record available.
cAllocatedSoloKey* cPluginComponentSolo::acquire() noexcept
{
    if (m_keys.size() >= static_cast<size_t>(kRecordLimit))
    {
        // The oldest held key gives way; its sound, if any, ends as at a pedal release.
        cAllocatedSoloKey* oldest = m_keys.front();
        cPluginLayerVoices::release(oldest->m_voices, oldest->m_key, kReleaseVelocity);
        cLog::getInstance().log(1, "Plugin Component Solo KeyStateOff: %d(%d)", oldest->m_key, kReleaseVelocity);
        m_keys.removeAt(0);
    }
    return m_keys.takeSpare();
}

// Every record made here starts not apart and is stamped with the engine clock, which
// fallbackLatest compares.
void cPluginComponentSolo::append(cAllocatedSoloKey* record, int key, int velocity, int state) noexcept
{
    record->m_key = key;
    record->m_velocity = velocity;
    record->m_time = nowMs(m_owner);
    record->m_state = state;
    record->m_apart = false;
    m_keys.append(record);
}

// Removes only the first record with the key; later duplicates stay.
void cPluginComponentSolo::removeFirstOf(int key) noexcept
{
    for (size_t i = 0; i < m_keys.size(); ++i)
    {
        if (m_keys[i]->m_key == key)
        {
            m_keys.removeAt(i);
            return;
        }
    }
}

void cPluginComponentSolo::releaseAll() noexcept
{
    for (const cAllocatedSoloKey* record : m_keys)
    {
        cPluginLayerVoices::release(record->m_voices, record->m_key, kReleaseVelocity);
        m_shortening.stamp(record->m_key, nowMs(m_owner));
    }
    m_keys.removeAll();
}

// Backdating both noise times by kNoiseIntervalMs makes the first elapsed check return exactly the
// interval, which passes the less-than test.
void cPluginComponentSolo::attach(cPluginBase* owner)
{
    for (bool& mark : m_sostenutoKeys)
        mark = false;
    m_owner = owner;
    // No noise yet: the first one plays whenever the engine clock started.
    m_lastNoiseOnTime = static_cast<int32_t>(static_cast<uint32_t>(nowMs(owner)) - static_cast<uint32_t>(kNoiseIntervalMs));
    m_lastNoiseOffTime = m_lastNoiseOnTime;
    m_upwardOnly = false;
    m_lastKey = -1;
    m_mode = kModeLast;
    m_pluginSub = 0;
    if (owner != nullptr && owner->getProgram() != nullptr)
    {
        m_pluginSub = static_cast<int32_t>(owner->getProgram()->getPluginSub());
        m_upwardOnly = static_cast<unsigned>(m_pluginSub) == kUpwardOnlySub;
    }
    m_sustain = owner != nullptr && owner->getController(kSustainController) > kPedalDownAbove;
    m_sostenuto = owner != nullptr && owner->getController(kSostenutoController) > kPedalDownAbove;
}

void cPluginComponentSolo::noteOn(int key, int velocity)
{
    if (!isKey(key))
        return;
    switch (m_mode)
    {
    // Example in highest mode with 60 sounding: 64 takes over by legato, while 55 is only
    // recorded, without voices, so it can take over when 60 goes.
    case kModeLowest:
    case kModeHighest:
    {
        const Sounding sounding = findSounding();
        if (!sounding.found)
        {
            staccatoKeyOn(key, velocity);
        }
        else if (m_mode == kModeLowest ? key < sounding.lowestKey : key > sounding.highestKey)
        {
            legatoKeyOn(key, velocity, KeyStateOn);
        }
        else if (cAllocatedSoloKey* record = acquire())
        {
            append(record, key, velocity, KeyStateOn);
        }
        break;
    }
    // Each key starts its own staccato voices; earlier ones keep sounding.
    case kModePolyStaccato:
        staccatoKeyOn(key, velocity);
        break;
    // Last-note mode, and any other value: a key pressed while something sounds is played legato.
    default:
        if (anySounding())
            legatoKeyOn(key, velocity, KeyStateOn);
        else
            staccatoKeyOn(key, velocity);
        break;
    }
    logSize();
}

// Order: key-off noise for the previous key, then the shortening read, then the voices. When no
// voice starts, giveBack returns the record and m_last and m_lastKey stay unchanged.
void cPluginComponentSolo::staccatoKeyOn(int key, int velocity) noexcept
{
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;
    if (m_lastKey != -1 && isOffNoiseDue(m_lastKey, key))
        noiseOff(m_lastKey, velocity);
    const int shortening = m_shortening.update(key, nowMs(m_owner));
    cAllocatedSoloKey* record = acquire();
    if (record == nullptr)
        return;
    if (cPluginLayerVoices::start(m_owner, key, velocity, kStaccatoLayer, cPluginLayerVoices::kNone, record->m_voices,
                                  shortening) == 0)
    {
        m_keys.giveBack(record);
        return;
    }
    append(record, key, velocity, KeyStateOn);
    // m_last keeps the latest started note. legatoKeyOn reads its key, velocity and time for the
    // glide decision.
    m_last.m_key = record->m_key;
    m_last.m_velocity = record->m_velocity;
    m_last.m_time = record->m_time;
    m_last.m_state = record->m_state;
    cLog::getInstance().log(1, "Plugin Component Solo STACCATO Key ON: %d(%d)", key, velocity);
    noiseOn(key, velocity);
    m_lastKey = key;
}

void cPluginComponentSolo::legatoKeyOn(int key, int velocity, int state) noexcept
{
    // Glides from the previous key only when the velocities differ by at most kGlideVelocityRange
    // and at least kGlideMinimumMs have passed since that note started. Otherwise -1 is passed.
    const int previousKey = m_last.m_key;
    const int previousVelocity = m_last.m_velocity;
    const int32_t now = nowMs(m_owner);
    // The new key's shortening is read before releaseSoundingKeys stamps the keys it releases.
    const int shortening = m_shortening.update(key, now);
    const int velocityDifference = velocity - previousVelocity;
    const bool glide = velocityDifference <= kGlideVelocityRange && velocityDifference >= -kGlideVelocityRange &&
                       elapsedMs(now, m_last.m_time) >= kGlideMinimumMs;

    // The sounding keys are released even when the program is missing and nothing new starts.
    releaseSoundingKeys(key);
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;
    cAllocatedSoloKey* record = acquire();
    if (record == nullptr)
        return;
    if (cPluginLayerVoices::start(m_owner, key, velocity, kLegatoLayer, cPluginLayerVoices::kNone, record->m_voices,
                                  shortening, glide ? previousKey : -1) == 0)
    {
        m_keys.giveBack(record);
        return;
    }
    append(record, key, velocity, state);
    m_last.m_key = record->m_key;
    m_last.m_velocity = record->m_velocity;
    m_last.m_time = record->m_time;
    m_last.m_state = record->m_state;
    cLog::getInstance().log(1, "Plugin Component Solo LEGATO Key ON: %d(%d)", key, velocity);
    noiseOn(key, velocity);
    m_lastKey = key;
}

// Records stay in the list with their voices cleared, so a key still held can take the sound back
// later. Records set apart are left alone.
void cPluginComponentSolo::releaseSoundingKeys(int newKey) noexcept
{
    for (cAllocatedSoloKey* record : m_keys)
    {
        if (!record->isSounding() || record->m_apart)
            continue;
        if (isOffNoiseDue(record->m_key, newKey))
            noiseOff(record->m_key, kReleaseVelocity);
        m_shortening.stamp(record->m_key, nowMs(m_owner));
        cPluginLayerVoices::release(record->m_voices, record->m_key, kReleaseVelocity);
        record->m_voices.clear();
    }
}

// Rate-limited separately from noiseOff. The time is stamped only when a noise voice started, so a
// failed attempt does not block the next one.
void cPluginComponentSolo::noiseOn(int key, int velocity) noexcept
{
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;
    const int32_t now = nowMs(m_owner);
    if (elapsedMs(now, m_lastNoiseOnTime) < kNoiseIntervalMs)
        return;
    const unsigned oneShot = cPluginZonePlayer::kDisableSustain;
    if (cPluginLayerVoices::playForKey(m_owner, key, velocity, kOnNoiseLayer, oneShot) == 0)
        return;
    cLog::getInstance().log(1, "Plugin Component Solo Noise ON: %d(%d)", key, velocity);
    m_lastNoiseOnTime = now;
}

void cPluginComponentSolo::noiseOff(int key, int velocity) noexcept
{
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;
    const int32_t now = nowMs(m_owner);
    if (elapsedMs(now, m_lastNoiseOffTime) < kNoiseIntervalMs)
        return;
    const unsigned oneShot = cPluginZonePlayer::kDisableSustain;
    if (cPluginLayerVoices::playForKey(m_owner, key, velocity, kOffNoiseLayer, oneShot) == 0)
        return;
    cLog::getInstance().log(1, "Plugin Component Solo Noise OFF: %d(%d)", key, velocity);
    m_lastNoiseOffTime = now;
}

// A candidate that still sounds keeps the sound, and nothing happens. Otherwise the first record
// of its key is replaced by a fresh legato one that keeps the old state (for example sustained)
// and takes the given velocity, which is normally the released key's.
void cPluginComponentSolo::takeOver(size_t candidate, int releasedKey, int velocity, int offVelocity,
                                    bool offNoise) noexcept
{
    const cAllocatedSoloKey* record = m_keys[candidate];
    if (record->isSounding())
        return;
    const int key = record->m_key;
    const int state = record->m_state;
    removeFirstOf(key);
    if (offNoise && isOffNoiseDue(releasedKey, key))
        noiseOff(releasedKey, offVelocity);
    legatoKeyOn(key, velocity, state);
}

void cPluginComponentSolo::fallbackHighest(int velocity) noexcept
{
    // candidate equal to the size means none was found. Ties keep the earliest record, and no
    // key-off noise is played on this path.
    size_t candidate = m_keys.size();
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (!m_keys[i]->m_apart && (candidate == m_keys.size() || m_keys[i]->m_key > m_keys[candidate]->m_key))
            candidate = i;
    if (candidate == m_keys.size())
        return;
    takeOver(candidate, 0, velocity, 0, false);
}

void cPluginComponentSolo::fallbackLowest(int releasedKey, int velocity, int offVelocity) noexcept
{
    size_t candidate = m_keys.size();
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (!m_keys[i]->m_apart && (candidate == m_keys.size() || m_keys[i]->m_key < m_keys[candidate]->m_key))
            candidate = i;
    if (candidate == m_keys.size())
        return;
    takeOver(candidate, releasedKey, velocity, offVelocity, true);
}

void cPluginComponentSolo::fallbackLatest(int releasedKey, int velocity, int offVelocity) noexcept
{
    // The list is in the order the records were made, so among equal times the later one is newer.
    size_t candidate = m_keys.size();
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (!m_keys[i]->m_apart
            && (candidate == m_keys.size() || elapsedMs(m_keys[i]->m_time, m_keys[candidate]->m_time) >= 0))
            candidate = i;
    if (candidate == m_keys.size())
        return;
    takeOver(candidate, releasedKey, velocity, offVelocity, true);
}

void cPluginComponentSolo::noteOff(int key, int velocity)
{
    // The sounding extremes are taken before anything changes. After the removal they could no
    // longer show whether the released key was the highest or the lowest.
    const Sounding sounding = findSounding();
    size_t index = m_keys.size();
    if (isKey(key))
    {
        // Only a record still under the finger (KeyStateOn) answers. One already held by a pedal
        // is left to that pedal.
        for (size_t i = 0; i < m_keys.size(); ++i)
        {
            if (m_keys[i]->m_key == key && m_keys[i]->m_state == KeyStateOn)
            {
                index = i;
                break;
            }
        }
    }
    if (index == m_keys.size())
    {
        logSize();
        return;
    }

    cLog& log = cLog::getInstance();
    cAllocatedSoloKey* record = m_keys[index];
    const bool mark = m_sostenutoKeys[key];
    // With sustain down the record stays and keeps sounding; it is marked for the sostenuto as
    // well when that pedal caught the key.
    if (m_sustain)
    {
        record->m_state = mark ? KeyStateSostenutoSustained : KeyStateSustained;
        log.log(1, mark ? "Plugin Component Solo KeyStateSostenutoSustained: %d(%d)"
                        : "Plugin Component Solo KeyStateSustained: %d(%d)",
                key, velocity);
    }
    else if (mark)
    {
        record->m_state = KeyStateSostenuto;
        log.log(1, "Plugin Component Solo KeyStateSostenuto: %d(%d)", key, velocity);
    }
    else
    {
        const bool wasSounding = record->isSounding();
        const bool apart = record->m_apart;
        const int releasedVelocity = record->m_velocity;
        if (wasSounding)
        {
            m_shortening.stamp(key, nowMs(m_owner));
            cPluginLayerVoices::release(record->m_voices, key, velocity);
        }
        log.log(1, "Plugin Component Solo KeyStateOff: %d(%d)", key, velocity);
        m_keys.removeAt(index);
        // Example in last mode: hold 60, then 64 (60 is silenced but kept), then release 64.
        // fallbackLatest picks 60 and plays it legato at 64's velocity. A record set apart never
        // hands over.
        if (!apart && m_mode == kModeHighest && sounding.found && key == sounding.highestKey)
            fallbackHighest(sounding.highestVelocity);
        else if (!apart && m_mode == kModeLowest && sounding.found && key == sounding.lowestKey)
            fallbackLowest(key, sounding.lowestVelocity, velocity);
        else if (!apart && m_mode == kModeLast && wasSounding)
            fallbackLatest(key, releasedVelocity, velocity);
    }
    logSize();
}

void cPluginComponentSolo::releaseSustainedKeys() noexcept
{
    // -1 selects every sustained record rather than one key.
    releaseHeldRecords(-1);
}

void cPluginComponentSolo::releasePedalHold(int key)
{
    if (!isKey(key))
        return;
    // A later strike of the key is caught by the sostenuto only if its own keyboard's pedal
    // catches it again.
    m_sostenutoKeys[key] = false;
    releaseHeldRecords(key);
    logSize();
}

void cPluginComponentSolo::holdBySostenuto(int key)
{
    // Acts only while the pedal is down, and only for a key currently under a finger.
    if (!m_sostenuto || !isKey(key) || m_sostenutoKeys[key])
        return;
    for (const cAllocatedSoloKey* record : m_keys)
        if (record->m_key == key && record->m_state == KeyStateOn)
        {
            m_sostenutoKeys[key] = true;
            cLog::getInstance().log(1, "Plugin Component Solo Sostenuto ON: %d", key);
            return;
        }
}

// With a key, ends that key's records that are not under the finger. With -1, ends every sustained
// record and turns sostenuto-and-sustained ones into sostenuto only, since the sostenuto still
// holds them. Afterwards at most one fallback runs, chosen by the mode as in noteOff.
void cPluginComponentSolo::releaseHeldRecords(int key) noexcept
{
    const Sounding sounding = findSounding();
    cLog& log = cLog::getInstance();
    bool releasedSounding = false;
    int releasedKey = 0;
    int releasedVelocity = 0;
    bool removedHighest = false;
    bool removedLowest = false;
    for (size_t i = 0; i < m_keys.size();)
    {
        cAllocatedSoloKey* record = m_keys[i];
        const bool held = key >= 0 ? record->m_key == key && record->m_state != KeyStateOn
                                   : record->m_state == KeyStateSustained;
        if (!held)
        {
            if (key < 0 && record->m_state == KeyStateSostenutoSustained)
            {
                record->m_state = KeyStateSostenuto;
                log.log(1, "Plugin Component Solo KeyStateSostenuto: %d(%d)", record->m_key, kReleaseVelocity);
            }
            ++i;
            continue;
        }
        if (record->isSounding())
        {
            m_shortening.stamp(record->m_key, nowMs(m_owner));
            // For last mode, the handover uses the last sounding, not-apart record released in the
            // loop.
            releasedSounding = releasedSounding || !record->m_apart;
            if (!record->m_apart)
            {
                releasedKey = record->m_key;
                releasedVelocity = record->m_velocity;
            }
            cPluginLayerVoices::release(record->m_voices, record->m_key, kReleaseVelocity);
        }
        log.log(1, "Plugin Component Solo KeyStateOff: %d(%d)", record->m_key, kReleaseVelocity);
        // Matched by key, so removing any record of the highest or lowest key counts.
        if (sounding.found && record->m_key == sounding.highestKey)
            removedHighest = true;
        if (sounding.found && record->m_key == sounding.lowestKey)
            removedLowest = true;
        m_keys.removeAt(i);
    }
    if (m_mode == kModeHighest && removedHighest)
        fallbackHighest(sounding.highestVelocity);
    else if (m_mode == kModeLowest && removedLowest)
        fallbackLowest(sounding.lowestKey, sounding.lowestVelocity, kReleaseVelocity);
    else if (m_mode == kModeLast && releasedSounding)
        fallbackLatest(releasedKey, releasedVelocity, kReleaseVelocity);
}

// Pressing marks every key under a finger. Lifting hands sostenuto-and-sustained records back to
// the sustain. It ends plain sostenuto records with a key-off noise, which plays without the
// isOffNoiseDue test.
void cPluginComponentSolo::setSostenuto(int value) noexcept
{
    const bool down = value > kPedalDownAbove;
    if (down == m_sostenuto)
        return;
    m_sostenuto = down;
    cLog& log = cLog::getInstance();
    if (down)
    {
        for (const cAllocatedSoloKey* record : m_keys)
        {
            if (record->m_state != KeyStateOn)
                continue;
            m_sostenutoKeys[record->m_key] = true;
            log.log(1, "Plugin Component Solo Sostenuto ON: %d", record->m_key);
        }
    }
    else
    {
        for (size_t i = 0; i < m_keys.size();)
        {
            cAllocatedSoloKey* record = m_keys[i];
            if (record->m_state == KeyStateSostenutoSustained)
            {
                record->m_state = KeyStateSustained;
                log.log(1, "Plugin Component Solo KeyStateSustained: %d(%d)", record->m_key, kReleaseVelocity);
            }
            else if (record->m_state == KeyStateSostenuto)
            {
                if (record->isSounding())
                {
                    noiseOff(record->m_key, kReleaseVelocity);
                    m_shortening.stamp(record->m_key, nowMs(m_owner));
                    cPluginLayerVoices::release(record->m_voices, record->m_key, kReleaseVelocity);
                }
                log.log(1, "Plugin Component Solo KeyStateOff: %d(%d)", record->m_key, kReleaseVelocity);
                m_keys.removeAt(i);
                continue;
            }
            ++i;
        }
        for (bool& mark : m_sostenutoKeys)
            mark = false;
    }
    logSize();
}

void cPluginComponentSolo::controlChange(int controller, int value)
{
    if (controller == kSustainController)
    {
        // Acts only on a change between down and up; lifting ends the sustained records.
        const bool down = value > kPedalDownAbove;
        if (down == m_sustain)
            return;
        m_sustain = down;
        if (!down)
            releaseSustainedKeys();
        logSize();
        return;
    }
    if (controller == kSostenutoController)
    {
        setSostenuto(value);
        return;
    }
    if (controller == kMonoModeOn)
    {
        setModeKeepingHeldKeys(kModeLast);
        return;
    }
    if (controller == kPolyModeOn)
    {
        setModeKeepingHeldKeys(kModePolyStaccato);
        return;
    }
    if (controller < kFirstControlController || controller > kLastControlController || m_owner == nullptr)
        return;
    if (controller != m_owner->findComponentControl(kControlKind))
        return;
    // Example with the assigned controller: value 30 selects lowest, 63 highest, 64 last and 100
    // poly staccato. This path changes the mode without setting any record apart.
    if (value < 63)
        m_mode = kModeLowest;
    else if (value == 63)
        m_mode = kModeHighest;
    else if (value == 64)
        m_mode = kModeLast;
    else
        m_mode = kModePolyStaccato;
}

void cPluginComponentSolo::setModeKeepingHeldKeys(int mode) noexcept
{
    // Apart records are skipped by findSounding, anySounding, releaseSoundingKeys and the fallback
    // searches. They still end on their own note-off or pedal release.
    if (mode == m_mode)
        return;
    // Keys still held here are another keyboard's (the one that sent the message let its own
    // go first) or a pedal's: they play on as they were struck, out of the new mode's way.
    for (cAllocatedSoloKey* record : m_keys)
        record->m_apart = true;
    m_mode = mode;
}
