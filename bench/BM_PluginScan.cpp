// What a host pays to scan the built plug-ins, each step timed in a fresh process as a scanner
// loads a plug-in file: the CLAP file opened (dlopen: the libraries it pulls in relocated, its
// static objects built), its entry initialised and its factory and descriptor read; then, apart,
// one instance made and initialised (what a host does when it adds the plug-in) and its first
// activation (the engine and the DSP tables it shares built; banks too, where a factory folder
// holds them); and the LV2 binary opened with its descriptor read. Prints the median and the
// quickest of the runs.
//
//   BM_PluginScan [--clap FILE] [--lv2 BINARY] [--runs N]
//
// Each run is a process of its own (a module once loaded stays relocated in its process), started
// from this program as `BM_PluginScan --once clap|clap-scan|lv2 FILE`, which a profiler can run
// alone (clap-scan stops after the scan). Figures only; nothing is asserted.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lv2/core/lv2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/clap/ClapAbi.h"

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const clap_host_t* scanningHost()
{
    static const clap_host_t host{ CLAP_VERSION_INIT, nullptr, "BM_PluginScan", "Kestrano", "", "1",
                                   [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                                   [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {} };
    return &host;
}

// One run: the steps' times in ms on one line ("name=ms ..."), or a message and status 1.
int once(const std::string& kind, const char* path)
{
    const auto start = Clock::now();
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    const double opened = msSince(start);
    if (module == nullptr)
    {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    if (kind == "lv2")
    {
        const auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(module, "lv2_descriptor"));
        const LV2_Descriptor* descriptor = entry != nullptr ? entry(0) : nullptr;
        const double described = msSince(start);
        if (descriptor == nullptr)
            return 1;
        std::printf("dlopen=%.3f scan=%.3f\n", opened, described);
        return 0;
    }
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(module, "clap_entry"));
    if (entry == nullptr || !entry->init(path))
        return 1;
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_descriptor_t* descriptor =
        factory != nullptr && factory->get_plugin_count(factory) > 0 ? factory->get_plugin_descriptor(factory, 0) : nullptr;
    const double scanned = msSince(start);
    if (descriptor == nullptr)
        return 1;
    // What a profiler is pointed at: the scan alone.
    if (kind == "clap-scan")
    {
        std::printf("dlopen=%.3f scan=%.3f\n", opened, scanned);
        return 0;
    }
    const auto made = Clock::now();
    const clap_plugin_t* plugin = factory->create_plugin(factory, scanningHost(), descriptor->id);
    if (plugin == nullptr || !plugin->init(plugin))
        return 1;
    const double instance = msSince(made);
    const auto activating = Clock::now();
    if (!plugin->activate(plugin, 48000.0, 1, 512))
        return 1;
    const double activated = msSince(activating);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();
    std::printf("dlopen=%.3f scan=%.3f instance=%.3f activate=%.3f\n", opened, scanned, instance, activated);
    return 0;
}

std::map<std::string, std::vector<double>> runMany(const char* self, const std::string& kind, const char* path,
                                                   int runs)
{
    std::map<std::string, std::vector<double>> figures;
    for (int run = 0; run < runs; ++run)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::string kindArg = kind, pathArg = path;
        char onceArg[] = "--once";
        char* const args[] = { const_cast<char*>(self), onceArg, kindArg.data(), pathArg.data(), nullptr };
        pid_t child = -1;
        const bool spawned = posix_spawn(&child, self, &actions, nullptr, args, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        std::string out;
        char buffer[256];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<size_t>(n));
        close(pipeFds[0]);
        int status = 0;
        if (!spawned || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            std::fprintf(stderr, "%s: a run failed\n", path);
            break;
        }
        for (size_t at = 0; at < out.size();)
        {
            const size_t equals = out.find('=', at);
            const size_t end = out.find_first_of(" \n", equals);
            if (equals == std::string::npos || end == std::string::npos)
                break;
            figures[out.substr(at, equals - at)].push_back(std::atof(out.substr(equals + 1, end - equals - 1).c_str()));
            at = end + 1;
        }
    }
    return figures;
}

void print(const std::string& title, std::map<std::string, std::vector<double>> figures)
{
    std::printf("%s\n", title.c_str());
    for (const char* step : { "dlopen", "scan", "instance", "activate" })
    {
        auto& values = figures[step];
        if (values.empty())
            continue;
        std::sort(values.begin(), values.end());
        std::printf("  %-9s median %8.2f ms   quickest %8.2f ms   (%zu runs)\n", step, values[values.size() / 2],
                    values.front(), values.size());
    }
}
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0)
        return once(argv[2], argv[3]);

    std::string clap = Q7R_CLAP_PRODUCT_MODULE, lv2 = Q7R_LV2_BINARY;
    int runs = 15;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--clap")
            clap = argv[i + 1];
        else if (option == "--lv2")
            lv2 = argv[i + 1];
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    std::printf("Scanning the built plug-ins, each run a fresh process (dlopen = the file opened; scan = opened, "
                "entry initialised and descriptor read; instance = one made and initialised; activate = its first "
                "activation)\n");
    print("CLAP " + clap, runMany("/proc/self/exe", "clap", clap.c_str(), runs));
    print("LV2 " + lv2, runMany("/proc/self/exe", "lv2", lv2.c_str(), runs));
    return 0;
}
