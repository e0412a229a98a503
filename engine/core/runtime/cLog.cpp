#include "core/runtime/cLog.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <thread>

#include "core/runtime/cCurTime.h"

namespace
{
const char* const kLevelTags[cLog::kLevelCount] = { "", "INFO", "WARNING", "ERROR" };
// The threads marked real-time. Not thread_local: in a plug-in loaded at run time, the first
// touch of such a variable on a thread may allocate its storage.
constexpr int kRealtimeSlots = 16;
std::atomic<std::thread::id> s_realtime[kRealtimeSlots];
static_assert(std::atomic<std::thread::id>::is_always_lock_free, "the marks are read on the audio thread");
}

cLog::ScopedRealtime::ScopedRealtime(bool on) noexcept
{
    if (!on || isRealtimeThread())
        return;
    // With every slot taken (more real-time threads than any host runs) the thread logs directly.
    const std::thread::id self = std::this_thread::get_id();
    for (int slot = 0; slot < kRealtimeSlots; ++slot)
    {
        std::thread::id empty;
        if (s_realtime[slot].compare_exchange_strong(empty, self))
        {
            m_slot = slot;
            return;
        }
    }
}

cLog::ScopedRealtime::~ScopedRealtime()
{
    if (m_slot >= 0)
        s_realtime[m_slot].store(std::thread::id());
}

bool cLog::isRealtimeThread() noexcept
{
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& mark : s_realtime)
        if (mark.load(std::memory_order_relaxed) == self)
            return true;
    return false;
}

cLog::cLog()
{
    disableAll();
    for (size_t i = 0; i < static_cast<size_t>(kDeferredLines); ++i)
        m_lines[i].sequence.store(i, std::memory_order_relaxed);
    // A fork shares the ring's pages with the child until one side writes them: the first line
    // an audio thread defers after its host started a program would take a page fault. The
    // forking thread writes them again at once instead (each page holds a line's sequence).
    pthread_atfork(nullptr, [] {
        for (Line& line : getInstance().m_lines)
            line.sequence.fetch_add(0, std::memory_order_relaxed);
    }, nullptr);
}

cLog::~cLog() = default;

cLog& cLog::getInstance()
{
    static cLog instance;
    return instance;
}

namespace
{
// Made as the library loads: an audio thread's first log line must not build it (nor register
// its destructor, which allocates).
[[maybe_unused]] const cLog& g_logAtStart = cLog::getInstance();
}

void cLog::setLevel(int level, bool enabled)
{
    if (level < 0 || level >= kLevelCount)
        return;
    m_enabled[level] = enabled;
}

void cLog::enableAll()
{
    for (bool& e : m_enabled)
        e = true;
}

void cLog::disableAll()
{
    for (bool& e : m_enabled)
        e = false;
}

void cLog::setThreshold(int threshold)
{
    for (int level = 0; level < kLevelCount; ++level)
        m_enabled[level] = level <= threshold;
}

bool cLog::isEnabled(int level) const
{
    return level >= 0 && level < kLevelCount && m_enabled[level];
}

void cLog::log(int level, const char* format, ...)
{
    if (!isEnabled(level))
        return;

    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);

    if (isRealtimeThread())
    {
        if (!defer(level, message))
            m_lost.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    write(level, cCurTime::getSeconds(), message);
}

void cLog::write(int level, double seconds, const char* text)
{
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "[%f]", seconds);

    if (level == 0)
        std::fprintf(stderr, "%s\n", text);
    else
        std::fprintf(stderr, "q7r_synth: [%s]%s %s\n", kLevelTags[level], stamp, text);
    std::fflush(stderr);
}

bool cLog::defer(int level, const char* text) noexcept
{
    constexpr size_t kMask = static_cast<size_t>(kDeferredLines) - 1;
    static_assert((kDeferredLines & (kDeferredLines - 1)) == 0, "the ring size must be a power of two");
    size_t position = m_pushed.load(std::memory_order_relaxed);
    Line* line = nullptr;
    for (;;)
    {
        line = &m_lines[position & kMask];
        const size_t sequence = line->sequence.load(std::memory_order_acquire);
        const auto difference = static_cast<std::ptrdiff_t>(sequence - position);
        if (difference == 0)
        {
            if (m_pushed.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        }
        else if (difference < 0)
            return false;
        else
            position = m_pushed.load(std::memory_order_relaxed);
    }
    line->level = level;
    line->seconds = cCurTime::getSeconds();
    std::snprintf(line->text, sizeof(line->text), "%s", text);
    line->sequence.store(position + 1, std::memory_order_release);
    return true;
}

bool cLog::hasDeferred() const noexcept
{
    return m_pushed.load(std::memory_order_acquire) != m_popped.load(std::memory_order_acquire)
           || m_lost.load(std::memory_order_relaxed) != 0;
}

int cLog::printDeferred()
{
    constexpr size_t kMask = static_cast<size_t>(kDeferredLines) - 1;
    int printed = 0;
    size_t position = m_popped.load(std::memory_order_relaxed);
    for (;;)
    {
        Line& line = m_lines[position & kMask];
        const size_t sequence = line.sequence.load(std::memory_order_acquire);
        const auto difference = static_cast<std::ptrdiff_t>(sequence - (position + 1));
        if (difference < 0)
            break;
        if (difference > 0)
        {
            position = m_popped.load(std::memory_order_relaxed);
            continue;
        }
        if (!m_popped.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
            continue;
        // Copied out before the slot goes back to the writers.
        const int level = line.level;
        const double seconds = line.seconds;
        char text[sizeof(line.text)];
        std::snprintf(text, sizeof(text), "%s", line.text);
        line.sequence.store(position + kDeferredLines, std::memory_order_release);
        write(level, seconds, text);
        ++printed;
        position = m_popped.load(std::memory_order_relaxed);
    }
    if (const int lost = m_lost.exchange(0, std::memory_order_relaxed); lost > 0)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%d log lines from the audio thread lost", lost);
        write(3, cCurTime::getSeconds(), text);
    }
    return printed;
}
