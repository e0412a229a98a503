#include "instruments/layers/cPluginLayerVoices.h"

#include "core/synth/cSynthVoice.h"
#include "instruments/layers/cPluginZonePlayer.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/model/cPluginContainer.h"

namespace
{
// While it lives, the voices started sound for the note on `key` (as played): the channel's
// note in hand is that key as the channel received it, and the one before comes back after.
class KeyInHand
{
public:
    KeyInHand(cPluginBase* owner, int key) noexcept : m_container(owner != nullptr ? owner->getContainer() : nullptr)
    {
        if (m_container == nullptr)
            return;
        m_handled = m_container->getNoteInHand();
        const int received = key - m_container->getKeyShift();
        m_container->setNoteInHand(received >= 0 && received < 128 ? received : -1);
    }
    ~KeyInHand()
    {
        if (m_container != nullptr)
            m_container->setNoteInHand(m_handled);
    }
    KeyInHand(const KeyInHand&) = delete;
    KeyInHand& operator=(const KeyInHand&) = delete;

private:
    cPluginContainer* const m_container;
    int m_handled = -1;
};
}

int cPluginLayerVoices::start(cPluginBase* owner, int key, int velocity, int layer, unsigned flags,
                              std::vector<cPluginVoiceRef>& kept, int shortening, int glideFrom) noexcept
{
    // The note's voices sound for its own key, also where another key's note-off hands the note
    // back to a key still down (a monophonic instrument's last-note priority).
    const KeyInHand inHand(owner, key);
    return cPluginZonePlayer::play(owner, key, velocity, layer, flags, &kept, shortening, glideFrom);
}

int cPluginLayerVoices::playForKey(cPluginBase* owner, int key, int velocity, int layer, unsigned flags) noexcept
{
    const KeyInHand inHand(owner, key);
    return cPluginZonePlayer::play(owner, key, velocity, layer, flags, nullptr);
}

void cPluginLayerVoices::release(const std::vector<cPluginVoiceRef>& voices, int key, int velocity) noexcept
{
    for (const cPluginVoiceRef& voice : voices)
        voice.release(key, velocity);
}
