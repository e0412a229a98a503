// What a host gets back when it frees instances of the built plug-ins while another lives: the
// LV2 bundle through its descriptor and the CLAP file through its entry, each in a process of its
// own (this program started again with the case's name), playing the demo set made from Debian's
// small General MIDI bank (or `--bank FILE`'s, made once for the build tree in
// build/tests/demo-sets as the tests make it). Eight instances are made, each activated and
// playing a chord for half a second; then the last seven are freed. Then, in a fresh process, one
// instance is made, played and freed sixteen times. The private memory of the process
// (Private_Clean + Private_Dirty of /proc/self/smaps_rollup) is printed after one instance, after
// eight and after the seven are freed (with what is left over one instance's), and after each
// cycle, each once the plug-ins have given the freed memory back; with the median and worst time
// the host's thread takes to free one of the seven, and the page faults a free takes there. The plug-ins find their banks
// in the factory folder, which this writes only where none exists: run it as `tests/support/hermetic.sh build/bench/BM_FreedInstances`, which gives it an
// empty one of its own.
//
// `--lv2 BUNDLE-DIR` and `--clap FILE` host other builds (an earlier one, say) in place of this
// tree's.
//
// BM_FreedInstances --beside [--rounds N]: what freeing instances costs one that plays on. One
// instance plays a 60-key chord under the pedal in 512-frame blocks at 48 kHz (a block's budget
// is 10.67 ms) at real pace on a thread of its own, real-time (SCHED_FIFO) where the system allows
// and alone on the last core, while this thread makes seven others, plays them and frees them
// one by one, N rounds (10 by default) on each side: with the return of memory the plug-ins make
// after they free instances, and without it (this program's malloc_trim, which the plug-ins bind
// to, does nothing on that side), the sides taking turns. The blocks are timed from the first
// free until 1.5 s have passed since the last free, alike on both sides; the plug-ins make no
// return while an instance sounds, so then the player lets its chord go (as a host's transport
// stops) and the memory is measured once the return is made.
// Prints per format and side the playing instance's worst, 99.9th- and 99th-percentile block
// then, the median and worst time of one free, and the private memory once it is given back over
// one instance's; what its blocks may have waited on (the page faults they took, the times they
// were preempted, the interrupts from other cores its core took and the time the hypervisor took
// from it, a second) and how long after the player let go the return was made; then
// verdicts: the worst and 99.9th-percentile block with the return no worse than without it (a
// quarter and 0.2 ms of slack for the machine's noise), within the budget, a median free under
// 25 ms and seven freed within 20 MB of one instance.
//
// Prints its figures; the verdicts are figures too: asserts nothing.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClapTestHost.h"
#include "DemoSet.h"
#include "Lv2Host.h"
#include "RealDataFolders.h"
#include "support/PrivateMemory.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr uint32_t kMaxBlock = 512;
constexpr int kInstances = 8;
constexpr int kCycles = 16;
// The builds hosted (this tree's unless --lv2 and --clap name others).
std::string g_lv2Bundle = Q7R_LV2_BUNDLE;
std::string g_clapModule = Q7R_CLAP_MODULE;

using lv2host::Midi;

// One instance a host plays: made, activated, a chord played for half a second at its pace
// (the tones are built off the audio thread meanwhile), freed with the object.
class Player
{
public:
    virtual ~Player() = default;
    virtual bool ready() const = 0;
    // One host block of `frames` (at most kMaxBlock) holding the messages; calls no heap.
    virtual void run(uint32_t frames, const Midi* messages, size_t count) = 0;
    // The host's main thread serves the plug-in's message loop.
    virtual void serve() {}

    void play(double seconds = 0.5)
    {
        const int blocks = static_cast<int>(seconds * kRate) / static_cast<int>(kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            Midi chord[4];
            size_t count = 0;
            for (const uint8_t key : { 48, 60, 64, 67 })
                if (b == 1 || b == blocks - 4)
                    chord[count++] = { 0, { static_cast<uint8_t>(b == 1 ? 0x90 : 0x80), key, 100 } };
            run(kBlock, chord, count);
            serve();
            std::this_thread::sleep_for(std::chrono::microseconds(1000000 * kBlock / static_cast<int>(kRate)));
        }
    }
};

class Lv2Player final : public Player
{
public:
    explicit Lv2Player(void* library) : m_instance(library, g_lv2Bundle, { kRate, kMaxBlock, 4096, 4096 }) {}
    bool ready() const override { return m_instance.ready(); }

    void run(uint32_t frames, const Midi* messages, size_t count) override
    {
        m_instance.writeMidi(messages, count);
        m_instance.run(frames);
    }

private:
    lv2host::Instance m_instance;
};

class ClapPlayer final : public Player
{
public:
    explicit ClapPlayer(const clap_plugin_factory_t* factory) : m_instance(factory)
    {
        if (!m_instance.ready() || !m_instance.plugin->activate(m_instance.plugin, kRate, 1, kMaxBlock)
            || !m_instance.plugin->start_processing(m_instance.plugin))
            return;
        m_instance.activated = true;
        m_out.events.reserve(4096);
    }
    bool ready() const override { return m_instance.activated; }

    void run(uint32_t frames, const Midi* messages, size_t count) override
    {
        // A block without messages takes a list of its own: it calls no heap.
        m_out.events.clear();
        if (count == 0)
        {
            m_instance.processInto(frames, m_audio.buffer, m_none, m_out);
            return;
        }
        m_events.storage.resize(count);
        for (size_t i = 0; i < count; ++i)
        {
            clap_event_midi_t e{};
            e.header = { sizeof(e), messages[i].frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
            std::memcpy(e.data, messages[i].bytes, 3);
            m_events.storage[i].resize((sizeof(e) + 7) / 8);
            std::memcpy(m_events.storage[i].data(), &e, sizeof(e));
        }
        m_instance.processInto(frames, m_audio.buffer, m_events, m_out);
    }
    void serve() override { m_instance.serveLoop(); }

private:
    clapTest::Instance m_instance;
    clapTest::StereoOut m_audio{ kMaxBlock };
    clapTest::EventList m_events, m_none;
    clapTest::OutputEvents m_out;
};

// ---- frees beside a playing instance ----------------------------------------------------------
constexpr uint32_t kBesideBlock = 512;
constexpr double kBesideBudgetMs = 1000.0 * kBesideBlock / kRate;
constexpr int kChordKeys = 60;
constexpr int kOthers = kInstances - 1;
constexpr double kTailMs = 1500.0;

// The return of freed memory as the plug-ins ask the C library for it, switched by the turn: this
// program's malloc_trim is exported (see CMakeLists.txt), so the plug-ins bind to it.
std::atomic<bool> g_returnMemory{ true };
}

extern "C" int malloc_trim(size_t pad)
{
    using Trim = int (*)(size_t);
    static const auto real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
    return g_returnMemory.load() && real != nullptr ? real(pad) : 0;
}

namespace
{
// The calling thread's page faults and the times it was preempted so far.
struct ThreadCounts
{
    long faults = 0;
    long preempted = 0;
};

ThreadCounts threadCounts() noexcept
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return { usage.ru_minflt + usage.ru_majflt, usage.ru_nivcsw };
}

// The time (ms) the hypervisor has kept one core's virtual processor from running so far
// (/proc/stat "steal"), 0 on a machine of its own.
double stolenMs(int core)
{
    std::FILE* file = std::fopen("/proc/stat", "r");
    if (file == nullptr)
        return 0.0;
    const std::string name = "cpu" + std::to_string(core) + " ";
    double stolen = 0.0;
    char line[1024];
    while (std::fgets(line, sizeof line, file) != nullptr)
    {
        if (std::strncmp(line, name.c_str(), name.size()) != 0)
            continue;
        unsigned long long field[8] = {};
        if (std::sscanf(line + name.size(), "%llu %llu %llu %llu %llu %llu %llu %llu", &field[0], &field[1], &field[2],
                        &field[3], &field[4], &field[5], &field[6], &field[7]) == 8)
            stolen = 1000.0 * static_cast<double>(field[7]) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::fclose(file);
    return stolen;
}

// The interrupts one core has taken from other cores so far (function calls and address
// translation drops: /proc/interrupts "CAL" and "TLB"), -1 where the file tells none.
long crossCoreInterrupts(int core)
{
    std::FILE* file = std::fopen("/proc/interrupts", "r");
    if (file == nullptr)
        return -1;
    long total = -1;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr)
    {
        const char* name = line + std::strspn(line, " ");
        if (std::strncmp(name, "CAL:", 4) != 0 && std::strncmp(name, "TLB:", 4) != 0)
            continue;
        char* at = const_cast<char*>(name) + 4;
        long value = -1;
        for (int c = 0; c <= core; ++c)
            value = std::strtol(at, &at, 10);
        total = std::max(total, 0L) + value;
    }
    std::fclose(file);
    return total;
}

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

// The instance that plays on: its thread runs a block every block period and times each, keeping
// the times of the blocks that run while the host's thread frees others, by side. Calls no heap
// while it runs (its records are made before).
class PlayingThread
{
public:
    static constexpr int kFreeing = 0; // a phase of the side with the return of memory, or
    static constexpr int kFreeingKept = 1; // without it
    static constexpr int kNoPhase = 2;

    explicit PlayingThread(Player& player) : m_player(player)
    {
        for (auto& times : m_times)
        {
            // Touched now: the records' first use takes no page fault beside the blocks.
            times.assign(1 << 20, 0.0);
            times.clear();
        }
        for (int k = 0; k < kChordKeys; ++k)
            m_chord[k + 1] = { 0, { 0x90, static_cast<uint8_t>(30 + k), 90 } };
        m_chord[0] = { 0, { 0xb0, 64, 127 } };
        for (int k = 0; k < kChordKeys; ++k)
            m_letGo[k + 1] = { 0, { 0x80, static_cast<uint8_t>(30 + k), 0 } };
        m_letGo[0] = { 0, { 0xb0, 64, 0 } };
        m_thread = std::thread([this] { loop(); });
    }
    ~PlayingThread()
    {
        m_stop = true;
        m_thread.join();
    }
    bool realTime() const { return m_realTime.load(); }
    // The chord struck again in the next block (at full strength for the frees that follow), or
    // let go with the pedal.
    void strike() { m_strike = true; }
    void release() { m_release = true; }
    void setPhase(int phase) { m_phase = phase; }
    const std::vector<double>& times(int side) const { return m_times[side]; }
    // Page faults the blocks of the side took, and the times they were preempted.
    long faults(int side) const { return m_counts[side].faults; }
    long preempted(int side) const { return m_counts[side].preempted; }
    // Blocks run so far.
    long blocks() const { return m_blocks.load(); }

private:
    void loop()
    {
        // Alone on the last core, real-time where allowed, as a host's audio thread runs.
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        CPU_SET(static_cast<int>(std::thread::hardware_concurrency()) - 1, &cpus);
        pthread_setaffinity_np(pthread_self(), sizeof(cpus), &cpus);
        sched_param priority{};
        priority.sched_priority = 80;
        m_realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
        const double period = kBesideBudgetMs;
        double next = nowMs();
        while (!m_stop.load())
        {
            const bool strike = m_strike.exchange(false);
            const bool release = !strike && m_release.exchange(false);
            const int phase = m_phase.load();
            const ThreadCounts counts = threadCounts();
            const double start = nowMs();
            m_player.run(kBesideBlock, strike ? m_chord : m_letGo, strike || release ? std::size(m_chord) : 0);
            const double took = nowMs() - start;
            const ThreadCounts now = threadCounts();
            if (phase != kNoPhase && !strike)
            {
                m_times[phase].push_back(took);
                m_counts[phase].faults += now.faults - counts.faults;
                m_counts[phase].preempted += now.preempted - counts.preempted;
            }
            ++m_blocks;
            next += period;
            if (next < nowMs())
                next = nowMs(); // a late block is not made up for with a burst
            timespec until{};
            until.tv_sec = static_cast<time_t>(next / 1000.0);
            until.tv_nsec = static_cast<long>((next - static_cast<double>(until.tv_sec) * 1000.0) * 1.0e6);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        }
    }

    Player& m_player;
    Midi m_chord[kChordKeys + 1];
    Midi m_letGo[kChordKeys + 1];
    std::vector<double> m_times[2];
    ThreadCounts m_counts[2];
    std::atomic<bool> m_stop{ false }, m_strike{ false }, m_release{ false }, m_realTime{ false };
    std::atomic<int> m_phase{ kNoPhase };
    std::atomic<long> m_blocks{ 0 };
    std::thread m_thread;
};

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
    return values[index];
}

int runBeside(const char* name, const std::function<std::unique_ptr<Player>()>& make, int rounds)
{
    std::unique_ptr<Player> playing = make();
    if (playing == nullptr)
        return 1;
    const double one = privateMegabytes();
    // This thread (the host's) keeps off the playing instance's core.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (int c = 0; c + 1 < static_cast<int>(std::thread::hardware_concurrency()); ++c)
        CPU_SET(c, &cpus);
    pthread_setaffinity_np(pthread_self(), sizeof(cpus), &cpus);

    PlayingThread thread(*playing);
    const auto waitBlocks = [&thread](long count) {
        const long until = thread.blocks() + count;
        while (thread.blocks() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    std::vector<double> frees[2];
    std::vector<double> left[2];
    std::vector<double> returned[2];
    // Interrupts from other cores the playing core took while the side's blocks were timed.
    const int playingCore = static_cast<int>(std::thread::hardware_concurrency()) - 1;
    long interrupts[2] = {};
    double stolen[2] = {};
    double timedMs[2] = {};
    for (int round = 0; round < 2 * rounds; ++round)
    {
        const int side = round % 2 == 0 ? PlayingThread::kFreeing : PlayingThread::kFreeingKept;
        g_returnMemory = side == PlayingThread::kFreeing;
        std::vector<std::unique_ptr<Player>> others;
        for (int i = 0; i < kOthers; ++i)
        {
            others.push_back(make());
            if (others.back() == nullptr)
                return 1;
        }
        thread.strike();
        waitBlocks(20);
        const long interruptsBefore = crossCoreInterrupts(playingCore);
        const double stolenBefore = stolenMs(playingCore);
        const double timedFrom = nowMs();
        thread.setPhase(side);
        for (auto& other : others)
        {
            const double start = nowMs();
            other.reset();
            frees[side].push_back(nowMs() - start);
        }
        // The blocks are timed for kTailMs after the last free whatever the side; the plug-ins
        // give the memory back on a thread of their own once none of them sounds: the player lets
        // go and the memory is measured after the return.
        const double lastFree = nowMs();
        while (nowMs() < lastFree + kTailMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        thread.setPhase(PlayingThread::kNoPhase);
        interrupts[side] += crossCoreInterrupts(playingCore) - interruptsBefore;
        stolen[side] += stolenMs(playingCore) - stolenBefore;
        timedMs[side] += nowMs() - timedFrom;
        thread.release();
        const double letGo = nowMs();
        waitForFreedMemoryReturn();
        returned[side].push_back(nowMs() - letGo);
        left[side].push_back(privateMegabytes() - one);
        g_returnMemory = true;
    }
    const char* sideNames[] = { "with the return of memory", "without it" };
    std::printf("%-4s  %s, %d rounds a side; blocks while 7 instances are freed (ms; budget %.2f):\n", name,
                thread.realTime() ? "playing on a real-time thread" : "playing on an ordinary thread (no real-time priority allowed)",
                rounds, kBesideBudgetMs);
    double worst[2], p999[2], freeMedian[2];
    for (int side = 0; side < 2; ++side)
    {
        const std::vector<double>& times = thread.times(side);
        worst[side] = times.empty() ? 0.0 : *std::max_element(times.begin(), times.end());
        p999[side] = quantile(times, 0.999);
        freeMedian[side] = quantile(frees[side], 0.5);
        std::printf("      %-26s worst %7.2f  99.9%% %7.2f  99%% %6.2f  median %5.2f (%zu blocks)   a free: "
                    "median %6.1f ms, worst %7.1f ms   left over one instance: median %+6.1f MB\n",
                    sideNames[side], worst[side], p999[side], quantile(times, 0.99), quantile(times, 0.5), times.size(),
                    freeMedian[side], quantile(frees[side], 1.0), quantile(left[side], 0.5));
        const double perSecond = timedMs[side] > 0.0 ? 1000.0 / timedMs[side] : 0.0;
        std::printf("      %-26s its blocks took %ld page faults and were preempted %ld times; its core took %.0f "
                    "interrupts from other cores and lost %.1f ms to the hypervisor a second; the return made %.0f ms "
                    "after the player let go (median)\n",
                    "", thread.faults(side), thread.preempted(side), perSecond * static_cast<double>(interrupts[side]),
                    perSecond * stolen[side], quantile(returned[side], 0.5));
    }
    const auto noWorse = [](double with, double without) { return with <= 1.25 * without + 0.2; };
    const auto verdict = [](bool ok) { return ok ? "within" : "OVER"; };
    std::printf("      verdicts: worst block %s (with the return no worse than without), 99.9%% %s, worst %s the budget, "
                "a free %s 25 ms, seven freed %s 20 MB of one instance\n",
                verdict(noWorse(worst[0], worst[1])), verdict(noWorse(p999[0], p999[1])),
                verdict(worst[0] <= kBesideBudgetMs), verdict(freeMedian[0] < 25.0),
                verdict(quantile(left[0], 0.5) < 20.0));
    return 0;
}

// One case in this process: "lv2" or "clap"; "free", "cycles" or "beside".
int runCase(const std::string& format, const std::string& kind, const juce::File& set, int rounds)
{
    realdata::RealDataFolders data(set);
    if (!data.fixtureWritten())
        std::fprintf(stderr, "BM_FreedInstances: warning: a factory folder exists; the plug-ins play what it holds\n");
    void* library = nullptr;
    std::unique_ptr<clapTest::LoadedModule> module;
    if (format == "lv2")
        library = lv2host::open(g_lv2Bundle);
    else
        module = std::make_unique<clapTest::LoadedModule>(g_clapModule.c_str());
    if (library == nullptr && (module == nullptr || module->factory == nullptr))
    {
        std::fprintf(stderr, "BM_FreedInstances: cannot load the %s plug-in\n", format.c_str());
        return 1;
    }
    const std::function<std::unique_ptr<Player>()> make = [&]() -> std::unique_ptr<Player> {
        std::unique_ptr<Player> player;
        if (library != nullptr)
            player = std::make_unique<Lv2Player>(library);
        else
            player = std::make_unique<ClapPlayer>(module->factory);
        if (!player->ready())
            return nullptr;
        player->play();
        return player;
    };
    const char* name = format == "lv2" ? "LV2" : "CLAP";
    if (kind == "beside")
    {
        if (runBeside(name, make, rounds) != 0)
            return 1;
    }
    else if (kind == "free")
    {
        std::vector<std::unique_ptr<Player>> players;
        players.push_back(make());
        if (players.back() == nullptr)
            return 1;
        const double one = privateMegabytes();
        while (players.size() < kInstances)
            if (players.emplace_back(make()) == nullptr)
                return 1;
        const double eight = privateMegabytes();
        // Each free as the host's thread takes it: its time and the page faults it took.
        std::vector<double> times;
        long faults = 0;
        while (players.size() > 1)
        {
            const ThreadCounts before = threadCounts();
            const double start = nowMs();
            players.pop_back();
            times.push_back(nowMs() - start);
            faults += threadCounts().faults - before.faults;
        }
        waitForFreedMemoryReturn();
        const double freed = privateMegabytes();
        std::printf("%-4s  one instance %6.1f MB  eight %6.1f MB  seven of them freed %6.1f MB  (%+.1f MB over one)\n",
                    name, one, eight, freed, freed - one);
        std::printf("%-4s  a free on the host's thread: median %.1f ms, worst %.1f ms, %ld page faults a free\n", name,
                    quantile(times, 0.5), quantile(times, 1.0), faults / static_cast<long>(std::max<size_t>(1, times.size())));
        players.clear();
    }
    else
    {
        std::string course;
        double first = 0.0, last = 0.0;
        for (int cycle = 0; cycle < kCycles; ++cycle)
        {
            if (make() == nullptr)
                return 1;
            waitForFreedMemoryReturn();
            last = privateMegabytes();
            if (cycle == 0)
                first = last;
            course += juce::String(last, 1).toStdString() + " ";
        }
        std::printf("%-4s  %d create/play/free cycles: %s MB  (%+.1f MB from the first)\n", name, kCycles, course.c_str(),
                    last - first);
    }
    std::fflush(stdout);
    // JUCE's clean-up at exit may still reach into the library: it stays loaded.
    if (module != nullptr)
        module->unload();
    return 0;
}
}

int main(int argc, char** argv)
{
    juce::String bank = Q7R_TIMGM6MB_PATH;
    bool beside = false;
    int rounds = 10;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--bank" && i + 1 < argc)
            bank = argv[++i];
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--beside")
            beside = true;
        else if (arg == "--lv2" && i + 1 < argc)
            g_lv2Bundle = argv[++i];
        else if (arg == "--clap" && i + 1 < argc)
            g_clapModule = argv[++i];
    }
    if (argc >= 8 && std::string(argv[1]) == "--case")
    {
        g_lv2Bundle = argv[6];
        g_clapModule = argv[7];
        return runCase(argv[2], argv[3], juce::File(juce::String(argv[4])), std::atoi(argv[5]));
    }

    const juce::File set = demoset::cached(bank);
    if (!set.isDirectory())
    {
        std::fprintf(stderr, "BM_FreedInstances: no demo set from %s\n", bank.toRawUTF8());
        return 1;
    }
    std::printf("demo set from %s; private memory (Private_Clean + Private_Dirty)\n", bank.toRawUTF8());
    std::fflush(stdout);
    int status = 0;
    const std::vector<const char*> kinds = beside ? std::vector<const char*>{ "beside" }
                                                  : std::vector<const char*>{ "free", "cycles" };
    for (const char* kind : kinds)
        for (const char* format : { "lv2", "clap" })
        {
            const std::string command = std::string("'") + argv[0] + "' --case " + format + " " + kind + " '"
                                        + set.getFullPathName().toStdString() + "' " + std::to_string(rounds) + " '"
                                        + g_lv2Bundle + "' '" + g_clapModule + "'";
            status |= std::system(command.c_str());
        }
    return status == 0 ? 0 : 1;
}
