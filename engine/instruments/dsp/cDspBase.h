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

    // Recursive state that has decayed below this (-300 dB) is set to 0: left alone it would
    // sink into subnormal numbers, which stall the processor where flush-to-zero is not set.
    static constexpr float kTinyFloor = 1e-15f;
    static float flushTiny(float x) noexcept { return (x < kTinyFloor && x > -kTinyFloor) ? 0.0f : x; }

protected:
    // Normalised frequency min(f, half rate) / half rate, limited to 0..1 (NaN counts as above).
    float normalise(float frequency) const noexcept
    {
        float x = frequency < m_halfRate ? frequency / m_halfRate : 1.0f;
        return x > 0.0f ? x : 0.0f;
    }

    // Whole samples in a time at this rate; 0 for negative or NaN times, capped below INT_MAX.
    int secondsToSamples(float seconds) const noexcept
    {
        const float samples = seconds * m_rate;
        if (!(samples > 0.0f))
            return 0;
        return samples < 2147483520.0f ? static_cast<int>(samples) : 2147483520;
    }

    float m_rate;
    float m_halfRate;
};
