#include "core/synth/cSynthVoiceFactory.h"

#include <cmath>

#include "core/runtime/cLog.h"

cSynthVoiceFactory::cSynthVoiceFactory()
    : m_firstSet(new cSynthVoice[kVoiceCount]), m_secondSet(new cSynthVoice[kVoiceCount])
{
    for (int i = 0; i < kVoiceCount; ++i)
    {
        m_activeTable[i] = &m_firstSet[i];
        m_spareTable[i] = &m_secondSet[i];
    }
}

cSynthVoiceFactory::~cSynthVoiceFactory() = default;

namespace
{
// The voice handed out is set up at once, all of it, and a voice that last played blocks ago
// has left the cache: fetching its lines together overlaps misses that the set-up would meet
// one after another.
cSynthVoice* prefetched(cSynthVoice* voice) noexcept
{
    const char* bytes = reinterpret_cast<const char*>(voice);
    for (size_t offset = 0; offset < sizeof(cSynthVoice); offset += 64)
        __builtin_prefetch(bytes + offset, 1, 3);
    return voice;
}
} // namespace

cSynthVoice* cSynthVoiceFactory::allocateVoice() noexcept
{
    // The choice is the first free voice from the cursor on, else the quietest voice old enough
    // to steal, else the quietest of any age, else the voice at the cursor (levels that are not
    // numbers included). Nothing changes while searching, so one pass from the cursor gathers
    // all three; under a full pool that halves the voices a note start reads.
    const int start = m_cursor;
    int oldSlot = -1;
    int anySlot = -1;
    float oldLevel = kMaximumStealLevel;
    float anyLevel = kMaximumStealLevel;
    int32_t oldAge = 0;
    int32_t anyAge = 0;
    for (int i = 0; i < kVoiceCount; ++i)
    {
        const int slot = start + i < kVoiceCount ? start + i : start + i - kVoiceCount;
        cSynthVoice* voice = m_activeTable[slot];
        if (!voice->isBusy())
        {
            m_cursor = slot + 1 < kVoiceCount ? slot + 1 : 0;
            return prefetched(voice);
        }
        const bool killed = voice->isKilled();
        const float level = killed ? 1.0f : voice->getLevel();
        const int32_t age = killed ? 0 : voice->getAge();
        if (age >= kMinimumStealAge && level < oldLevel)
        {
            oldSlot = slot;
            oldLevel = level;
            oldAge = age;
        }
        if (age >= 0 && level < anyLevel)
        {
            anySlot = slot;
            anyLevel = level;
            anyAge = age;
        }
    }

    int victimSlot = oldSlot;
    int32_t victimAge = oldAge;
    float victimLevel = oldLevel;
    if (victimSlot < 0)
    {
        cLog::getInstance().log(1, "KILL(F): RETRY!");
        victimSlot = anySlot;
        victimAge = anyAge;
        victimLevel = anyLevel;
    }
    if (victimSlot < 0)
    {
        victimSlot = start;
        m_cursor = start + 1 < kVoiceCount ? start + 1 : 0;
        cSynthVoice* fallback = m_activeTable[victimSlot];
        victimAge = fallback->isKilled() ? 0 : fallback->getAge();
        victimLevel = fallback->isKilled() ? 1.0f : fallback->getLevel();
    }

    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "KILL(F):%f Age:%d", 20.0 * std::log10(static_cast<double>(victimLevel)), victimAge);
    return prefetched(retireVoice(victimSlot, m_activeTable[victimSlot]));
}

cSynthVoice* cSynthVoiceFactory::retireVoice(int index, cSynthVoice* voice) noexcept
{
    if (index < 0 || index >= kVoiceCount || voice == nullptr || m_activeTable[index] != voice)
    {
        cLog::getInstance().log(3, "Retire voice: no voice %d in the pool!!!", index);
        return index >= 0 && index < kVoiceCount ? m_activeTable[index] : voice;
    }
    voice->kill();
    m_activeTable[index] = m_spareTable[m_spareCursor];
    m_spareTable[m_spareCursor] = voice;
    m_spareCursor = m_spareCursor + 1 < kVoiceCount ? m_spareCursor + 1 : 0;
    return m_activeTable[index];
}
