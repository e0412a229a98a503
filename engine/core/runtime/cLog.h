#pragma once

#include <atomic>
#include <cstddef>

// The one logger of the system: standard error only, one flushed line per call, four levels
// each with its own switch. A disabled level costs one test and formats nothing.
// A thread marked real-time (the audio callback) never writes: its lines wait in a fixed ring,
// without a lock or a heap call, until printDeferred prints them on another thread. Lines that
// find the ring full are counted and the count is printed with the rest.
class cLog
{
public:
    static constexpr int kLevelCount = 4;
    static constexpr int kDeferredLines = 64;

    // Marks the calling thread real-time for its scope (when `on`); an inner scope of a marked
    // thread changes nothing. Lock-free, no heap call.
    class ScopedRealtime
    {
    public:
        explicit ScopedRealtime(bool on = true) noexcept;
        ~ScopedRealtime();
        ScopedRealtime(const ScopedRealtime&) = delete;
        ScopedRealtime& operator=(const ScopedRealtime&) = delete;

    private:
        int m_slot = -1;
    };
    static bool isRealtimeThread() noexcept;

    cLog();
    virtual ~cLog();

    static cLog& getInstance();

    void setLevel(int level, bool enabled);
    void enableAll();
    void disableAll();
    void setThreshold(int threshold);
    bool isEnabled(int level) const;

    void log(int level, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

    // Whether lines from real-time threads wait to be printed.
    bool hasDeferred() const noexcept;
    // Prints the waiting lines in the order they came, with the count of those lost; returns how
    // many it printed. Not on a real-time thread.
    int printDeferred();

private:
    struct Line
    {
        std::atomic<size_t> sequence { 0 };
        int level = 0;
        double seconds = 0.0;
        char text[256] = {};
    };

    static void write(int level, double seconds, const char* text);
    bool defer(int level, const char* text) noexcept;

    bool m_enabled[kLevelCount];
    // A bounded queue for many writers and readers: each slot's sequence says whose turn it is.
    Line m_lines[kDeferredLines];
    std::atomic<size_t> m_pushed { 0 };
    std::atomic<size_t> m_popped { 0 };
    std::atomic<int> m_lost { 0 };
};
