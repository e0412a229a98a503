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
std::atomic<bool> g_holdNewStocks{ false };
// Large effects for the slots of a playing instrument and of one still sounding beside it.
constexpr int kStockedSlots = 2 * cDspEffectEfxArray::kSlotCount;
}

cPluginStock::cPluginStock()
{
    // The silent kind serves a channel without a preset; the rest follow the banks added.
    want(cPluginType::kTypeMute, 0);
    m_held.store(g_holdNewStocks.load(std::memory_order_acquire), std::memory_order_release);
    setName("Tones");
    start();
}

cPluginStock::~cPluginStock()
{
    m_stop.store(true, std::memory_order_release);
    m_retired.signal();
    joinIfStarted();
    for (Slot& slot : m_slots)
        for (auto& ready : slot.ready)
            delete ready.exchange(nullptr, std::memory_order_acq_rel);
    m_retired.drain();
}

unsigned cPluginStock::clampType(unsigned type) noexcept
{
    return type < cPluginType::kTypeCount ? type : static_cast<unsigned>(cPluginType::kTypeMute);
}

int cPluginStock::depthOf(unsigned key) noexcept
{
    return key >> 16 == static_cast<unsigned>(cPluginType::kTypeMute) ? kMuteDepth : kDepth;
}

void cPluginStock::want(unsigned type, unsigned sub) noexcept
{
    const unsigned key = keyOf(clampType(type), sub);
    int count = m_slotCount.load(std::memory_order_acquire);
    for (;;)
    {
        for (int i = 0; i < count; ++i)
            if (m_slots[i].key.load(std::memory_order_acquire) == key)
                return;
        if (count >= kSlotCount)
            return;
        // Another thread may claim the same place meanwhile: look again at what it wanted.
        if (m_slotCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
            break;
    }
    m_slots[count].key.store(key, std::memory_order_release);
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
    const unsigned key = keyOf(clampType(type), sub);
    const int count = m_slotCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (m_slots[i].key.load(std::memory_order_acquire) == key)
        {
            // Each place is looked at plainly before it is swapped: a channel waiting for its
            // instrument costs no locked swaps of empty places every block.
            cPluginInterface* plugin = nullptr;
            for (auto& ready : m_slots[i].ready)
                if (ready.load(std::memory_order_relaxed) != nullptr
                    && (plugin = ready.exchange(nullptr, std::memory_order_acq_rel)) != nullptr)
                    break;
            m_retired.signal(); // makes the next one
            return plugin;
        }
    want(type, sub);
    return nullptr;
}

bool cPluginStock::isReady(unsigned type, unsigned sub) const noexcept
{
    const unsigned key = keyOf(clampType(type), sub);
    const int count = m_slotCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (m_slots[i].key.load(std::memory_order_acquire) == key)
            for (const auto& ready : m_slots[i].ready)
                if (ready.load(std::memory_order_acquire) != nullptr)
                    return true;
    return false;
}

bool cPluginStock::fill()
{
    bool made = false;
    for (int depth = 0; depth < kMuteDepth; ++depth)
    {
        const int count = m_slotCount.load(std::memory_order_acquire);
        for (int i = 0; i < count; ++i)
        {
            if (m_stop.load(std::memory_order_relaxed) || isHeld())
                return made;
            Slot& slot = m_slots[i];
            const unsigned key = slot.key.load(std::memory_order_acquire);
            if (key == kNoKey || depth >= depthOf(key))
                continue;
            std::atomic<cPluginInterface*>* place = nullptr;
            for (auto& ready : slot.ready)
                if (ready.load(std::memory_order_acquire) == nullptr)
                {
                    place = &ready;
                    break;
                }
            int readyCount = 0;
            for (const auto& ready : slot.ready)
                readyCount += ready.load(std::memory_order_acquire) != nullptr ? 1 : 0;
            // Pass by pass: every variant with nothing ready is made before any gets a second.
            if (place == nullptr || readyCount > depth)
                continue;
            const Maker maker = m_maker.load(std::memory_order_acquire);
            cPluginInterface* plugin = maker != nullptr ? maker(key >> 16) : cPluginType().create(key >> 16);
            plugin->prepare(key & 0xffffu);
            // Only this thread stores a ready instrument, so the place is still empty.
            place->store(plugin, std::memory_order_release);
            made = true;
        }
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
        if (isHeld())
        {
            m_retired.waitForWork();
            continue;
        }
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
    {
        const unsigned key = m_slots[i].key.load(std::memory_order_acquire);
        if (key == kNoKey)
            return false;
        int readyCount = 0;
        for (const auto& ready : m_slots[i].ready)
            readyCount += ready.load(std::memory_order_acquire) != nullptr ? 1 : 0;
        if (readyCount < depthOf(key))
            return false;
    }
    return m_retired.isEmpty();
}

void cPluginStock::hold(bool held) noexcept
{
    m_held.store(held, std::memory_order_release);
    m_retired.signal();
}

void cPluginStock::holdNewStocks(bool held) noexcept
{
    g_holdNewStocks.store(held, std::memory_order_release);
}

bool cPluginStock::canProvide(unsigned type, unsigned sub) const noexcept
{
    const unsigned key = keyOf(clampType(type), sub);
    const int count = m_slotCount.load(std::memory_order_acquire);
    if (count < kSlotCount)
        return true;
    for (int i = 0; i < count; ++i)
        if (m_slots[i].key.load(std::memory_order_acquire) == key)
            return true;
    return false;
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
