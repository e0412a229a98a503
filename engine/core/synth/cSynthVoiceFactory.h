#pragma once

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
    // kMinimumStealAge old; else the quietest of any age. Never null; not attached.
    cSynthVoice* allocateVoice() noexcept;
    // Kills the voice in slot `index`, parks it in the spare table and puts the spare voice
    // that was there into the slot; returns the voice now in the slot.
    cSynthVoice* retireVoice(int index, cSynthVoice* voice) noexcept;

    cSynthVoice* getVoice(int index) const noexcept
    {
        return index >= 0 && index < kVoiceCount ? m_activeTable[index] : nullptr;
    }
    int getCursor() const noexcept { return m_cursor; }
    int getSpareCursor() const noexcept { return m_spareCursor; }

    int32_t m_cursor = 0;
    int32_t m_spareCursor = 0;
    cSynthVoice* m_activeTable[kVoiceCount];
    cSynthVoice* m_spareTable[kVoiceCount];

private:
    std::unique_ptr<cSynthVoice[]> m_firstSet;
    std::unique_ptr<cSynthVoice[]> m_secondSet;
};
