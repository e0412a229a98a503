#include "plugin/userdata/PresetLibraryCache.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace presetLibraryCache
{
namespace
{
struct Kept
{
    cUserFile::Identity file;
    std::weak_ptr<const juce::Array<PresetEntry>> records;
};

std::mutex& keptMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A handful at most: the factory and the user library of each HOME an instance ran with.
std::vector<Kept>& kept()
{
    static std::vector<Kept> list;
    return list;
}
}

Records find(const cUserFile::Identity& file)
{
    if (!file.isValid())
        return {};
    const std::lock_guard<std::mutex> lock(keptMutex());
    for (const auto& entry : kept())
        if (entry.file == file)
            return entry.records.lock();
    return {};
}

void remember(const cUserFile::Identity& file, const Records& records)
{
    if (!file.isValid() || records == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(keptMutex());
    auto& list = kept();
    // What no instance holds any more goes, and so does an older state of the same file.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&file](const Kept& entry) {
                                  return entry.records.expired()
                                         || (entry.file.device == file.device && entry.file.inode == file.inode);
                              }),
               list.end());
    list.push_back({ file, records });
}
}
