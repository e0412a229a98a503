#pragma once

// Common base of the per-sample DSP blocks: the rate the block runs at and half of it.
// Blocks are plain objects embedded by value in their users; they read the engine sample rate
// when they are built.
class cDspBase
{
public:
    cDspBase() noexcept;
    virtual ~cDspBase();

    cDspBase(const cDspBase&) = default;
    cDspBase& operator=(const cDspBase&) = default;

    // Stores the new rate only; coefficients keep the values of the old rate until the next
    // setter call.
    virtual void setSampleRate(float rate) noexcept;

    float getSampleRate() const noexcept { return m_rate; }
    float getHalfRate() const noexcept { return m_halfRate; }

protected:
    // Normalised frequency min(f, half rate) / half rate, limited to 0..1 (NaN counts as above).
    float normalise(float frequency) const noexcept
    {
        float x = frequency < m_halfRate ? frequency / m_halfRate : 1.0f;
        return x > 0.0f ? x : 0.0f;
    }

    float m_rate;
    float m_halfRate;
};
