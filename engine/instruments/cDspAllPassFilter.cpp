/*
 * Delay-line all-pass whose buffer can be resized by time or by sample count. Resizing zeroes the
 * buffer and pulls the delay length and the write index back inside it.
 */
#include "instruments/cDspAllPassFilter.h"

#include <algorithm>

namespace
{
// Non-positive and NaN products give 0, and the cap keeps huge values within int range. The cast
// truncates, so 0.1 s at 48000 Hz gives 4800.
int secondsToSamples(float seconds, float rate) noexcept
{
    const float samples = seconds * rate;
    if (!(samples > 0.0f)) // also NaN
        return 0;
    return samples < 2147483520.0f ? static_cast<int>(samples) : 2147483520;
}
}

cDspAllPassFilter::cDspAllPassFilter()
    : m_buffer(kInitialSamples, 0.0f)
{
}

cDspAllPassFilter::~cDspAllPassFilter() = default;

void cDspAllPassFilter::resize(int samples)
{
    m_size = std::max(samples, 1);
    m_buffer.assign(static_cast<size_t>(m_size), 0.0f);
    m_delay = std::min(m_delay, m_size);
    if (m_index >= m_size || m_index >= std::max(m_delay, 1))
        m_index = 0;
}

void cDspAllPassFilter::setMaxDelayTime(float seconds)
{
    setMaxDelaySamples(secondsToSamples(seconds, m_rate));
}

void cDspAllPassFilter::setMaxDelaySamples(int samples)
{
    resize(std::min(samples, kMaxSamples));
}

void cDspAllPassFilter::allocate(int samples)
{
    resize(samples);
}

void cDspAllPassFilter::setDelayTime(float seconds) noexcept
{
    setDelaySamples(secondsToSamples(seconds, m_rate));
}

void cDspAllPassFilter::setDelaySamples(int samples) noexcept
{
    // Zero or negative lengths become 1, and lengths past the buffer become its size.
    m_delay = samples < 1 ? 1 : std::min(samples, m_size);
}

void cDspAllPassFilter::clearBuffer() noexcept
{
    std::fill(m_buffer.begin(), m_buffer.end(), 0.0f);
}

void cDspAllPassFilter::clear() noexcept
{
    // Unlike clearBuffer, this also rewinds the write index.
    clearBuffer();
    m_index = 0;
}
