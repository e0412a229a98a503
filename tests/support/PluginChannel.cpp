/*
 * Stands in for a channel around an instrument: it owns an engine whose workers start in the
 * constructor and stop in the destructor, a voice factory and controller state. newVoice takes a
 * voice from the factory and attaches it to this channel. render drives the engine block by block
 * into scratch buffers, and each block's output is overwritten by the next.
 */
#include "support/PluginChannel.h"

#include "core/runtime/EngineConfig.h"
#include "core/synth/cSynthVoice.h"

namespace pluginrig
{
Channel::Channel()
{
    engine.setMasterJoins(true);
    engine.startThreads();
}

Channel::~Channel()
{
    engine.stopThreads();
}

cSynthVoice* Channel::newVoice()
{
    cSynthVoice* voice = voices.allocateVoice();
    voice->attach(this);
    return voice;
}

void Channel::render(int blocks)
{
    float l[kEngineBlockSize];
    float r[kEngineBlockSize];
    float* outputs[2] = { l, r };
    for (int b = 0; b < blocks; ++b)
        engine.render(outputs, kEngineBlockSize);
}

void Channel::commitAndRender()
{
    // Posted messages are committed before the block renders, so the block already sees them.
    engine.commitMessages();
    render(1);
}
}
