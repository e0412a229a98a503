#pragma once

#include <atomic>

// Objects the audio thread lets go of, deleted by another thread: a fixed ring for one writer
// (the audio thread) and one reader. Where no queue is kept, or the ring is full, the writer
// deletes at once as before.
class cRetireQueue
{
public:
    static constexpr int kSize = 512;
    using Destroy = void (*)(void*);

    cRetireQueue() noexcept = default;
    cRetireQueue(const cRetireQueue&) = delete;
    cRetireQueue& operator=(const cRetireQueue&) = delete;
    // Deletes what is still queued.
    ~cRetireQueue();

    // Writer: false when the ring is full (the object is then the caller's).
    bool post(void* object, Destroy destroy) noexcept;
    // Reader: deletes every queued object; returns how many.
    int drain();
    bool isEmpty() const noexcept;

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

    Entry m_entries[kSize];
    std::atomic<unsigned> m_written{ 0 };
    std::atomic<unsigned> m_read{ 0 };
};
