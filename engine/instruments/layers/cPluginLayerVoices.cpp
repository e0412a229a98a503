#include "instruments/layers/cPluginLayerVoices.h"

#include "core/synth/cSynthVoice.h"

int cPluginLayerVoices::start(cPluginBase* owner, int key, int velocity, int layer, unsigned flags,
                              std::vector<cPluginVoiceRef>& kept, int shortening, int glideFrom) noexcept
{
    return cPluginZonePlayer::play(owner, key, velocity, layer, flags, &kept, shortening, glideFrom);
}

void cPluginLayerVoices::release(const std::vector<cPluginVoiceRef>& voices, int key, int velocity) noexcept
{
    for (const cPluginVoiceRef& voice : voices)
        voice.release(key, velocity);
}
