#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "bank/model/cXEffectPrmList.h"
#include "bank/model/cXProgram.h"
#include "core/synth/CMidiChannel.h"
#include "core/synth/cMidiChannelDelegate.h"
#include "core/synth/cMidiEventHandler.h"
#include "core/synth/cSynthVoiceContainer.h"
#include "instruments/model/cPluginContainer.h"
#include "instruments/model/cPluginPipe.h"

class cPrmMapSel;
class cSynthChannelContainer;
class cSynthVoice;
class cXPreset;

// One of the synthesizer's 16 MIDI channels: its controller state, the program key that bank
// select and program change build up, the preset that key resolves to, and the instrument pipe
// that plays its notes. Every event handler ends by committing the audio message queue, so all
// changes one event causes reach the next render together.
class cSynthChannel : public cMidiEventHandler,
                      public cSynthVoiceContainer,
                      public cPluginContainer,
                      public cMidiChannelDelegate
{
public:
    // The plug-in type of the silent instrument a channel without a preset plays.
    static constexpr int kMutePluginType = 17;

    cSynthChannel();
    cSynthChannel(const cSynthChannel&) = delete;
    cSynthChannel& operator=(const cSynthChannel&) = delete;
    ~cSynthChannel() override;

    void setChannelIndex(int index) { m_channelIndex = index; }
    int getChannelIndex() const { return m_channelIndex; }
    void setContainer(cSynthChannelContainer* container)
    {
        m_container = container;
        m_busySlotsFactory = nullptr;
    }

    // Drops every instrument and the preset: the silent instrument and default parameters.
    void reset();
    // Whether the channel waits for the instrument of the tone it was last asked for. Until it
    // is ready the tone before keeps sounding and takes the notes played meanwhile; the channel
    // never builds one on the audio thread.
    bool isTonePending() const noexcept { return m_tonePending; }
    // The preset the channel waits for (null: the silent instrument).
    const cXPreset* getPendingPreset() const noexcept { return m_pendingPreset; }
    // Audio thread: switches to the waiting tone if its instrument is ready now.
    void selectReadyTone() noexcept;
    // Re-resolves preset, instrument and preset parameters (after the bank list changed).
    void refresh();
    // Sends the stored control parameters (ids 1000..1099) to the instruments again.
    void resendControls();

    void onNoteOn(const cMidiEventNoteOn& event) override;
    void onNoteOff(const cMidiEventNoteOff& event) override;
    // A host's choke of one key: it stops at once, pedal or not, with no key-up noise; its
    // voices fade as on All Sound Off.
    void chokeNote(int key);
    // The key's note that the pedals hold after its key went up ends, the pedals staying down.
    void releasePedalHold(int key);
    // The sostenuto, already down, takes the key held down now.
    void holdBySostenuto(int key);
    void onPolyphonicKeyPressure(const cMidiEventPolyphonicKeyPressure& event) override;
    void onControlChange(const cMidiEventControlChange& event) override;
    // A mode message (126, 127) without the All Notes Off it implies: the keys held down stay
    // down (cPluginPipe::changeModeKeepingKeys).
    void changeModeKeepingKeys(const cMidiEventControlChange& event);
    void onProgramChange(const cMidiEventProgramChange& event) override;
    void onChannelPressure(const cMidiEventChannelPressure& event) override;
    void onPitchBender(const cMidiEventPitchBender& event) override;

    // Shared by the voice and the instrument interfaces.
    cAudioProcessorThread* getAudioThread() override;
    CMidiChannel* getMidiChannel() override { return &m_midiChannel; }

    double getMasterTune() override;
    double getKeyTune(int key) override;
    double getMasterKeyTune() override;

    cXPreset* getProgram() override { return m_preset; }
    cSynthVoice* newVoice() override;
    int getKeyShift() override;
    cSynthSharedObject* getSharedObject(const std::string& name) override;
    cPrmSynthTuning* getTuning() override;
    cRetireQueue* getRetireQueue() override;
    void silenceKey(int key) override;
    void setNoteInHand(int key) override { m_noteInHand = key; }
    int getNoteInHand() const override { return m_noteInHand; }

    void onChannelLevelChanged(float level) override;
    void onChannelTuningChanged() override;
    // The tuning the voices read changed (the master tune; one key's temperament): they take it
    // with the next block, as the channel's own fine tune.
    void retuneVoices() noexcept;
    void retuneKey(int key) noexcept;
    // Audio thread, before each block (the synthesizer's block start does it): the sounding voices
    // take what the bend, the pressures, the controllers and the tuning did since the last
    // block, once each however many messages came. Each message only notes its source: a stream
    // of them costs what the block hears of it. Also before a voice is stolen.
    void updateVoices() noexcept override;
    // Tests: the voices take every message and tuning change as it comes (true) instead of with
    // the next block; a performance sounds the same either way.
    static void updateVoicesAtEachMessage(bool atEach) noexcept { s_updateAtEachMessage = atEach; }

    // A channel parameter (family 1): effect parameters 0..599, controls 1000..1099.
    virtual void onParameterChange(const cPrmMapSel& selector, int id, int value);

    const cXProgram& getRequestedProgram() const { return m_requestedProgram; }
    const cXProgram& getCurrentProgram() const { return m_currentProgram; }
    int getPluginType() const { return m_pluginType; }
    cPluginPipe& getPipe() { return m_pipe; }

private:
    void controlChange(const cMidiEventControlChange& event, bool keysGoUp);
    // The preset the current program resolves to, or null.
    cXPreset* findPreset() const;
    // Asks for the preset's tone (null: the silent instrument): at once when its instrument is
    // ready, else once it is. The latest request wins.
    void requestTone(cXPreset* preset);
    // Switches to the requested tone if its instrument is ready; whether it did.
    bool installTone();
    void applyPresetParameters();
    void commitMessages();
    // Calls f on every voice of the pool's active table that this channel attached and that
    // still sounds.
    template <class F>
    void forEachBusyVoice(F f);
    template <class F>
    void forEachVoiceIn(const std::vector<int16_t>& slots, F f);
    // Notes for the next block that a modulation source changed, unless no voice reads it.
    void noteChangedSource(int source);
    // Gathers the busy slots again when a voice started or moved since the last time.
    void refreshBusySlots();
    // Forgets the values voices were brought up to date with where a voice started since the
    // last look reads the channel otherwise.
    void syncVoiceControllers() noexcept;

    cSynthChannelContainer* m_container = nullptr;
    cXProgram m_requestedProgram;
    cXProgram m_currentProgram;
    cXPreset* m_preset = nullptr;
    int m_channelIndex = 0;
    CMidiChannel m_midiChannel;
    cPluginPipe m_pipe;
    int m_pluginType = -1;
    bool m_tonePending = false;
    cXPreset* m_pendingPreset = nullptr;
    // What arrived for the waiting tone: channel parameters (effect ids 0..599, then controls
    // 1000..1099) and controllers. The new instrument gets them after its preset's own, in the
    // order a change made at once would have given them.
    static constexpr int kHeldParameterCount = 700;
    std::bitset<kHeldParameterCount> m_heldParameters;
    std::bitset<128> m_heldControllers;
    // The preset's effect parameters as sent; kept so a tone change copies into held capacity.
    cXEffectPrmList m_presetParameters;
    // The value of each controller that every sounding voice of the channel has computed its
    // modulators with (-1: not known), so an unchanged value sent again (a tone change resends
    // them all) does not recompute every voice. Valid up to the voice serial below.
    int16_t m_voiceControllers[cMidiCC::kControllerCount];
    uint32_t m_voiceControllersSerial = 0;
    // The pool slots that can hold a sounding voice of the channel, gathered again only once a voice has started
    // or been swapped out of its slot since: a tone change's resend walks them many times in
    // one block, and going over the whole pool each time took microseconds per walk.
    std::vector<int16_t> m_busySlots;
    // The voices handed to the channel since the slots were gathered, each with its serial
    // then: only these (once started) and the slots above can hold a sounding voice of the
    // channel, so gathering looks at them instead of the whole pool.
    struct NewVoice
    {
        const cSynthVoice* voice;
        uint32_t serial;
    };
    std::vector<NewVoice> m_newVoices;
    // More voices came than the list holds: the next gathering walks the whole pool.
    bool m_newVoicesOverflowed = false;
    // The key of the note the pipe handles now, -1 between notes (cPluginContainer::setNoteInHand).
    int m_noteInHand = -1;
    // A choke is under way: no voice starts.
    bool m_choking = false;
    std::vector<int16_t> m_slotScratch;
    const void* m_busySlotsFactory = nullptr;
    uint32_t m_busySlotsSerial = 0;
    int32_t m_busySlotsSpareCursor = 0;
    // The controllers any voice in those slots reads: a change of any other reaches none of
    // them, and the walk over the voices (a cache miss each) is left out.
    uint64_t m_busyControllers[2] = {};
    // Of those slots, the ones whose voices read key pressure, channel pressure and the bend.
    static constexpr int kStreamingSourceCount = 3;
    std::vector<int16_t> m_readerSlots[kStreamingSourceCount];
    // What the voices take at the next block: the modulation sources that changed (bit k of
    // word k / 64 for source kind k) and whether the tuning did.
    uint64_t m_changedSources[4] = {};
    bool m_anySourceChanged = false;
    bool m_tuningChanged = false;
    // Keys (as the voices play them) whose own tuning changed, bit k of word k / 64.
    uint64_t m_retunedKeys[2] = {};
    static inline bool s_updateAtEachMessage = false;
};
