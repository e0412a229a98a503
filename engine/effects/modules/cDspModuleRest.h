#pragma once

#include <atomic>

#include "core/runtime/EngineConfig.h"

// When a module with parts that keep moving in silence (rotors, vibrato sweeps, tremulants) may
// rest: no voice has written its lines and its own output has stayed below -140 dB for a whole
// second, with no ramp under way that it does not step at rest. A resting module writes nothing
// and steps only what moves, so on waking it sounds as if it had run all along (its filters
// keep the traces of under -140 dB they held). Any setting wakes it.
class cDspModuleRest
{
public:
    static constexpr float kRestLevel = 1.0e-7f;
    static constexpr float kQuietSeconds = 1.0f;
    // A module whose last block rose above -120 dB still sounds what its voices left: well under
    // the level a sample voice ends at (about -104 dB), as a turning cabinet's tail swells again
    // after it seemed to fade.
    static constexpr float kRingLevel = 1.0e-6f;
    // How long after the organ let its last key go what it sounds is taken for its tail: a
    // rotor's running noise, sounding on with no key down, is none.
    static constexpr float kRingOutSeconds = 0.5f;

    bool isResting() const noexcept { return m_resting; }
    // Read on the audio thread once the engine's block is done.
    bool isRinging() const noexcept { return m_ringing.load(std::memory_order_relaxed); }
    // The organ let its last key go (a parameter set before the block).
    void startRingOut() noexcept { m_ringOutBlocks = 0; }
    // At the start of a render: true while the module rests and its lines stay silent (it then
    // only steps what moves); a voice that wrote its lines wakes it.
    bool staysAtRest(bool silentInput) noexcept
    {
        if (m_resting && !silentInput)
            wake();
        if (m_resting)
            m_ringing.store(false, std::memory_order_relaxed);
        return m_resting;
    }
    void wake() noexcept
    {
        m_resting = false;
        m_quietBlocks = 0;
    }
    // After each rendered block: whether no voice wrote the module's lines, the peak of what it
    // wrote, and whether every ramp it would not step at rest has settled.
    void count(bool silentInput, float peak, bool steady, float sampleRate) noexcept
    {
        if (m_ringOutBlocks < kNoRingOut)
            ++m_ringOutBlocks;
        const bool ringingOut = m_ringOutBlocks <= static_cast<int>(kRingOutSeconds * sampleRate / kEngineBlockSize);
        m_ringing.store(ringingOut && peak >= kRingLevel, std::memory_order_relaxed);
        if (silentInput && peak < kRestLevel && steady && s_allowed.load(std::memory_order_relaxed))
        {
            if (++m_quietBlocks > static_cast<int>(kQuietSeconds * sampleRate / static_cast<float>(kEngineBlockSize)))
                m_resting = true;
        }
        else
        {
            m_quietBlocks = 0;
        }
    }

    // Comparisons (tests, benchmarks) refuse resting process-wide: such modules render every block.
    static void allow(bool allowed) noexcept { s_allowed.store(allowed, std::memory_order_relaxed); }

private:
    inline static std::atomic<bool> s_allowed { true };
    int m_quietBlocks = 0;
    bool m_resting = false;
    static constexpr int kNoRingOut = 1 << 30;
    int m_ringOutBlocks = kNoRingOut;
    std::atomic<bool> m_ringing { false };
};
