/*
 * Keeps jobs in a dense array where each job records its own slot, so a removal moves the last job
 * into the hole in constant time. During a block, threads take jobs by bumping a shared pull
 * counter; a job that reports completion is stored by addFinished in a second array, and
 * purgeFinished removes those after the block. An owning list calls onRemoved on each job it
 * removes and hands it to the retire queue. Positions are the only link from job to list, so every
 * add and remove keeps m_position and the slot in step.
 */
#include "core/runtime/cMcJobList.h"

#include "core/runtime/cRetireQueue.h"

#include "core/runtime/cLog.h"
#include "core/runtime/cMcJob.h"

cMcJobList::cMcJobList() = default;

cMcJobList::~cMcJobList()
{
    removeAll();
}

// A job belongs to this list only when this list's slot at its position is the job itself; the
// position alone could be one the job holds in another list.
bool cMcJobList::holds(const cMcJob* job) const noexcept
{
    const int p = job->m_position;
    return p >= 0 && p < m_count && m_jobs[p] == job;
}

int cMcJobList::add(cMcJob* job) noexcept
{
    cLog& log = cLog::getInstance();
    if (job == nullptr)
    {
        log.log(3, "Added job with null pointer.");
        return -1;
    }
    // Any recorded position means another list (or this one) holds the job; a job lives in one list.
    if (job->m_position != -1)
    {
        log.log(3, "Added job that is already in list.");
        return -2;
    }
    if (m_count >= kCapacity)
    {
        log.log(3, "Added job Execed the max number of job.");
        return -3;
    }
    // The new job takes the slot at the current count, and its first run is armed again, so a job
    // removed and added back runs firstRun in its next block.
    job->m_position = m_count;
    job->m_firstRunPending = true;
    m_jobs[m_count] = job;
    ++m_count;
    log.log(1, "%s-add: %d", m_name.c_str(), m_count);
    return 0;
}

void cMcJobList::removeAt(int position) noexcept
{
    cMcJob* job = m_jobs[position];
    --m_count;
    // With 5 jobs, removing position 1 leaves a count of 4 and moves the job from slot 4 into slot
    // 1 with its position updated; the order of jobs therefore changes.
    if (position < m_count)
    {
        m_jobs[position] = m_jobs[m_count];
        m_jobs[position]->m_position = position;
    }
    m_jobs[m_count] = nullptr;
    // Position -1 is what lets add accept the job again later.
    job->m_position = -1;
    job->m_firstRunPending = false;

    cLog& log = cLog::getInstance();
    // Tested first so the virtual getType call is skipped when the level is off.
    if (log.isEnabled(1))
        log.log(1, "%s-rem: %d (type=%d)", m_name.c_str(), m_count, job->getType());
    if (m_owner)
    {
        // onRemoved runs before the job goes to the retire queue, which may delete it.
        job->onRemoved();
        cRetireQueue::release(m_retireQueue, job);
    }
}

int cMcJobList::remove(cMcJob* job) noexcept
{
    if (job == nullptr)
    {
        cLog::getInstance().log(3, "Removed job with null pointer.");
        return -1;
    }
    if (!holds(job))
    {
        cLog::getInstance().log(3, "Removed job that is not in list");
        return -2;
    }
    removeAt(job->m_position);
    return 0;
}

int cMcJobList::restart(cMcJob* job) noexcept
{
    // A null job also answers -2 here, not -1.
    if (job == nullptr || !holds(job))
        return -2;
    job->m_firstRunPending = true;
    return 0;
}

bool cMcJobList::contains(cMcJob* job) const noexcept
{
    if (job == nullptr)
    {
        cLog::getInstance().log(3, "Check job with null pointer.");
        return false;
    }
    if (!holds(job))
    {
        cLog::getInstance().log(3, "Check job that is not in list");
        return false;
    }
    return true;
}

cMcJob* cMcJobList::jobAt(int index) const noexcept
{
    // An index outside 0 to count-1 gives nullptr.
    return index >= 0 && index < m_count ? m_jobs[index] : nullptr;
}

cMcJob* cMcJobList::pullNext() noexcept
{
    // fetch_add hands each index to exactly one thread; the counter keeps rising past the count,
    // and every later call gets nullptr, so m_taken counts only real handouts for allTaken.
    const int old = m_pullIndex.fetch_add(1, std::memory_order_acq_rel);
    if (old >= m_count)
        return nullptr;
    m_taken.fetch_add(1, std::memory_order_acq_rel);
    return m_jobs[old];
}

cMcJob* cMcJobList::pullNextAlone() noexcept
{
    // A plain load and store: correct only while a single thread pulls.
    const int old = m_pullIndex.load(std::memory_order_relaxed);
    m_pullIndex.store(old + 1, std::memory_order_relaxed);
    if (old >= m_count)
        return nullptr;
    m_taken.store(m_taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return m_jobs[old];
}

void cMcJobList::resetCounters() noexcept
{
    // Both counters return to zero, so pulling starts again from slot 0.
    m_pullIndex.store(0, std::memory_order_release);
    m_taken.store(0, std::memory_order_release);
}

bool cMcJobList::allTaken() const noexcept
{
    return m_taken.load(std::memory_order_acquire) == m_count;
}

int cMcJobList::addFinished(cMcJob* job) noexcept
{
    if (job == nullptr)
    {
        cLog::getInstance().log(3, "Added finished job with null pointer.");
        return -1;
    }
    // Each reporting thread reserves its own entry; past kCapacity the counter still rises, but
    // the job is not recorded and -3 is returned.
    const int old = m_finishedCount.fetch_add(1, std::memory_order_acq_rel);
    if (old < kCapacity)
    {
        m_finished[old] = job;
        return 0;
    }
    cLog::getInstance().log(3, "Added finished job Execed the max number of job.");
    return -3;
}

void cMcJobList::beginThread(int) noexcept {}

void cMcJobList::endThread(int) noexcept {}

void cMcJobList::beginBlock() noexcept
{
    m_finishedCount.store(0, std::memory_order_release);
}

int cMcJobList::purgeFinished() noexcept
{
    int entries = m_finishedCount.load(std::memory_order_acquire);
    // The usual block: nothing finished, nothing to reset.
    if (entries == 0)
        return 0;
    // The counter can exceed kCapacity after overflowing reports, so only the stored entries are
    // walked.
    if (entries > kCapacity)
        entries = kCapacity;
    for (int i = 0; i < entries; ++i)
    {
        cMcJob* job = m_finished[i];
        m_finished[i] = nullptr;
        if (job == nullptr)
        {
            cLog::getInstance().log(3, "Removed job with null pointer.");
            continue;
        }
        // Skips a job that was already removed, for example one reported twice.
        if (!holds(job))
        {
            cLog::getInstance().log(3, "Removed job that is not in list");
            continue;
        }
        // Entries hold pointers, not slots, so the swap inside removeAt does not spoil later
        // entries.
        removeAt(job->m_position);
    }
    // Returns the unclamped count read at the start and zeroes it for the next block.
    return m_finishedCount.exchange(0, std::memory_order_acq_rel);
}

int cMcJobList::removeAll() noexcept
{
    while (m_count > 0)
    {
        cMcJob* job = m_jobs[0];
        // A consistent first slot goes through removeAt, which moves the last job into slot 0.
        if (job != nullptr && job->m_position == 0)
        {
            removeAt(0);
            continue;
        }
        // A broken slot is dropped without touching the job, so the loop always ends.
        cLog::getInstance().log(3, job == nullptr ? "Removed job with null pointer." : "Removed job that is not in list");
        --m_count;
        m_jobs[0] = m_jobs[m_count];
        m_jobs[m_count] = nullptr;
        // When the moved job still records its old last slot (the new count), its position is set
        // to 0, so the next loop sees it as consistent.
        if (m_count > 0 && m_jobs[0] != nullptr && m_jobs[0]->m_position == m_count)
            m_jobs[0]->m_position = 0;
    }
    return m_count;
}
