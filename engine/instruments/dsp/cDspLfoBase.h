#pragma once

#include "instruments/dsp/cDspBase.h"

#include <cstdint>

// Interface of the per-sample LFO wave shapes, stepped once per audio sample.
class cDspLfoBase : public cDspBase
{
public:
    cDspLfoBase() noexcept;
    ~cDspLfoBase() override;

    cDspLfoBase(const cDspLfoBase&) = default;
    cDspLfoBase& operator=(const cDspLfoBase&) = default;

    virtual void setUnipolar(int mode) noexcept = 0;
    virtual void setFrequency(float frequency) noexcept = 0;
    virtual void setPhase(float radians) noexcept = 0;
    virtual void reset() noexcept = 0;
    virtual void process(float* out) noexcept = 0;

    float next() noexcept
    {
        float v;
        process(&v);
        return v;
    }
};

// What the phase-driven shapes share: a running phase in -1..1 (a cycle is 2 units), its step
// per sample, the polarity mode and a phase offset.
class cDspLfoShape : public cDspLfoBase
{
public:
    void setUnipolar(int mode) noexcept override { m_mode = mode; }
    void setFrequency(float frequency) noexcept override;
    // Maps the angle onto the -1..1 phase: pi/2 is a quarter cycle, pi half a cycle.
    void setPhase(float radians) noexcept override;
    void reset() noexcept override { m_phase = 0.0f; }

    float getPhase() const noexcept { return m_phase; }
    float getStep() const noexcept { return m_step; }
    float getOffset() const noexcept { return m_offset; }
    int getMode() const noexcept { return m_mode; }

protected:
    // Advances the phase and returns it with the offset, wrapped into -1..1.
    float advance() noexcept
    {
        m_phase += m_step;
        if (m_phase > 1.0f)
            m_phase -= 2.0f;
        float v = m_phase + m_offset;
        if (m_offset != 0.0f)
        {
            if (v > 1.0f)
                v -= 2.0f;
            else if (v < -1.0f)
                v += 2.0f;
        }
        return v;
    }

    float m_phase = 0.0f;
    float m_step = 0.0f;
    int m_mode = 0;
    float m_offset = 0.0f;
};

class cDspLfoSaw : public cDspLfoShape
{
public:
    void process(float* out) noexcept override
    {
        const float v = advance();
        *out = m_mode == 1 ? 0.5f * v + 0.5f : v;
    }
};

class cDspLfoTri : public cDspLfoShape
{
public:
    void process(float* out) noexcept override
    {
        const float m = advance();
        const float a = m < 0.0f ? -m : m;
        *out = m_mode != 0 ? a : 2.0f * a - 1.0f;
    }
};

class cDspLfoSquare : public cDspLfoShape
{
public:
    void process(float* out) noexcept override
    {
        const float v = advance();
        if (m_mode == 1)
            *out = v >= 0.0f ? 1.0f : 0.0f;
        else
            *out = v >= 0.0f ? 1.0f : -1.0f;
    }
};

// True sine; its phase runs in radians and its offset is the angle itself.
class cDspLfoSine : public cDspLfoShape
{
public:
    void setFrequency(float frequency) noexcept override;
    void setPhase(float radians) noexcept override;
    void process(float* out) noexcept override;
};

// Parabolic sine with a correction term.
class cDspLfoFastSine : public cDspLfoShape
{
public:
    void process(float* out) noexcept override
    {
        const float v = advance();
        float y = 4.0f * v * (1.0f - (v < 0.0f ? -v : v));
        y = y + 0.225f * (y * (y < 0.0f ? -y : y) - y);
        *out = m_mode == 1 ? 0.5f * y + 0.5f : y;
    }
};

// Plain parabolic sine.
class cDspLfoSuperFastSine : public cDspLfoShape
{
public:
    void process(float* out) noexcept override
    {
        const float v = advance();
        const float y = 4.0f * v * (1.0f - (v < 0.0f ? -v : v));
        *out = m_mode == 1 ? 0.5f * y + 0.5f : y;
    }
};

// Multiplicative congruential noise in -1..1; ignores mode, frequency and phase.
class cDspLfoNoise : public cDspLfoBase
{
public:
    void setUnipolar(int) noexcept override {}
    void setFrequency(float) noexcept override {}
    void setPhase(float) noexcept override {}
    // Restarts the sequence from its fixed seed.
    void reset() noexcept override;
    void process(float* out) noexcept override
    {
        m_seed = static_cast<int32_t>(static_cast<uint32_t>(m_seed) * 16807u);
        *out = static_cast<float>(m_seed) * (1.0f / 2147483648.0f);
    }

private:
    static constexpr int32_t kNoiseSeed = 22222;
    // Silent until the first reset.
    int32_t m_seed = 0;
};

// Smoothstep of the triangle: rounded corners, flat tops.
class cDspLfoSmoothSine : public cDspLfoShape
{
public:
    void process(float* out) noexcept override
    {
        const float v = advance();
        const float m = v < 0.0f ? -v : v;
        const float y = m * m * (3.0f - 2.0f * m);
        *out = m_mode != 0 ? y : 2.0f * y - 1.0f;
    }
};
