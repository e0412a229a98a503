#pragma once

#include "instruments/cDspBase.h"

#include <cstddef>
#include <vector>

// Feedback comb with a one-pole low-pass in its loop (the reverbs' comb sections).
// The delay length and the write index are held inside the buffer whenever it is resized.
class cDspLpfCombFilter : public cDspBase
{
public:
    static constexpr int kMaxSamples = 480000;
    static constexpr int kInitialSamples = 16;

    cDspLpfCombFilter();
    ~cDspLpfCombFilter() override;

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

    void setFeedback(float gain) noexcept { m_feedback = gain; }
    // d: the share of the previous low-pass state kept each sample.
    void setDamping(float d) noexcept
    {
        m_damping = d;
        m_damping1 = 1.0f - d;
    }

    void clearBuffer() noexcept;
    void clear() noexcept;

    float process(float x) noexcept
    {
        const float y = m_buffer[static_cast<size_t>(m_index)];
        m_state = m_state * m_damping + m_damping1 * y;
        m_buffer[static_cast<size_t>(m_index)] = x + m_feedback * m_state;
        if (++m_index >= m_delay)
            m_index = 0;
        return y;
    }

private:
    void resize(int samples);

    int m_size = kInitialSamples;
    std::vector<float> m_buffer;
    int m_delay = 0;
    int m_index = 0;
    float m_feedback = 0.0f;
    float m_damping = 0.0f;
    float m_damping1 = 0.0f;
    float m_state = 0.0f;
};
