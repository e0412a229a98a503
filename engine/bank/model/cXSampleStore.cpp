#include "bank/model/cXSampleStore.h"

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "core/runtime/cFileStat.h"

namespace
{
struct KeyLess
{
    bool operator()(const cXSampleStore::Key& a, const cXSampleStore::Key& b) const
    {
        return std::tie(a.path, a.size, a.modified) < std::tie(b.path, b.size, b.modified);
    }
};

struct Registry
{
    std::mutex lock;
    std::map<cXSampleStore::Key, std::weak_ptr<const cXSampleData::Block>, KeyLess> blocks;

    // Forgets blocks whose last bank went.
    void prune()
    {
        for (auto it = blocks.begin(); it != blocks.end();)
            it = it->second.expired() ? blocks.erase(it) : std::next(it);
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}
}

cXSampleStore::Key cXSampleStore::keyOf(const std::string& path)
{
    const cFileStat stat(path);
    Key key;
    key.size = stat.getSize();
    if (key.size <= 0)
        return Key();
    key.path = stat.getFullPath();
    key.modified = stat.getModificationMilliseconds();
    return key;
}

std::shared_ptr<const cXSampleData::Block> cXSampleStore::find(const Key& key)
{
    if (!key.isValid())
        return nullptr;
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.blocks.find(key);
    return it != r.blocks.end() ? it->second.lock() : nullptr;
}

std::shared_ptr<const cXSampleData::Block> cXSampleStore::offer(const Key& key,
                                                                std::shared_ptr<const cXSampleData::Block> block)
{
    if (!key.isValid() || !block || block->count == 0)
        return block;
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.prune();
    std::weak_ptr<const cXSampleData::Block>& entry = r.blocks[key];
    if (std::shared_ptr<const cXSampleData::Block> existing = entry.lock())
        if (startsWith(*existing, block->words.get(), block->count, block->count))
            return existing;
    entry = block;
    return block;
}

bool cXSampleStore::startsWith(const cXSampleData::Block& block, const int16_t* head, uint32_t headCount,
                               uint32_t count)
{
    if (block.count != count || !block.words || head == nullptr)
        return false;
    uint32_t checked = count < kCheckedWords ? count : kCheckedWords;
    if (headCount < checked)
        checked = headCount;
    return std::memcmp(block.words.get(), head, static_cast<size_t>(checked) * 2) == 0;
}

int cXSampleStore::getBlockCount()
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.prune();
    return static_cast<int>(r.blocks.size());
}
