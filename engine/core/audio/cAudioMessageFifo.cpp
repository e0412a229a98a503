/*
 * Posts take a free slot in the lockless ring and fill it, adding id and value for the parameter
 * kinds. dispatchAll drains the committed slots in order, passing each to the delegate operation
 * that matches its kind. deletePendingEffects is the teardown path: it commits, then drains
 * without dispatching, deleting only the effects still waiting to be added.
 */
#include "core/audio/cAudioMessageFifo.h"

#include "core/runtime/cLog.h"
#include "effects/modules/cDspEffect.h"

int cAudioMessageFifo::post(int kind, void* object) noexcept
{
    // Null means the ring has no free slot. A filled slot stays invisible to the reader until
    // commit.
    _sMessage* message = m_fifo.stage();
    if (message == nullptr)
    {
        cLog::getInstance().log(3, "AudioMessageFifo is full!!!");
        return -1;
    }
    message->kind = kind;
    message->object = object;
    return 0;
}

int cAudioMessageFifo::post(int kind, void* object, int id, int value) noexcept
{
    _sMessage* message = m_fifo.stage();
    if (message == nullptr)
    {
        cLog::getInstance().log(3, "AudioMessageFifo is full!!!");
        return -1;
    }
    message->kind = kind;
    message->object = object;
    message->id = id;
    message->value = value;
    return 0;
}

int cAudioMessageFifo::dispatchAll() noexcept
{
    int handled = 0;
    while (handled < kAudioMessageQueueSize)
    {
        const _sMessage* message = m_fifo.beginRead();
        if (message == nullptr)
            break;
        // The slot is released only after the delegate has returned.
        dispatch(*message);
        m_fifo.endRead();
        ++handled;
    }
    return handled;
}

void cAudioMessageFifo::dispatch(const _sMessage& message) noexcept
{
    // With no delegate, messages are still consumed and dropped.
    if (m_delegate == nullptr)
        return;
    // Both casts are made up front, and only the one that matches the kind is passed on. Unknown
    // kinds fall to default and are dropped.
    cDspVoice* voice = static_cast<cDspVoice*>(message.object);
    cDspEffect* effect = static_cast<cDspEffect*>(message.object);
    switch (message.kind)
    {
    case kAddVoice: m_delegate->addVoice(voice); break;
    case kRemoveVoice: m_delegate->removeVoice(voice); break;
    case kReleaseVoice: m_delegate->releaseVoice(voice); break;
    case kAddEffect: m_delegate->addEffect(effect); break;
    case kDeleteEffect: m_delegate->deleteEffect(effect); break;
    case kReleaseEffect: m_delegate->releaseEffect(effect); break;
    case kSetParameter: m_delegate->setParameter(effect, message.id, message.value); break;
    case kSetEffectParameter: m_delegate->setEffectParameter(effect, message.id, message.value); break;
    default: break;
    }
}

void cAudioMessageFifo::deletePendingEffects() noexcept
{
    // Committing first also reaches adds that were staged but never committed, which would
    // otherwise leak.
    m_fifo.commit();
    while (const _sMessage* message = m_fifo.beginRead())
    {
        // Other kinds are only dropped; their objects are not freed here.
        if (message->kind == kAddEffect)
            delete static_cast<cDspEffect*>(message->object);
        m_fifo.endRead();
    }
}
