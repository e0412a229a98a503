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

cSynthVoice* cSynthVoiceFactory::allocateVoice() noexcept
{
    int32_t minimumAge = kMinimumStealAge;
    float bestLevel = kMaximumStealLevel;
    int victimSlot = -1;
    int victimAge = 0;
    float victimLevel = 0.0f;
    int examined = 0;
    bool retried = false;

    // At most two full passes: the second accepts voices of any age. When even that finds no
    // level below the limit (levels that are not numbers included), the voice at the cursor
    // is taken, so the search always ends.
    for (;;)
    {
        const int slot = m_cursor;
        m_cursor = slot + 1 < kVoiceCount ? slot + 1 : 0;
        cSynthVoice* voice = m_activeTable[slot];
        if (!voice->isBusy())
            return voice;

        const bool killed = voice->isKilled();
        const float level = killed ? 1.0f : voice->getLevel();
        const int32_t age = killed ? 0 : voice->getAge();
        ++examined;
        if (age >= minimumAge && level < bestLevel)
        {
            victimSlot = slot;
            victimAge = age;
            victimLevel = level;
            bestLevel = level;
        }
        if (examined < kVoiceCount)
            continue;
        if (victimSlot >= 0)
            break;
        if (retried)
        {
            victimSlot = m_cursor;
            m_cursor = victimSlot + 1 < kVoiceCount ? victimSlot + 1 : 0;
            cSynthVoice* fallback = m_activeTable[victimSlot];
            victimAge = fallback->isKilled() ? 0 : fallback->getAge();
            victimLevel = fallback->isKilled() ? 1.0f : fallback->getLevel();
            break;
        }
        cLog::getInstance().log(1, "KILL(F): RETRY!");
        retried = true;
        minimumAge = 0;
        bestLevel = kMaximumStealLevel;
        examined = 0;
    }

    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "KILL(F):%f Age:%d", 20.0 * std::log10(static_cast<double>(victimLevel)), victimAge);
    return retireVoice(victimSlot, m_activeTable[victimSlot]);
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
