#pragma once

#include <memory>
#include <mutex>

// One object of a kind for the whole process, shared by every editor that holds it and deleted
// with the last holder. Editors of several plug-in instances in one host meet here.
template <typename T>
class ProcessShared
{
public:
    // The living object, or a new one from `make` (a std::shared_ptr<T>) when none is alive.
    template <typename Make>
    static std::shared_ptr<T> get(Make&& make)
    {
        std::lock_guard<std::mutex> lock(mutex());
        std::shared_ptr<T> strong = weak().lock();
        if (strong == nullptr)
        {
            strong = make();
            weak() = strong;
        }
        return strong;
    }

    static bool isAlive()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return !weak().expired();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::weak_ptr<T>& weak()
    {
        static std::weak_ptr<T> w;
        return w;
    }
};
