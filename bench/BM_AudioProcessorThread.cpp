/*
 * Measures the cost of audio processing paths with Google Benchmark. One benchmark renders blocks
 * on a processor whose polyphony list holds 0, 64 or 320 minimal jobs. The other posts, commits
 * and drains batches of parameter messages through a message queue whose delegate ignores every
 * message.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioMessageFifo.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cMcJob.h"

namespace
{
// The cheapest job that still writes a line: shows what the job machinery costs per job.
class LineJob : public cMcJob
{
public:
    explicit LineJob(cDspMixerBuffer& mixer) : m_mixer(mixer) {}
    int firstRun(int) noexcept override { return 0; }
    int process(int thread) noexcept override
    {
        // Adds a small constant to each sample of the block, so every job does a real write into
        // the mixer buffer.
        float* data = m_mixer.getThreadLine(0, thread)->beginWrite();
        for (int i = 0; i < kEngineBlockSize; ++i)
            data[i] += 0.001f;
        return 0;
    }

private:
    cDspMixerBuffer& m_mixer;
};

class NullDelegate : public cAudioMessageDelegate
{
public:
    void addVoice(cDspVoice*) noexcept override {}
    void removeVoice(cDspVoice*) noexcept override {}
    void releaseVoice(cDspVoice*) noexcept override {}
    void addEffect(cDspEffect*) noexcept override {}
    void deleteEffect(cDspEffect*) noexcept override {}
    void releaseEffect(cDspEffect*) noexcept override {}
    void setParameter(cDspEffect*, int, int) noexcept override {}
    void setEffectParameter(cDspEffect*, int, int) noexcept override {}
};
}

// One 64-frame render with the given number of jobs in "Polyphony" (the master reverb always runs).
static void BM_RenderBlock(benchmark::State& state)
{
    cAudioProcessorThread processor;
    processor.setMasterJoins(true);
    std::vector<std::unique_ptr<LineJob>> jobs;
    for (int i = 0; i < state.range(0); ++i)
    {
        jobs.push_back(std::make_unique<LineJob>(processor.getMixerBuffer()));
        // The vector owns the jobs and the processor gets raw pointers, so the jobs must outlive
        // every render and their removal from the list.
        processor.getPolyphonyJobs().add(jobs.back().get());
    }
    float left[kEngineBlockSize];
    float right[kEngineBlockSize];
    float* outputs[2] = { left, right };
    for (auto _ : state)
    {
        processor.render(outputs, kEngineBlockSize);
        benchmark::DoNotOptimize(left[0]);
    }
    // Empties the list before the jobs are destroyed at the end of the function, so the processor
    // keeps no pointer to freed jobs.
    processor.getPolyphonyJobs().removeAll();
    // Counts frames rendered, so throughput is reported in frames, not blocks.
    state.SetItemsProcessed(state.iterations() * kEngineBlockSize);
    state.counters["cpuLoad"] = processor.getCpuLoad();
}
BENCHMARK(BM_RenderBlock)->Arg(0)->Arg(64)->Arg(320);

// Posting, committing and draining a batch of parameter messages.
static void BM_MessageQueueBatch(benchmark::State& state)
{
    NullDelegate delegate;
    cAudioMessageFifo fifo(&delegate);
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        for (int i = 0; i < batch; ++i)
            fifo.postSetParameter(nullptr, i, i);
        fifo.commit();
        benchmark::DoNotOptimize(fifo.dispatchAll());
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_MessageQueueBatch)->Arg(16)->Arg(2048);

BENCHMARK_MAIN();
