/*
 * Wraps a std::mutex and std::condition_variable behind explicit calls; wait and waitFor borrow
 * the lock taken by lock() and give it back still held.
 */
#include "core/runtime/cCondVariable.h"

#include <chrono>

cCondVariable::cCondVariable() = default;

cCondVariable::~cCondVariable() = default;

int cCondVariable::lock()
{
    m_mutex.lock();
    return 0;
}

int cCondVariable::unlock()
{
    m_mutex.unlock();
    return 0;
}

int cCondVariable::wait()
{
    // adopt_lock takes over the mutex locked by lock(); release() keeps the unique_lock's
    // destructor from unlocking it.
    std::unique_lock<std::mutex> held(m_mutex, std::adopt_lock);
    m_condition.wait(held);
    held.release();
    return 0;
}

int cCondVariable::waitFor(uint32_t milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> held(m_mutex, std::adopt_lock);
    const std::cv_status status = m_condition.wait_until(held, deadline);
    held.release();
    return status == std::cv_status::timeout ? -1 : 0;
}

int cCondVariable::notifyOne()
{
    m_condition.notify_one();
    return 0;
}

int cCondVariable::notifyAll()
{
    m_condition.notify_all();
    return 0;
}
