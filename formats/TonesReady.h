#pragma once

// A query no host asks for, made for test hosts, which play a fresh instance only once it can
// sound: whether its banks are handed over, each channel has its tone and the ready instruments
// stand at full depth. The CLAP plug-in hands it out through get_extension, the LV2 descriptor
// through extension_data, by the ids below; `instance` is the clap_plugin_t or the LV2 handle.
// Asked between blocks, on the thread that plays them.
namespace q7r
{
inline constexpr const char* kTonesReadyClapId = "com.kestrano.q7r.tones-ready";
inline constexpr const char* kTonesReadyLv2Uri = "https://kestrano.example/plugins/q7r-electric-piano:tonesReady";

struct TonesReady
{
    bool (*ready)(const void* instance);
};
}
