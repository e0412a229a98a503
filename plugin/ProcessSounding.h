#pragma once

// Whether any instance of the plug-in in this process has sounded lately, for work of the
// process's own that would disturb a playing audio thread (the return of freed memory waits for a
// silence). Each audio thread notes a block that sounds with plain loads and, now and then, a
// relaxed store to one shared record: no lock, no system call, no heap, no first-use guard (the
// record and the pointer to it are constant-initialised at load). The threads that wait for the
// silence look at it at their own pace.
//
// One record serves every copy of the plug-in in the process: a host that loads the CLAP and the
// LV2 (each a module of its own, with its own copy of this code) must not return memory through
// one while an instance of the other plays. A module joins the record of a copy loaded before it
// as it is loaded (formats/SharedSounding.cpp), before any of its instances is made; the
// standalone program keeps its own.
#include <atomic>
#include <cstdint>

namespace processSounding
{
struct alignas(64) Record
{
    // Raised by each waiting thread as it looks.
    std::atomic<std::uint32_t> looks { 0 };
    // The count of looks a sounding block last found.
    std::atomic<std::uint32_t> sounded { 0 };
};

namespace detail
{
inline Record own;
inline std::atomic<Record*> record { &own };
}

// The record this copy uses (its own, or the one it joined).
inline Record& shared() noexcept
{
    return *detail::record.load(std::memory_order_acquire);
}

// At load only, before any instance of this copy plays: use another copy's record.
inline void join(Record& other) noexcept
{
    detail::record.store(&other, std::memory_order_release);
}

// Audio thread: this block sounded (or voices are held).
inline void note() noexcept
{
    Record& r = shared();
    // Written only when a look came since: a playing process does not dirty the record every block.
    const std::uint32_t looks = r.looks.load(std::memory_order_relaxed);
    if (r.sounded.load(std::memory_order_relaxed) != looks)
        r.sounded.store(looks, std::memory_order_relaxed);
}

// One waiting thread's looks. Several may wait at once (one per copy), each at its own pace:
// none clears what another has yet to see.
class Watch
{
public:
    // Whether any block sounded since this watch's last look (the first look: true).
    bool take() noexcept
    {
        Record& r = shared();
        const auto since = static_cast<std::int32_t>(r.sounded.load(std::memory_order_relaxed) - m_look);
        m_look = r.looks.fetch_add(1, std::memory_order_relaxed) + 1;
        // A block racing the look may store an older count: the next block sounding notes again.
        return since >= 0;
    }

private:
    std::uint32_t m_look = 0;
};
}
