#pragma once

// A bounded wait for a call that must return: while a Deadline lives, a watcher thread waits for
// it to go; should it outlive its patience, the test program ends at once with a line naming
// what did not return, instead of holding the run until the suite's time limit kills it unnamed.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport
{
class Deadline
{
public:
    Deadline(std::string what, std::chrono::seconds patience) : m_what(std::move(what))
    {
        m_watcher = std::thread([this, patience] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, patience, [this] { return m_met; }))
            {
                // Both streams: a test may hold standard error captured meanwhile.
                for (FILE* stream : { stdout, stderr })
                {
                    std::fprintf(stream, "FAILED: %s did not return within %lld s\n", m_what.c_str(),
                                 static_cast<long long>(patience.count()));
                    std::fflush(stream);
                }
                std::_Exit(1);
            }
        });
    }
    ~Deadline()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_met = true;
        }
        m_done.notify_all();
        m_watcher.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    const std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_met = false;
    std::thread m_watcher;
};
}
