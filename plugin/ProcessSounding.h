#pragma once

// Whether any instance of this module has sounded lately, for work of the process's own that
// would disturb a playing audio thread (the return of freed memory waits for a silence). Each
// audio thread notes a block that sounds with a plain load and, now and then, a relaxed store to
// one word: no lock, no system call, no heap, no first-use guard (the word is constant-initialised
// at load). The thread that waits for the silence takes the note as it looks, at its own pace.
#include <atomic>

namespace processSounding
{
namespace detail
{
inline std::atomic<bool> soundedSinceLook { false };
}

// Audio thread: this block sounded (or voices are held).
inline void note() noexcept
{
    // Written only when clear: a playing process does not dirty the shared word every block.
    if (!detail::soundedSinceLook.load(std::memory_order_relaxed))
        detail::soundedSinceLook.store(true, std::memory_order_relaxed);
}

// The waiting thread: whether any block sounded since its last look.
inline bool take() noexcept
{
    return detail::soundedSinceLook.exchange(false, std::memory_order_relaxed);
}
}
