#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/audio/cAudioBlockClient.h"
#include "core/runtime/EngineConfig.h"
#include "core/synth/cMidiEventHandler.h"
#include "core/protocol/cPrmSynthDelegate.h"
#include "core/synth/cSynthChannelContainer.h"
#include "core/synth/cSynthCmdHandler.h"
#include "core/synth/cSynthSharedMap.h"
#include "core/synth/cXfontMonitorDelegate.h"

class cAudioProcessorThread;
class cExcParser;
class cMcJob;
class cPluginStock;
class cPrmSynth;
class cPrmSynthTuning;
class cSynthChannel;
class cSynthCmd;
class cSynthVoiceFactory;
class cXfont;

// The engine's front end: owns the 16 channels, the voice pool, the parameter store with the
// system-exclusive parser in front of it, the tuning, the text-command handler and the shared
// objects; holds the loaded banks and the audio block processor. Routes channel events to a
// channel, system-exclusive messages to the parser and texts to the command handler. Takes no
// lock: one thread at a time, the one that renders.
class cSynth : public cMidiEventHandler,
               public cSynthChannelContainer,
               public cXfontMonitorDelegate,
               public cPrmSynthDelegate,
               public cSynthCmdHandler,
               public cAudioBlockClient
{
public:
    // Results of loadFont.
    static constexpr unsigned kLoadOk = 0;
    static constexpr unsigned kLoadFailed = 1;
    static constexpr unsigned kLoadNoSpace = 2;

    cSynth();
    cSynth(const cSynth&) = delete;
    cSynth& operator=(const cSynth&) = delete;
    ~cSynth() override;

    // The engine's effect list then hands finished modules to the stock's thread to delete.
    void setAudioThread(cAudioProcessorThread* audioThread);
    void detachAudioThread(cAudioProcessorThread* audioThread);

    void onNoteOn(const cMidiEventNoteOn& event) override;
    void onNoteOff(const cMidiEventNoteOff& event) override;
    void onPolyphonicKeyPressure(const cMidiEventPolyphonicKeyPressure& event) override;
    void onControlChange(const cMidiEventControlChange& event) override;
    void onProgramChange(const cMidiEventProgramChange& event) override;
    void onChannelPressure(const cMidiEventChannelPressure& event) override;
    void onPitchBender(const cMidiEventPitchBender& event) override;
    void onSysex(const cMidiEventSysex& event) override;
    void onUserVar0(const cMidiEventUserVar0& event) override;

    // The bank must be loaded and carry its font index; channels are not refreshed here.
    void addFont(cXfont* font);
    // Forgets every bank without deleting one (their loader owns them).
    void clearFontList();
    // Silences and resets the channels, then deletes the bank once no voice can still read it;
    // nothing when the bank is not in the list.
    void removeFont(cXfont* font);
    void resetChannels();
    void refreshChannels();
    // Whether a channel still waits for the instrument of the tone it was last asked for.
    bool hasPendingTones() const noexcept;
    // Audio thread (every block start does it): the waiting channels whose instruments are
    // ready now take them.
    void selectReadyTones() noexcept;
    void resendChannelControls();
    void killAllVoices();
    // As if nothing had been played: on every channel the pedals go up and every note and voice
    // stops at once (All Sound Off); the voices end in the engine's next block. Takes no wait.
    void silenceAll();
    // A mode message to the channel, its keys held down staying down
    // (cSynthChannel::changeModeKeepingKeys): another player's keys the channel plays too.
    void changeModeKeepingKeys(const cMidiEventControlChange& event);
    // A host's choke of one key on the channel (cSynthChannel::chokeNote).
    void chokeNote(int channel, int key);
    // One key's note the pedals hold ends, the pedals staying down (cSynthChannel::releasePedalHold):
    // the player releasing it holds no pedal of the several the channel hears as one.
    void releasePedalHold(int channel, int key);
    // The channel's sostenuto, already down, takes the key held down now
    // (cSynthChannel::holdBySostenuto): another player's sostenuto went down first.
    void holdBySostenuto(int channel, int key);
    // Between renders: raises bit k of keys[k / 64] for every note key k (as the channel received
    // it) that a voice of the channel still sounds for, stolen voices dying out included, or that
    // its instruments sound without voices of their own (an organ's keys held down or by a pedal).
    void addSoundingNoteKeys(int channel, uint64_t (&keys)[2]) const noexcept;
    void sendAllNoteOff();
    // The sounding voices take the tuning as it stands with the next block.
    void retuneAllVoices();
    void loadDefaultTuning();

    int getVoiceJobCount() const;
    int getEffectJobCount() const;
    double getCpuLoad() const;
    double getEngineSampleRate() const;

    void setReplyHandler(cMidiEventHandler* handler) { m_replyHandler = handler; }
    void setMemoryLimit(int64_t bytes) { m_maxMemory = bytes; }
    int64_t getMemoryLimit() const { return m_maxMemory; }
    int64_t getUsedMemory() const;

    cSynthChannel* getChannel(int index) const;
    cXfont* findFontByName(const std::string& name) const;
    int getFontIndexByName(const std::string& name) const;
    // Banks taken out of the list that still wait for their last voice to finish.
    size_t getRetiredFontCount() const { return m_retiredFonts.size(); }

    // cSynthChannelContainer
    cAudioProcessorThread* getAudioThread() override { return m_audioThread; }
    const std::vector<cXfont*>& getFontList() const override { return m_fontList; }
    cSynthVoiceFactory* getVoiceFactory() override { return m_voiceFactory; }
    cPrmSynthTuning* getTuning() override { return m_tuning; }
    cPrmSynth* getPrmSynth() override { return m_prmSynth; }
    cSynthSharedObject* getSharedObject(const std::string& key) override { return m_sharedMap.get(key); }
    cPluginStock* getPluginStock() override { return m_pluginStock.get(); }
    const cPluginStock* getPluginStock() const { return m_pluginStock.get(); }

    // cAudioBlockClient: the waiting tones that are ready, then what the channels' messages
    // since the last block do to the sounding voices.
    void beginBlock() noexcept override;

    // cXfontMonitorDelegate
    void onFontChanged(const char* path) override;

    // cPrmSynthDelegate
    void onParameterChange(const cPrmMapSel& selector, int id, int value) override;
    void sendSysex(const cExc& message) override;

    // cSynthCmdHandler
    void loadFontAtBlock(const char* path, int block) override;
    void unloadFont(const char* path) override;
    void requestPresets(const char* path) override;
    void renameFont(const char* path, const char* newName, int fontIndex) override;
    void requestSpace() override;
    void requestStatus() override;

private:
    // Loads the file as a bank at the block and puts it in the list, replacing a bank loaded
    // from the same path only once the new one has loaded.
    unsigned loadFont(const std::string& path, int block);
    bool checkMemory(const std::string& path, const cXfont* replaced) const;
    // Silences every sounding voice and drops every channel's instruments and preset.
    void silenceAndResetChannels();
    // Takes the bank out of the list; it is deleted once no voice can still read it.
    void retireFont(cXfont* font);
    void deleteRetiredFonts(bool force);
    bool allVoicesFinished() const;
    bool ownsVoiceJob(const cMcJob* job) const;
    int killVoices();
    void sendReply(const char* text, int length);
    void commitMessages();

    int64_t m_maxMemory = 0;
    cSynthVoiceFactory* m_voiceFactory = nullptr;
    cAudioProcessorThread* m_audioThread = nullptr;
    cPrmSynth* m_prmSynth = nullptr;
    cExcParser* m_parser = nullptr;
    cPrmSynthTuning* m_tuning = nullptr;
    cMidiEventHandler* m_replyHandler = nullptr;
    cSynthCmd* m_command = nullptr;
    std::vector<cXfont*> m_fontList;
    cSynthChannel* m_channels[kMidiChannelCount] = {};
    cSynthSharedMap m_sharedMap;
    std::vector<cXfont*> m_retiredFonts;
    // Outlives the channels, whose last instruments it deletes.
    std::unique_ptr<cPluginStock> m_pluginStock;
};
