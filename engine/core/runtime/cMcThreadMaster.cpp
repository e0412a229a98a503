/*
 * Runs one job list per block across worker threads and, optionally, the calling thread. process
 * publishes the list, sets each worker's start flag under that worker's start pair, lets the
 * caller take jobs too when m_joins is set, waits on each done pair for the flag to drop, then
 * purges finished jobs. Each worker loops in run: it waits for flag 1, runs jobs, resets the flag
 * to 0 and signals done. Jobs that defer are gathered per thread in runJobs and run as one batch.
 */
#include "core/runtime/cMcThreadMaster.h"

#include "core/runtime/cLog.h"
#include "core/runtime/cMcJob.h"
#include "core/runtime/cMcJobList.h"
#include "core/runtime/cResidentReserve.h"

int cMcThreadWorker::run()
{
    touchRenderStack();
    return m_master != nullptr ? m_master->run(m_threadIndex) : 0;
}

cMcThreadMaster::cMcThreadMaster()
{
    m_workers.reserve(kMaxWorkers);
}

cMcThreadMaster::~cMcThreadMaster()
{
    stop();
    m_workers.clear();
}

int cMcThreadMaster::addWorker(cMcThreadWorker* worker)
{
    // Workers can be added only before startThreads and before stop.
    if (worker == nullptr || workerCount() >= kMaxWorkers || m_workersRunning || isStopped())
    {
        cLog::getInstance().log(3, "Cannot add worker thread!!!");
        return -1;
    }
    worker->m_master = this;
    // Thread and pair index follow the order of adding, so the caller joining in process takes
    // index workerCount, one past the last worker.
    worker->m_threadIndex = workerCount();
    worker->m_pairIndex = workerCount();
    worker->m_startFlag.store(0);
    m_workers.push_back(worker);
    return 0;
}

int cMcThreadMaster::startThreads()
{
    if (isStopped() || m_workersRunning)
        return 0;
    for (cMcThreadWorker* worker : m_workers)
        worker->start();
    m_workersRunning = true;
    return 0;
}

void cMcThreadMaster::runJobs(int threadIndex, bool alone) noexcept
{
    cMcJobList* list = m_currentList;
    if (list == nullptr)
        return;
    list->beginThread(threadIndex);
    cMcJob* deferred[cMcJob::kMaxDeferred];
    int deferredCount = 0;
    // The batch's first job runs the shared pass for all of them; each then finishes in pull
    // order, and an answer of 1 reports the job finished.
    const auto finishDeferred = [&]() {
        if (deferredCount == 0)
            return;
        deferred[0]->runDeferred(deferred, deferredCount);
        for (int i = 0; i < deferredCount; ++i)
            if (deferred[i]->finishDeferred(threadIndex) == 1)
                list->addFinished(deferred[i]);
        deferredCount = 0;
    };
    // In alone mode the pull uses plain loads and stores instead of atomic read-modify-write
    // steps.
    while (cMcJob* job = alone ? list->pullNextAlone() : list->pullNext())
    {
        int result;
        if (job->m_firstRunPending)
        {
            // Cleared before firstRun so it runs once; a firstRun answer of 1 skips processing,
            // and the job is reported finished.
            job->m_firstRunPending = false;
            result = job->firstRun(threadIndex);
            if (result != 1)
                result = job->processDeferring(threadIndex);
        }
        else
            result = job->processDeferring(threadIndex);
        if (result == cMcJob::kDeferred)
        {
            deferred[deferredCount++] = job;
            // Flushing at kMaxDeferred keeps the batch array from overflowing.
            if (deferredCount == cMcJob::kMaxDeferred)
                finishDeferred();
        }
        else if (result == 1)
            list->addFinished(job);
    }
    // A partial batch is flushed before the thread ends its part of the list.
    finishDeferred();
    list->endThread(threadIndex);
}

void cMcThreadMaster::wakeAll() noexcept
{
    if (!m_workersRunning)
        return;
    for (cMcThreadWorker* worker : m_workers)
    {
        cCondVariable& pair = m_startPairs[worker->m_pairIndex];
        pair.lock();
        // The flag is set under the pair's lock, so a worker between its test and its wait cannot
        // miss the notice.
        worker->m_startFlag.exchange(1);
        pair.notifyOne();
        pair.unlock();
    }
}

void cMcThreadMaster::waitAllDone() noexcept
{
    if (!m_workersRunning)
        return;
    for (cMcThreadWorker* worker : m_workers)
    {
        cCondVariable& pair = m_donePairs[worker->m_pairIndex];
        pair.lock();
        // Flag 0 means the worker has finished its block; the loop also absorbs spurious wakeups.
        while (worker->m_startFlag.load() != 0)
            pair.wait();
        pair.unlock();
    }
}

void cMcThreadMaster::waitForStart(cMcThreadWorker* worker) noexcept
{
    cCondVariable& pair = m_startPairs[worker->m_pairIndex];
    pair.lock();
    while (worker->m_startFlag.load() == 0)
        pair.wait();
    pair.unlock();
}

void cMcThreadMaster::signalDone(cMcThreadWorker* worker) noexcept
{
    cCondVariable& pair = m_donePairs[worker->m_pairIndex];
    pair.lock();
    worker->m_startFlag.exchange(0);
    pair.notifyOne();
    pair.unlock();
}

void cMcThreadMaster::process(cMcJobList* list) noexcept
{
    if (list == nullptr)
        return;
    m_currentList = list;
    list->beginBlock();
    wakeAll();
    if (m_joins)
        runJobs(workerCount(), !hasActiveWorkers());
    waitAllDone();
    // Purged only after every worker is done, so the job array is not changed while others pull
    // from it.
    list->purgeFinished();
}

void cMcThreadMaster::processOnCaller(cMcJobList* list) noexcept
{
    if (list == nullptr)
        return;
    m_currentList = list;
    list->beginBlock();
    // Only the calling thread runs the jobs; no worker is woken.
    runJobs(m_joins ? workerCount() : 0, true);
    list->purgeFinished();
}

int cMcThreadMaster::run(int threadIndex)
{
    if (threadIndex < 0 || threadIndex >= workerCount())
        return -1;
    cMcThreadWorker* worker = m_workers[static_cast<size_t>(threadIndex)];
    while (!isStopped())
    {
        waitForStart(worker);
        // A wake sent by stop skips the jobs but still signals done before the loop ends.
        if (!isStopped())
            runJobs(threadIndex);
        signalDone(worker);
    }
    return 0;
}

void cMcThreadMaster::stop()
{
    int expected = 0;
    // The exchange lets only the first call stop anything; later calls return at once.
    if (!m_stop.compare_exchange_strong(expected, 1))
        return;
    if (!m_workersRunning)
        return;
    // Woken with the stop flag set, each worker leaves its loop instead of running jobs.
    wakeAll();
    // Each worker is joined after the stop wake has released it from its wait.
    for (cMcThreadWorker* worker : m_workers)
        worker->joinIfStarted();
    m_workersRunning = false;
}

void cMcThreadMaster::stopAndClear()
{
    stop();
    m_workers.clear();
}
