#pragma once

#include <cstddef>
#include <string>

#include "core/synth/cSynthSharedObject.h"

// Shared objects by name. A fixed table, so that a tone change that finds or adds an entry on
// the audio thread allocates nothing; entries are never removed, so a returned entry stays
// valid as long as the map lives.
class cSynthSharedMap
{
public:
    static constexpr size_t kCapacity = 256;
    static constexpr size_t kMaxKeyLength = 63;

    cSynthSharedMap() = default;
    cSynthSharedMap(const cSynthSharedMap&) = delete;
    cSynthSharedMap& operator=(const cSynthSharedMap&) = delete;
    virtual ~cSynthSharedMap() = default;

    // The entry of the key, created empty (no object, no users) when the key is new; null when
    // the key is longer than kMaxKeyLength or the table is full.
    cSynthSharedObject* get(const std::string& key);
    const cSynthSharedObject* find(const std::string& key) const;
    size_t size() const { return m_count; }

private:
    struct Entry
    {
        char key[kMaxKeyLength + 1] = {};
        size_t length = 0;
        cSynthSharedObject object;
    };

    Entry* lookup(const std::string& key) const;

    mutable Entry m_entries[kCapacity];
    size_t m_count = 0;
};
