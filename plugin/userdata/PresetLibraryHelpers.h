#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include "plugin/userdata/PresetEntry.h"

// What the preset library's own files share: paths for system calls, moving a file aside, the
// texts of its reports and the JSON form of a record.
namespace presetLibrary
{
const char* path(const juce::File& file);

// Moves a file aside by renaming it to "<name>.<label>" (numbered when taken): nothing is read,
// so it works whatever its size. The new place, or an invalid file.
juce::File moveAside(const juce::File& file, const juce::String& label);
// Gives the file a second name "<name>.<label>" (numbered when taken) and leaves it where it is,
// so that nothing is missing from its place until a new file replaces it in one rename. Where
// the file system has no hard links, the file moves there instead (moved is then true). The new
// name, or an invalid file.
juce::File linkAside(const juce::File& file, const juce::String& label, bool& moved);
// The siblings a file was kept aside as ("<name>.<label>", "<name>.<label>-2", ...), numbered
// order.
juce::Array<juce::File> keptAside(const juce::File& file, const juce::String& label);

// Now, as a record's dates are written.
juce::String timeText();

// Names as a message lists them: as many as fit in about maxCharacters, then how many more.
juce::String listed(const juce::StringArray& names, int maxCharacters = 200);

// Where this thread's errors go instead of an alert while it finishes a pending store; none
// otherwise. Per thread: an error another thread reports meanwhile is shown as ever.
juce::String*& errorSink();

// A record as the user database holds it.
nlohmann::json userRecord(const PresetEntry& entry);
// The JSON text, with CR LF line breaks when asked; empty when it cannot be made.
juce::String dump(const nlohmann::json& json, int indent, bool crlf = false);

// Enters a library's change: off the message thread it waits its turn, on it it only tries,
// so the message thread never waits for a store under way.
class ChangeGuard
{
public:
    explicit ChangeGuard(juce::CriticalSection& lock);
    ~ChangeGuard();
    bool entered() const { return m_entered; }

private:
    juce::CriticalSection& m_lock;
    const bool m_entered;
    JUCE_DECLARE_NON_COPYABLE(ChangeGuard)
};
}
