/*
 * Checks cThread and cCondVariable. cCountingThread counts how often run() executes and returns a
 * fixed value, so each test can see how often the thread ran and what join handed back. Together
 * the tests show the thread's lifecycle: start, join, a second start, and a refused double start.
 * The condition-variable tests cover a timeout with no notifier and a wakeup by another thread,
 * both waiting with the lock held.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/runtime/cCondVariable.h"
#include "core/runtime/cThread.h"

namespace
{
class cCountingThread : public cThread
{
public:
    explicit cCountingThread(int result) : m_returnValue(result) {}
    // Waits for a run still in progress before the object's members are destroyed, even when a
    // test stops early.
    ~cCountingThread() override { joinIfStarted(); }

    int run() override
    {
        ++m_runs;
        return m_returnValue;
    }

    // Written by run() on the started thread and read by the test thread.
    std::atomic<int> m_runs { 0 };
    int m_returnValue;
};
}

TEST(cThread, RunsJoinsAndRestarts)
{
    cCountingThread thread(42);
    EXPECT_EQ(thread.getName(), "Thread");
    // A thread that was never started answers 0, not run()'s value.
    EXPECT_EQ(thread.joinIfStarted(), 0);

    ASSERT_EQ(thread.start(), 0);
    EXPECT_TRUE(thread.isStarted());
    EXPECT_EQ(thread.join(), 42);
    EXPECT_FALSE(thread.isStarted());

    // A thread can start again after join, so run() executes a second time and m_runs reaches 2.
    ASSERT_EQ(thread.start(), 0);
    EXPECT_EQ(thread.joinIfStarted(), 42);
    EXPECT_EQ(thread.m_runs.load(), 2);
    EXPECT_GE(cThread::getHardwareConcurrency(), 0);
}

TEST(cThread, StartingAStartedThreadIsRefused)
{
    cCountingThread thread(1);
    ASSERT_EQ(thread.start(), 0);
    testing::internal::CaptureStderr();
    // The refused start returns -1, prints a message and does not run run() again, so m_runs stays
    // at 1.
    EXPECT_EQ(thread.start(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("already started"), std::string::npos);
    EXPECT_EQ(thread.join(), 1);
    EXPECT_EQ(thread.m_runs.load(), 1);
}

TEST(cCondVariable, WaitForTimesOutWithoutNotifier)
{
    cCondVariable cv;
    cv.lock();
    // With no notifier, waitFor(20) gives up and returns -1; the lock is held across the wait.
    EXPECT_EQ(cv.waitFor(20), -1);
    cv.unlock();
}

TEST(cCondVariable, NotifyWakesAWaiter)
{
    cCondVariable cv;
    bool ready = false;
    std::thread notifier([&] {
        cv.lock();
        ready = true;
        cv.notifyAll();
        cv.unlock();
    });
    cv.lock();
    // The loop covers a notifier that ran before this wait began and any spurious wakeup; ready is
    // read only under the lock.
    while (!ready)
        ASSERT_EQ(cv.wait(), 0);
    cv.unlock();
    notifier.join();

    // A long deadline that a notifier beats answers 0.
    bool second = false;
    // The lock is taken before `late` starts, so `late` can set the flag only once waitFor
    // releases the lock, and its notification cannot be missed.
    cv.lock();
    std::thread late([&] {
        cv.lock();
        second = true;
        cv.notifyOne();
        cv.unlock();
    });
    int result = 0;
    // The loop ends on notification or on a -1 timeout; result stays 0 only if the notifier came
    // first.
    while (!second && result == 0)
        result = cv.waitFor(10000);
    cv.unlock();
    late.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(second);
}
