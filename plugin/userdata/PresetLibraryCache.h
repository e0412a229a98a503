#pragma once

#include <memory>

#include <juce_core/juce_core.h>

#include "plugin/userdata/PresetEntry.h"
#include "plugin/userdata/cUserFile.h"

// The preset libraries this process has read or written, shared by all its instances: a library
// file is read again only once it has changed, and instances of one library share the memory of
// its records (their texts are shared, not copied). A library is kept only while an instance
// holds it.
namespace presetLibraryCache
{
using Records = std::shared_ptr<const juce::Array<PresetEntry>>;

// The records read or written as the file with this identity, or none.
Records find(const cUserFile::Identity& file);
// Remembers the records of the file with this identity; an invalid identity is not remembered.
void remember(const cUserFile::Identity& file, const Records& records);
}
