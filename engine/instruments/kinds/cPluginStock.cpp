#include "instruments/kinds/cPluginStock.h"

#include <algorithm>
#include <mutex>
#include <vector>
#include <chrono>
#include <sched.h>
#include <thread>

#include "bank/model/cXPreset.h"
#include "bank/model/cXfont.h"
#include "core/runtime/EngineConfig.h"
#include "effects/insert/cEfxBlock.h"
#include "effects/modules/cDspEffectEfxArray.h"
#include "instruments/kinds/cPluginType.h"
#include "instruments/model/cPluginInterface.h"

namespace
{
std::atomic<bool> g_holdNewStocks{ false };
// When a tick last handed the threads their noted work (steady clock, ms; 0: never).
std::atomic<int64_t> g_lastTickMs{ 0 };
int64_t steadyMs() noexcept
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// Large effects for the slots of a playing instrument and of one still sounding beside it.
constexpr int kStockedSlots = 2 * cDspEffectEfxArray::kSlotCount;
constexpr unsigned kNoKey = ~0u;
// How long the thread sleeps at most before it looks for what audio threads noted: right after
// work (a run of tone changes), doubling while it finds none. A plug-in's message thread hands it
// the noted work at its tick (wakeForNotedWork), so the longest sleep only bounds the wait where
// no message thread looks; a change after a long quiet finds the second ready instrument while
// the first is made again.
constexpr int kShortestLookMilliseconds = 2;
constexpr int kLongestLookMilliseconds = 256;
// The longest while a tick hands it the noted work (one came within kTickLapseMilliseconds): the
// bound only covers a tick that stops.
constexpr int kLongestWatchedLookMilliseconds = 2048;
constexpr int64_t kTickLapseMilliseconds = 2000;

unsigned keyOf(unsigned type, unsigned sub) noexcept
{
    return (type << 16) | (sub & 0xffffu);
}

unsigned clampType(unsigned type) noexcept
{
    return type < cPluginType::kTypeCount ? type : static_cast<unsigned>(cPluginType::kTypeMute);
}

int depthOf(unsigned key) noexcept
{
    return key >> 16 == static_cast<unsigned>(cPluginType::kTypeMute) ? cPluginStock::kMuteDepth
                                                                      : cPluginStock::kDepth;
}

// Adds the key to a list that any thread may add to (keyAt(i) is the list's i-th key): places
// are claimed in order, and a claimed place shows its key once it is stored. False when it was
// there already or the list is full.
template <typename KeyAt>
bool claimKey(KeyAt keyAt, std::atomic<int>& count, int capacity, unsigned key) noexcept
{
    int n = count.load(std::memory_order_acquire);
    for (;;)
    {
        for (int i = 0; i < n; ++i)
            if (keyAt(i).load(std::memory_order_acquire) == key)
                return false;
        if (n >= capacity)
            return false;
        // Another thread may claim the same place meanwhile: look again at what it wanted.
        if (count.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel))
            break;
    }
    keyAt(n).store(key, std::memory_order_release);
    return true;
}

bool claimKey(std::atomic<unsigned>* keys, std::atomic<int>& count, int capacity, unsigned key) noexcept
{
    return claimKey([keys](int i) -> std::atomic<unsigned>& { return keys[i]; }, count, capacity, key);
}
}

// The ready instruments of one engine rate, and the thread that builds them and empties the
// retire queues of the engines sharing them.
class cPluginStock::Shelf : public cThread
{
public:
    explicit Shelf(float rate);
    ~Shelf() override;
    Shelf(const Shelf&) = delete;
    Shelf& operator=(const Shelf&) = delete;

    // The living shelf of the rate, or a new one. Not for the audio thread.
    static std::shared_ptr<Shelf> join(float rate);

    cRetireQueue& getWake() noexcept { return m_wake; }
    // Stops the thread; the shelf stays usable without it.
    void stop();
    void enter(cRetireQueue* queue);
    // The queue is no longer read by the thread once this returns.
    void leave(cRetireQueue* queue);
    int getMemberCount() const noexcept { return m_memberCount.load(std::memory_order_acquire); }

    cPluginInterface* take(unsigned type, unsigned sub) noexcept;
    void want(unsigned type, unsigned sub) noexcept;
    bool isReady(unsigned type, unsigned sub) const noexcept;
    bool canProvide(unsigned type, unsigned sub) const noexcept;
    // Instruments of the kind and variant (its key) ready; -1 for a variant never wanted.
    int getReadyCount(unsigned key) const noexcept;
    void hold(bool held) noexcept;
    void setMaker(Maker maker) noexcept { m_maker.store(maker, std::memory_order_release); }

    int run() override;

private:
    struct Slot
    {
        std::atomic<unsigned> key{ kNoKey };
        std::atomic<cPluginInterface*> ready[kMuteDepth] = {};
    };

    // Builds what the empty wanted places need, every variant's first place before any second
    // one; returns whether it made any.
    bool fill();
    void drainMembers();
    bool isHeld() const noexcept { return m_held.load(std::memory_order_acquire); }

    const float m_rate;
    Slot m_slots[kSlotCount];
    // Slots are claimed in order by any thread; a claimed slot shows its key once it is stored.
    std::atomic<int> m_slotCount{ 0 };
    // What the thread sleeps on: the members' posts and every want and take signal it (from an
    // audio thread, note it for the thread to find).
    cRetireQueue m_wake;
    // Engines enter and leave off the audio thread; the thread reads the queues under the lock.
    std::mutex m_membersMutex;
    std::vector<cRetireQueue*> m_members;
    std::atomic<int> m_memberCount{ 0 };
    std::atomic<bool> m_stop{ false };
    std::atomic<bool> m_held{ false };
    std::atomic<Maker> m_maker{ nullptr };
};

cPluginStock::Shelf::Shelf(float rate)
    : m_rate(rate)
{
    // The silent kind serves a channel without a preset; the rest follow the banks added.
    want(cPluginType::kTypeMute, 0);
    m_held.store(g_holdNewStocks.load(std::memory_order_acquire), std::memory_order_release);
    setName("Tones");
    start();
}

cPluginStock::Shelf::~Shelf()
{
    stop();
    for (Slot& slot : m_slots)
        for (auto& ready : slot.ready)
            delete ready.exchange(nullptr, std::memory_order_acq_rel);
}

namespace
{
// The living shelves, one per engine rate.
std::mutex g_shelvesMutex;
std::vector<std::weak_ptr<cPluginStock::Shelf>> g_shelves;
}

void cPluginStock::Shelf::stop()
{
    m_stop.store(true, std::memory_order_release);
    m_wake.signal();
    joinIfStarted();
}

void cPluginStock::stopThreads()
{
    const std::lock_guard<std::mutex> lock(g_shelvesMutex);
    for (const std::weak_ptr<Shelf>& weak : g_shelves)
        if (std::shared_ptr<Shelf> shelf = weak.lock())
            shelf->stop();
}

bool cPluginStock::wakeForNotedWork()
{
    g_lastTickMs.store(steadyMs(), std::memory_order_relaxed);
    bool noted = false;
    const std::lock_guard<std::mutex> lock(g_shelvesMutex);
    for (const std::weak_ptr<Shelf>& weak : g_shelves)
        if (std::shared_ptr<Shelf> shelf = weak.lock())
            noted = shelf->getWake().wakeIfNoted() || noted;
    return noted;
}

std::shared_ptr<cPluginStock::Shelf> cPluginStock::Shelf::join(float rate)
{
    auto& mutex = g_shelvesMutex;
    auto& shelves = g_shelves;
    const std::lock_guard<std::mutex> lock(mutex);
    shelves.erase(std::remove_if(shelves.begin(), shelves.end(), [](const std::weak_ptr<Shelf>& s) { return s.expired(); }),
                  shelves.end());
    for (const std::weak_ptr<Shelf>& weak : shelves)
        if (std::shared_ptr<Shelf> shelf = weak.lock(); shelf != nullptr && shelf->m_rate == rate)
            return shelf;
    auto shelf = std::make_shared<Shelf>(rate);
    shelves.push_back(shelf);
    return shelf;
}

void cPluginStock::Shelf::enter(cRetireQueue* queue)
{
    const std::lock_guard<std::mutex> lock(m_membersMutex);
    m_members.push_back(queue);
    m_memberCount.store(static_cast<int>(m_members.size()), std::memory_order_release);
}

void cPluginStock::Shelf::leave(cRetireQueue* queue)
{
    const std::lock_guard<std::mutex> lock(m_membersMutex);
    m_members.erase(std::remove(m_members.begin(), m_members.end(), queue), m_members.end());
    m_memberCount.store(static_cast<int>(m_members.size()), std::memory_order_release);
}

void cPluginStock::Shelf::drainMembers()
{
    const std::lock_guard<std::mutex> lock(m_membersMutex);
    for (cRetireQueue* queue : m_members)
        queue->drain();
}

void cPluginStock::Shelf::want(unsigned type, unsigned sub) noexcept
{
    const auto slotKey = [this](int i) -> std::atomic<unsigned>& { return m_slots[i].key; };
    if (claimKey(slotKey, m_slotCount, kSlotCount, keyOf(clampType(type), sub)))
        m_wake.signal();
}

cPluginInterface* cPluginStock::Shelf::take(unsigned type, unsigned sub) noexcept
{
    const unsigned key = keyOf(clampType(type), sub);
    const int count = m_slotCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (m_slots[i].key.load(std::memory_order_acquire) == key)
        {
            // Each place is looked at plainly before it is swapped: a channel waiting for its
            // instrument costs no locked swaps of empty places every block. Engines on other
            // audio threads may take from the same places: the swap decides.
            cPluginInterface* plugin = nullptr;
            for (auto& ready : m_slots[i].ready)
                if (ready.load(std::memory_order_relaxed) != nullptr
                    && (plugin = ready.exchange(nullptr, std::memory_order_acq_rel)) != nullptr)
                    break;
            m_wake.signal(); // makes the next one
            return plugin;
        }
    want(type, sub);
    return nullptr;
}

bool cPluginStock::Shelf::isReady(unsigned type, unsigned sub) const noexcept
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

bool cPluginStock::Shelf::fill()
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

int cPluginStock::Shelf::run()
{
#if defined(SCHED_BATCH)
    // Building an organ takes milliseconds; woken by a tone change, this thread must not push
    // aside an audio thread of ordinary priority (one that is not real-time) on its core.
    sched_param batch {};
    sched_setscheduler(0, SCHED_BATCH, &batch);
#endif
    // An audio thread's takes and retirements wake nobody (no system call there): they are only
    // noted, and this thread looks for them on its own, soon after work and less often the
    // longer it finds none. Other threads' wants, takes and posts wake it at once.
    int bound = kLongestLookMilliseconds;
    bool work = true;
    while (!m_stop.load(std::memory_order_acquire))
    {
        if (isHeld())
        {
            // Bounded too: a thread marked real-time may be the one that lets it go.
            m_wake.waitForWork(kLongestLookMilliseconds);
            work = true;
            continue;
        }
        if (work)
        {
            drainMembers();
            fill();
            // Insert slots borrow the room of large effects on the audio thread: keep it stocked.
            cEfxBlock::stockArenas(kStockedSlots);
        }
        work = m_wake.waitForWork(bound);
        const int64_t lastTick = g_lastTickMs.load(std::memory_order_relaxed);
        const bool ticked = lastTick != 0 && steadyMs() - lastTick < kTickLapseMilliseconds;
        const int longest = ticked ? kLongestWatchedLookMilliseconds : kLongestLookMilliseconds;
        bound = work ? kShortestLookMilliseconds : std::min(2 * bound, longest);
    }
    return 0;
}

int cPluginStock::Shelf::getReadyCount(unsigned key) const noexcept
{
    const int count = m_slotCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (m_slots[i].key.load(std::memory_order_acquire) == key)
        {
            int readyCount = 0;
            for (const auto& ready : m_slots[i].ready)
                readyCount += ready.load(std::memory_order_acquire) != nullptr ? 1 : 0;
            return readyCount;
        }
    return -1;
}

void cPluginStock::Shelf::hold(bool held) noexcept
{
    m_held.store(held, std::memory_order_release);
    m_wake.signal();
}

cPluginStock::cPluginStock()
    : m_shelf(Shelf::join(g_engineSampleRate))
    , m_retired(&m_shelf->getWake())
{
    for (auto& key : m_wanted)
        key.store(kNoKey, std::memory_order_relaxed);
    m_shelf->enter(&m_retired);
    if (g_holdNewStocks.load(std::memory_order_acquire))
        m_shelf->hold(true);
    want(cPluginType::kTypeMute, 0);
}

cPluginStock::~cPluginStock()
{
    m_shelf->leave(&m_retired);
    m_retired.drain();
}

void cPluginStock::want(unsigned type, unsigned sub) noexcept
{
    claimKey(m_wanted, m_wantedCount, kSlotCount, keyOf(clampType(type), sub));
    m_shelf->want(type, sub);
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
    cPluginInterface* plugin = m_shelf->take(type, sub);
    if (plugin == nullptr)
        claimKey(m_wanted, m_wantedCount, kSlotCount, keyOf(clampType(type), sub));
    return plugin;
}

bool cPluginStock::isReady(unsigned type, unsigned sub) const noexcept
{
    return m_shelf->isReady(type, sub);
}

bool cPluginStock::hasReady(int depth) const noexcept
{
    const int count = m_wantedCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
    {
        const unsigned key = m_wanted[i].load(std::memory_order_acquire);
        if (key == kNoKey || m_shelf->getReadyCount(key) < std::min(depth, depthOf(key)))
            return false;
    }
    return true;
}

bool cPluginStock::isStocked() const noexcept
{
    return hasReady(kMuteDepth) && m_retired.isEmpty();
}

bool cPluginStock::hasEachReady() const noexcept
{
    return hasReady(1);
}

void cPluginStock::hold(bool held) noexcept
{
    m_shelf->hold(held);
}

void cPluginStock::setMaker(Maker maker) noexcept
{
    m_shelf->setMaker(maker);
}

int cPluginStock::getSharingCount() const noexcept
{
    return m_shelf->getMemberCount();
}

void cPluginStock::holdNewStocks(bool held) noexcept
{
    g_holdNewStocks.store(held, std::memory_order_release);
}

bool cPluginStock::canProvide(unsigned type, unsigned sub) const noexcept
{
    return m_shelf->canProvide(type, sub);
}

bool cPluginStock::Shelf::canProvide(unsigned type, unsigned sub) const noexcept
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
