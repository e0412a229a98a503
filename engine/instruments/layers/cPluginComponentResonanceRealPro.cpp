/*
 * Models sympathetic string resonance. noteOn marks a key down and calls exciteStrings, which
 * finds the free strings at the kHarmonics intervals below and above the key and asks
 * resonanceNoteOn to start resonance records in m_resonances. A string is free while its key is
 * down, while the sostenuto marks it, or while cPianoStrings reports it above the damper threshold
 * for the current sustain value. Every event that can close strings ends in releaseDampedVoices,
 * which releases each resonance that has no free string left. Pressing the sustain pedal to a
 * deeper damper level re-excites the held keys at a decayed velocity, and those strikes merge into
 * existing records where they can.
 */
#include "instruments/layers/cPluginComponentResonanceRealPro.h"

#include <cmath>
#include <cstdio>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoice.h"
#include "instruments/model/cPianoStrings.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/model/cPluginContainer.h"
#include "instruments/layers/cPluginLayerVoices.h"

namespace
{
// Release velocity for resonances ended by a pedal, by losing their free strings outside a
// note-off, or by a louder-resonance comparison.
constexpr int kReleaseVelocity = 64;
// MIDI control numbers of the sustain (64) and sostenuto (66) pedals.
constexpr int kSustainController = 64;
constexpr int kSostenutoController = 66;
// A pedal counts as down for values 64 to 127.
constexpr int kPedalDownAbove = 63;
// kLongTableSize is also the most source keys one resonance keeps.
constexpr int kLongTableSize = 11;
constexpr int kShortTableSize = 6;
// Each further free string below a struck key adds this much to the level of the first string
// found. The result is capped at 100.
constexpr int kFurtherStringPercent = 10;
// A held key is re-excited at a deeper pedal step only while its velocity, decayed as v * exp(-t /
// 2000 ms), stays above 5.
constexpr int kRetriggerMinimumVelocity = 5;
constexpr double kRetriggerDecayMs = 2000.0;

struct Harmonic
{
    int interval;
    int level;
};

// Intervals in semitones of the strings that answer a struck key, with their level in percent.
// The short table (the first six) applies from the resonance threshold of the sustain pedal on.
constexpr Harmonic kHarmonics[kLongTableSize] = { { 12, 75 }, { 19, 70 }, { 24, 60 }, { 28, 50 },
                                                  { 31, 50 }, { 34, 40 }, { 36, 45 }, { 38, 45 },
                                                  { 40, 40 }, { 42, 40 }, { 43, 40 } };

// Decay time in seconds of a resonance by key.
constexpr float kDecayPoints[][2] = { { 28.0f, 6.0f }, { 36.0f, 6.0f }, { 48.0f, 6.0f }, { 60.0f, 7.0f },
                                      { 96.0f, 1.0f } };

// The engine clock: the layer's time rules follow the rendered audio.
int32_t nowMs(const cPluginBase* owner) noexcept
{
    return owner != nullptr ? owner->getClockMilliseconds() : 0;
}

int32_t elapsedMs(int32_t now, int32_t then) noexcept
{
    // The subtraction is done in unsigned arithmetic, so it stays right across the 32-bit clock
    // wrap. Example: now 0x80000005 and then 0x7FFFFFFB give 10. A then later than now gives a
    // negative result.
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}

bool isKey(int key) noexcept
{
    // The cast turns negative keys into huge values, so one comparison rejects both negative keys
    // and keys of 128 or more.
    return static_cast<unsigned>(key) < static_cast<unsigned>(cPluginComponentResonanceRealPro::kKeyCount);
}

bool contains(const int32_t* keys, size_t count, int32_t key) noexcept
{
    for (size_t i = 0; i < count; ++i)
        if (keys[i] == key)
            return true;
    return false;
}

// Every key of `subset` occurs in `set`.
bool isSubset(const int32_t* subset, size_t subsetCount, const int32_t* set, size_t setCount) noexcept
{
    // An empty subset counts as contained in any set.
    for (size_t i = 0; i < subsetCount; ++i)
        if (!contains(set, setCount, subset[i]))
            return false;
    return true;
}

// "48,55," for the keys 48 and 55. Room for the longest list: eleven keys of three digits.
struct SourceText
{
    // snprintf returns the untruncated length. A cut-off entry therefore pushes used to at least
    // the buffer size, which ends the loop, and the text stays terminated.
    SourceText(const int32_t* keys, size_t count) noexcept
    {
        size_t used = 0;
        m_text[0] = '\0';
        for (size_t i = 0; i < count && used < sizeof(m_text); ++i)
        {
            const int written = std::snprintf(m_text + used, sizeof(m_text) - used, "%d,", static_cast<int>(keys[i]));
            if (written < 0)
                break;
            used += static_cast<size_t>(written);
        }
    }
    char m_text[64];
};
}

cResoRealAllocatedVoice::cResoRealAllocatedVoice()
{
    // With capacity for the longest source list, the assign calls below never reallocate.
    m_sourceKeys.reserve(kLongTableSize);
}

// One record beyond the limit: a new resonance fills it before the oldest one is given up.
cPluginComponentResonanceRealPro::cPluginComponentResonanceRealPro() : m_resonances(kRecordLimit + 1, kRecordLimit + 1)
{
}

cPluginComponentResonanceRealPro::~cPluginComponentResonanceRealPro() = default;

// m_keyNotes entries are left as they are. Clearing m_keyNoteHeld is enough for setDamper to skip
// them.
void cPluginComponentResonanceRealPro::clearKeys() noexcept
{
    for (int key = 0; key < kKeyCount; ++key)
    {
        m_keyDown[key] = 0;
        m_sostenutoKeys[key] = 0;
        m_keyNoteHeld[key] = false;
    }
}

// Empties m_resonances with removeAll, whereas detach and allNotesOff use releaseAll. It then
// rebuilds the decay curve and reads both pedals from the owner so the layer starts in step with
// them. Sostenuto marks start empty even with the pedal down, since no key is down yet.
void cPluginComponentResonanceRealPro::attach(cPluginBase* owner)
{
    m_owner = owner;
    clearKeys();
    m_resonances.removeAll();
    m_decayCurve.clear();
    for (const auto& point : kDecayPoints)
        m_decayCurve.addPoint(cCurvePoint(point[0], point[1]));
    const int damper = owner != nullptr ? owner->getController(kSustainController) : 0;
    // Controller values outside 0..127 are clamped before they select the damper level.
    m_damper = damper < 0 ? 0 : (damper > 127 ? 127 : damper);
    m_damperLevel = cPianoStrings::getDamperLevel(m_damper);
    m_retriggering = false;
    m_sostenuto = owner != nullptr && owner->getController(kSostenutoController) > kPedalDownAbove;
}

void cPluginComponentResonanceRealPro::detach()
{
    m_resonances.releaseAll(kReleaseVelocity);
    m_decayCurve.clear();
}

// The pedal state (m_damper, m_sostenuto) is kept. Only the keys and the resonances go.
void cPluginComponentResonanceRealPro::allNotesOff()
{
    m_resonances.releaseAll(kReleaseVelocity);
    clearKeys();
}

// Keys outside 0..127 are never free, so exciteStrings can probe key ± interval without bounds
// checks of its own. A key struck with velocity 0 stores 0 in m_keyDown and so does not count as
// down.
bool cPluginComponentResonanceRealPro::isStringFree(int key) const noexcept
{
    if (!isKey(key))
        return false;
    return m_keyDown[key] != 0 || m_sostenutoKeys[key] != 0 || cPianoStrings::isAboveDamperThreshold(key, m_damper);
}

bool cPluginComponentResonanceRealPro::anyFree(const cResoRealAllocatedVoice& record) const noexcept
{
    for (const int32_t key : record.m_sourceKeys)
        if (isStringFree(key))
            return true;
    return false;
}

void cPluginComponentResonanceRealPro::noteOn(int key, int velocity)
{
    // Only keys 0..127 are strings; the pipe passes no others to a note-on.
    if (!isKey(key))
        return;
    // The stored velocity is clamped to fit uint8_t. exciteStrings still gets the raw velocity,
    // which resonanceNoteOn clamps after scaling.
    const int stored = velocity < 0 ? 0 : (velocity > 127 ? 127 : velocity);
    m_keyDown[key] = static_cast<uint8_t>(stored);
    m_keyNotes[key].m_key = key;
    m_keyNotes[key].m_velocity = stored;
    // setDamper decays this time and velocity when it re-excites the key.
    m_keyNotes[key].m_time = nowMs(m_owner);
    m_keyNoteHeld[key] = true;
    exciteStrings(key, velocity);
}

void cPluginComponentResonanceRealPro::noteOff(int key, int velocity)
{
    // A key shift can send a note-off for a key outside 0..127; it changes no string.
    if (isKey(key))
    {
        m_keyDown[key] = 0;
        m_keyNoteHeld[key] = false;
    }
    // Runs for any key. Every resonance that lost its last free string is released at the
    // note-off's velocity.
    releaseDampedVoices(velocity);
}

void cPluginComponentResonanceRealPro::releasePedalHold(int key)
{
    if (!isKey(key))
        return;
    // The mark is cleared before the checks, so the key's strings count as closed unless the key
    // is still down.
    m_sostenutoKeys[key] = 0;
    // The key's own resonance (the strings below it sounding its note) goes with it unless a key
    // held down or by the sostenuto keeps one of them free: only the dampers, which another
    // keyboard's pedal lifts, keep the rest free. Other strings ring on as the dampers let them.
    const auto heldByAKey = [this](const cResoRealAllocatedVoice& record) {
        for (const int32_t source : record.m_sourceKeys)
            if (isKey(source) && (m_keyDown[source] != 0 || m_sostenutoKeys[source] != 0))
                return true;
        return false;
    };
    // i stays put after releaseAt; the loop expects the next record to have moved into slot i.
    for (size_t i = 0; i < m_resonances.size();)
    {
        const cResoRealAllocatedVoice* record = m_resonances[i];
        if (record->m_key != key || heldByAKey(*record))
        {
            ++i;
            continue;
        }
        m_resonances.releaseAt(i, kReleaseVelocity);
    }
    // Then every other resonance whose strings are now all damped goes too.
    releaseDampedVoices(kReleaseVelocity);
}

void cPluginComponentResonanceRealPro::holdBySostenuto(int key)
{
    // Copies the key's current down velocity, so a key that is up gets its mark cleared rather
    // than set.
    if (m_sostenuto && isKey(key))
        m_sostenutoKeys[key] = m_keyDown[key];
}

void cPluginComponentResonanceRealPro::chokeNote(int key)
{
    if (!isKey(key))
        return;
    // Matches both the resonances this key's strikes started (m_struckBy) and those sounding at
    // its own key. Own voices are killed at once, and the record is dropped without a release.
    for (size_t i = 0; i < m_resonances.size();)
    {
        const cResoRealAllocatedVoice* record = m_resonances[i];
        if (record->m_struckBy != key && record->m_key != key)
        {
            ++i;
            continue;
        }
        for (const cPluginVoiceRef& voice : record->m_voices)
            if (voice.isOwn())
                voice.m_voice->kill();
        m_resonances.removeAt(i);
    }
}

void cPluginComponentResonanceRealPro::exciteStrings(int key, int velocity) noexcept
{
    if (!isKey(key))
        return;
    // m_striking names this key for every resonance started below and gets its previous value back
    // at the end.
    const int32_t striking = m_striking;
    m_striking = key;
    const int tableSize = m_damper < cPianoStrings::getResonanceThreshold() ? kLongTableSize : kShortTableSize;

    int32_t sources[kLongTableSize];
    int sourceCount = 0;
    int percent = 0;
    // All free strings below the key gather into one resonance at the struck key. Example: key 60,
    // long table, keys 48 and 41 down. Key 48 (interval 12) sets 75%, key 41 (interval 19) adds 10
    // to give 85%, so one resonance at 60 starts from {48, 41}.
    for (int i = 0; i < tableSize; ++i)
    {
        const int lower = key - kHarmonics[i].interval;
        if (!isStringFree(lower))
            continue;
        percent = sourceCount == 0 ? kHarmonics[i].level : percent + kFurtherStringPercent;
        sources[sourceCount++] = lower;
    }
    if (sourceCount > 0)
        resonanceNoteOn(sources, sourceCount, key, percent > 100 ? 100 : percent, velocity);

    // Each free string above the key gets its own resonance at that string's key, with that string
    // as its only source and the interval's level. Example: key 48 struck with 60 held starts a
    // 75% resonance at 60.
    for (int i = 0; i < tableSize; ++i)
    {
        const int32_t upper = key + kHarmonics[i].interval;
        if (isStringFree(upper))
            resonanceNoteOn(&upper, 1, upper, kHarmonics[i].level, velocity);
    }
    m_striking = striking;
}

void cPluginComponentResonanceRealPro::resonanceNoteOn(const int32_t* sourceKeys, int sourceCount, int key,
                                                       int percent, int velocity) noexcept
{
    // Keys above kHighestResonantKey start no resonance, whether they were struck or lie above a
    // struck key.
    if (sourceKeys == nullptr || sourceCount <= 0 || key < 0 || key > kHighestResonantKey)
        return;
    cLog& log = cLog::getInstance();
    cPluginContainer* container = m_owner != nullptr ? m_owner->getContainer() : nullptr;
    cAudioProcessorThread* engine = container != nullptr ? container->getAudioThread() : nullptr;
    // The engine's polyphony job count is checked before anything else. Above kPolyphonyLimit
    // nothing starts.
    if (engine != nullptr && engine->getPolyphonyJobCount() > kPolyphonyLimit)
    {
        log.log(1, "Limit Resonance Polyphony!!!!!!");
        return;
    }
    log.log(1, "$$$$$$$$Resonance Note On: %d,%d%%", key, percent);
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;
    // Only during a re-excitation by setDamper may the new sources fold into an existing resonance
    // of the key instead of starting voices.
    if (m_retriggering && mergeResonance(sourceKeys, sourceCount, key))
        return;

    // Example: 75% at velocity 100 gives 7500 / 100 = 75 with the damper above the resonance
    // threshold, and 7500 / 160 = 46 otherwise. The result is kept in 1..127.
    int v = percent * velocity / (m_damper > cPianoStrings::getResonanceThreshold() ? 100 : 160);
    v = v < 1 ? 1 : (v > 127 ? 127 : v);
    // A louder older resonance at the same key, whose sources are a subset of these, makes this
    // one unnecessary. Quieter ones are released on the way.
    if (checkOverPolyphony(sourceKeys, sourceCount, key, v))
        return;

    cResoRealAllocatedVoice* record =
        m_resonances.startRecord(m_owner, key, v, kZoneLayer, cPluginLayerVoices::kNone, kRecordLimit, kReleaseVelocity);
    if (record == nullptr)
        return;
    // exciteStrings never passes more than kLongTableSize keys; the cap keeps the record within
    // its reserved size for any caller.
    const int count = sourceCount > kLongTableSize ? kLongTableSize : sourceCount;
    record->m_sourceKeys.assign(sourceKeys, sourceKeys + count);
    record->m_struckBy = m_striking;
    record->m_time = nowMs(m_owner);
    // The SourceText buffers are only built when level-1 logging is on.
    if (log.isEnabled(1))
        log.log(1, "Plugin Component Resonance KeyStateOn: %s-->%d(%d,%d%%)",
                SourceText(sourceKeys, static_cast<size_t>(count)).m_text, key, v, percent);
}

// Returns true when an existing resonance at the key should stand in for the new one. Only
// resonances whose sources all lie among the new sources are looked at. Any of them that is not
// louder than the new velocity, even after its decay, is released.
bool cPluginComponentResonanceRealPro::checkOverPolyphony(const int32_t* sourceKeys, int sourceCount, int key,
                                                          int velocity) noexcept
{
    cLog& log = cLog::getInstance();
    const size_t count = sourceCount > 0 ? static_cast<size_t>(sourceCount) : 0;
    const int32_t now = nowMs(m_owner);
    bool result = false;
    for (size_t i = 0; i < m_resonances.size();)
    {
        const cResoRealAllocatedVoice* record = m_resonances[i];
        if (record->m_key != key ||
            !isSubset(record->m_sourceKeys.data(), record->m_sourceKeys.size(), sourceKeys, count))
        {
            ++i;
            continue;
        }
        const int r = record->m_velocity;
        if (r > velocity)
        {
            // The older resonance as loud as it still is after its decay at this key.
            const double decayMs = static_cast<double>(m_decayCurve.getValue(static_cast<float>(key))) * 1000.0;
            const double elapsed = static_cast<double>(elapsedMs(now, record->m_time));
            const double decayed = decayMs > 0.0 ? r * std::exp(-elapsed / decayMs) : 1.0;
            int d = decayed >= static_cast<double>(r) ? r : static_cast<int>(decayed);
            d = d < 1 ? 1 : d;
            log.log(1, ">>>>>(%d)  (%d):(%d)", r, d, velocity);
            if (d > velocity)
            {
                result = true;
                ++i;
                continue;
            }
        }
        if (log.isEnabled(1))
            log.log(1, "Plugin Component Resonance KeyStateOff (OverPolyphony): %s-->%d(%d)",
                    SourceText(record->m_sourceKeys.data(), record->m_sourceKeys.size()).m_text, record->m_key,
                    kReleaseVelocity);
        m_resonances.releaseAt(i, kReleaseVelocity);
    }
    return result;
}

// Looks for a resonance at the same key whose sources either contain the new ones (nothing to add)
// or lie within them (the record widens to the new set, at most kLongTableSize keys). Example: a
// resonance at 60 from {48} meets {48, 41} and becomes {48, 41}. Either way no voice starts. A
// false result lets resonanceNoteOn start a new resonance.
bool cPluginComponentResonanceRealPro::mergeResonance(const int32_t* sourceKeys, int sourceCount, int key) noexcept
{
    cLog& log = cLog::getInstance();
    const size_t count = sourceCount > 0 ? static_cast<size_t>(sourceCount) : 0;
    for (cResoRealAllocatedVoice* record : m_resonances)
    {
        if (record->m_key != key)
            continue;
        const int32_t* held = record->m_sourceKeys.data();
        const size_t heldCount = record->m_sourceKeys.size();
        if (isSubset(sourceKeys, count, held, heldCount))
        {
            if (log.isEnabled(1))
                log.log(1, "Plugin Component Resonance Merge: %s-->%s(%d)", SourceText(sourceKeys, count).m_text,
                        SourceText(held, heldCount).m_text, key);
            return true;
        }
        if (isSubset(held, heldCount, sourceKeys, count))
        {
            if (log.isEnabled(1))
                log.log(1, "Plugin Component Resonance Merge: %s-->%s(%d)", SourceText(held, heldCount).m_text,
                        SourceText(sourceKeys, count).m_text, key);
            const size_t kept = count < static_cast<size_t>(kLongTableSize) ? count : kLongTableSize;
            record->m_sourceKeys.assign(sourceKeys, sourceKeys + kept);
            return true;
        }
    }
    return false;
}

// Releases each resonance with no free string left, at the given velocity. The index is handled as
// in releasePedalHold.
void cPluginComponentResonanceRealPro::releaseDampedVoices(int velocity) noexcept
{
    cLog& log = cLog::getInstance();
    for (size_t i = 0; i < m_resonances.size();)
    {
        const cResoRealAllocatedVoice* record = m_resonances[i];
        if (anyFree(*record))
        {
            ++i;
            continue;
        }
        if (log.isEnabled(1))
            log.log(1, "Plugin Component Resonance KeyStateOff: %s-->%d(%d)",
                    SourceText(record->m_sourceKeys.data(), record->m_sourceKeys.size()).m_text, record->m_key,
                    velocity);
        m_resonances.releaseAt(i, velocity);
    }
}

void cPluginComponentResonanceRealPro::controlChange(int controller, int value)
{
    if (controller == kSustainController)
        setDamper(value);
    else if (controller == kSostenutoController)
        setSostenuto(value);
}

void cPluginComponentResonanceRealPro::setDamper(int value) noexcept
{
    value = value < 0 ? 0 : (value > 127 ? 127 : value);
    if (value == m_damper)
        return;
    const int level = cPianoStrings::getDamperLevel(value);
    // Within the same damper level only the value is stored; nothing is released or started here.
    if (level == m_damperLevel)
    {
        m_damper = value;
        return;
    }
    const int old = m_damper;
    m_damperLevel = level;
    m_damper = value;
    // Lifting the pedal can only close strings, so it just releases the damped resonances.
    if (value < old)
    {
        releaseDampedVoices(kReleaseVelocity);
        return;
    }
    const int32_t now = nowMs(m_owner);
    // Deeper pedal: each held key, in ascending order, re-excites its strings at its decayed
    // velocity. Example: velocity 100 held for 1000 ms gives 100 * e^-0.5 = 60.6, so
    // exciteStrings(key, 60) runs. After 6000 ms the value is 4.98 and the key is skipped.
    for (int key = 0; key < kKeyCount; ++key)
    {
        if (!m_keyNoteHeld[key])
            continue;
        const cResoRealKeyNote& note = m_keyNotes[key];
        const double elapsed = static_cast<double>(elapsedMs(now, note.m_time));
        const double decayed = note.m_velocity * std::exp(-elapsed / kRetriggerDecayMs);
        if (!(decayed > kRetriggerMinimumVelocity))
            continue;
        const int d = decayed >= 127.0 ? 127 : static_cast<int>(decayed);
        // Truncation can bring a value just above 5 down to 5 (5.5 becomes 5), which is skipped
        // too.
        if (d <= kRetriggerMinimumVelocity)
            continue;
        cLog::getInstance().log(1, "£££££££££££££££££££££££££££££ velocity %d-->%d", note.m_velocity, d);
        // The flag is set only around this call, so resonanceNoteOn merges only for
        // re-excitations.
        m_retriggering = true;
        exciteStrings(note.m_key, d);
        m_retriggering = false;
    }
}

// Pressing marks the keys that are down at that moment with their velocity and releases nothing.
// Lifting clears every mark and releases what is then damped.
void cPluginComponentResonanceRealPro::setSostenuto(int value) noexcept
{
    const bool down = value > kPedalDownAbove;
    if (down == m_sostenuto)
        return;
    m_sostenuto = down;
    if (down)
    {
        for (int key = 0; key < kKeyCount; ++key)
            m_sostenutoKeys[key] = m_keyDown[key];
        return;
    }
    for (uint8_t& mark : m_sostenutoKeys)
        mark = 0;
    releaseDampedVoices(kReleaseVelocity);
}
