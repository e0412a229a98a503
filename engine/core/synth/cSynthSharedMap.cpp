/*
 * Keeps shared objects in a fixed array that is searched linearly by key length and bytes. get
 * appends a new entry when the key is unknown, fits in kMaxKeyLength and the table has room. find
 * only looks a key up and never adds one.
 */
#include "core/synth/cSynthSharedMap.h"

#include <algorithm>
#include <cstring>

#include "core/runtime/cLog.h"

// The length is compared first, so a key that is a prefix of a stored key never matches it. The
// entries are mutable, which lets this const search hand out writable entries to get.
cSynthSharedMap::Entry* cSynthSharedMap::lookup(const std::string& key) const
{
    for (size_t i = 0; i < m_count; ++i)
        if (m_entries[i].length == key.size() && std::memcmp(m_entries[i].key, key.data(), key.size()) == 0)
            return &m_entries[i];
    return nullptr;
}

cSynthSharedObject* cSynthSharedMap::get(const std::string& key)
{
    if (Entry* entry = lookup(key))
        return &entry->object;
    // When the map is full, later new keys fail, but lookups of keys already stored still succeed
    // above.
    if (key.size() > kMaxKeyLength || m_count >= kCapacity)
    {
        // The key is printed cut to kMaxKeyLength characters, so an overlong key does not flood
        // the log.
        cLog::getInstance().log(3, "No room for shared object %.*s!!!", static_cast<int>(std::min<size_t>(key.size(), kMaxKeyLength)), key.c_str());
        return nullptr;
    }
    Entry& entry = m_entries[m_count++];
    std::memcpy(entry.key, key.data(), key.size());
    entry.key[key.size()] = '\0';
    entry.length = key.size();
    return &entry.object;
}

const cSynthSharedObject* cSynthSharedMap::find(const std::string& key) const
{
    const Entry* entry = lookup(key);
    return entry != nullptr ? &entry->object : nullptr;
}
