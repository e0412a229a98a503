#pragma once

#include <atomic>
#include <string>

#include "core/runtime/EngineConfig.h"

class cMcJob;
class cRetireQueue;

// A named, fixed array of jobs. Jobs are handed out through a lock-free pull counter, so
// several threads can share one list per block; jobs that report themselves finished are
// collected and removed after the block.
class cMcJobList
{
public:
    static constexpr int kCapacity = kJobListSize;

    cMcJobList();
    virtual ~cMcJobList();

    cMcJobList(const cMcJobList&) = delete;
    cMcJobList& operator=(const cMcJobList&) = delete;

    void setName(const std::string& name) { m_name = name; }
    const std::string& getName() const noexcept { return m_name; }
    // An owner list deletes the jobs it removes.
    void setOwner() noexcept { m_owner = true; }
    bool isOwner() const noexcept { return m_owner; }
    // An owning list hands the jobs it removes there, to be deleted off the audio thread; null
    // deletes them at once.
    void setRetireQueue(cRetireQueue* queue) noexcept { m_retireQueue = queue; }
    int getCount() const noexcept { return m_count; }

    // 0, -1 null job, -2 job already in a list, -3 list full.
    int add(cMcJob* job) noexcept;
    // 0, -1 null job, -2 job not in this list.
    int remove(cMcJob* job) noexcept;
    // A job of this list runs its first run again in the next block: 0, or -2 when the list does
    // not hold it.
    int restart(cMcJob* job) noexcept;
    bool contains(cMcJob* job) const noexcept;
    cMcJob* jobAt(int index) const noexcept;

    cMcJob* pullNext() noexcept;
    // pullNext for a block that one thread runs alone: the same counting without locked
    // read-modify-write steps.
    cMcJob* pullNextAlone() noexcept;
    void resetCounters() noexcept;
    bool allTaken() const noexcept;
    // 0, -1 null job, -3 more finished jobs than the list can hold.
    int addFinished(cMcJob* job) noexcept;
    int getFinishedCount() const noexcept { return m_finishedCount.load(std::memory_order_acquire); }

    virtual void beginThread(int threadIndex) noexcept;
    virtual void endThread(int threadIndex) noexcept;
    virtual void beginBlock() noexcept;
    // Removes every job reported finished in this block; returns the number of entries walked.
    virtual int purgeFinished() noexcept;
    // Removes every job; returns the final count (0).
    int removeAll() noexcept;

private:
    bool holds(const cMcJob* job) const noexcept;
    void removeAt(int position) noexcept;

    std::string m_name = "Job";
    int m_count = 0;
    bool m_owner = false;
    cRetireQueue* m_retireQueue = nullptr;
    std::atomic<int> m_pullIndex { 0 };
    std::atomic<int> m_taken { 0 };
    cMcJob* m_jobs[kCapacity] = {};
    std::atomic<int> m_finishedCount { 0 };
    cMcJob* m_finished[kCapacity] = {};
};
