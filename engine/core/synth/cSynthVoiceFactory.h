#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/runtime/EngineConfig.h"
#include "core/synth/cSynthVoice.h"

// The engine's voice pool: every logical voice, built once. Hands out a free voice for each new
// note, else steals a sounding one. The active table holds the voices that sound under the
// pool's control; a second set lets a stolen voice die out by itself (its job renders the
// silent block that ends it) while a fresh voice takes its slot at once. Stolen voices wait in
// the spare table and return kVoiceCount steals later.
class cSynthVoiceFactory
{
public:
    static constexpr int kVoiceCount = kVoicePoolSize;
    // Voices younger than this (samples) are stolen only when no older voice can be.
    static constexpr int32_t kMinimumStealAge = 24000;
    // Levels at or above this are never chosen by the level comparison.
    static constexpr float kMaximumStealLevel = 10.0f;

    // Builds all voices at the current engine sample rate.
    cSynthVoiceFactory();
    virtual ~cSynthVoiceFactory();

    cSynthVoiceFactory(const cSynthVoiceFactory&) = delete;
    cSynthVoiceFactory& operator=(const cSynthVoiceFactory&) = delete;

    // A free voice found round-robin from the cursor; else the quietest voice at least
    // kMinimumStealAge old; else the quietest of any age that has rendered; else, in a burst of
    // notes that outgrows the pool before a render, the earliest started of those not heard yet,
    // so the last notes struck sound. Never null; not attached.
    cSynthVoice* allocateVoice() noexcept;
    // Kills the voice in slot `index`, parks it in the spare table and puts the spare voice
    // that was there into the slot; returns the voice now in the slot.
    cSynthVoice* retireVoice(int index, cSynthVoice* voice) noexcept;

    // With a clock, what allocation reads of each active voice is kept between allocations
    // until the clock moves (a render), and only voices that changed since (attach, kill,
    // noteOn, a steal) are read again: a burst of notes into a full pool reads each voice once,
    // not once per note. Without one (the default) every allocation reads every voice.
    void setRenderClock(const std::atomic<uint64_t>* clock) noexcept;
    // Called by a voice of this pool whose busy, killed, level or age state it just changed.
    void voiceChanged(const cSynthVoice* voice) noexcept;

    cSynthVoice* getVoice(int index) const noexcept
    {
        return index >= 0 && index < kVoiceCount ? m_activeTable[index] : nullptr;
    }
    // The active slot that holds the voice, or -1 (a spare, or not of this pool).
    int slotOf(const cSynthVoice* voice) const noexcept
    {
        const int index = indexOf(voice);
        return index >= 0 ? m_slotOfVoice[index] : -1;
    }
    int getCursor() const noexcept { return m_cursor; }
    int getSpareCursor() const noexcept { return m_spareCursor; }

    int32_t m_cursor = 0;
    int32_t m_spareCursor = 0;
    cSynthVoice* m_activeTable[kVoiceCount];
    cSynthVoice* m_spareTable[kVoiceCount];

private:
    static constexpr int kAllVoices = 2 * kVoiceCount;

    // 0..kAllVoices-1 for the pool's own voices, -1 for any other.
    int indexOf(const cSynthVoice* voice) const noexcept;
    void readSlot(int slot) noexcept;
    void readAllSlots() noexcept;
    // Brings the copied state up to date; false when there is no clock to trust a copy by.
    bool syncSlots() noexcept;

    std::unique_ptr<cSynthVoice[]> m_firstSet;
    std::unique_ptr<cSynthVoice[]> m_secondSet;

    // What allocation compares, per active slot: killed voices read as level 1.0 and age 0.
    float m_slotLevel[kVoiceCount];
    int32_t m_slotAge[kVoiceCount];
    bool m_slotFree[kVoiceCount];
    // Started and not yet rendered, with the start serial that orders those.
    bool m_slotFresh[kVoiceCount];
    uint32_t m_slotSerial[kVoiceCount];
    // Slot of each voice in the active table, -1 while it is a spare.
    int16_t m_slotOfVoice[kAllVoices];
    // Voices changed since their slot was read, each listed once.
    uint16_t m_changed[kAllVoices];
    bool m_changedMark[kAllVoices] = {};
    int m_changedCount = 0;
    const std::atomic<uint64_t>* m_renderClock = nullptr;
    uint64_t m_slotsReadAt = 0;
    bool m_slotsValid = false;
};
