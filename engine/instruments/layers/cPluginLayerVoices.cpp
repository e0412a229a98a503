#include "instruments/layers/cPluginLayerVoices.h"

#include "core/synth/cSynthVoice.h"
#include "instruments/layers/cPluginZonePlayer.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/model/cPluginContainer.h"

int cPluginLayerVoices::start(cPluginBase* owner, int key, int velocity, int layer, unsigned flags,
                              std::vector<cPluginVoiceRef>& kept, int shortening, int glideFrom) noexcept
{
    // The note's voices sound for its own key, also where another key's note-off hands the note
    // back to a key still down (a monophonic instrument's last-note priority).
    cPluginContainer* const container = owner != nullptr ? owner->getContainer() : nullptr;
    const int handled = container != nullptr ? container->getNoteInHand() : -1;
    if (container != nullptr)
    {
        const int received = key - container->getKeyShift();
        container->setNoteInHand(received >= 0 && received < 128 ? received : -1);
    }
    const int started = cPluginZonePlayer::play(owner, key, velocity, layer, flags, &kept, shortening, glideFrom);
    if (container != nullptr)
        container->setNoteInHand(handled);
    return started;
}

void cPluginLayerVoices::release(const std::vector<cPluginVoiceRef>& voices, int key, int velocity) noexcept
{
    for (const cPluginVoiceRef& voice : voices)
        voice.release(key, velocity);
}
