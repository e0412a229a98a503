#pragma once

#include <atomic>

// A fixed ring for one writer and one reader. Posts are staged and become readable in batches
// when the writer commits; the readable count is the only value both sides change. A slot is
// reusable only once the reader has finished with it, so the writer refuses a post whenever
// staged and unread messages together fill the ring.
template <typename T, int N>
class cLocklessFifo
{
    static_assert(N > 0 && (N & (N - 1)) == 0, "the ring size must be a power of two");

public:
    static constexpr int kSize = N;
    static constexpr int kMask = N - 1;

    cLocklessFifo() noexcept = default;
    virtual ~cLocklessFifo() = default;

    cLocklessFifo(const cLocklessFifo&) = delete;
    cLocklessFifo& operator=(const cLocklessFifo&) = delete;

    // Writer: the slot to fill for the next post, now staged, or nullptr when the ring is full.
    T* stage() noexcept
    {
        if (m_readable.load(std::memory_order_acquire) + m_staged >= N)
            return nullptr;
        const int slot = m_writeIndex.fetch_add(1, std::memory_order_relaxed) & kMask;
        ++m_staged;
        return &m_messages[slot];
    }

    // Writer: makes every staged post readable; returns how many.
    int commit() noexcept
    {
        const int count = m_staged;
        if (count != 0)
            m_readable.fetch_add(count, std::memory_order_release);
        m_staged = 0;
        return count;
    }

    // Reader: the next readable message, or nullptr. The slot stays reserved until endRead.
    T* beginRead() noexcept
    {
        if (m_readable.load(std::memory_order_acquire) == 0)
            return nullptr;
        const int slot = m_readIndex.fetch_add(1, std::memory_order_relaxed) & kMask;
        ++m_batch;
        return &m_messages[slot];
    }

    // Reader: hands the slots read since the last call back to the writer.
    void endRead() noexcept
    {
        if (m_batch != 0)
            m_readable.fetch_sub(m_batch, std::memory_order_release);
        m_batch = 0;
    }

    int getReadable() const noexcept { return m_readable.load(std::memory_order_acquire); }
    int getStaged() const noexcept { return m_staged; }
    int getWriteIndex() const noexcept { return m_writeIndex.load(std::memory_order_relaxed); }
    int getReadIndex() const noexcept { return m_readIndex.load(std::memory_order_relaxed); }

private:
    std::atomic<int> m_readable { 0 };
    int m_batch = 0;
    int m_staged = 0;
    std::atomic<int> m_writeIndex { 0 };
    std::atomic<int> m_readIndex { 0 };
    T m_messages[N] {};
};
