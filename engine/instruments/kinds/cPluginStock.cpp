#include "instruments/kinds/cPluginStock.h"

#include <chrono>
#include <sched.h>
#include <thread>

#include "bank/model/cXPreset.h"
#include "bank/model/cXfont.h"
#include "effects/insert/cEfxBlock.h"
#include "effects/modules/cDspEffectEfxArray.h"
#include "instruments/kinds/cPluginType.h"
#include "instruments/model/cPluginInterface.h"

namespace
{
// Large effects for the slots of a playing instrument and of one still sounding beside it.
constexpr int kStockedSlots = 2 * cDspEffectEfxArray::kSlotCount;
}

cPluginStock::cPluginStock()
{
    // The silent kind serves a channel without a preset; the rest follow the banks added.
    want(cPluginType::kTypeMute, 0);
    setName("Tones");
    start();
}

cPluginStock::~cPluginStock()
{
    m_stop.store(true, std::memory_order_release);
    m_retired.signal();
    joinIfStarted();
    for (Slot& slot : m_slots)
        delete slot.ready.exchange(nullptr, std::memory_order_acq_rel);
    m_retired.drain();
}

void cPluginStock::want(unsigned type, unsigned sub) noexcept
{
    if (type >= cPluginType::kTypeCount)
        type = cPluginType::kTypeMute;
    const unsigned key = keyOf(type, sub);
    const int count = m_slotCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        if (m_slots[i].key.load(std::memory_order_relaxed) == key)
            return;
    if (count >= kSlotCount)
        return;
    m_slots[count].key.store(key, std::memory_order_relaxed);
    m_slotCount.store(count + 1, std::memory_order_release);
    m_retired.signal();
}

void cPluginStock::want(const cXfont& font) noexcept
{
    const cXPresetList& presets = font.getPresetList();
    for (int i = 0; i < presets.size(); ++i)
        if (const cXPreset* preset = presets.at(i))
            want(preset->getPluginType(), preset->getPluginSub());
}

cPluginInterface* cPluginStock::take(unsigned type, unsigned sub) noexcept
{
    if (type >= cPluginType::kTypeCount)
        type = cPluginType::kTypeMute;
    const unsigned key = keyOf(type, sub);
    const int count = m_slotCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (m_slots[i].key.load(std::memory_order_relaxed) == key)
        {
            cPluginInterface* plugin = m_slots[i].ready.exchange(nullptr, std::memory_order_acq_rel);
            m_retired.signal(); // makes the next one
            return plugin;
        }
    want(type, sub);
    return nullptr;
}

bool cPluginStock::fill()
{
    bool made = false;
    const int count = m_slotCount.load(std::memory_order_acquire);
    for (int i = 0; i < count && !m_stop.load(std::memory_order_relaxed); ++i)
    {
        Slot& slot = m_slots[i];
        if (slot.ready.load(std::memory_order_acquire) != nullptr)
            continue;
        const unsigned key = slot.key.load(std::memory_order_relaxed);
        cPluginInterface* plugin = cPluginType().create(key >> 16);
        plugin->prepare(key & 0xffffu);
        // Only this thread stores a ready instrument, so the slot is still empty.
        slot.ready.store(plugin, std::memory_order_release);
        made = true;
    }
    return made;
}

int cPluginStock::run()
{
#if defined(SCHED_BATCH)
    // Building an organ takes milliseconds; woken by a tone change, this thread must not push
    // aside an audio thread of ordinary priority (one that is not real-time) on its core.
    sched_param batch {};
    sched_setscheduler(0, SCHED_BATCH, &batch);
#endif
    while (!m_stop.load(std::memory_order_acquire))
    {
        m_retired.drain();
        fill();
        // Insert slots borrow the room of large effects on the audio thread: keep it stocked.
        cEfxBlock::stockArenas(kStockedSlots);
        // Taking an instrument, wanting a kind and retiring an object each wake the thread.
        m_retired.waitForWork();
    }
    return 0;
}

bool cPluginStock::isStocked() const noexcept
{
    const int count = m_slotCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (m_slots[i].ready.load(std::memory_order_acquire) == nullptr)
            return false;
    return m_retired.isEmpty();
}

bool cPluginStock::waitUntilStocked(int milliseconds) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!isStocked())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
