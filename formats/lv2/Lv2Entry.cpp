// The LV2 entry point, in front of JUCE's LV2 client (built with its own entry renamed): JUCE's
// state restore reports success whatever setStateInformation made of the bytes, so a host would
// take a refused project for a restored one. The descriptor handed out here is JUCE's, with the
// state interface's restore answering an error when the processor refused the state.
#include <cstring>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include "plugin/PluginProcessor.h"

extern "C" const LV2_Descriptor* q7r_juce_lv2_descriptor(uint32_t index);

namespace
{
const LV2_State_Interface* juceStateInterface()
{
    static const auto* const state = static_cast<const LV2_State_Interface*>(
        q7r_juce_lv2_descriptor(0)->extension_data(LV2_STATE__interface));
    return state;
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t flags, const LV2_Feature* const* features)
{
    AudioPluginAudioProcessor::takeStateRefusalOnThisThread();
    const auto status = juceStateInterface()->restore(instance, retrieve, handle, flags, features);
    if (AudioPluginAudioProcessor::takeStateRefusalOnThisThread() && status == LV2_STATE_SUCCESS)
        return LV2_STATE_ERR_UNKNOWN;
    return status;
}

const void* extensionData(const char* uri)
{
    if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0 && juceStateInterface() != nullptr)
    {
        static const LV2_State_Interface state{ juceStateInterface()->save, restore };
        return &state;
    }
    return q7r_juce_lv2_descriptor(0)->extension_data(uri);
}
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2_Descriptor descriptor = [] {
        LV2_Descriptor d = *q7r_juce_lv2_descriptor(0);
        d.extension_data = extensionData;
        return d;
    }();
    return &descriptor;
}
