#include "core/runtime/cRetireQueue.h"

#include <cerrno>

cRetireQueue::cRetireQueue(cRetireQueue* wake) noexcept
    : m_wake(wake)
{
    sem_init(&m_work, 0, 0);
}

cRetireQueue::~cRetireQueue()
{
    drain();
    sem_destroy(&m_work);
}

void cRetireQueue::signal() noexcept
{
    sem_post(&wakeSemaphore());
}

void cRetireQueue::waitForWork() noexcept
{
    while (sem_wait(&m_work) != 0 && errno == EINTR)
    {
    }
    // One wake serves every post and signal made before it.
    while (sem_trywait(&m_work) == 0)
    {
    }
}

bool cRetireQueue::post(void* object, Destroy destroy) noexcept
{
    const unsigned written = m_written.load(std::memory_order_relaxed);
    if (written - m_read.load(std::memory_order_acquire) >= static_cast<unsigned>(kSize))
        return false;
    m_entries[written % kSize] = { object, destroy };
    m_written.store(written + 1, std::memory_order_release);
    signal();
    return true;
}

int cRetireQueue::drain()
{
    int count = 0;
    unsigned read = m_read.load(std::memory_order_relaxed);
    const unsigned written = m_written.load(std::memory_order_acquire);
    for (; read != written; ++read, ++count)
    {
        Entry& entry = m_entries[read % kSize];
        entry.destroy(entry.object);
        entry = {};
        m_read.store(read + 1, std::memory_order_release);
    }
    return count;
}

bool cRetireQueue::isEmpty() const noexcept
{
    return m_written.load(std::memory_order_acquire) == m_read.load(std::memory_order_acquire);
}
