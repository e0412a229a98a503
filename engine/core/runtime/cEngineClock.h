#pragma once

#include <cstdint>

// One engine's time, counted in the frames it has rendered: the layers' timing rules (rate
// limits, held times, glide gaps) follow the performance, not the machine, so an offline
// render sounds like the real-time one and the same MIDI always renders the same. Each engine
// owns its own; only the audio thread moves and reads it.
class cEngineClock
{
public:
    explicit cEngineClock(double sampleRate) noexcept;
    virtual ~cEngineClock() = default;

    // After every render: the next block starts this many frames later.
    void advance(int frames) noexcept;
    // The event about to be handled lies this many frames before the block that renders next
    // (the processor holds events back to the next block boundary); 0 after each render.
    void placeEvent(int framesBeforeBlock) noexcept;

    // Frames from the engine's start to the current event.
    int64_t getFrames() const noexcept { return m_frames - m_eventLead; }
    // The same, in whole milliseconds (truncated).
    int64_t getMilliseconds() const noexcept;
    double getSampleRate() const noexcept { return m_sampleRate; }

private:
    double m_sampleRate;
    int64_t m_frames = 0;
    int m_eventLead = 0;
};
