#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A mutex with one condition variable, locked and unlocked by explicit calls.
class cCondVariable
{
public:
    cCondVariable();
    virtual ~cCondVariable();

    int lock();
    int unlock();

    // The caller holds the lock; it is held again on return. Spurious wake-ups reach the caller.
    int wait();
    // 0 when woken before the deadline (monotonic clock), -1 once it has passed.
    int waitFor(uint32_t milliseconds);

    int notifyOne();
    int notifyAll();

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
};
