#pragma once

// How one copy of the plug-in hands its record of sound (plugin/ProcessSounding.h) to another in
// the same process: through the format's own entry point, under a name no host asks for.
namespace sharedSounding
{
// A CLAP copy answers it from clap_entry's get_factory.
inline constexpr const char* kClapFactoryId = "com.kestrano.q7r.sounding-record.1";
// An LV2 copy answers it from its descriptor's extension_data.
inline constexpr const char* kLv2ExtensionUri = "https://kestrano.example/plugins/q7r-electric-piano#sounding-record-1";
}
