#pragma once

#include <atomic>

#include "core/runtime/cRetireQueue.h"
#include "core/runtime/cThread.h"

class cPluginInterface;
class cXfont;

// Instruments built ahead for the channels' tone changes, and the objects the audio thread lets
// go of. Its thread ("Tones") keeps kDepth prepared instruments ready of every kind and organ
// variant the added banks' presets use, makes another when one is taken, and deletes what the
// audio thread retired, so a tone change builds, allocates and frees nothing in the block that
// makes it. A run of changes faster than the thread builds finds the variant empty: the channel
// then waits for it, and it never builds one itself.
class cPluginStock : public cThread
{
public:
    static constexpr int kSlotCount = 96;
    // Ready instruments per variant: a change back and forth between two tones of one kind (the
    // Standard tones) in consecutive blocks finds one ready while the first is made again. Of the
    // silent kind, which holds nothing, one for every channel: a reset silences them all at once.
    static constexpr int kDepth = 2;
    static constexpr int kMuteDepth = 16;

    // Wants the silent kind and starts the thread.
    cPluginStock();
    cPluginStock(const cPluginStock&) = delete;
    cPluginStock& operator=(const cPluginStock&) = delete;
    ~cPluginStock() override;

    // Audio thread: a prepared instrument of the kind and variant, now the caller's, or null
    // when none is ready (the variant is then wanted from now on).
    cPluginInterface* take(unsigned type, unsigned sub) noexcept;
    // Any thread: wants the kind and variant of every preset of the bank.
    void want(const cXfont& font) noexcept;
    void want(unsigned type, unsigned sub) noexcept;
    // Whether an instrument of the kind and variant is ready to be taken.
    bool isReady(unsigned type, unsigned sub) const noexcept;
    cRetireQueue& getRetireQueue() noexcept { return m_retired; }

    // Every wanted variant has an instrument ready and nothing waits to be deleted.
    bool isStocked() const noexcept;
    // Off the audio thread (before the first note of a process, tests, benchmarks): waits up to
    // the time until isStocked.
    bool waitUntilStocked(int milliseconds) const;
    // Tests and benchmarks: holds the thread off building and deleting (a starved builder), and
    // lets it go again.
    void hold(bool held) noexcept;
    // Tests: every stock made from now on starts held (a builder starved from the first moment).
    static void holdNewStocks(bool held) noexcept;
    // Whether the variant has, or can still be given, a place: one that has none is never built.
    bool canProvide(unsigned type, unsigned sub) const noexcept;
    // Tests: what the thread makes from now on instead of the kind's instrument (null: the kind's).
    using Maker = cPluginInterface* (*)(unsigned type);
    void setMaker(Maker maker) noexcept { m_maker.store(maker, std::memory_order_release); }

    int run() override;

private:
    static constexpr unsigned kNoKey = ~0u;
    static unsigned keyOf(unsigned type, unsigned sub) noexcept { return (type << 16) | (sub & 0xffffu); }
    static unsigned clampType(unsigned type) noexcept;
    static int depthOf(unsigned key) noexcept;
    // Builds what the empty wanted places need, every variant's first place before any second
    // one; returns whether it made any.
    bool fill();
    bool isHeld() const noexcept { return m_held.load(std::memory_order_acquire); }

    struct Slot
    {
        std::atomic<unsigned> key{ kNoKey };
        std::atomic<cPluginInterface*> ready[kMuteDepth] = {};
    };

    Slot m_slots[kSlotCount];
    // Slots are claimed in order by any thread; a claimed slot shows its key once it is stored.
    std::atomic<int> m_slotCount{ 0 };
    cRetireQueue m_retired;
    std::atomic<bool> m_stop{ false };
    std::atomic<bool> m_held{ false };
    std::atomic<Maker> m_maker{ nullptr };
};
