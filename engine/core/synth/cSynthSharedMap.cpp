#include "core/synth/cSynthSharedMap.h"

cSynthSharedObject* cSynthSharedMap::get(const std::string& key)
{
    return &m_entries[key];
}

const cSynthSharedObject* cSynthSharedMap::find(const std::string& key) const
{
    const auto it = m_entries.find(key);
    return it != m_entries.end() ? &it->second : nullptr;
}
