#pragma once

#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioMessageDelegate.h"
#include "core/runtime/cLocklessFifo.h"

// Carries engine structure and parameter changes to the audio thread. Posts are staged until
// commit makes them visible together; dispatchAll hands every visible message to the delegate.
class cAudioMessageFifo
{
public:
    enum
    {
        kAddVoice = 0,
        kRemoveVoice,
        kReleaseVoice,
        kAddEffect,
        kDeleteEffect,
        kReleaseEffect,
        kSetParameter,
        kSetEffectParameter,
        kKindCount
    };

    struct _sMessage
    {
        int kind = 0;
        void* object = nullptr; // the cDspVoice or cDspEffect the kind names
        int id = 0;
        int value = 0;
    };

    explicit cAudioMessageFifo(cAudioMessageDelegate* delegate) noexcept : m_delegate(delegate) {}
    virtual ~cAudioMessageFifo() = default;

    cAudioMessageFifo(const cAudioMessageFifo&) = delete;
    cAudioMessageFifo& operator=(const cAudioMessageFifo&) = delete;

    // Each post returns 0, or -1 when the queue is full (logged; the message is lost).
    int postAddVoice(cDspVoice* voice) noexcept { return post(kAddVoice, voice); }
    int postRemoveVoice(cDspVoice* voice) noexcept { return post(kRemoveVoice, voice); }
    int postReleaseVoice(cDspVoice* voice) noexcept { return post(kReleaseVoice, voice); }
    int postAddEffect(cDspEffect* effect) noexcept { return post(kAddEffect, effect); }
    int postDeleteEffect(cDspEffect* effect) noexcept { return post(kDeleteEffect, effect); }
    int postReleaseEffect(cDspEffect* effect) noexcept { return post(kReleaseEffect, effect); }
    int postSetParameter(cDspEffect* job, int id, int value) noexcept { return post(kSetParameter, job, id, value); }
    int postSetEffectParameter(cDspEffect* job, int id, int value) noexcept
    {
        return post(kSetEffectParameter, job, id, value);
    }

    // Makes the messages posted since the last commit visible; returns their number.
    int commit() noexcept { return m_fifo.commit(); }

    // Dispatches the visible messages in posting order; returns how many it handled. A pass
    // handles at most one ring's worth, so a delegate that keeps posting cannot hold the audio
    // thread here: what it commits meanwhile waits for the next pass.
    int dispatchAll() noexcept;

    // Teardown: drops every pending message and deletes the effect modules whose add never
    // reached the engine (nobody else owns them once their instruments are gone).
    void deletePendingEffects() noexcept;

    // Whether one more post fits beside the staged and unread messages.
    bool hasRoom() const noexcept { return m_fifo.getReadable() + m_fifo.getStaged() < kAudioMessageQueueSize; }
    int getReadableCount() const noexcept { return m_fifo.getReadable(); }
    int getStagedCount() const noexcept { return m_fifo.getStaged(); }

private:
    int post(int kind, void* object) noexcept;
    int post(int kind, void* object, int id, int value) noexcept;
    void dispatch(const _sMessage& message) noexcept;

    cLocklessFifo<_sMessage, kAudioMessageQueueSize> m_fifo;
    cAudioMessageDelegate* m_delegate;
};
