#pragma once

class cDspVoice;
class cDspEffect;

// The receiver of audio messages: one operation per message kind, called on the audio thread
// in posting order when the queue is drained.
class cAudioMessageDelegate
{
public:
    virtual ~cAudioMessageDelegate() = default;

    virtual void addVoice(cDspVoice* voice) noexcept = 0;
    virtual void removeVoice(cDspVoice* voice) noexcept = 0;
    virtual void releaseVoice(cDspVoice* voice) noexcept = 0;
    virtual void addEffect(cDspEffect* effect) noexcept = 0;
    virtual void deleteEffect(cDspEffect* effect) noexcept = 0;
    virtual void releaseEffect(cDspEffect* effect) noexcept = 0;
    virtual void setParameter(cDspEffect* job, int id, int value) noexcept = 0;
    virtual void setEffectParameter(cDspEffect* job, int id, int value) noexcept = 0;
};
