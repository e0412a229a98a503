#include "instruments/dsp/cDspDelayLine.h"

#include <algorithm>

namespace
{
int clampBufferSize(int samples) noexcept
{
    return samples < 1 ? 1 : std::min(samples, cDspDelayLine::kMaxSamples);
}
}

cDspDelayLine::cDspDelayLine()
    : m_buffer(kInitialSamples, 0.0f)
    , m_size(kInitialSamples)
{
}

cDspDelayLine::~cDspDelayLine() = default;

void cDspDelayLine::setMaxDelayTime(float seconds)
{
    setMaxDelaySamples(secondsToSamples(seconds));
}

void cDspDelayLine::setMaxDelaySamples(int samples)
{
    m_size = clampBufferSize(samples);
    m_buffer.assign(static_cast<size_t>(m_size), 0.0f);
    m_write = 0;
    // A delay longer than the new buffer reads its oldest sample.
    m_delay = std::min(m_delay, m_size);
}

void cDspDelayLine::allocate(int samples)
{
    // At least one sample, so the write index always has a place to go.
    m_size = std::max(samples, 1);
    m_buffer.resize(static_cast<size_t>(m_size));
    if (m_write >= m_size)
        m_write = 0;
    m_delay = std::min(m_delay, m_size);
}

void cDspDelayLine::clearBuffer() noexcept
{
    std::fill(m_buffer.begin(), m_buffer.end(), 0.0f);
}
