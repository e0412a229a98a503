// A host that ends with plug-in instances alive, as script hosts, scanners and hosts leaving on an
// error do: it opens the built LV2 binary (as lilv opens it) or the built CLAP file, makes COUNT
// instances, plays a held note through each, and returns from main without freeing an instance,
// deactivating one or unloading the module. The process must still end with status 0, with no
// thread of the plug-ins left running once the exit handlers and static destructors have run.
//
//   PluginExitHost lv2|clap PATH COUNT             one such host
//   PluginExitHost lv2|clap PATH COUNT ROUNDS      the same host ROUNDS times, each a process of its
//                                                  own, with the sine bank in the factory folder;
//                                                  fails unless every round ends with status 0
//   PluginExitHost fork LV2-BINARY CLAP-FILE CASE   the plug-ins' instances as CASE leaves them, then
//                                                  children made by fork() that call exit(0), as a
//                                                  host's helper child may: each must end at once
//                                                  with status 0, though the threads the plug-ins
//                                                  started are not in the child; then the host
//                                                  returns from main as above. CASE: both-alive,
//                                                  clap-freed-beside-one, clap-freed, clap-deinit
//                                                  (freed, the module's entry ended but the module
//                                                  kept), both-freed
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "formats/clap/ClapAbi.h"
#include "RealDataFolders.h"
#include "support/PrivateMemory.h"

extern char** environ;

namespace
{
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr int kBlocks = 40;

// What the instances play into; never freed, as the instances are not.
struct Audio
{
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
};

// What the host made, for the cases that free it again.
std::vector<LV2_Handle> g_lv2Instances;
const LV2_Descriptor* g_lv2Descriptor = nullptr;
std::vector<const clap_plugin_t*> g_clapPlugins;
const clap_plugin_entry_t* g_clapEntry = nullptr;

int runLv2(const char* binary, int count)
{
    void* library = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
    const auto entry = library != nullptr ? reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(
                                                dlsym(library, "lv2_descriptor"))
                                          : nullptr;
    const LV2_Descriptor* descriptor = entry != nullptr ? entry(0) : nullptr;
    if (descriptor == nullptr)
    {
        std::fprintf(stderr, "no LV2 plug-in in %s: %s\n", binary, dlerror());
        return 2;
    }
    static std::vector<std::string> uris;
    static LV2_URID_Map map{ nullptr, [](LV2_URID_Map_Handle, const char* uri) -> LV2_URID {
                                const auto found = std::find(uris.begin(), uris.end(), uri);
                                if (found != uris.end())
                                    return static_cast<LV2_URID>(found - uris.begin() + 1);
                                uris.emplace_back(uri);
                                return static_cast<LV2_URID>(uris.size());
                            } };
    static int32_t blockSize = kBlock;
    static LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, map.map(nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
          map.map(nullptr, LV2_ATOM__Int), &blockSize },
        {}
    };
    static const LV2_Feature mapFeature{ LV2_URID__map, &map };
    static const LV2_Feature bounded{ LV2_BUF_SIZE__boundedBlockLength, nullptr };
    static const LV2_Feature optionsFeature{ LV2_OPTIONS__options, options };
    static const LV2_Feature* features[] = { &mapFeature, &bounded, &optionsFeature, nullptr };
    std::string bundle(binary);
    bundle.erase(bundle.find_last_of('/') + 1);

    struct Ports
    {
        Audio audio;
        std::vector<uint64_t> input = std::vector<uint64_t>(256);
        std::vector<uint64_t> output = std::vector<uint64_t>(1024);
        float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    };
    g_lv2Descriptor = descriptor;
    for (int i = 0; i < count; ++i)
    {
        LV2_Handle instance = descriptor->instantiate(descriptor, kRate, bundle.c_str(), features);
        if (instance == nullptr)
        {
            std::fprintf(stderr, "instance %d not made\n", i);
            return 2;
        }
        auto* ports = new Ports;
        void* const data[] = { ports->audio.left.data(), ports->audio.right.data(), ports->input.data(),
                               ports->output.data(), &ports->latency, &ports->freeWheeling, &ports->enabled };
        for (uint32_t index = 0; index < std::size(data); ++index)
            descriptor->connect_port(instance, index, data[index]);
        descriptor->activate(instance);
        for (int block = 0; block < kBlocks; ++block)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(ports->input.data());
            sequence->atom.type = map.map(nullptr, LV2_ATOM__Sequence);
            sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
            sequence->body = { 0, 0 };
            if (block == 0)
            {
                auto* event = reinterpret_cast<LV2_Atom_Event*>(sequence + 1);
                event->time.frames = 0;
                event->body = { 3, map.map(nullptr, LV2_MIDI__MidiEvent) };
                const uint8_t on[] = { 0x90, 60, 100 };
                std::memcpy(event + 1, on, sizeof on);
                sequence->atom.size += static_cast<uint32_t>((sizeof(LV2_Atom_Event) + 3 + 7) / 8 * 8);
            }
            auto* output = reinterpret_cast<LV2_Atom*>(ports->output.data());
            output->type = 0;
            output->size = static_cast<uint32_t>(ports->output.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
            descriptor->run(instance, kBlock);
        }
        g_lv2Instances.push_back(instance);
    }
    return 0;
}

int runClap(const char* file, int count)
{
    void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    const auto* entry = module != nullptr ? static_cast<const clap_plugin_entry_t*>(dlsym(module, "clap_entry")) : nullptr;
    if (entry == nullptr || !entry->init(file))
    {
        std::fprintf(stderr, "no CLAP entry in %s: %s\n", file, dlerror());
        return 2;
    }
    g_clapEntry = entry;
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    // A host that offers no extension: the plug-in asks for main-thread callbacks, which this
    // host never gives.
    static clap_host_t host{ CLAP_VERSION_INIT, nullptr, "PluginExitHost", "Kestrano", "", "1",
                             [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                             [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {} };
    for (int i = 0; i < count; ++i)
    {
        const clap_plugin_t* plugin = factory != nullptr ? factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id) : nullptr;
        if (plugin == nullptr || !plugin->init(plugin) || !plugin->activate(plugin, kRate, 1, kBlock)
            || !plugin->start_processing(plugin))
        {
            std::fprintf(stderr, "instance %d not made\n", i);
            return 2;
        }
        auto* audio = new Audio;
        float* channels[] = { audio->left.data(), audio->right.data() };
        clap_audio_buffer_t buffer{};
        buffer.data32 = channels;
        buffer.channel_count = 2;
        clap_event_note_t on{};
        on.header = { sizeof on, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0 };
        on.note_id = 1;
        on.key = 60;
        on.velocity = 0.8;
        for (int block = 0; block < kBlocks; ++block)
        {
            struct Events
            {
                const clap_event_header_t* first;
                uint32_t count;
            } list{ &on.header, block == 0 ? 1u : 0u };
            const clap_input_events_t in{ &list,
                                          [](const clap_input_events_t* l) { return static_cast<const Events*>(l->ctx)->count; },
                                          [](const clap_input_events_t* l, uint32_t) { return static_cast<const Events*>(l->ctx)->first; } };
            const clap_output_events_t out{ nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; } };
            clap_process_t process{};
            process.steady_time = -1;
            process.frames_count = kBlock;
            process.audio_outputs = &buffer;
            process.audio_outputs_count = 1;
            process.in_events = &in;
            process.out_events = &out;
            if (plugin->process(plugin, &process) == CLAP_PROCESS_ERROR)
            {
                std::fprintf(stderr, "instance %d does not play\n", i);
                return 2;
            }
        }
        g_clapPlugins.push_back(plugin);
    }
    return 0;
}

// Registered before the module is opened, so it runs after the module's exit handlers and static
// destructors: any thread of the plug-ins still running then outlived the teardown. JUCE's timer
// thread is JUCE's own, idle, and can only be ended by JUCE's shutdown, which would delete what
// the live instances point to: it is left. A thread left ends the process with status 3.
void checkThreadsLeft()
{
    std::string left;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        if (task.path().filename() == std::to_string(getpid()))
            continue;
        std::string name;
        std::ifstream comm(task.path() / "comm");
        // A thread joined a moment ago may still be listed while it goes, its name no longer
        // readable: it has ended, it is not left.
        if (!std::getline(comm, name))
            continue;
        if (name != "JUCE Timer")
            left += " \"" + name + "\"";
    }
    if (!left.empty())
    {
        std::fprintf(stderr, "threads left after the exit handlers:%s\n", left.c_str());
        std::fflush(stderr);
        _exit(3);
    }
}

int runOnce(const std::string& format, const char* path, int count)
{
    return format == "lv2" ? runLv2(path, count) : runClap(path, count);
}

// A child made by fork() that ends by `exit` (which runs the exit handlers the plug-ins registered
// in the parent) or by `_exit` (which runs none): how it ended and how long the parent waited for
// it. A child still there after a minute is killed and reported so.
struct ChildEnd
{
    std::string ending;
    double ms = 0.0;
};

ChildEnd forkAndEnd(bool runExitHandlers)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        if (runExitHandlers)
            std::exit(0);
        _exit(0);
    }
    if (child < 0)
        return { "no child: fork failed" };
    int status = 0;
    pid_t reaped = 0;
    for (int waited = 0; (reaped = waitpid(child, &status, WNOHANG)) == 0 && waited < 300000; ++waited)
        usleep(200);
    if (reaped == 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return { "still running after a minute", 60000.0 };
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return { WIFEXITED(status)     ? "status " + std::to_string(WEXITSTATUS(status))
             : WIFSIGNALED(status) ? std::string("signal ") + strsignal(WTERMSIG(status))
                                   : "other",
             ms };
}

// Both plug-ins' threads run in the parent (the LV2 message thread, the CLAP ticker, the engines'
// and the tone builders'); a forked child has none of them. Its exit must neither wait for them
// nor join them: it ends with status 0 about as fast as a child that runs no exit handler at all
// (the quickest of several of each, taking turns, so that a loaded machine slows both alike).
// The case's instances made and freed. A freed instance starts the plug-ins' thread that gives
// its memory back, which then waits for the next free: a child inherits that wait, not the thread.
int makeCase(const std::string& name, const char* lv2Binary, const char* clapFile)
{
    const struct
    {
        const char* name;
        int lv2Made, clapMade, lv2Freed, clapFreed;
        bool deinit;
    } cases[] = {
        { "both-alive", 1, 1, 0, 0, false },
        { "clap-freed-beside-one", 0, 2, 0, 1, false },
        { "clap-freed", 0, 1, 0, 1, false },
        { "clap-deinit", 0, 1, 0, 1, true },
        { "both-freed", 1, 1, 1, 1, false },
    };
    const auto found = std::find_if(std::begin(cases), std::end(cases), [&](const auto& c) { return name == c.name; });
    if (found == std::end(cases))
    {
        std::fprintf(stderr, "no case %s\n", name.c_str());
        return 2;
    }
    if (found->lv2Made > 0)
        if (const int made = runLv2(lv2Binary, found->lv2Made); made != 0)
            return made;
    if (found->clapMade > 0)
        if (const int made = runClap(clapFile, found->clapMade); made != 0)
            return made;
    for (int i = 0; i < found->lv2Freed; ++i)
    {
        g_lv2Descriptor->deactivate(g_lv2Instances.back());
        g_lv2Descriptor->cleanup(g_lv2Instances.back());
        g_lv2Instances.pop_back();
    }
    for (int i = 0; i < found->clapFreed; ++i)
    {
        const clap_plugin_t* plugin = g_clapPlugins.back();
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
        plugin->destroy(plugin);
        g_clapPlugins.pop_back();
    }
    if (found->deinit)
        g_clapEntry->deinit();
    if ((found->lv2Freed > 0 || found->clapFreed > 0) && !waitForFreedMemoryReturn())
    {
        std::fprintf(stderr, "the freed memory was never given back\n");
        return 1;
    }
    return 0;
}

int forkedChildrenExit(const char* lv2Binary, const char* clapFile, const std::string& caseName)
{
    if (const int made = makeCase(caseName, lv2Binary, clapFile); made != 0)
        return made;
    constexpr int kTurns = 5;
    double quickestExit = 1.0e9, quickestBare = 1.0e9;
    int failures = 0;
    for (int turn = 0; turn < kTurns; ++turn)
    {
        const ChildEnd bare = forkAndEnd(false);
        const ChildEnd withHandlers = forkAndEnd(true);
        quickestBare = std::min(quickestBare, bare.ms);
        quickestExit = std::min(quickestExit, withHandlers.ms);
        if (withHandlers.ending != "status 0" || bare.ending != "status 0")
        {
            std::fprintf(stderr, "a forked child that calls exit(0) ended with %s after %.1f ms (_exit: %s)\n",
                         withHandlers.ending.c_str(), withHandlers.ms, bare.ending.c_str());
            ++failures;
            // One hung child is the fault; more would only outlast the test's time.
            if (withHandlers.ending.rfind("still", 0) == 0)
                break;
        }
    }
    std::printf("forked children: exit(0) in %.2f ms, _exit(0) in %.2f ms (the quickest of %d each)\n", quickestExit,
                quickestBare, kTurns);
    constexpr double kMostRatio = 50.0;
    if (quickestExit > kMostRatio * std::max(quickestBare, 0.05))
    {
        std::fprintf(stderr, "a forked child's exit(0) takes over %.0f times as long as its _exit(0)\n", kMostRatio);
        ++failures;
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
}

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
    {
        std::fprintf(stderr, "usage: %s lv2|clap PATH COUNT [ROUNDS] | fork LV2-BINARY CLAP-FILE CASE\n", argv[0]);
        return 2;
    }
    const std::string format = argv[1];
    if (format == "fork" && argc == 5)
    {
        const realdata::RealDataFolders data;
        std::atexit(checkThreadsLeft);
        return forkedChildrenExit(argv[2], argv[3], argv[4]);
    }
    const int count = std::atoi(argv[3]);
    if ((format != "lv2" && format != "clap") || count < 1)
        return 2;
    if (argc == 4)
    {
        std::atexit(checkThreadsLeft);
        return runOnce(format, argv[2], count);
    }

    const int rounds = std::atoi(argv[4]);
    const realdata::RealDataFolders data;
    if (!data.fixtureWritten())
        std::printf("no sine bank in the factory folder: the instances play without sound\n");
    std::map<std::string, int> endings;
    // A few rounds at a time: each round is a process of its own, mostly waiting on its start.
    constexpr int kAtOnce = 4;
    int started = 0;
    int running = 0;
    while (started < rounds || running > 0)
    {
        if (started < rounds && running < kAtOnce)
        {
            char* const args[] = { argv[0], argv[1], argv[2], argv[3], nullptr };
            pid_t child = -1;
            if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args, environ) != 0)
            {
                std::perror("posix_spawn");
                return 2;
            }
            ++started;
            ++running;
            continue;
        }
        int status = 0;
        if (wait(&status) < 0)
        {
            std::perror("wait");
            return 2;
        }
        --running;
        const std::string ending = WIFEXITED(status)   ? "status " + std::to_string(WEXITSTATUS(status))
                                   : WIFSIGNALED(status) ? std::string("signal ") + strsignal(WTERMSIG(status))
                                                         : "other";
        ++endings[ending];
    }
    std::printf("%s, %d instance%s left alive, %d rounds:", format.c_str(), count, count == 1 ? "" : "s", rounds);
    for (const auto& [ending, times] : endings)
        std::printf(" %s x %d;", ending.c_str(), times);
    std::printf("\n");
    return endings.size() == 1 && endings.count("status 0") == 1 ? 0 : 1;
}
