/*
 * Sets up and clears the tap whose per-sample process is inline in its header. setup turns the
 * depth into samples and both cutoffs into table poles, and setSpeed turns rotations per second
 * into a phase step over the -1..1 cycle.
 */
#include "organs/rotary/cDspRotaryTap.h"

#include <algorithm>

cDspRotaryTap::cDspRotaryTap() noexcept
{
    std::fill(m_ring, m_ring + kRingSize, 0.0f);
}

cDspRotaryTap::~cDspRotaryTap() = default;

void cDspRotaryTap::setup(float rate, float depthSeconds, float gain, int exponent, float closedHz, float openHz,
                          float offset, int stages) noexcept
{
    m_rate = rate;
    m_depthSamples = depthSeconds * rate;
    m_gain = gain;
    m_exponent = exponent;
    const float half = rate * 0.5f;
    // Cutoffs above half the rate are clamped, so the table is read with a normalized 0..1
    // frequency.
    m_closedPole = cDspTable::lookupPole(std::min(closedHz, half) / half);
    m_openPole = cDspTable::lookupPole(std::min(openHz, half) / half);
    m_offset = offset;
    m_stages = stages;
}

void cDspRotaryTap::setSpeed(float hz) noexcept
{
    const float half = m_rate * 0.5f;
    // The phase spans 2 per rotation: 6.85 Hz at 48000 gives about 0.000285 per sample.
    m_increment = std::min(hz, half) / half;
}

void cDspRotaryTap::clearSound() noexcept
{
    // Unlike reset, this keeps the write position and the phase, so the rotor's angle carries on.
    std::fill(m_ring, m_ring + kRingSize, 0.0f);
    m_state1 = 0.0f;
    m_state2 = 0.0f;
}

void cDspRotaryTap::reset() noexcept
{
    std::fill(m_ring, m_ring + kRingSize, 0.0f);
    m_write = 0;
    m_phase = 0.0f;
    m_state1 = 0.0f;
    m_state2 = 0.0f;
}
