#pragma once

#include "core/synth/CMidiChannel.h"
#include "core/synth/cSynthVoiceContainer.h"

class cAudioProcessorThread;

namespace voicefix
{
// The channel a voice is attached to, reduced to what a voice asks of it. Tunings are 0 until
// a test sets them; the key last asked for its tuning is kept.
class Channel : public cSynthVoiceContainer
{
public:
    explicit Channel(cAudioProcessorThread* audio) : m_audio(audio) {}

    cAudioProcessorThread* getAudioThread() override { return m_audio; }
    CMidiChannel* getMidiChannel() override { return &m_channel; }
    double getMasterTune() override { return m_masterTune; }
    double getKeyTune(int key) override
    {
        m_lastKeyAsked = key;
        return m_masterTune + (key >= 0 && key < 128 ? m_keyOffset[key] : 0.0);
    }
    double getMasterKeyTune() override { return m_masterKeyTune; }

    cAudioProcessorThread* m_audio;
    CMidiChannel m_channel;
    double m_masterTune = 0.0;
    double m_masterKeyTune = 0.0;
    double m_keyOffset[128] = {};
    int m_lastKeyAsked = -1000;
};
}
