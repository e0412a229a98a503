/*
 * Sizes, clears and bounds the delay line behind the reverb blocks. Every resize zeroes the buffer
 * and pulls the delay length and the write index back inside it.
 */
#include "instruments/dsp/cDspCircularBuffer.h"

#include <algorithm>

cDspCircularBuffer::cDspCircularBuffer()
    : m_buffer(kInitialSamples, 0.0f)
{
}

cDspCircularBuffer::~cDspCircularBuffer() = default;

void cDspCircularBuffer::resize(int samples)
{
    m_size = std::max(samples, 1);
    m_buffer.assign(static_cast<size_t>(m_size), 0.0f);
    m_delay = std::min(m_delay, m_size);
    // For example, resizing to 40 samples with a delay of 50 and an index of 45 makes the delay 40
    // and the index 0.
    if (m_index >= m_size || m_index >= std::max(m_delay, 1))
        m_index = 0;
}

void cDspCircularBuffer::setMaxDelayTime(float seconds)
{
    setMaxDelaySamples(secondsToSamples(seconds));
}

void cDspCircularBuffer::setMaxDelaySamples(int samples)
{
    resize(std::min(samples, kMaxSamples));
}

void cDspCircularBuffer::allocate(int samples)
{
    resize(samples);
}

void cDspCircularBuffer::setDelayTime(float seconds) noexcept
{
    setDelaySamples(secondsToSamples(seconds));
}

void cDspCircularBuffer::setDelaySamples(int samples) noexcept
{
    // A zero or negative count, or a time shorter than one sample, gives a delay of 1.
    m_delay = samples < 1 ? 1 : std::min(samples, m_size);
}

void cDspCircularBuffer::clearBuffer() noexcept
{
    std::fill(m_buffer.begin(), m_buffer.end(), 0.0f);
}
