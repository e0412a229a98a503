#pragma once

#include "instruments/cDspBase.h"

#include <cstddef>
#include <vector>

// Delay-line all-pass of the reverbs.
// The delay length and the write index are held inside the buffer whenever it is resized.
class cDspAllPassFilter : public cDspBase
{
public:
    static constexpr int kMaxSamples = 480000;
    static constexpr int kInitialSamples = 16;

    cDspAllPassFilter();
    ~cDspAllPassFilter() override;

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

    void setGain(float gain) noexcept { m_gain = gain; }

    void clearBuffer() noexcept;
    void clear() noexcept;

    float process(float x) noexcept
    {
        const float b = m_buffer[static_cast<size_t>(m_index)];
        m_buffer[static_cast<size_t>(m_index)] = x + m_gain * b;
        if (++m_index >= m_delay)
            m_index = 0;
        return b - x;
    }

private:
    void resize(int samples);

    int m_size = kInitialSamples;
    std::vector<float> m_buffer;
    int m_delay = 0;
    int m_index = 0;
    float m_gain = 0.0f;
};
