#pragma once

#include <cstdint>

// Base of every per-voice DSP element: the rate it runs at. Envelope sections, LFOs and
// smoothers run at the control rate (one tick per engine block); the voice filter at the
// engine sample rate.
class cDspVoiceRate
{
public:
    explicit cDspVoiceRate(float rate) noexcept : m_rate(rate), m_halfRate(rate * 0.5f) {}
    virtual ~cDspVoiceRate() = default;

    virtual void setSampleRate(float rate) noexcept
    {
        m_rate = rate;
        m_halfRate = rate * 0.5f;
    }

    float getSampleRate() const noexcept { return m_rate; }

    float m_rate;
    float m_halfRate;
};

// Seconds × rate as a tick count: truncated, with NaN and negative values giving 0 and values
// beyond the 32-bit range giving the largest count, so hostile times never reach an undefined
// float-to-integer conversion.
inline uint32_t voiceTicks(double secondsTimesRate) noexcept
{
    if (!(secondsTimesRate > 0.0))
        return 0;
    if (secondsTimesRate >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(secondsTimesRate);
}

// Truncation of a float to an integer range; NaN gives the fallback.
inline int32_t voiceTruncClamp(double value, int32_t lo, int32_t hi, int32_t nanValue) noexcept
{
    if (value != value)
        return nanValue;
    if (value <= static_cast<double>(lo))
        return lo;
    if (value >= static_cast<double>(hi))
        return hi;
    return static_cast<int32_t>(value);
}
