#pragma once

#include <atomic>
#include <cstdint>

#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioBlockClient.h"
#include "core/audio/cAudioMessageDelegate.h"
#include "core/audio/cAudioMessageFifo.h"
#include "core/audio/cAudioProcessor.h"
#include "core/mixer/cDspBusLine.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"
#include "core/runtime/cMcJobList.h"
#include "core/runtime/cMcThreadMaster.h"
#include "core/runtime/cEngineClock.h"
#include "core/runtime/cRandom.h"
#include "instruments/dsp/cDspFade.h"

class cDspEffect;
class cDspVoice;

// The engine's audio core: renders one 64-frame stereo block per call. Engine code asks for
// structural changes (voices, effect modules, parameters) through the message queue; each render
// carries them out first, then runs the "Polyphony", "Effects" and "Master" job lists, and
// writes the master lines through the master gain ramp.
class cAudioProcessorThread : public cAudioProcessor, public cMcThreadMaster, public cAudioMessageDelegate
{
public:
    cAudioProcessorThread();
    ~cAudioProcessorThread() override;

    void render(float* const* outputs, int frameCount) noexcept override;

    void stopThreads();
    // Null: nobody. The client must outlive its registration.
    void setBlockClient(cAudioBlockClient* client) noexcept { m_blockClient = client; }

    double getSampleRate() const noexcept { return m_sampleRate; }
    int getBlockSize() const noexcept { return kEngineBlockSize; }
    int getPolyphonyJobCount() const noexcept { return m_polyphonyJobs.getCount(); }
    int getEffectsJobCount() const noexcept { return m_effectsJobs.getCount(); }
    // Effect modules (the master reverb among them) whose last block skipped its processing.
    int getRestingEffectCount() const noexcept;
    // Whether a module taken out of the tone (a tone changed while an organ sounded) still fades
    // out or rings its tail: what it sounds belongs to keys nobody reports any more.
    bool hasLeavingEffect() const noexcept;
    // Whether the last render found nothing that could sound (no voice, every module running and
    // resting, nothing on its way to the reverb, the master gain steady) and so skipped the lists:
    // what a silent instance costs a host.
    bool isAtRest() const noexcept { return m_atRest; }
    // The render time over the block time, smoothed. Measured only while someone watches: each
    // call keeps the wall clock read around the blocks of the next kLoadWatchSeconds.
    double getCpuLoad() const noexcept
    {
        m_loadAsked.store(true, std::memory_order_relaxed);
        return m_cpuLoad;
    }
    static constexpr double kLoadWatchSeconds = 2.0;
    // Counts this engine's renders, and the message hand-overs a full queue makes between them.
    // Levels, ages and finished flags of its voices change only there or through the voices' own
    // calls, so a voice pool playing here keeps what it read until this moves; other engines in
    // the process leave it alone.
    const std::atomic<uint64_t>* getVoiceRenderClock() const noexcept { return &m_voiceRenderClock; }
    // Samples rendered since the "Polyphony" list was last seen empty; the transistor-organ
    // voices place their oscillator phases by it. Updated after every block.
    uint32_t getPolyphonySampleCount() const noexcept { return m_polyphonySampleCount; }

    // This engine's own time (frames rendered, advanced by every render) and random numbers:
    // what the layers and voices decide from them depends on the MIDI alone.
    cEngineClock& getClock() noexcept { return m_clock; }
    const cEngineClock& getClock() const noexcept { return m_clock; }
    cRandom& getRandom() noexcept { return m_random; }

    // Every effect module and the master reverb forget what they still ring (cDspEffect::clearTail)
    // and the reverb's input waiting from the last block goes: from the next render only what the
    // voices render then sounds. Between renders, on the thread that renders.
    void clearEffectTails() noexcept;

    // Clamped to 0..2; the output glides there through the 12 ms ramp. NaN is refused.
    void setMasterGain(float gain) noexcept;
    float getMasterGain() const noexcept { return m_masterGain; }
    // Master equaliser: accepted and ignored.
    void setEqParameter(int index, int value) noexcept;

    // Carried out at the start of the next render after commitMessages. A post that finds the
    // queue full between renders first carries out what waits, here on the thread that renders,
    // as the next render would: a block of events of any size loses no message.
    void postAddVoice(cDspVoice* voice) noexcept;
    void postRemoveVoice(cDspVoice* voice) noexcept;
    void postReleaseVoice(cDspVoice* voice) noexcept;
    void postAddEffect(cDspEffect* effect) noexcept;
    void postDeleteEffect(cDspEffect* effect) noexcept;
    void postReleaseEffect(cDspEffect* effect) noexcept;
    void postSetParameter(cDspEffect* job, int id, int value) noexcept;
    void postSetReverbParameter(int id, int value) noexcept;
    int commitMessages() noexcept;

    // Message handling, on the audio thread in posting order.
    void addVoice(cDspVoice* voice) noexcept override;
    void removeVoice(cDspVoice* voice) noexcept override;
    void releaseVoice(cDspVoice* voice) noexcept override;
    void addEffect(cDspEffect* effect) noexcept override;
    void deleteEffect(cDspEffect* effect) noexcept override;
    void releaseEffect(cDspEffect* effect) noexcept override;
    void setParameter(cDspEffect* job, int id, int value) noexcept override;
    void setEffectParameter(cDspEffect* job, int id, int value) noexcept override;

    // For inspection and for jobs wired by hand.
    cDspMixerBuffer& getMixerBuffer() noexcept { return m_mixerBuffer; }
    cDspMixerLine& getMixerLine() noexcept { return m_mixerLine; }
    cMcJobList& getPolyphonyJobs() noexcept { return m_polyphonyJobs; }
    cMcJobList& getEffectsJobs() noexcept { return m_effectsJobs; }
    cMcJobList& getMasterJobs() noexcept { return m_masterJobs; }
    cDspEffect* getReverb() const noexcept { return m_reverb; }
    const cDspFade& getMasterFade() const noexcept { return m_masterFade; }
    const cDspBusLine& getEffectOutputBus() const noexcept { return m_effectOutputBus; }
    const cDspBusLine& getMasterBus() const noexcept { return m_masterBus; }
    const cDspBusLine& getAuxBus() const noexcept { return m_auxBus; }

private:
    // The line's block of this render, or silence when nothing wrote it.
    const float* takeLine(int line) noexcept;
    // Makes room for one post: between renders, the waiting messages are committed and carried out.
    void makeRoom() noexcept;
    // Whether running the lists this block could only confirm silence.
    bool canRest() noexcept;
    // The "Polyphony", "Effects" and "Master" lists, the lines and the master ramp.
    void runLists(float* outLeft, float* outRight) noexcept;

    // Members in this order: teardown runs backwards, so effect modules give their lines back
    // to the allocator before it goes.
    cAudioMessageFifo m_fifo;
    cDspMixerBuffer m_mixerBuffer;
    cDspMixerLine m_mixerLine;
    cDspEffect* m_reverb = nullptr;
    cMcJobList m_polyphonyJobs;
    cDspBusLine m_effectOutputBus;
    cDspBusLine m_reverbOutputBus;
    cDspBusLine m_reverbInputBus;
    cDspBusLine m_masterBus;
    cDspBusLine m_auxBus;
    cMcJobList m_effectsJobs;
    cMcJobList m_masterJobs;
    cDspFade m_masterFade;
    float m_masterGain = 1.0f;
    double m_cpuLoad = 0.0;
    mutable std::atomic<bool> m_loadAsked { false };
    int m_loadBlocksLeft = 0;
    bool m_atRest = false;
    bool m_rendering = false;
    std::atomic<uint64_t> m_voiceRenderClock { 0 };
    double m_sampleRate;
    cEngineClock m_clock;
    cRandom m_random;
    uint32_t m_polyphonySampleCount = 0;
    cAudioBlockClient* m_blockClient = nullptr;
};
