#pragma once

#include <map>
#include <string>

#include "core/synth/cSynthSharedObject.h"

// Shared objects by name, in plain byte order of the name. Entries are never removed, so a
// returned entry stays valid as long as the map lives.
class cSynthSharedMap
{
public:
    cSynthSharedMap() = default;
    cSynthSharedMap(const cSynthSharedMap&) = delete;
    cSynthSharedMap& operator=(const cSynthSharedMap&) = delete;
    virtual ~cSynthSharedMap() = default;

    // The entry of the key, created empty (no object, no users) when the key is new.
    cSynthSharedObject* get(const std::string& key);
    const cSynthSharedObject* find(const std::string& key) const;
    size_t size() const { return m_entries.size(); }

private:
    // std::map nodes never move, which keeps handed-out entries valid.
    std::map<std::string, cSynthSharedObject> m_entries;
};
