#pragma once

// A unit of audio work, run once per engine block from the job list that holds it.
class cMcJob
{
public:
    cMcJob() noexcept = default;
    virtual ~cMcJob() = default;

    cMcJob(const cMcJob&) = delete;
    cMcJob& operator=(const cMcJob&) = delete;

    // Renders one block; 1 when the job has finished.
    virtual int process(int threadIndex) noexcept = 0;
    // Runs once, in the first block after the job was added, before process; 1 drops the job.
    virtual int firstRun(int threadIndex) noexcept = 0;
    // Shown in log lines.
    virtual int getType() const noexcept { return 0; }
    // An owning list calls it on the thread that runs the list as it removes the job, before
    // the job is deleted, perhaps on another thread: gives back what the job holds of the
    // engine.
    virtual void onRemoved() noexcept {}

    // A job may leave part of its block for one pass made over several jobs together, when the
    // runner can make it: processDeferring then returns kDeferred, the runner calls runDeferred
    // on one of them with all it gathered (up to kMaxDeferred, all of one kind: those that defer
    // with the same runDeferred), then finishDeferred on each in the order they were run, which
    // answers as process does.
    static constexpr int kDeferred = 2;
    static constexpr int kMaxDeferred = 16;
    virtual int processDeferring(int threadIndex) noexcept { return process(threadIndex); }
    virtual void runDeferred(cMcJob* const* jobs, int count) noexcept
    {
        (void)jobs;
        (void)count;
    }
    virtual int finishDeferred(int threadIndex) noexcept
    {
        (void)threadIndex;
        return 0;
    }

    int getPosition() const noexcept { return m_position; }
    bool isFirstRunPending() const noexcept { return m_firstRunPending; }

private:
    friend class cMcJobList;
    friend class cMcThreadMaster;

    int m_position = -1;         // index in the list that holds the job; -1 in none
    bool m_firstRunPending = true;
};
