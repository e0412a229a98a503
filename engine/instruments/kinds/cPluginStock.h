#pragma once

#include <atomic>

#include "core/runtime/cRetireQueue.h"
#include "core/runtime/cThread.h"

class cPluginInterface;
class cXfont;

// Instruments built ahead for the channels' tone changes, and the objects the audio thread lets
// go of. Its thread ("Tones") keeps one prepared instrument ready of every kind and organ
// variant the added banks' presets use, makes another when one is taken, and deletes what the
// audio thread retired, so a tone change builds, allocates and frees nothing in the block that
// makes it.
class cPluginStock : public cThread
{
public:
    static constexpr int kSlotCount = 96;

    // Wants the silent kind and starts the thread.
    cPluginStock();
    cPluginStock(const cPluginStock&) = delete;
    cPluginStock& operator=(const cPluginStock&) = delete;
    ~cPluginStock() override;

    // Audio thread: a prepared instrument of the kind and variant, now the caller's, or null
    // when none is ready (the variant is then wanted from now on).
    cPluginInterface* take(unsigned type, unsigned sub) noexcept;
    // Audio thread: wants the kind and variant of every preset of the bank.
    void want(const cXfont& font) noexcept;
    void want(unsigned type, unsigned sub) noexcept;
    cRetireQueue& getRetireQueue() noexcept { return m_retired; }

    // Every wanted variant has an instrument ready and nothing waits to be deleted.
    bool isStocked() const noexcept;
    // Tests and benchmarks: waits (up to the time) until isStocked.
    bool waitUntilStocked(int milliseconds) const;

    int run() override;

private:
    static constexpr unsigned kNoKey = ~0u;
    static unsigned keyOf(unsigned type, unsigned sub) noexcept { return (type << 16) | (sub & 0xffffu); }
    // Builds what the empty wanted slots need; returns whether it made any.
    bool fill();

    struct Slot
    {
        std::atomic<unsigned> key{ kNoKey };
        std::atomic<cPluginInterface*> ready{ nullptr };
    };

    Slot m_slots[kSlotCount];
    // Slots are claimed by the audio thread only, in order.
    std::atomic<int> m_slotCount{ 0 };
    cRetireQueue m_retired;
    std::atomic<bool> m_stop{ false };
};
