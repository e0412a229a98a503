/*
 * Drives one channel of a whole engine harness for tests. The constructor dries the master reverb,
 * loads a bank and selects a program; note and controller calls then go to the harness on the
 * stored channel, and play renders whole blocks of left-channel audio. Voice queries walk the
 * synth's voice pool, counting busy voices or reading their velocity by layer and key. Free
 * helpers run script steps, measure a tone at the rig's 48 kHz rate and cut leading or trailing
 * spans of audio by milliseconds.
 */
#include "support/KindRig.h"

#include <algorithm>
#include <cmath>

#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "core/synth/cSynthVoice.h"
#include "core/synth/cSynthVoiceFactory.h"
#include "instruments/model/cPluginPipe.h"
#include "support/AudioMeasure.h"

namespace kindrig
{
Rig::Rig(const std::string& bankPath, int program, int channel) : m_channel(channel)
{
    m_harness.engine().postSetReverbParameter(6, 0);
    // The reverb change is only posted, so it is committed here before the bank loads and the
    // program is selected.
    m_harness.engine().commitMessages();
    m_harness.addBank(bankPath);
    select(program, channel);
}

Rig::~Rig()
{
    // The engine takes an effect module the instrument started only at its next block; one
    // that never reached it would be left behind when the engine goes.
    m_harness.renderLeft(1);
}

void Rig::select(int program, int channel)
{
    // Bank 0 is always used. The channel argument, not m_channel, is selected, so selecting
    // another channel still leaves on, off and cc aimed at m_channel.
    m_harness.selectPreset(channel, 0, program);
}

void perform(Rig& rig, const Step& step, std::vector<float>& audio)
{
    switch (step.op)
    {
    // A velocity of 0 in the step plays 100, so a script can leave b at its default.
    case On: rig.on(step.a, step.b == 0 ? 100 : step.b); break;
    case Off: rig.off(step.a); break;
    case Cc: rig.cc(step.a, step.b); break;
    // Play replaces the audio rather than appending to it, so after a script only the last Play's
    // output remains.
    case Play: audio = rig.play(step.a); break;
    }
}

std::vector<float> Rig::play(double milliseconds)
{
    // blocksFor turns the seconds into a whole number of blocks, so the rendered length is
    // block-sized rather than exactly the milliseconds asked.
    const int blocks = m_harness.blocksFor(milliseconds / 1000.0);
    return m_harness.renderLeft(blocks);
}



cPluginBase* Rig::instrument(int channel)
{
    // A negative channel means the rig's own channel. The result is null when the channel is
    // missing or its pipe is empty; otherwise it is the pipe's last node, and null again if that
    // node is not a cPluginBase.
    cSynthChannel* synthChannel = m_harness.synth().getChannel(channel < 0 ? m_channel : channel);
    if (synthChannel == nullptr || synthChannel->getPipe().getNodeCount() == 0)
        return nullptr;
    cPluginPipe& pipe = synthChannel->getPipe();
    return dynamic_cast<cPluginBase*>(pipe.getPlugin(pipe.getNodeCount() - 1));
}

int Rig::busyVoices() const
{
    // Layer -1, with the key defaulting to -1, removes both filters, so every busy voice counts.
    return busyVoices(-1);
}

int Rig::busyVoices(int layer, int key) const
{
    cSynthVoiceFactory* voices = const_cast<harness::EngineHarness&>(m_harness).synth().getVoiceFactory();
    int busy = 0;
    for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
    {
        const cSynthVoice* voice = voices->getVoice(i);
        if (voice->isBusy() && (layer < 0 || voice->m_layer == layer) && (key < 0 || voice->m_key == key))
            ++busy;
    }
    return busy;
}

int Rig::velocityOf(int layer, int key) const
{
    // Layer and key are matched exactly here; a negative value is not a wildcard. The pool is
    // scanned in index order, so the lowest-indexed match wins.
    cSynthVoiceFactory* voices = const_cast<harness::EngineHarness&>(m_harness).synth().getVoiceFactory();
    for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
    {
        const cSynthVoice* voice = voices->getVoice(i);
        if (voice->isBusy() && voice->m_layer == layer && voice->m_key == key)
            return voice->m_velocity;
    }
    return -1;
}

double tone(const std::vector<float>& audio, double frequency)
{
    return audio::toneMagnitude(audio.data(), audio.size(), frequency, Rig::kRate);
}

std::vector<float> last(const std::vector<float>& audio, double milliseconds)
{
    // 48 samples per millisecond: 10 ms gives 480 samples. The count is capped at the audio's
    // size, so asking for more than there is returns the whole audio.
    const size_t count = std::min(audio.size(), static_cast<size_t>(milliseconds * Rig::kRate / 1000.0));
    return std::vector<float>(audio.end() - static_cast<std::ptrdiff_t>(count), audio.end());
}

std::vector<float> first(const std::vector<float>& audio, double milliseconds)
{
    const size_t count = std::min(audio.size(), static_cast<size_t>(milliseconds * Rig::kRate / 1000.0));
    return std::vector<float>(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(count));
}
}
