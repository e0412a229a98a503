#pragma once

namespace clap_juce_extensions
{
// Per-processor CLAP properties. A processor derives from this in every build; only the CLAP
// wrapper raises the flags, so elsewhere it stays "not CLAP".
class clap_properties
{
public:
    // The wrapper raises this around createPluginFilter() (on the host's main thread), so a
    // processor already knows it runs under CLAP inside its own constructor.
    static inline bool building_clap = false;

    clap_properties() noexcept : is_clap(building_clap) {}
    virtual ~clap_properties() = default;

    // True when the processor is hosted by the CLAP wrapper.
    bool is_clap = false;
    // Raised by a processor whose last setStateInformation refused the bytes and applied nothing,
    // so that the wrapper can tell the host the state was not restored.
    bool state_refused = false;
};
} // namespace clap_juce_extensions
