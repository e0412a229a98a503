#include "core/runtime/cEngineClock.h"

cEngineClock::cEngineClock(double sampleRate) noexcept : m_sampleRate(sampleRate > 0.0 ? sampleRate : 48000.0) {}

void cEngineClock::advance(int frames) noexcept
{
    if (frames > 0)
        m_frames += frames;
    m_eventLead = 0;
}

void cEngineClock::placeEvent(int framesBeforeBlock) noexcept
{
    // An event never lies before the engine's start nor after the block about to render.
    if (framesBeforeBlock < 0)
        framesBeforeBlock = 0;
    if (framesBeforeBlock > m_frames)
        framesBeforeBlock = static_cast<int>(m_frames);
    m_eventLead = framesBeforeBlock;
}

int64_t cEngineClock::getMilliseconds() const noexcept
{
    // Exact for every whole rate (44100, 48000, 96000 ...): frames × 1000 / rate.
    const int64_t rate = static_cast<int64_t>(m_sampleRate);
    if (static_cast<double>(rate) == m_sampleRate && rate > 0)
        return getFrames() * 1000 / rate;
    return static_cast<int64_t>(static_cast<double>(getFrames()) * 1000.0 / m_sampleRate);
}
