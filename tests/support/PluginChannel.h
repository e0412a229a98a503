#pragma once

#include <string>

#include "bank/model/cXPreset.h"
#include "core/synth/CMidiChannel.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynthVoiceContainer.h"
#include "core/synth/cSynthVoiceFactory.h"
#include "instruments/model/cPluginContainer.h"

// The channel an instrument sees, without a synthesizer around it: its own engine (workers
// running, the caller joining them), voice pool and controller state. Tests and benchmarks
// drive the instrument directly and render the engine themselves.
namespace pluginrig
{
class Channel : public cPluginContainer, public cSynthVoiceContainer
{
public:
    Channel();
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    cXPreset* getProgram() override { return program; }
    cSynthVoice* newVoice() override;
    CMidiChannel* getMidiChannel() override { return &midi; }
    cAudioProcessorThread* getAudioThread() override { return &engine; }
    int getKeyShift() override { return 0; }
    cSynthSharedObject* getSharedObject(const std::string&) override { return nullptr; }
    cPrmSynthTuning* getTuning() override { return nullptr; }
    double getMasterTune() override { return 0.0; }
    double getKeyTune(int) override { return 0.0; }
    double getMasterKeyTune() override { return 0.0; }

    // Renders whole blocks into scratch outputs.
    void render(int blocks = 1);
    // Applies the posted messages, then renders one block.
    void commitAndRender();

    cSynthVoiceFactory voices;
    cAudioProcessorThread engine;
    // An empty preset of the channel's own, the program unless one from a bank replaces it.
    cXPreset preset;
    cXPreset* program = &preset;
    CMidiChannel midi;
};
}
