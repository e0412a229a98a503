#pragma once

#include <atomic>

#include <semaphore.h>

// Objects the audio thread lets go of, deleted by another thread: a fixed ring for one writer
// (the audio thread) and one reader. Where no queue is kept, or the ring is full, the writer
// deletes at once as before. The reader sleeps until a post or a signal wakes it. A reader serving
// several queues gives each the queue it sleeps on as their wake: their posts and signals then
// wake it.
//
// A thread marked real-time (the audio callback, see cLog::ScopedRealtime) makes no system call
// here: its posts and signals only note the work, and the reader finds it when its bounded wait
// ends. A reader of such a writer must therefore bound its wait; other threads (offline renders,
// the message thread) wake it at once.
class cRetireQueue
{
public:
    static constexpr int kSize = 512;
    using Destroy = void (*)(void*);

    explicit cRetireQueue(cRetireQueue* wake = nullptr) noexcept;
    cRetireQueue(const cRetireQueue&) = delete;
    cRetireQueue& operator=(const cRetireQueue&) = delete;
    // Deletes what is still queued.
    ~cRetireQueue();

    // Writer: false when the ring is full (the object is then the caller's).
    bool post(void* object, Destroy destroy) noexcept;
    // Reader: deletes every queued object; returns how many.
    int drain();
    bool isEmpty() const noexcept;

    // Any thread: wakes the reader for other work. Never blocks: a semaphore post, or on a
    // real-time thread an atomic store only.
    void signal() noexcept;
    // Reader: sleeps until a post or a signal since the last wake, or for at most the time
    // (negative: no bound). Returns whether any came, noted ones from real-time threads included.
    bool waitForWork(int milliseconds = -1) noexcept;
    // Not on a real-time thread: wakes the reader when a real-time thread noted work since it
    // last looked (a look that finds nothing costs one load); whether it did.
    bool wakeIfNoted() noexcept;

    template <class T>
    static void release(cRetireQueue* queue, T* object)
    {
        if (object == nullptr)
            return;
        if (queue == nullptr || !queue->post(object, [](void* p) { delete static_cast<T*>(p); }))
            delete object;
    }

private:
    struct Entry
    {
        void* object = nullptr;
        Destroy destroy = nullptr;
    };

    cRetireQueue& wakeQueue() noexcept { return m_wake != nullptr ? *m_wake : *this; }
    // Takes every post of the semaphore and the noted work; returns whether there was any.
    bool takeWakes() noexcept;

    Entry m_entries[kSize];
    cRetireQueue* const m_wake;
    std::atomic<unsigned> m_written{ 0 };
    std::atomic<unsigned> m_read{ 0 };
    sem_t m_work;
    // Work noted by real-time threads since the reader last looked.
    std::atomic<bool> m_noted{ false };
};
