#pragma once

// Counts the memory system calls (brk, mmap, munmap, mprotect) of one thread: the calls by which
// the C library's allocator grows, maps an arena or changes its pages, which it makes from
// inside itself where no replaced function sees them. watchThisThread() gives the calling thread
// (for the rest of its life, and threads it starts) a kernel filter that hands each such call to
// a supervisor thread; the supervisor counts it while g_memoryCounting is set and lets it go on
// unchanged. Include it in exactly one source file of the program. Where the kernel offers no
// such filter, or a sanitizer's allocator maps memory of its own, nothing is watched and
// watchThisThread() says so.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

static std::atomic<bool> g_memoryCounting{ false };
static std::atomic<long> g_memorySyscalls{ 0 };

namespace memorycount
{
// One per watched thread, started before its filter, so that it is never filtered itself; it
// serves the thread and its children for the rest of the process (a filtered call with nobody
// to hear it would fail).
struct Supervisor
{
    std::atomic<int> listener{ -1 };

    Supervisor()
    {
        std::thread([this] {
            int fd = -1;
            while ((fd = listener.load(std::memory_order_acquire)) == -1)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (fd < 0)
                return; // no filter came
            for (;;)
            {
                seccomp_notif request{};
                if (::ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0)
                    continue;
                if (g_memoryCounting.load(std::memory_order_relaxed))
                    g_memorySyscalls.fetch_add(1, std::memory_order_relaxed);
                seccomp_notif_resp response{};
                response.id = request.id;
                response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
                ::ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &response);
            }
        }).detach();
    }
};

inline bool sanitizedAllocator() noexcept
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
}

// False when the thread cannot be watched (the counts then stay 0 and mean nothing).
inline bool watchThisThread() noexcept
{
#if defined(__x86_64__)
    if (memorycount::sanitizedAllocator())
        return false;
    auto* supervisor = new memorycount::Supervisor; // never freed: see above
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_brk, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mmap, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_munmap, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mprotect, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
    };
    sock_fprog program{ static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter };
    const long fd = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                        ? ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program)
                        : -1;
    if (fd < 0)
    {
        supervisor->listener.store(-2, std::memory_order_release);
        return false;
    }
    supervisor->listener.store(static_cast<int>(fd), std::memory_order_release);
    return true;
#else
    return false;
#endif
}
