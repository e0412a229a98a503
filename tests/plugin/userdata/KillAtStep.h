#pragma once

// A process that dies at its Nth write step (counted from 0), as kill -9 or a power cut would
// leave it: the kill tests call it in a forked child before the work they cut short.
#include <signal.h>

#include "plugin/userdata/cUserFile.h"

inline void killAtStep(int stop)
{
    cUserFile::stepHook() = [stop, count = 0](const char*) mutable {
        if (count++ == stop)
            ::raise(SIGKILL);
    };
}
