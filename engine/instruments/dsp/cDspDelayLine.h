#pragma once

#include "instruments/dsp/cDspArenaAllocator.h"
#include "instruments/dsp/cDspBase.h"
#include "instruments/dsp/cDspTable.h"

#include <cstddef>
#include <vector>

// Circular delay buffer with fractional reads. Reads address a sample by k, how many writes
// back it lies (k = 1 is the newest); every k is held to 1..size, so no read leaves the buffer.
// Only the constructor and the maximum-delay setters allocate.
class cDspDelayLine : public cDspBase
{
public:
    static constexpr int kMaxSamples = 480000; // 10 s at 48 kHz
    static constexpr int kInitialSamples = 16;

    cDspDelayLine();
    ~cDspDelayLine() override;

    cDspDelayLine(const cDspDelayLine&) = default;
    cDspDelayLine& operator=(const cDspDelayLine&) = default;

    // A new zeroed buffer of 1..480000 samples; the write index returns to 0.
    void setMaxDelayTime(float seconds);
    void setMaxDelaySamples(int samples);
    // A buffer of exactly n samples (at least 1), not cleared.
    void allocate(int samples);

    void setDelayTime(float seconds) noexcept { setDelaySamples(secondsToSamples(seconds)); }
    void setDelaySamples(int samples) noexcept { m_delay = clampToSize(samples); }
    int getDelaySamples() const noexcept { return m_delay; }
    float getDelayTime() const noexcept { return static_cast<float>(m_delay) / m_rate; }
    int getSize() const noexcept { return m_size; }

    void clearBuffer() noexcept;
    void clear() noexcept
    {
        clearBuffer();
        m_write = 0;
    }

    void write(float x) noexcept
    {
        m_buffer[static_cast<size_t>(m_write)] = x;
        if (++m_write >= m_size)
            m_write = 0;
    }

    // The sample k writes back, k held to 1..size.
    float tap(int k) const noexcept
    {
        k = clampToSize(k);
        int i = m_write - k;
        if (i < 0)
            i += m_size;
        return m_buffer[static_cast<size_t>(i)];
    }

    // Catmull-Rom read D + 2 writes back (D + 1 samples behind the newest).
    float readCubic(float d) const noexcept { return cubicAt(d + 2.0f, static_cast<float>(m_size) + 2.0f); }
    float readCubicTime(float seconds) const noexcept { return readCubic(seconds * m_rate); }
    float readCubicTimeClamped(float seconds) const noexcept
    {
        return cubicAt(seconds * m_rate + 2.0f, static_cast<float>(m_size - 1));
    }

    // Linear read D + 1 writes back: one sample less delay than the cubic read.
    float readLinear(float d) const noexcept { return linearAt(d + 1.0f, static_cast<float>(m_size) + 1.0f); }
    float readLinearTime(float seconds) const noexcept { return readLinear(seconds * m_rate); }
    float readLinearTimeClamped(float seconds) const noexcept
    {
        return linearAt(seconds * m_rate + 1.0f, static_cast<float>(m_size - 1));
    }

private:
    int clampToSize(int k) const noexcept { return k < 1 ? 1 : (k > m_size ? m_size : k); }

    // a: position in writes back; limit: the largest position worth reading (taps beyond the
    // buffer read its oldest sample anyway, and the limit keeps the truncation defined).
    float cubicAt(float a, float limit) const noexcept
    {
        a = a > 0.0f ? (a < limit ? a : limit) : 0.0f;
        const int n = static_cast<int>(a);
        const float* w = cDspTable::lookupCubicRow(a - static_cast<float>(n));
        return w[0] * tap(n - 1) + w[1] * tap(n) + w[2] * tap(n + 1) + w[3] * tap(n + 2);
    }

    float linearAt(float a, float limit) const noexcept
    {
        a = a > 0.0f ? (a < limit ? a : limit) : 0.0f;
        const int n = static_cast<int>(a);
        const float t = a - static_cast<float>(n);
        return (1.0f - t) * tap(n) + t * tap(n + 1);
    }

    // Built inside a cDspBufferArena::Scope, the buffer lives in that arena.
    std::vector<float, cDspArenaAllocator<float>> m_buffer;
    int m_size = 0;
    int m_write = 0;
    int m_delay = 0;
};
