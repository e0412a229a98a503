#pragma once
// Another program that holds the preset library's lock for a while, as a second instance of the
// instrument does while it writes.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

#include "plugin/userdata/PresetDatabase.h"
#include "plugin/userdata/cUserFile.h"

namespace testlib
{
// A child process that takes the lock of the user preset folder and keeps it for holdMs; returns
// once it holds it (-1 when it could not). Wait for it with waitpid.
inline pid_t holdPresetLibraryElsewhere(const juce::File& userPresetFolder, int holdMs)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(ready[0]);
        {
            const cUserFile::ScopedLock held(userPresetFolder.getChildFile(PresetDatabase::lockFileName), 0);
            const char byte = held.isLocked() ? 1 : 0;
            (void) !::write(ready[1], &byte, 1);
            juce::Thread::sleep(holdMs);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool holds = child > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    if (child > 0 && !holds)
        ::waitpid(child, nullptr, 0);
    return holds ? child : -1;
}
} // namespace testlib
