#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

// Every live object of one kind in the module, for a change one of them makes that all must take
// (instances of the plug-in share the user's files). An object joins in its constructor and leaves
// in its destructor; each is reached under the set's lock, so it cannot leave meanwhile.
template <typename T>
class cLiveSet
{
public:
    static void join(T* object)
    {
        const std::lock_guard<std::mutex> guard(lock());
        members().push_back(object);
    }
    static void leave(T* object)
    {
        const std::lock_guard<std::mutex> guard(lock());
        auto& all = members();
        all.erase(std::remove(all.begin(), all.end(), object), all.end());
    }
    template <typename Visit>
    static void forEach(Visit visit)
    {
        const std::lock_guard<std::mutex> guard(lock());
        for (T* object : members())
            visit(*object);
    }

private:
    static std::mutex& lock()
    {
        static std::mutex shared;
        return shared;
    }
    static std::vector<T*>& members()
    {
        static std::vector<T*> all;
        return all;
    }
};
