#include "core/synth/cSynthVoiceFactory.h"

#include <cmath>

#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoiceContainer.h"

cSynthVoiceFactory::cSynthVoiceFactory()
    : m_firstSet(new cSynthVoice[kVoiceCount]), m_secondSet(new cSynthVoice[kVoiceCount])
{
    for (int i = 0; i < kVoiceCount; ++i)
    {
        m_activeTable[i] = &m_firstSet[i];
        m_spareTable[i] = &m_secondSet[i];
        m_firstSet[i].setPool(this);
        m_secondSet[i].setPool(this);
        m_slotOfVoice[i] = static_cast<int16_t>(i);
        m_slotOfVoice[kVoiceCount + i] = -1;
    }
    readAllSlots();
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

void cSynthVoiceFactory::setRenderClock(const std::atomic<uint64_t>* clock) noexcept
{
    m_renderClock = clock;
    m_slotsValid = false;
}

int cSynthVoiceFactory::indexOf(const cSynthVoice* voice) const noexcept
{
    const cSynthVoice* first = m_firstSet.get();
    const cSynthVoice* second = m_secondSet.get();
    if (voice >= first && voice < first + kVoiceCount)
        return static_cast<int>(voice - first);
    if (voice >= second && voice < second + kVoiceCount)
        return kVoiceCount + static_cast<int>(voice - second);
    return -1;
}

void cSynthVoiceFactory::voiceChanged(const cSynthVoice* voice) noexcept
{
    const int index = indexOf(voice);
    if (index < 0 || m_changedMark[index])
        return;
    m_changedMark[index] = true;
    m_changed[m_changedCount++] = static_cast<uint16_t>(index);
}

void cSynthVoiceFactory::readSlot(int slot) noexcept
{
    const cSynthVoice* voice = m_activeTable[slot];
    const bool killed = voice->isKilled();
    m_slotFree[slot] = !voice->isBusy();
    m_slotLevel[slot] = killed ? 1.0f : voice->getLevel();
    m_slotAge[slot] = killed ? 0 : voice->getAge();
    // Before its first block a voice's gate and level are still its last note's (a voice never
    // played reads as killed): only its age tells it has not been heard.
    m_slotFresh[slot] = voice->isBusy() && voice->getAge() == 0;
    m_slotSerial[slot] = voice->getSerial();
}

void cSynthVoiceFactory::readAllSlots() noexcept
{
    // Voices lie kilobytes apart and a render has just left most of them out of the cache:
    // asking for all their state lines first overlaps the misses.
    for (int slot = 0; slot < kVoiceCount; ++slot)
    {
        cSynthVoice* voice = m_activeTable[slot];
        __builtin_prefetch(&voice->getVoiceJob().m_finished, 0, 0);
        __builtin_prefetch(&voice->getVoiceJob().m_generator.m_gate, 0, 0);
        __builtin_prefetch(&voice->getVoiceJob().m_generator.m_level, 0, 0);
    }
    for (int slot = 0; slot < kVoiceCount; ++slot)
        readSlot(slot);
    for (int i = 0; i < m_changedCount; ++i)
        m_changedMark[m_changed[i]] = false;
    m_changedCount = 0;
}

bool cSynthVoiceFactory::syncSlots() noexcept
{
    if (m_renderClock == nullptr)
    {
        for (int i = 0; i < m_changedCount; ++i)
            m_changedMark[m_changed[i]] = false;
        m_changedCount = 0;
        return false;
    }
    const uint64_t now = m_renderClock->load(std::memory_order_relaxed);
    if (!m_slotsValid || now != m_slotsReadAt)
    {
        readAllSlots();
        m_slotsValid = true;
        m_slotsReadAt = now;
        return true;
    }
    for (int i = 0; i < m_changedCount; ++i)
    {
        const int index = m_changed[i];
        m_changedMark[index] = false;
        if (m_slotOfVoice[index] >= 0)
            readSlot(m_slotOfVoice[index]);
    }
    m_changedCount = 0;
    return true;
}

cSynthVoice* cSynthVoiceFactory::allocateVoice() noexcept
{
    // The choice is the first free voice from the cursor on, else the quietest voice old enough
    // to steal, else the quietest of any age, else the voice at the cursor (levels that are not
    // numbers included). Nothing changes while searching, so one pass from the cursor gathers
    // all three. With a render clock the pass runs over the pool's copy of the voices' state;
    // without one each voice is read as the pass reaches it.
    const bool copied = syncSlots();
    const int start = m_cursor;
    int oldSlot = -1;
    int anySlot = -1;
    int freshSlot = -1;
    uint32_t freshSerial = 0;
    float oldLevel = kMaximumStealLevel;
    float anyLevel = kMaximumStealLevel;
    for (int i = 0; i < kVoiceCount; ++i)
    {
        const int slot = start + i < kVoiceCount ? start + i : start + i - kVoiceCount;
        if (!copied)
            readSlot(slot);
        if (m_slotFree[slot])
        {
            m_cursor = slot + 1 < kVoiceCount ? slot + 1 : 0;
            // The caller starts it at once; its slot is read again before the next choice.
            voiceChanged(m_activeTable[slot]);
            return prefetched(m_activeTable[slot]);
        }
        if (m_slotFresh[slot])
        {
            // Its level is still the last note's; what orders it is when it started.
            const uint32_t serial = m_slotSerial[slot];
            if (freshSlot < 0 || static_cast<int32_t>(serial - freshSerial) < 0)
            {
                freshSlot = slot;
                freshSerial = serial;
            }
            continue;
        }
        const float level = m_slotLevel[slot];
        const int32_t age = m_slotAge[slot];
        if (age >= kMinimumStealAge && level < oldLevel)
        {
            oldSlot = slot;
            oldLevel = level;
        }
        if (age >= 0 && level < anyLevel)
        {
            anySlot = slot;
            anyLevel = level;
        }
    }

    int victimSlot = oldSlot;
    if (victimSlot < 0)
    {
        cLog::getInstance().log(1, "KILL(F): RETRY!");
        victimSlot = anySlot;
    }
    if (victimSlot < 0)
        victimSlot = freshSlot;
    if (victimSlot < 0)
    {
        victimSlot = start;
        m_cursor = start + 1 < kVoiceCount ? start + 1 : 0;
    }

    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "KILL(F):%f Age:%d", 20.0 * std::log10(static_cast<double>(m_slotLevel[victimSlot])),
                m_slotAge[victimSlot]);
    return prefetched(retireVoice(victimSlot, m_activeTable[victimSlot]));
}

cSynthVoice* cSynthVoiceFactory::retireVoice(int index, cSynthVoice* voice) noexcept
{
    if (index < 0 || index >= kVoiceCount || voice == nullptr || m_activeTable[index] != voice)
    {
        cLog::getInstance().log(3, "Retire voice: no voice %d in the pool!!!", index);
        return index >= 0 && index < kVoiceCount ? m_activeTable[index] : voice;
    }
    // Its fade-out block plays at the pitch and levels the messages before the steal gave it.
    if (voice->isBusy() && voice->getContainer() != nullptr)
        voice->getContainer()->updateVoices();
    voice->kill();
    m_activeTable[index] = m_spareTable[m_spareCursor];
    m_spareTable[m_spareCursor] = voice;
    const int parked = indexOf(voice);
    const int returning = indexOf(m_activeTable[index]);
    if (parked >= 0)
        m_slotOfVoice[parked] = -1;
    if (returning >= 0)
        m_slotOfVoice[returning] = static_cast<int16_t>(index);
    voiceChanged(m_activeTable[index]);
    m_spareCursor = m_spareCursor + 1 < kVoiceCount ? m_spareCursor + 1 : 0;
    return m_activeTable[index];
}
