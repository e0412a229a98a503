#pragma once

#include <atomic>
#include <vector>

#include "core/runtime/cCondVariable.h"
#include "core/runtime/cThread.h"

class cMcJobList;
class cMcThreadMaster;

// The loop of one worker thread.
class cMcThreadMasterRun
{
public:
    virtual ~cMcThreadMasterRun() = default;
    virtual int run(int threadIndex) = 0;
};

// A worker thread of the job master: runs the master's loop for its thread index.
class cMcThreadWorker : public cThread
{
public:
    cMcThreadWorker() = default;
    ~cMcThreadWorker() override = default;

    int run() override;

    int getPairIndex() const noexcept { return m_pairIndex; }

private:
    friend class cMcThreadMaster;

    cMcThreadMasterRun* m_master = nullptr;
    int m_threadIndex = 0;
    int m_pairIndex = 0;
    std::atomic<int> m_startFlag { 0 }; // 1 while the worker has work for the current list
};

// Runs a job list once per block: wakes the workers, takes part itself when it joins, waits for
// the workers and removes the jobs that finished. With no workers nothing is locked or waited
// for, and the calling thread does all the work.
class cMcThreadMaster : public cMcThreadMasterRun
{
public:
    static constexpr int kMaxWorkers = 4;

    cMcThreadMaster();
    ~cMcThreadMaster() override;

    cMcThreadMaster(const cMcThreadMaster&) = delete;
    cMcThreadMaster& operator=(const cMcThreadMaster&) = delete;

    int run(int threadIndex) override;
    virtual void process(cMcJobList* list) noexcept;
    void processOnCaller(cMcJobList* list) noexcept;
    // alone: no other thread takes jobs from the list in this block.
    void runJobs(int threadIndex, bool alone = false) noexcept;

    void setMasterJoins(bool joins) noexcept { m_joins = joins; }
    bool getMasterJoins() const noexcept { return m_joins; }
    int getThreadCount() const noexcept { return static_cast<int>(m_workers.size()) + (m_joins ? 1 : 0); }

    // The worker is not owned. 0, or -1 when four workers are already there or the master stopped.
    int addWorker(cMcThreadWorker* worker);
    int startThreads();

    void wakeAll() noexcept;
    void waitAllDone() noexcept;
    void waitForStart(cMcThreadWorker* worker) noexcept;
    void signalDone(cMcThreadWorker* worker) noexcept;

    void stop();
    void stopAndClear();
    bool isStopped() const noexcept { return m_stop.load(std::memory_order_acquire) != 0; }

private:
    int workerCount() const noexcept { return static_cast<int>(m_workers.size()); }
    // Whether process wakes any worker: only running workers are woken.
    bool hasActiveWorkers() const noexcept { return m_workersRunning && !m_workers.empty(); }

    std::atomic<int> m_stop { 0 };
    bool m_joins = false;
    cCondVariable m_startPairs[kMaxWorkers];
    cCondVariable m_donePairs[kMaxWorkers];
    std::vector<cMcThreadWorker*> m_workers;
    cMcJobList* m_currentList = nullptr;
    bool m_workersRunning = false; // set by startThreads, cleared by stop: only then are workers woken
};
