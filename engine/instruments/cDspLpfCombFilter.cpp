/*
 * Buffer and length handling for a comb filter that carries one extra state value, m_state. The
 * buffer is sized by time or by sample count, and resizing zeroes it and pulls the delay and write
 * index back inside it.
 */
#include "instruments/cDspLpfCombFilter.h"

#include <algorithm>

namespace
{
int secondsToSamples(float seconds, float rate) noexcept
{
    const float samples = seconds * rate;
    if (!(samples > 0.0f)) // also NaN
        return 0;
    return samples < 2147483520.0f ? static_cast<int>(samples) : 2147483520;
}
}

cDspLpfCombFilter::cDspLpfCombFilter()
    : m_buffer(kInitialSamples, 0.0f)
{
}

cDspLpfCombFilter::~cDspLpfCombFilter() = default;

// Sizes below 1 become 1, and the index is rewound when it would lie past the new buffer or the
// delay.
void cDspLpfCombFilter::resize(int samples)
{
    m_size = std::max(samples, 1);
    m_buffer.assign(static_cast<size_t>(m_size), 0.0f);
    m_delay = std::min(m_delay, m_size);
    if (m_index >= m_size || m_index >= std::max(m_delay, 1))
        m_index = 0;
}

void cDspLpfCombFilter::setMaxDelayTime(float seconds)
{
    setMaxDelaySamples(secondsToSamples(seconds, m_rate));
}

void cDspLpfCombFilter::setMaxDelaySamples(int samples)
{
    // Only the max-delay setters cap at kMaxSamples; allocate takes the count as given.
    resize(std::min(samples, kMaxSamples));
}

void cDspLpfCombFilter::allocate(int samples)
{
    resize(samples);
}

void cDspLpfCombFilter::setDelayTime(float seconds) noexcept
{
    setDelaySamples(secondsToSamples(seconds, m_rate));
}

void cDspLpfCombFilter::setDelaySamples(int samples) noexcept
{
    m_delay = samples < 1 ? 1 : std::min(samples, m_size);
}

void cDspLpfCombFilter::clearBuffer() noexcept
{
    std::fill(m_buffer.begin(), m_buffer.end(), 0.0f);
}

// Also zeroes m_state and rewinds the write index, both of which clearBuffer leaves unchanged.
void cDspLpfCombFilter::clear() noexcept
{
    clearBuffer();
    m_state = 0.0f;
    m_index = 0;
}
