#include "core/runtime/cRetireQueue.h"

#include <cerrno>
#include <ctime>

#include "core/runtime/cLog.h"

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
    cRetireQueue& wake = wakeQueue();
    // With the reader asleep a post is a futex call, which the audio thread must not make.
    if (cLog::isRealtimeThread())
        wake.m_noted.store(true, std::memory_order_release);
    else
        sem_post(&wake.m_work);
}

bool cRetireQueue::takeWakes() noexcept
{
    bool any = false;
    // One wake serves every post and signal made before it.
    while (sem_trywait(&m_work) == 0)
        any = true;
    // Exchanged after the posts: what a real-time thread did before its note is seen.
    return m_noted.exchange(false, std::memory_order_acq_rel) || any;
}

bool cRetireQueue::wakeIfNoted() noexcept
{
    cRetireQueue& wake = wakeQueue();
    if (!wake.m_noted.load(std::memory_order_acquire))
        return false;
    sem_post(&wake.m_work);
    return true;
}

bool cRetireQueue::waitForWork(int milliseconds) noexcept
{
    if (takeWakes())
        return true;
    bool woken = false;
    if (milliseconds < 0)
    {
        while (!(woken = sem_wait(&m_work) == 0) && errno == EINTR)
        {
        }
    }
    else
    {
        // The monotonic clock: a change of the wall clock neither stalls nor hurries the reader.
        timespec until {};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += milliseconds / 1000;
        until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L)
        {
            ++until.tv_sec;
            until.tv_nsec -= 1000000000L;
        }
        while (!(woken = sem_clockwait(&m_work, CLOCK_MONOTONIC, &until) == 0) && errno == EINTR)
        {
        }
    }
    return takeWakes() || woken;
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
