/*
 * Tests cMcJobList bookkeeping and cMcThreadMaster block runs using two test jobs. CountingJob
 * finishes after a set number of processed blocks; DeferringJob logs each call the runner makes to
 * it. runBlock resets the list's counters and hands the list to the master, once per block. Tests
 * whose jobs are destroyed before their list call removeAll first, and the worker threads are
 * declared before the master.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/cMcJob.h"
#include "core/runtime/cMcJobList.h"
#include "core/runtime/cMcThreadMaster.h"

namespace
{
// Finishes after a set number of processed blocks; records what the list made of it.
class CountingJob : public cMcJob
{
public:
    // With the defaults, a job keeps running for the whole test. A non-zero firstRunResult makes
    // its first run ask to leave the list. When deletions is given, it counts destructor calls, so
    // deletes by an owning list can be seen.
    explicit CountingJob(int blocksToRun = 1000000, int firstRunResult = 0, int* deletions = nullptr)
        : m_blocksToRun(blocksToRun), m_firstRunResult(firstRunResult), m_deletions(deletions)
    {
    }
    ~CountingJob() override
    {
        if (m_deletions != nullptr)
            ++*m_deletions;
    }

    int firstRun(int) noexcept override
    {
        firstRuns.fetch_add(1);
        // True only when the first run came before any processed block.
        firstRunBeforeProcess = processed.load() == 0;
        return m_firstRunResult;
    }
    int process(int) noexcept override
    {
        const int n = processed.fetch_add(1) + 1;
        // Returns 1, finished, from the call that brings the count to m_blocksToRun; with 3 that
        // is the third call.
        return n >= m_blocksToRun ? 1 : 0;
    }
    int getType() const noexcept override { return 7; }

    std::atomic<int> firstRuns { 0 };
    std::atomic<int> processed { 0 };
    bool firstRunBeforeProcess = false;

private:
    int m_blocksToRun;
    int m_firstRunResult;
    int* m_deletions;
};

void runBlock(cMcThreadMaster& master, cMcJobList& list)
{
    // The counters are reset before every block, and the master is then handed the same list
    // again.
    list.resetCounters();
    master.process(&list);
}

std::string captureErrors(cMcJobList& list, cMcJob* job, int expected)
{
    testing::internal::CaptureStderr();
    // The check sits inside the capture so the error text logged by add can be returned for
    // searching.
    EXPECT_EQ(list.add(job), expected);
    return testing::internal::GetCapturedStderr();
}
}

TEST(cMcJobList, AddAndRemoveAnswerWithTheirResultCodes)
{
    cMcJobList list;
    std::vector<std::unique_ptr<CountingJob>> jobs;
    for (int i = 0; i < cMcJobList::kCapacity + 1; ++i)
        jobs.push_back(std::make_unique<CountingJob>());

    // The result codes are -1 for null, -2 for a job already in the list and -3 for a full list; a
    // refused add leaves the count unchanged.
    EXPECT_NE(captureErrors(list, nullptr, -1).find("Added job with null pointer."), std::string::npos);
    for (int i = 0; i < cMcJobList::kCapacity; ++i)
        ASSERT_EQ(list.add(jobs[i].get()), 0);
    EXPECT_EQ(list.getCount(), cMcJobList::kCapacity);
    EXPECT_NE(captureErrors(list, jobs[5].get(), -2).find("Added job that is already in list."), std::string::npos);
    EXPECT_NE(captureErrors(list, jobs.back().get(), -3).find("Added job Execed the max number of job."),
              std::string::npos);
    EXPECT_EQ(list.getCount(), cMcJobList::kCapacity);

    EXPECT_EQ(list.remove(nullptr), -1);
    EXPECT_EQ(list.remove(jobs.back().get()), -2);
    EXPECT_FALSE(list.contains(jobs.back().get()));

    // Swap removal: the last job takes the removed job's place.
    ASSERT_EQ(list.remove(jobs[3].get()), 0);
    // Removing position 3 moves the job at kCapacity - 1 into slot 3 and sets the removed job's
    // position to -1; the freed slot then takes the spare job.
    EXPECT_EQ(jobs[3]->getPosition(), -1);
    EXPECT_EQ(list.jobAt(3), jobs[cMcJobList::kCapacity - 1].get());
    EXPECT_EQ(jobs[cMcJobList::kCapacity - 1]->getPosition(), 3);
    EXPECT_EQ(list.add(jobs.back().get()), 0);

    // removeAll returns 0 and sets every job's position to -1, including the job added last.
    EXPECT_EQ(list.removeAll(), 0);
    for (const auto& job : jobs)
        EXPECT_EQ(job->getPosition(), -1);
}

// A job lives in one list: another list neither takes it nor removes it, whatever its position.
TEST(cMcJobList, JobsOfAnotherListAreNeitherAddedNorRemoved)
{
    CountingJob a, b, c, d; // outlive the lists, whose destructors take them out
    cMcJobList voices;
    cMcJobList effects;
    voices.add(&a);
    voices.add(&b);
    voices.add(&c); // at position 2, beyond the count of "effects" below
    effects.add(&d);

    // Both adds return -2 because the jobs already belong to voices, and effects keeps its count
    // of 1.
    EXPECT_EQ(effects.add(&c), -2);
    EXPECT_EQ(effects.add(&a), -2);
    EXPECT_EQ(effects.getCount(), 1);

    testing::internal::CaptureStderr();
    // remove and contains both refuse a and each log their own line; a keeps its position 0 in
    // voices, and effects still holds d there.
    EXPECT_EQ(effects.remove(&a), -2); // a sits at position 0, which "effects" also has
    EXPECT_FALSE(effects.contains(&a));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Removed job that is not in list"), std::string::npos);
    EXPECT_NE(errors.find("Check job that is not in list"), std::string::npos);
    EXPECT_EQ(effects.jobAt(0), &d);
    EXPECT_EQ(voices.jobAt(0), &a);
    EXPECT_EQ(a.getPosition(), 0);
}

TEST(cMcJobList, FinishedJobsArePurgedAfterTheirBlockAndDeletedByAnOwner)
{
    cMcThreadMaster master;
    master.setMasterJoins(true);
    cMcJobList list;
    // As owner, the list deletes each job it purges, which the deletions counter tracks.
    list.setOwner();
    int deletions = 0;

    auto* longJob = new CountingJob(1000, 0, &deletions);
    auto* threeBlocks = new CountingJob(3, 0, &deletions);
    auto* dropped = new CountingJob(1000, 1, &deletions);
    ASSERT_EQ(list.add(longJob), 0);
    ASSERT_EQ(list.add(threeBlocks), 0);
    ASSERT_EQ(list.add(dropped), 0);

    // In block 1, dropped's first run returns 1, so it is removed before any processing and
    // deleted; the other two jobs make their first run and then process one block.
    runBlock(master, list);
    EXPECT_TRUE(longJob->firstRunBeforeProcess);
    EXPECT_EQ(longJob->firstRuns.load(), 1);
    EXPECT_EQ(longJob->processed.load(), 1);
    EXPECT_EQ(deletions, 1) << "a job whose first run asks to be dropped is removed unprocessed";
    EXPECT_EQ(list.getCount(), 2);

    runBlock(master, list);
    EXPECT_EQ(list.getCount(), 2);
    // Block 3 is threeBlocks' third processed block, so it finishes and is purged. longJob stays
    // at position 0 and never gets a second first run.
    runBlock(master, list);
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(deletions, 2);
    EXPECT_EQ(list.jobAt(0), longJob);
    EXPECT_EQ(longJob->firstRuns.load(), 1);
    EXPECT_EQ(longJob->processed.load(), 3);
}

TEST(cMcThreadMaster, WithoutJoinsAndWorkersNothingRuns)
{
    cMcThreadMaster master;
    cMcJobList list;
    CountingJob job;
    list.add(&job);
    // Without master joins and with no workers, process runs no job in this block.
    runBlock(master, list);
    EXPECT_EQ(job.processed.load(), 0);
    master.processOnCaller(&list); // the caller always works here
    EXPECT_EQ(job.processed.load(), 1);
    // The list is emptied here because job, declared after the list, is destroyed first.
    list.removeAll();
}

// The master provides for worker threads; with two of them every job still runs once a block.
TEST(cMcThreadMaster, WorkersShareAListAndStopCleanly)
{
    cMcThreadWorker workers[2]; // outlive the master, whose destructor stops and joins them
    cMcThreadMaster master;
    master.setMasterJoins(true);
    ASSERT_EQ(master.addWorker(&workers[0]), 0);
    ASSERT_EQ(master.addWorker(&workers[1]), 0);
    // The count includes the master's own thread as well as the two workers.
    EXPECT_EQ(master.getThreadCount(), 3);
    master.startThreads();

    cMcJobList list;
    std::vector<std::unique_ptr<CountingJob>> jobs;
    for (int i = 0; i < 200; ++i)
    {
        // Jobs 0 to 99 finish after 10 blocks and are purged; jobs 100 to 199 run all 50 blocks,
        // which leaves 100 in the list.
        jobs.push_back(std::make_unique<CountingJob>(i < 100 ? 10 : 1000));
        list.add(jobs.back().get());
    }
    for (int block = 0; block < 50; ++block)
        runBlock(master, list);

    EXPECT_EQ(list.getCount(), 100);
    for (int i = 0; i < 200; ++i)
    {
        EXPECT_EQ(jobs[i]->firstRuns.load(), 1);
        EXPECT_EQ(jobs[i]->processed.load(), i < 100 ? 10 : 50) << i;
    }
    master.stop();
    // After a second stop call, the master is still expected to report itself stopped.
    master.stop();
    EXPECT_TRUE(master.isStopped());
    list.removeAll();
}

namespace
{
// Defers every block; the runner's calls are written into one shared log, in order.
class DeferringJob : public cMcJob
{
public:
    // Logs each call, with the job's id, into a shared vector, so the test can check the runner's
    // order across jobs.
    DeferringJob(int id, int blocksToRun, std::vector<std::string>& log) : m_id(id), m_blocksToRun(blocksToRun), m_log(log)
    {
    }
    int firstRun(int) noexcept override { return 0; }
    int process(int) noexcept override
    {
        m_log.push_back("process " + std::to_string(m_id));
        return 0;
    }
    int processDeferring(int) noexcept override
    {
        m_log.push_back("defer " + std::to_string(m_id));
        // kDeferred leaves the rest of the block for the grouped pass instead of finishing it
        // here.
        return kDeferred;
    }
    // Logs one line per call, listing the ids of the jobs passed in, in the order given.
    void runDeferred(cMcJob* const* jobs, int count) noexcept override
    {
        std::string line = "group";
        for (int i = 0; i < count; ++i)
            line += " " + std::to_string(static_cast<DeferringJob*>(jobs[i])->m_id);
        m_log.push_back(line);
    }
    int finishDeferred(int) noexcept override
    {
        m_log.push_back("finish " + std::to_string(m_id));
        // Returns 1, finished, once m_blocksToRun blocks have been finished here; job 3 is built
        // with 1 and so finishes in the first block.
        return ++m_blocks >= m_blocksToRun ? 1 : 0;
    }

private:
    int m_id;
    int m_blocksToRun;
    int m_blocks = 0;
    std::vector<std::string>& m_log;
};
}

// Jobs that leave part of their block for a pass over several: the runner gathers at most
// kMaxDeferred, runs their pass once, finishes each in the order they ran, and a job that
// finishes there leaves the list like any other; jobs that do not defer run as before in between.
TEST(cMcThreadMaster, DeferredJobsAreGatheredRunTogetherAndFinishedInOrder)
{
    constexpr int kGroup = cMcJob::kMaxDeferred;
    constexpr int kJobs = kGroup + 2;
    cMcThreadMaster master;
    master.setMasterJoins(true);
    cMcJobList list;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<DeferringJob>> jobs;
    CountingJob plain;
    for (int i = 0; i < kJobs; ++i)
    {
        // Job 3 finishes on its first deferred finish, and plain is added after job 4, so a job
        // that does not defer sits between deferring jobs.
        jobs.push_back(std::make_unique<DeferringJob>(i, i == 3 ? 1 : 100, log));
        list.add(jobs.back().get());
        if (i == 4)
            list.add(&plain);
    }
    runBlock(master, list);

    // With kMaxDeferred as G, the expected log holds G defers, one group line and G finishes in id
    // order, then the same for the last two jobs. plain's block leaves no line, and no deferring
    // job logs a process call.
    std::vector<std::string> expected;
    std::string group = "group";
    for (int i = 0; i < kGroup; ++i)
    {
        expected.push_back("defer " + std::to_string(i));
        group += " " + std::to_string(i);
    }
    expected.push_back(group);
    for (int i = 0; i < kGroup; ++i)
        expected.push_back("finish " + std::to_string(i));
    const std::string a = std::to_string(kGroup), b = std::to_string(kGroup + 1);
    expected.insert(expected.end(),
                    { "defer " + a, "defer " + b, "group " + a + " " + b, "finish " + a, "finish " + b });
    EXPECT_EQ(log, expected);
    EXPECT_EQ(plain.processed.load(), 1);

    runBlock(master, list);
    // kJobs deferring jobs plus plain make kJobs + 1 entries; with job 3 purged, kJobs remain.
    EXPECT_EQ(list.getCount(), kJobs) << "the job that finished in its deferred part is gone";
    EXPECT_EQ(plain.processed.load(), 2);
    list.removeAll();
}
