// Every copy of the plug-in in a process notes its sound in one record (plugin/ProcessSounding.h).
// Hosts load each module on its own (RTLD_LOCAL), so nothing of one reaches the other by itself,
// and a module exports only its format's entry points. Each copy carries an ELF note that names it
// a copy of this plug-in; as it is loaded (on the host's thread, before any instance of it exists)
// it looks through the objects already loaded for another with that note, holds it open for the
// process's life (its record must outlive every block that writes there) and asks its entry point
// for its record. Only copies of this plug-in are called; the first copy loaded keeps its own.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstring>

#include "formats/SharedSounding.h"
#include "formats/clap/ClapAbi.h"
#include "plugin/ProcessSounding.h"

// The note: name "Q7R", its own type, a word of what it marks.
asm(".pushsection .note.q7r.sounding,\"a\",@note\n"
    ".balign 4\n"
    ".long 4\n"
    ".long 12\n"
    ".long 0x51375201\n"
    ".asciz \"Q7R\"\n"
    ".asciz \"sounding-v1\"\n"
    ".balign 4\n"
    ".popsection\n");

namespace
{
constexpr std::uint32_t kNoteType = 0x51375201u;

bool carriesTheNote(const dl_phdr_info& info) noexcept
{
    for (int i = 0; i < info.dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        const auto* at = reinterpret_cast<const unsigned char*>(info.dlpi_addr + segment.p_vaddr);
        const unsigned char* const end = at + segment.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end)
        {
            ElfW(Nhdr) header;
            std::memcpy(&header, at, sizeof header);
            const unsigned char* const name = at + sizeof header;
            const std::size_t nameSize = (header.n_namesz + 3u) & ~std::size_t(3);
            const std::size_t descSize = (header.n_descsz + 3u) & ~std::size_t(3);
            if (name + nameSize + descSize > end)
                break;
            if (header.n_type == kNoteType && header.n_namesz == 4 && std::memcmp(name, "Q7R", 4) == 0)
                return true;
            at = name + nameSize + descSize;
        }
    }
    return false;
}

processSounding::Record* recordOf(void* handle) noexcept
{
    if (const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry")))
        return entry->get_factory != nullptr
                   ? static_cast<processSounding::Record*>(const_cast<void*>(entry->get_factory(sharedSounding::kClapFactoryId)))
                   : nullptr;
    if (const auto describe = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor")))
    {
        const LV2_Descriptor* descriptor = describe(0);
        return descriptor != nullptr && descriptor->extension_data != nullptr
                   ? static_cast<processSounding::Record*>(const_cast<void*>(descriptor->extension_data(sharedSounding::kLv2ExtensionUri)))
                   : nullptr;
    }
    return nullptr;
}

struct Search
{
    std::uintptr_t self = 0;
    char path[4096] = {};
};

void joinACopyLoadedBefore() noexcept
{
    Dl_info own{};
    if (dladdr(reinterpret_cast<const void*>(&joinACopyLoadedBefore), &own) == 0)
        return;
    Search search;
    search.self = reinterpret_cast<std::uintptr_t>(own.dli_fbase);
    // Object by object: the walk holds the loader's lock, so opening happens after it.
    for (int skip = 0;; ++skip)
    {
        struct Walk
        {
            Search* search;
            int skip;
        } walk{&search, skip};
        search.path[0] = '\0';
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                auto& w = *static_cast<Walk*>(data);
                // The program itself has no name; a copy keeps the name its host gave it, a path
                // relative to where the host was then as well as a whole one.
                if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0' || info->dlpi_addr == w.search->self
                    || !carriesTheNote(*info))
                    return 0;
                if (w.skip-- > 0)
                    return 0;
                std::strncpy(w.search->path, info->dlpi_name, sizeof w.search->path - 1);
                return 1;
            },
            &walk);
        if (search.path[0] == '\0')
            break;
        // Opened only if it is loaded already: a reference, nothing new mapped.
        void* const handle = dlopen(search.path, RTLD_NOLOAD | RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr)
            continue;
        if (processSounding::Record* record = recordOf(handle))
        {
            processSounding::join(*record);
            return;
        }
        dlclose(handle);
    }
    dlerror();
}

[[maybe_unused]] const bool g_joined = (joinACopyLoadedBefore(), true);
}
