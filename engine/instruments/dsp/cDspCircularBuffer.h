#pragma once

#include "instruments/dsp/cDspArenaAllocator.h"
#include "instruments/dsp/cDspBase.h"

#include <cstddef>
#include <vector>

// The recirculating buffer the reverbs' combs and all-passes share: a delay length inside a
// buffer of up to ten seconds. The length and the write index stay inside the buffer whenever
// it is resized.
class cDspCircularBuffer : public cDspBase
{
public:
    static constexpr int kMaxSamples = 480000;
    static constexpr int kInitialSamples = 16;

    cDspCircularBuffer();
    ~cDspCircularBuffer() override;

    // A new zeroed buffer of 1..480000 samples.
    void setMaxDelayTime(float seconds);
    void setMaxDelaySamples(int samples);
    // A buffer of exactly n samples (at least 1).
    void allocate(int samples);
    // Length 1..buffer size.
    void setDelayTime(float seconds) noexcept;
    void setDelaySamples(int samples) noexcept;
    int getDelaySamples() const noexcept { return m_delay; }
    int getSize() const noexcept { return m_size; }

    void clearBuffer() noexcept;

protected:
    float read() const noexcept { return m_buffer[static_cast<size_t>(m_index)]; }
    void writeAndAdvance(float x) noexcept
    {
        m_buffer[static_cast<size_t>(m_index)] = x;
        if (++m_index >= m_delay)
            m_index = 0;
    }
    void rewind() noexcept { m_index = 0; }

private:
    void resize(int samples);

    int m_size = kInitialSamples;
    // Built inside a cDspBufferArena::Scope, the buffer lives in that arena.
    std::vector<float, cDspArenaAllocator<float>> m_buffer;
    int m_delay = 0;
    int m_index = 0;
};
