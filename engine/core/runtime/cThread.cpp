/*
 * Wraps std::thread. start launches threadEntry, which names the system thread, keeps run's result
 * and logs the exit; join waits and returns that result. m_started marks a launch until join, and
 * the destructor joins a thread that was started.
 */
#include "core/runtime/cThread.h"

#include <system_error>

#include <pthread.h>

#include "core/runtime/cLog.h"

cThread::cThread() = default;

cThread::~cThread()
{
    if (m_started)
        join();
}

int cThread::start()
{
    // Replacing a joinable std::thread would terminate the process.
    if (m_thread.joinable())
    {
        cLog::getInstance().log(3, "%s is already started", m_name.c_str());
        return -1;
    }
    // Set before creation so that isStarted is already true when run begins; cleared again if the
    // platform throws.
    m_started = true;
    try
    {
        m_thread = std::thread(&cThread::threadEntry, this);
    }
    catch (const std::system_error&)
    {
        m_started = false;
        cLog::getInstance().log(3, "Failed to create thread %s", m_name.c_str());
        return -1;
    }
    return 0;
}

void cThread::threadEntry(cThread* thread)
{
    // The system shows the name (cut to its 15 characters) in profilers and thread lists.
    pthread_setname_np(pthread_self(), thread->m_name.substr(0, 15).c_str());
    thread->m_result = thread->run();
    cLog::getInstance().log(1, "%s is exiting...", thread->m_name.c_str());
}

int cThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
    m_started = false;
    return m_result;
}

int cThread::joinIfStarted()
{
    // A thread that was never started reports 0 rather than an old result.
    if (!m_started)
        return 0;
    return join();
}

int cThread::getHardwareConcurrency()
{
    return static_cast<int>(std::thread::hardware_concurrency());
}
