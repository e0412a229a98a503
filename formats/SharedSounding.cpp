// Every copy of the plug-in in a process notes its sound in one record (plugin/ProcessSounding.h).
// Hosts load each module on its own (RTLD_LOCAL), so no symbol of one reaches the other by itself:
// each module exports a function that gives the record it uses, and as it is loaded (on the
// host's thread, before any instance of it exists) looks through the objects already loaded for
// another that exports it. It then holds that module open for its own lifetime and the whole
// process's (never closing it: its record must outlive every block that writes there) and uses
// its record; the first copy loaded keeps its own.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/ProcessSounding.h"

extern "C" __attribute__((visibility("default"))) processSounding::Record* q7r_electric_piano_sounding_v1() noexcept
{
    return &processSounding::shared();
}

namespace
{
using Give = processSounding::Record* (*)() noexcept;

void joinACopyLoadedBefore() noexcept
{
    try
    {
        std::vector<std::string> paths;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* found) {
                // The program itself is no plug-in, and the system's virtual object has no file.
                if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
                    static_cast<std::vector<std::string>*>(found)->emplace_back(info->dlpi_name);
                return 0;
            },
            &paths);
        for (const std::string& path : paths)
        {
            // Opened only if it is loaded already: a reference, nothing new mapped.
            void* const handle = dlopen(path.c_str(), RTLD_NOLOAD | RTLD_LAZY | RTLD_LOCAL);
            if (handle == nullptr)
                continue;
            const auto give = reinterpret_cast<Give>(dlsym(handle, "q7r_electric_piano_sounding_v1"));
            if (give != nullptr && give != &q7r_electric_piano_sounding_v1)
            {
                processSounding::join(*give());
                return;
            }
            dlclose(handle);
        }
    }
    catch (...)
    {
        // No room for the list: this copy keeps its own record, as a copy loaded alone does.
    }
    dlerror();
}

[[maybe_unused]] const bool g_joined = (joinACopyLoadedBefore(), true);
}
