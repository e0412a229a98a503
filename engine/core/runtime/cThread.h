#pragma once

#include <string>
#include <thread>

#include "core/runtime/cThreadRunnable.h"

// A named thread; a derived class supplies run(). Join before starting again.
class cThread : public cThreadRunnable
{
public:
    cThread();
    ~cThread() override;

    // 0 when the thread runs; -1 when it is still started or the platform refused a thread.
    int start();
    int join();
    int joinIfStarted();

    bool isStarted() const { return m_started; }

    std::string getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    // Stored for derived threads; nothing here reads them.
    int getPriority() const { return m_priority; }
    void setPriority(int priority) { m_priority = priority; }
    int getAffinity() const { return m_affinity; }
    void setAffinity(int affinity) { m_affinity = affinity; }

    static int getHardwareConcurrency();

private:
    static void threadEntry(cThread* thread);

    int m_priority = 0;
    int m_affinity = -1;
    bool m_started = false;
    int m_result = 0;
    std::thread m_thread;
    std::string m_name = "Thread";
};
