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

    int getPosition() const noexcept { return m_position; }
    bool isFirstRunPending() const noexcept { return m_firstRunPending; }

private:
    friend class cMcJobList;
    friend class cMcThreadMaster;

    int m_position = -1;         // index in the list that holds the job; -1 in none
    bool m_firstRunPending = true;
};
