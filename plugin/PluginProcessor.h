#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "formats/clap/clap_properties.h"
#include "online/AIAssistantModel.h"
#include "plugin/AudioThreadWake.h"
#include "plugin/GlobalMessages.h"
#include "plugin/MacroParameters.h"
#include "plugin/MidiBlockOrder.h"
#include "plugin/ParameterDispatcher.h"
#include "plugin/userdata/PresetDatabase.h"
#include "plugin/userdata/PresetSoundIds.h"
#include "plugin/SoundfontLoadingThread.h"
#include "plugin/cEfxTable.h"
#include "plugin/userdata/cSettings.h"
#include "plugin/cSoundInfo.h"
#include "plugin/userdata/cUserXml.h"

class cAudioProcessorThread;
class cSynth;
class cXPreset;

// The processor every deliverable's wrapper creates: owns the engine, the host parameters, the
// preset library, the settings, the sound list, the bank loader and the bus to the editor, and
// turns the wrapper's calls into engine work.
class AudioPluginAudioProcessor : public juce::AudioProcessor,
                                  public juce::AudioProcessorValueTreeState::Listener,
                                  public clap_juce_extensions::clap_properties,
                                  public SoundfontLoadingOwner,
                                  private juce::MidiKeyboardState::Listener
{
public:
    static constexpr int kKeyCount = 128;
    static constexpr int kEffectSlots = 3;
    static constexpr int kNotSent = -1000;

    AudioPluginAudioProcessor();
    ~AudioPluginAudioProcessor() override;

    const juce::String getName() const override;
    // A host prepares again (a new rate or block size, the audio engine restarted, the plug-in
    // switched off and on), or releases the plug-in, or resets it: nothing that sounded before
    // sounds after. Every key and pedal is let go, every voice stops, and the effects and the
    // reverb forget what they held; the engine, its banks and the settings stay.
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    // Between blocks, on the audio thread or where no block renders.
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // A host's bypass (LV2's `enabled` port) silences the output, while the keys, pedals and
    // controllers it passes on still play the engine: a note released during the bypass does not
    // ring on after it, and one still held sounds on as the key is. The output fades out over
    // kBypassRampSeconds when the bypass starts, and in again when it ends, without a click.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    // A value a host sets while it plays (the Sound Id, a sound control, any parameter but the
    // macros, whose expansion tells the host of the parameters it rewrites) reaches the sound in
    // that block; the parameter's listeners (the editor, the stored state) hear of it from the
    // message thread.
    bool takeHostValueOnAudioThread(int parameterIndex, float normalised) noexcept override;
    // A value a host gives an effect's parameter and then, in the same block, that slot's type
    // (a preset-like burst) is kept, not reset to the new type's default.
    void hostGivesValue(int parameterIndex) noexcept override;
    void hostValuesTaken() noexcept override { dispatcher.forgetGivenValues(); }
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // The work of setStateInformation. False when the bytes were refused: nothing of them was
    // applied (the sound stays as it was) and the log says why.
    bool restoreState(const void* data, int sizeInBytes);
    // The most bytes a saved state takes: the framework's framing (a magic number and the text's
    // length), the text the reader takes at most, and its NUL.
    static constexpr juce::int64 kMaxStateBytes = 8 + cUserXml::kMaxFileSize + 1;
    // The most every host keeps: the standalone program keeps its state in base64, beside its
    // other values, in a file read up to the same bound. A state beyond it leaves in the library
    // what the library holds of its preset record.
    static constexpr juce::int64 kStateBytesEveryHostKeeps = (cUserXml::kMaxFileSize - 64 * 1024) / 4 * 3;
    // The size a saved state says it has by its first 8 bytes (framing, text and its NUL), so that
    // a wrapper reads no more of a host's stream; -1, with the reason logged as a refused state's,
    // when they already show it is none this processor reads (no framing, a length of nothing or
    // beyond the reader's bound).
    int64_t stateSizeFromHeader(const uint8_t* header) override;
    void stateStreamRefused(const char* why) override;
    // Whether a state in the framework's base64 (its byte count, '.', then the characters: how
    // JUCE's LV2 client and standalone holder keep it) can be one this processor reads, judged by
    // the count and the text's size alone, before the framework makes a block of that count:
    // false, logged as a refused state, for a count that is negative or beyond kMaxStateBytes,
    // more characters than the count takes, or a text longer than any state takes.
    static bool encodedStateFits(const char* text, size_t size, juce::String* why = nullptr);
    // Whether a setStateInformation or setCurrentProgram on the calling thread applied nothing
    // since the last call (which clears the mark), for a wrapper whose state call reports nothing
    // back (JUCE's LV2 client, which restores a program by calling setCurrentProgram).
    static bool takeStateRefusalOnThisThread() noexcept;
    // The process ends with processors alive (processExit): each one's processing is suspended
    // (a host's audio thread that still calls gets silence) and the threads it started stop.
    static void stopThreadsOfLiveProcessors();

    // Whether a getStateInformation on the calling thread wrote no state since the last call
    // (which clears the mark): a state the reader would refuse is not written, and a wrapper
    // then fails the host's save.
    static bool takeSaveFailureOnThisThread() noexcept;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void parameterChanged(const juce::String& parameterID, float newValue) override;
    // Message thread: sets again the values that the temperament or velocity curve chosen by
    // choiceId sets, as choosing it does (read afresh where it is a user table), for a musician
    // who chooses the table already chosen. The host sees one gesture on the choice.
    void applyChosenTableAgain(const juce::String& choiceId);
    void soundfontLoadingFinished() override;
    void soundfontLoadingProgress(const SoundfontLoadingProgress& progress) override;

    // Status queries for the editor (message thread).
    juce::String getWrapperName() const;
    juce::String getVersionString() const { return "2.0.0"; }
    int getFirstProgramIndex() const { return 0; }
    int getLastProgramIndex() const;
    int getVoicesInUse() const { return voicesInUse.load(std::memory_order_relaxed); }
    int getEffectsInUse() const { return effectsInUse.load(std::memory_order_relaxed); }
    // Asking keeps the engine measuring it (it reads the clock around its blocks only then); the
    // first answer after a pause is the last one measured.
    double getCpuLoad() const
    {
        cpuLoadAsked.store(true, std::memory_order_relaxed);
        return cpuLoad.load(std::memory_order_relaxed);
    }
    int getKeyboardMidiChannel() const;
    int getKeyboardMidiChannelMask() const;
    int getNumTones() const { return soundInfo.getToneCount(); }
    juce::String getToneName(int index) const;
    int findToneById(int id) const;
    juce::String getProgramInstrument(int index) const;
    int getProgramImage(int index) const;
    bool isReceiveChannel(int channel) const;
    juce::RangedAudioParameter* findParameter(const juce::String& id) const;
    int getFloatParameterValue(const juce::String& id) const;
    int getIntParameterValue(const juce::String& id) const;
    juce::StringArray getToneInfoList() const;

    // MIDI input (audio thread) and the mirror of incoming controllers (message thread).
    void handleMidiMessage(const juce::MidiMessage& message);
    // Audio thread, between blocks: a host's choke of one key of a MIDI channel (1..16): it
    // stops at once, pedal or not, without a key-up noise. MIDI has no message for it.
    void chokeKey(int channel, int key);
    void playMidiOnAudioThread(const uint8_t* bytes, int size) noexcept override;
    void chokeKeyOnAudioThread(int channel, int key) noexcept override { chokeKey(channel, key); }
    bool soundingKeysOnAudioThread(uint64_t (&keys)[2]) noexcept override;
    void postIncomingController(const juce::MidiMessage& message);
    void applyIncomingController(const juce::MidiMessage& message);
    // The audio thread's hand-over to the message thread (its deliveries, for tests).
    const AudioThreadWake& getAudioThreadWake() const { return wake; }
    void applyEffectManual(int slot, int value);

    // Programs are the preset library's entries. Message thread.
    // Reads a preset's file into the parameter tree; the record becomes the current preset. False
    // when nothing changed (the user was told why).
    bool loadPreset(const PresetEntry& record);
    // Saves the parameter tree as a new user preset, or over the record's file; the stored preset
    // becomes the current program. False when nothing was stored (the user was told why).
    bool storePreset(PresetEntry record, bool overwrite);
    // The editor's save: made in its turn on the library's own thread, never on the message
    // thread (PresetDatabase::storePreset). done is called on the message thread with whether
    // the preset was stored.
    void storePresetWhenFree(PresetEntry record, bool overwrite, std::function<void(bool stored)> done);
    // Deletes a user preset (its file and its record). The loaded sound stays; the current program
    // follows the list, and the editor and the host are told. False when nothing was deleted.
    bool deletePreset(const PresetEntry& record);
    // The editor's delete, made as storePresetWhenFree makes a save. done gets whether it was
    // deleted.
    void deletePresetWhenFree(const PresetEntry& record, std::function<void(bool deleted)> done);
    // Moves through the programs by `step` without wrapping at either end.
    void stepProgram(int step);
    // Points the current program at the library entry of the current preset record, if any.
    void syncCurrentProgram(bool notifyHost);
    // Loads an entry without telling the editor or the host.
    void loadProgram(int index);
    int getProgramCountAtStart() const { return programCount; }
    AIAssistantModel& getAIAssistantModel() { return aiModel; }

    bool hasEngine() const { return synth != nullptr; }
    // The engine, or null before the first prepare; read it only where no block renders.
    const cSynth* getSynth() const { return synth.get(); }
    // Audio thread (the render tool reads it between blocks): the name of a tone an offline
    // render could not play because its instrument can never be built; empty while none.
    const std::string& getUnbuildableTone() const { return unbuildableTone; }
    bool isPrepared() const { return prepared.load(std::memory_order_acquire); }
    bool isLoaderOnThread() const { return loaderOnThread; }
    // The banks are handed over, each channel has its tone and the ready instruments stand at
    // full depth.
    bool tonesReady() const override;
    int getCarryPosition() const { return carryPosition; }
    int getHostChannelCount() const { return hostChannelCount; }
    double getHostSampleRate() const { return hostSampleRate; }
    int getHostBlockSize() const { return hostBlockSize; }
    double getEngineSampleRate() const { return engineSampleRate; }
    int getEngineBlockSize() const { return engineBlockSize; }
    int getMiddleCOctave() const { return middleCOctave; }
    int getReceiveChannel() const { return dispatcher.getReceiveChannel(); }
    bool isKeyHeld(int key) const { return key >= 0 && key < kKeyCount && heldKeys[key] != 0; }

    SoundfontLoadingThread& getLoader() { return loader; }
    SoundfontLoadingProgress getLoadingProgress() const { return loader.getProgress(); }
    juce::AudioProcessorValueTreeState& getParameters() { return parameters; }
    PresetDatabase& getPresetDatabase() { return presetDatabase; }
    cSettings& getSettings() { return settings; }
    // Saves the settings a page of the editor just changed, off the message thread: the page
    // waits neither for the file nor for another program's lock. One that cannot be written is
    // told in an "Error" alert as soon as that is known, and kept, to be saved again when the
    // program closes.
    void saveSettings();
    const cSoundInfo& getSoundInfo() const { return soundInfo; }
    // The editor's keyboard state (message thread). Keys pressed in it are played; the notes MIDI
    // plays show in it once showPlayedKeys has run.
    juce::MidiKeyboardState& getKeyboardState() { return keyboardState; }
    // Message thread, on the shared tick after MIDI played keys and at the editor's refresh:
    // brings the keyboard state up to the notes MIDI played since the last call. Cheap when none did.
    void showPlayedKeys();
    GlobalMessages& getMessages() { return messages; }
    // The tone that plays (an index into the sound list; 0 while the list holds none).
    int getCurrentToneIndex() const { return toneIndex.load(); }
    // The tone the current preset plays as its file has it, or -1 when not known. The host, a
    // state or a bare parameter tree may set another tone under the same preset.
    int getPresetToneIndex() const;
    // The tone that plays is not the loaded preset's own, or no preset is named (the loaded one
    // was deleted): the editor names the tone.
    bool playsOtherTone() const;
    // Message thread. The program the editor names and steps from: the current one, or while
    // another tone plays, the first preset of the library whose file plays that tone; -1 when
    // none does, or while the files before it are still being read (their Sound Ids are read
    // off the message thread; getShownProgramNews tells when they are known).
    int getShownProgram();
    // Message thread. The record the editor names (the carousel, the Save form): the loaded
    // preset's, or while another tone plays, the tone's name, picture and group with its group's
    // colour, over the notes and tags of the preset getShownProgram names (none while none does).
    PresetEntry getShownPreset();
    // Sends a change message on the message thread whenever preset files read for
    // getShownProgram may have changed its answer.
    juce::ChangeBroadcaster& getShownProgramNews() { return shownProgramNews; }

    // The editor increments it whenever it is created.
    int editorCount = 0;
    // Message thread: the size this instance's last editor had as it closed, which the next one
    // opens at (empty before any closed). Kept by the instance only, not in its saved state.
    juce::Point<int> lastEditorSize;
    // Editors open now: raised by an editor's constructor, lowered by its destructor (through
    // editorShown). Read from the thread that reports an error, to know whether a window may show it.
    std::atomic<int> editorsOpen { 0 };
    // Message thread: an editor opens (true) or closes (false). While one is open the message
    // thread takes the audio thread's news at its full pace, rested or not.
    void editorShown(juce::AudioProcessorEditor& editor, bool shown);
    // Message thread: an error told in an "Error" alert. The standalone program shows it at once;
    // a plug-in shows it for its newest open editor, which takes it along when it closes (no
    // window stays that no editor explains, nor the timers it keeps running) to show it again in
    // an editor still open, or, while none is, once the next one has opened (showWaitingAlerts).
    // seen runs once the musician has answered the alert. An alert of what every instance shares
    // (the preset library) taken down unanswered while this instance has no editor open goes to
    // another instance's open editor (everyInstance), as the process tells it once.
    void showAlert(const juce::String& message, std::function<void()> seen = {}, bool everyInstance = false);
    void showWaitingAlerts();
    // Why there is nothing to play (SoundCheck), or empty. Message thread.
    juce::String getSoundProblem() const;
    // Message thread: tells the sound problem in an alert, once per processor, as showAlert tells
    // any error (again in the next editor when one is taken down unanswered); once answered, the
    // editors' panels say it (GlobalMessages::kSoundProblemAnswered).
    void tellSoundProblem(const juce::String& problem);
    bool isSoundProblemAnswered() const { return soundProblemAnswered; }

private:
    // Every processor alive in the process, for processExit; the lock covers the list.
    static std::mutex& liveProcessorsMutex();
    static std::vector<AudioPluginAudioProcessor*>& liveProcessors();

    // After a delete: the current program follows the list, and the editor and the host are told.
    void followDeletion(const PresetEntry& deleted);

    void startEngine(double sampleRate);
    void stopEngine();
    // What releaseResources and reset do (above).
    void silenceEngine();
    void resetSentValues();
    void syncToneIndex();
    void addLoadedSoundfonts();
    // Off the audio thread: asks the engine to build ahead the instruments of the loaded banks'
    // tones; false when there is no engine or the banks are still loading.
    bool wantLoadedTones();
    // The same, then waits until they are built, so the first block plays on its tone.
    void prepareLoadedTones();
    void updateEngineStatus() noexcept;
    // Whether the block's first two channels hold more than silence.
    static bool blockSounds(const juce::AudioBuffer<float>& buffer) noexcept;

    void renderWithMidi(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int startSample, int numSamples);
    void renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    // Moves the output's gain toward `target` (1 playing, 0 bypassed) one ramp step a frame.
    void rampBypassGain(juce::AudioBuffer<float>& buffer, float target) noexcept;
    void renderEngineBlocks(juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
    void renderEngineFrames(juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
    // Marks, among the events [first, last) that one engine block takes, those it would never
    // hear: a note-on followed by another note-on of its key before any event other than notes (the
    // first is released before its first block and never sounds), with the note-off that ended it;
    // a level-like controller's earlier values; the bend's, the channel pressure's and each key's
    // pressure's earlier values before any note or controller; the sustain pedal pressed and let
    // up again with no note between. Returns how many events it looked at, at most its room.
    int markUnheardEvents(juce::MidiBufferIterator first, juce::MidiBufferIterator last);
    // Puts each block's events in time order and into the block before anything reads them.
    q7r::MidiBlockOrder midiOrder;
    static constexpr int kEventScanSize = 16384;
    uint16_t eventScan[kEventScanSize] = {};
    uint8_t scanValue[kEventScanSize] = {};
    uint8_t scanChannel[kEventScanSize] = {};
    bool superseded[kEventScanSize] = {};

    void notifyHostOfProgram(int index);

    static bool switchLoggingOn();
    void registerParameterListeners();
    void dispatchParameterChanges();
    void replaceParameterState(juce::ValueTree state);
    // The parameter tree as it is saved.
    juce::ValueTree copyParameterState();

    std::atomic<int> toneIndex { 0 };
    // The Sound Id of the current preset as its file holds it (the default tree's at start), or -1.
    std::atomic<int> presetSoundId { -1 };
    int currentSoundId() const;
    std::atomic<bool> forceResend { true };
    std::atomic<bool> prepared { false };
    std::atomic<bool> loadingPreset { false };

    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState parameters;
    // Sends the parameters to the engine and keeps the copies of what it sent.
    ParameterDispatcher dispatcher { parameters };
    // Before the preset library, so that what it finds wrong while it reads reaches the log.
    [[maybe_unused]] bool loggingOn = switchLoggingOn();
    PresetDatabase presetDatabase;
    juce::ChangeBroadcaster shownProgramNews;
    // The Sound Id of each preset file getShownProgram asked for; it reads the library, and goes
    // before it.
    PresetSoundIds presetSoundIds { [this](const PresetEntry& record) { return readPresetSoundId(record); },
                                    [this] { shownProgramNews.sendSynchronousChangeMessage(); } };
    // On the reading thread: the Sound Id a preset file names, or -1.
    int readPresetSoundId(const PresetEntry& record) const;
    int programCount = 1;
    // Expands the macro parameters on the thread that set them (after the tree, before it goes).
    std::unique_ptr<MacroParameters> macros;

    std::unique_ptr<cSynth> synth;
    std::unique_ptr<cAudioProcessorThread> audioProcessorThread;
    SoundfontLoadingThread loader;
    std::atomic<bool> banksPending { false };
    bool loaderOnThread = false;

    cSettings settings;
    // The fields of the record (PresetEntry::libraryFields) that the library's record of the same
    // preset holds as they are, largest first: what a state too large to read back may leave
    // there.
    juce::StringArray fieldsTheLibraryHolds(const PresetEntry& record) const;
    // Takes into a record read from a state what it could not carry or read, from the library's
    // record of the same preset (by its id, else its file name); each text that could not be
    // read is logged, and fields left to a preset the library no longer holds are told.
    void takeFromLibrary(PresetEntry& record, const PresetEntry::XmlRead& read);
    // Cleared as the processor goes: a failed settings save (or a library error) told after that
    // finds nobody.
    std::shared_ptr<std::atomic<bool>> settingsAlive = std::make_shared<std::atomic<bool>>(true);
    // The editors open, the newest last, that a plug-in's alerts are shown for (each leaves as its
    // destructor begins); and the alerts raised while none was, or taken down with the last one,
    // each with what runs once it is answered. Message thread.
    std::vector<juce::AudioProcessorEditor*> alertEditors;
    struct WaitingAlert
    {
        juce::String message;
        std::function<void()> seen;
    };
    std::vector<WaitingAlert> waitingAlerts;
    void waitForEditor(const juce::String& message, std::function<void()> seen = {});
    // The newest open editor of another plug-in instance of this process, or null.
    juce::AudioProcessorEditor* editorOfAnotherInstance() const;
    bool soundProblemTold = false;
    bool soundProblemAnswered = false;
    cSoundInfo soundInfo;
    int soundListResult = 0;
    // The last sound problem logged, so each is logged once.
    juce::String loggedSoundProblem;
    void logSoundProblem();
    static juce::File getSoundListFile();
    // Hosts may ask for it from any thread.
    std::atomic<int> currentProgram { 0 };
    // A program a host chose beyond the factory presets while the user library still loads:
    // applied once the list is whole (-1: none).
    std::atomic<int> programAfterLoad { -1 };
    int engineChannel = 0;

    float carryLeft[64] = {};
    float carryRight[64] = {};
    int carryPosition = 64;
    // The keys the engine sounded after the last block it rendered, and after the block before
    // the carry's: a voice that ended in the carry's block still sounds in the part of it the
    // host has yet to hear.
    uint64_t renderedSounding[2] = {};
    uint64_t heardSounding[2] = {};
    // Keys that stopped sounding in the engine's count while a module taken out of the tone
    // still fades: they sound on in it until it is gone.
    uint64_t leavingKeys[2] = {};
    void captureSounding() noexcept;
    // All Sound Off at a frame the engine had rendered past (the carry, or the engine block
    // that holds the frame): the output fades from that frame and stays silent while the
    // engine's own fade of what it stopped plays. Once silent, the keys it stopped no longer
    // sound, whatever the engine still counts.
    float stopGain = 1.0f;
    // The fade falls from stopFrom over an engine block; stopFaded frames of it are done.
    float stopFrom = 1.0f;
    int stopFaded = 0;
    int stopFrames = 0; // frames left before the output is heard again as rendered
    bool stopRising = false; // a note was struck during the stop: the output rises after it
    uint64_t stoppedKeys[2] = {};
    void startStopFade(juce::AudioBuffer<float>& buffer, int frame, int written, int boundary) noexcept;
    void applyStopFade(juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;
    int middleCOctave = 3;

    double hostSampleRate = 0.0;
    int hostBlockSize = 0;
    static constexpr double kBypassRampSeconds = 0.005;
    float bypassGain = 1.0f;  // audio thread
    float bypassStep = 1.0f;  // a frame's change of the gain while it ramps
    double engineSampleRate = 0.0;
    int engineBlockSize = 0;
    int hostChannelCount = -1;

    juce::MidiKeyboardState keyboardState;
    // Per key, the MIDI channels holding it down (bit c - 1 for channel c). The engine plays one
    // channel, so a key struck on two channels is one engine key: it goes up when the last
    // channel holding it lets it go.
    uint16_t heldKeys[kKeyCount] = {};
    static uint16_t channelBit(int channel) noexcept
    {
        return channel >= 1 && channel <= 16 ? static_cast<uint16_t>(1u << (channel - 1)) : uint16_t(0xffff);
    }
    // Each MIDI channel's sustain (64), sostenuto (66) and soft (67) pedal. A pedal belongs to its
    // channel's keyboard, but the engine plays one channel: it hears each pedal as far down as the
    // channel pressing it furthest, so one keyboard's pedal going up leaves another's down.
    static constexpr int kPedalNumbers[] = { 64, 66, 67 };
    uint8_t pedalValues[std::size(kPedalNumbers)][16] = {};
    static int pedalIndex(int number) noexcept
    {
        return number == 64 ? 0 : (number == 66 ? 1 : (number == 67 ? 2 : -1));
    }
    // A message without a channel (1..16) moves the pedal of every channel.
    void setChannelPedal(int index, int channel, int value) noexcept
    {
        const auto v = static_cast<uint8_t>(juce::jlimit(0, 127, value));
        if (channel >= 1 && channel <= 16)
            pedalValues[index][channel - 1] = v;
        else
            std::fill(std::begin(pedalValues[index]), std::end(pedalValues[index]), v);
    }
    // The pedal as the engine hears it: the channel received alone, or the channels pressing it.
    int pedalAsPlayed(int index, int receiveChannel) const noexcept
    {
        if (receiveChannel >= 1 && receiveChannel <= 16)
            return pedalValues[index][receiveChannel - 1];
        return *std::max_element(std::begin(pedalValues[index]), std::end(pedalValues[index]));
    }
    // What each keyboard's own sustain and sostenuto hold, so that a key only another keyboard's
    // pedal would hold is let go in the engine, whose one pedal stays down for the sound. Per
    // pedal (0 sustain, 1 sostenuto), the channels with it down (value 64 and up, as the
    // engine's keys hear it), and per key the channels whose pedal holds it: the sustain a key
    // its channel let go while the pedal was down, the sostenuto a key its channel held down as
    // the pedal went down. A key sounds on while a channel holds it down or by its pedal.
    static constexpr int kHoldingPedals = 2;
    uint16_t pedalsDown[kHoldingPedals] = {};
    uint16_t pedalHeldKeys[kHoldingPedals][kKeyCount] = {};
    // Per key, the channels that struck it since no channel last held it: only another
    // channel's pedal holds it in the engine once they let it go.
    uint16_t keyChannels[kKeyCount] = {};
    bool isKeyHeldByChannel(int key) const noexcept
    {
        return heldKeys[key] != 0 || pedalHeldKeys[0][key] != 0 || pedalHeldKeys[1][key] != 0;
    }
    // Keys let go by their channels while the engine may still hold them by another channel's
    // pedal, and keys a channel's sostenuto took while the engine heard it down already (bit k of
    // keys[k / 64]): settlePedalHolds tells the engine once it heard the message.
    uint64_t keysToFree[2] = {};
    uint64_t keysToCatch[2] = {};
    // The channels' pedals as they are now; lifted ones drop their holds, a pressed sostenuto
    // takes the keys its channel holds down.
    void followPedalHolds() noexcept;
    // Every key let go (heldKeys emptied) that its channels' pedals hold or not.
    void letGoOfEveryKey() noexcept;
    void forgetPedalHolds() noexcept;
    void settlePedalHolds(int receiveChannel) noexcept;
    // A reset on one channel while another channel's pedal is down: the engine hears every value
    // the reset sets but the pedals, which it hears as the channels press them.
    bool anyPedalAsPlayed(int receiveChannel) const noexcept;
    void resetControllersButPedals(int receiveChannel) noexcept;
    bool anotherChannelHoldsAKey(int channel) const noexcept;
    // The keys given polyphonic pressure (bit k of keys[k / 64]), which a reset takes back.
    uint64_t pressedKeys[2] = {};
    // The audio thread takes no lock for the editor's keyboard: its keys come through keyQueue
    // (one writer at a time, under the state's own lock), and the notes of the MIDI input go the
    // other way through playedKeys, which showPlayedKeys compares with what it showed last.
    void handleNoteOn(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void queueKey(const juce::MidiMessage& message);
    void playQueuedKeys();
    void notePlayedKeys(const juce::MidiBuffer& midi) noexcept;
    static constexpr int kKeyQueueSize = 256;
    juce::AbstractFifo keyQueue { kKeyQueueSize };
    uint8_t queuedKeys[kKeyQueueSize][3] = {};
    std::atomic<uint8_t> playedKeys[16][kKeyCount] = {};
    std::atomic<uint32_t> playedSerial { 0 };
    uint8_t shownKeys[16][kKeyCount] = {};
    uint32_t shownSerial = 0;
    std::atomic<juce::Thread::ThreadID> showingThread { nullptr };

    std::atomic<int> voicesInUse { 0 };
    std::atomic<int> effectsInUse { 0 };
    std::atomic<double> cpuLoad { 0.0 };
    mutable std::atomic<bool> cpuLoadAsked { false };

    AIAssistantModel aiModel { &presetDatabase };
    GlobalMessages messages;
    // Audio thread, offline only: waits until the channels have the instruments they asked for.
    void waitForTonesOffline();
    // A waiting channel's preset whose instrument the engine can never build, or null.
    const cXPreset* findUnbuildableTone() const;
    std::string unbuildableTone;
    // The controllers the parameters mirror go to the message thread through atomics: per
    // number its last value and when it came, so a flood before the message thread runs applies
    // each number once, in the order those last values came (a reset 121 and the wheel 1 both set
    // the modulation: the later one wins). The wake tells the message thread there is news.
    enum News : uint32_t
    {
        kControllerNews = 1,
        kBanksAddedNews = 2,
        kLogNews = 4,
        kHostValueNews = 8,
        kParameterTreeNews = 16,
        kPlayedKeysNews = 32
    };
    static constexpr int kMirroredCount = 11;
    static int mirroredSlotOf(int number) noexcept;
    void applyNews(uint32_t news);
    void applyMirroredControllers();
    // Per parameter index: what a host's value taken on the audio thread writes, and whether the
    // listeners are still to hear of it. Built once the tree and the macros exist.
    struct HostTake
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* value = nullptr;
        bool takeable = false;
        std::atomic<bool> untold { false };
        // For an effect parameter, its slot, type and index; -1 for any other.
        int8_t effectSlot = -1;
        int8_t effectType = -1;
        int8_t effectIndex = -1;
        // For a value a macro sets (other than an effect's), its group and index; -1 for any other.
        int8_t givenGroup = -1;
        uint8_t givenIndex = 0;
    };
    void makeHostTakes();
    void tellOfHostValues();
    std::unique_ptr<HostTake[]> hostTakes;
    int hostTakeCount = 0;
    int soundIdIndex = -1;
    std::atomic<uint64_t> mirrored[kMirroredCount] = {};
    uint32_t mirroredSerial = 0;
    bool mirroredThisBlock = false;
    // The tree's own timer looked at every parameter twice a second in every instance, each look
    // waking JUCE's timer thread; a changed value now raises news, and the shared tick writes the
    // changed values to the tree (a saved state takes them itself). Values the news itself sets
    // are written at the end of that same drain.
    struct TreeNews final : juce::AudioProcessorParameter::Listener
    {
        explicit TreeNews(AudioThreadWake& wakeToRaise) : wake(wakeToRaise) {}
        void parameterValueChanged(int, float) override
        {
            if (draining.load(std::memory_order_relaxed) && wake.isDrainingThread())
                changedWhileDraining = true;
            else
                wake.raise(kParameterTreeNews);
        }
        void parameterGestureChanged(int, bool) override {}
        AudioThreadWake& wake;
        std::atomic<bool> draining { false };
        bool changedWhileDraining = false;
    };
    TreeNews treeNews { wake };
    void flushParameterTree();
    // Declared last: it goes first, before anything its drain would reach.
    AudioThreadWake wake { [this](uint32_t news) { applyNews(news); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioPluginAudioProcessor)
};
