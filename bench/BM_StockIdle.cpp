// What the shared "Tones" thread costs while nothing plays: it looks on its own for the tone
// changes and retirements audio threads note without waking it, on a bound that doubles while it
// finds nothing (a plug-in's message thread hands it noted work at its tick; here none runs).
// With N engines at one rate (plug-in instances in one host) there is still one such thread. Prints its wakeups per second and its CPU time per 10 s of idle, and the same with
// one tone change per second from a thread marked real-time. Q7R_IDLE_SECONDS sets the
// measured time (10 s by default).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

#include "core/runtime/cLog.h"
#include "core/synth/cSynth.h"
#include "instruments/kinds/cPluginStock.h"
#include "support/EngineHarness.h"

namespace
{
struct ThreadTimes
{
    long switches = 0; // voluntary: each is a sleep that ended in a wake
    double cpuSeconds = 0.0;
};

// The voluntary switches and the CPU time of this process's thread with the name.
ThreadTimes timesOf(const std::string& name)
{
    ThreadTimes times;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return times;
    while (const dirent* entry = readdir(tasks))
    {
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(dir + "/comm");
        std::string line;
        if (!std::getline(comm, line) || line != name)
            continue;
        std::ifstream status(dir + "/status");
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                times.switches += std::atol(line.c_str() + 24);
        // schedstat: nanoseconds on the CPU first.
        std::ifstream schedstat(dir + "/schedstat");
        double nanoseconds = 0.0;
        if (schedstat >> nanoseconds)
            times.cpuSeconds += nanoseconds * 1e-9;
    }
    closedir(tasks);
    return times;
}

double idleSeconds()
{
    const char* text = std::getenv("Q7R_IDLE_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 10.0;
    return seconds > 0.0 ? seconds : 10.0;
}

// Engines at one rate, stocked; then the time passes with nothing played (changesPerSecond 0)
// or with that many tone changes made on a thread marked real-time.
void measure(benchmark::State& state, int changesPerSecond)
{
    const int engines = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<harness::EngineHarness>> harnesses;
    std::vector<harness::Tone> tones(2);
    tones[0].name = "Plain";
    tones[1].name = "Piano";
    tones[1].program = 1;
    tones[1].pluginType = 1;
    const std::string bank = harness::writeToneBank("stock-idle.sf2", tones);
    for (int i = 0; i < engines; ++i)
    {
        harnesses.push_back(std::make_unique<harness::EngineHarness>());
        harnesses.back()->addBank(bank);
    }
    for (auto& h : harnesses)
        h->synth().getPluginStock()->waitUntilStocked(5000);
    const double seconds = idleSeconds();
    for (auto _ : state)
    {
        const ThreadTimes before = timesOf("Tones");
        const auto start = std::chrono::steady_clock::now();
        if (changesPerSecond == 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        else
        {
            const cLog::ScopedRealtime audio;
            harness::Stereo out;
            for (int change = 0; change < static_cast<int>(seconds * changesPerSecond); ++change)
            {
                harness::EngineHarness& h = *harnesses[static_cast<size_t>(change % engines)];
                h.programChange(0, change % 2);
                h.render(1, out);
                out.left.clear();
                out.right.clear();
                std::this_thread::sleep_until(start + std::chrono::duration<double>((change + 1.0) / changesPerSecond));
            }
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const ThreadTimes after = timesOf("Tones");
        state.counters["wakeups_per_s"] = static_cast<double>(after.switches - before.switches) / elapsed;
        state.counters["cpu_ms_per_10s"] = (after.cpuSeconds - before.cpuSeconds) * 1000.0 * 10.0 / elapsed;
    }
}

void BM_StockIdle(benchmark::State& state)
{
    measure(state, 0);
}
BENCHMARK(BM_StockIdle)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StockOneChangePerSecond(benchmark::State& state)
{
    measure(state, 1);
}
BENCHMARK(BM_StockOneChangePerSecond)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_MAIN();
