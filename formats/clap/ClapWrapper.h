#pragma once

#include "formats/clap/ClapAbi.h"

// The module's one exported symbol; everything else stays inside the plug-in.
#define Q7R_CLAP_EXPORT __attribute__((visibility("default")))

extern "C" Q7R_CLAP_EXPORT const clap_plugin_entry_t clap_entry;
