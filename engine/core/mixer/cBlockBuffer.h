#pragma once

#include "core/runtime/EngineConfig.h"

// One engine block of one mixer line. The data pointer may point at another block's storage of
// the same line after the mixer swapped buffers instead of copying them. A clear filled flag
// means the data is stale and reads as silence: a writer zeroes it before adding and sets the
// flag; a reader takes the data and clears the flag.
class cBlockBuffer
{
public:
    cBlockBuffer() noexcept : m_data(m_samples) {}
    virtual ~cBlockBuffer() = default;

    // Blocks hand their storage around by pointer; a copy would alias another block's storage.
    cBlockBuffer(const cBlockBuffer&) = delete;
    cBlockBuffer& operator=(const cBlockBuffer&) = delete;

    float* getData() noexcept { return m_data; }
    const float* getData() const noexcept { return m_data; }
    bool isFilled() const noexcept { return m_filled; }
    void setFilled(bool filled) noexcept { m_filled = filled; }

    // Writer rule: zero the block when it holds nothing yet this block, then mark it filled.
    float* beginWrite() noexcept
    {
        if (!m_filled)
        {
            for (int i = 0; i < kEngineBlockSize; ++i)
                m_data[i] = 0.0f;
            m_filled = true;
        }
        return m_data;
    }

    // Reader rule: the block's samples when filled (the flag is consumed), else nullptr for silence.
    const float* takeData() noexcept
    {
        if (!m_filled)
            return nullptr;
        m_filled = false;
        return m_data;
    }

    void swapData(cBlockBuffer& other) noexcept
    {
        float* data = m_data;
        m_data = other.m_data;
        other.m_data = data;
    }

    float m_samples[kEngineBlockSize] = {};
    float* m_data;
    bool m_filled = false;
};
