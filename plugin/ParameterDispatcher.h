#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/cEfxTable.h"

class cAudioProcessorThread;
class cMidiEventHandler;
class cSoundInfo;

// Sends the host parameters to the engine. Once per block, on the audio thread, every dispatched
// parameter is compared with the copy of the value last sent and only the differences go out:
// as MIDI controllers, RPN sequences, system-exclusive parameter messages or the master gain.
// A forced call sends everything again. Every event is addressed to engine channel 0.
// A block in which no dispatched parameter moved reads one counter instead of every value: a
// silent instance then touches almost none of the parameters' memory from one block to the next.
class ParameterDispatcher : private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int kNotSent = -1000;
    static constexpr int kEffectSlots = 3;
    static constexpr int kKeyCount = 128;
    static constexpr int kControlCount = 6;
    static constexpr int kReverbCount = 5;
    static constexpr int kVelocityPointCount = 9;
    static constexpr int kEngineChannel = 0;

    // Looks every dispatched parameter up by ID once; IDs the tree lacks are skipped later.
    // Listens to each of them until destroyed, so it must go before the tree does.
    explicit ParameterDispatcher(juce::AudioProcessorValueTreeState& parameters);
    ~ParameterDispatcher() override;

    // Any thread: a dispatched value changed without the tree's listeners hearing of it.
    void noteChange() noexcept { m_changes.fetch_add(1, std::memory_order_release); }

    // Where events and the master gain go. Either may be null: its senders then do nothing.
    void setEngine(cMidiEventHandler* target, cAudioProcessorThread* engine) noexcept;
    // The sound list whose tones the tone step selects; null sends no tone.
    void setSoundInfo(const cSoundInfo* soundInfo) noexcept { m_soundInfo = soundInfo; }

    // Audio thread, once per block. force: the processor's resend flag, taken and cleared by the
    // caller; toneIndex: the current tone; settingsChannel: the settings' receive channel.
    void dispatch(bool force, int toneIndex, int settingsChannel) noexcept;

    // The copies that a prepare puts back; the velocity curve, expression mode and tone stay.
    void resetSentValues() noexcept;

    // Any thread: the next dispatch sends this effect parameter. Ignored out of range.
    void markEffectParameterUnsent(int slot, int type, int index) noexcept;
    // Any thread: a host gave this effect parameter a value (changed or not) since the engine
    // last took the values. A type change of the slot in the same block keeps it rather than
    // resetting it to the type's default: the musician's last value wins, whichever came first.
    // Ignored out of range.
    void noteEffectValueGiven(int slot, int type, int index) noexcept;
    bool isEffectValueGiven(int slot, int type, int index) const noexcept;
    // The same for the values a macro sets: the reverb's (by the reverb type), the keys' tunings
    // (by the temperament) and the velocity curve's points (by its preset).
    enum class Given
    {
        reverb,
        keyTuning,
        velocityPoint
    };
    void noteValueGiven(Given group, int index) noexcept;
    bool isValueGiven(Given group, int index) const noexcept;
    // The values given have reached the engine (a block) or are all set (a host's flush outside
    // one): a type change after this resets them as any other.
    void forgetGivenValues() noexcept;
    int getEffectParameterSent(int slot, int type, int index) const noexcept;

    void setReceiveChannel(int channel) noexcept { m_receiveChannel.store(channel, std::memory_order_relaxed); }
    int getReceiveChannel() const noexcept { return m_receiveChannel.load(std::memory_order_relaxed); }
    int getSentExprAssign() const noexcept { return m_sentExprAssign.load(std::memory_order_relaxed); }
    int getSentToneIndex() const noexcept { return m_sentToneIndex; }
    int getSentTemperament(int key) const noexcept;

    // The engine velocity for a received one (0 to 127); out of range clamped.
    uint8_t mapVelocity(int velocity) const noexcept;
    const uint8_t* getVelocityMap() const noexcept { return m_velocityMap; }

    // Engine events and gain changes sent since construction.
    uint64_t getSentEventCount() const noexcept { return m_sentEvents; }

    void sendController(int controller, int value) noexcept;
    void sendAllNoteOff() noexcept;
    void sendBankAndProgram(int program, int bankMsb, int bankLsb) noexcept;
    void sendCoarseTune(int semitones) noexcept;
    void sendFineTune(int cents) noexcept;
    void sendSystemParameter(int id, int value) noexcept;
    void sendChannelParameter(int id, int value) noexcept;
    void sendMasterTune(float hertz) noexcept;
    void applyMasterVolume(float decibels) noexcept;

    // Nearest integer, ties to even; 0 for a missing or non-finite value.
    static int readInt(const std::atomic<float>* value) noexcept;
    static bool readBool(const std::atomic<float>* value) noexcept;

private:
    // The last raw value read and its integer, so a block converts only the parameters that
    // moved. Starts as a NaN, whose integer is 0, so the pair always agrees.
    struct IntRead
    {
        uint32_t bits = 0x7fffffffu;
        int value = 0;
    };
    struct IntLink
    {
        const std::atomic<float>* value = nullptr;
        juce::String name;
        int sent = 0;
        IntRead read;
    };
    struct FloatLink
    {
        const std::atomic<float>* value = nullptr;
        float sent = 0.0f;
    };

    // readInt of the value, converted only when its raw value differs from the one cached. A
    // NaN, which no parameter should hold, leaves the value last read: it never reaches the sound.
    static int readInt(const std::atomic<float>* value, IntRead& cache) noexcept
    {
        if (value == nullptr)
            return 0;
        const float v = value->load(std::memory_order_relaxed);
        if (std::isnan(v))
            return cache.value;
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        if (bits != cache.bits)
        {
            cache.bits = bits;
            cache.value = toInt(v);
        }
        return cache.value;
    }
    static int readInt(IntLink& link) noexcept { return readInt(link.value, link.read); }
    // The raw value, or the value last sent for a NaN.
    static float readFloat(const FloatLink& link) noexcept
    {
        const float v = link.value->load(std::memory_order_relaxed);
        return std::isnan(v) ? link.sent : v;
    }
    static int toInt(float value) noexcept;

    // Any thread: a dispatched value or a sent copy changed, so the next dispatch compares.
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void dispatchChangedValues(bool force) noexcept;

    void sendTone(int toneIndex) noexcept;
    void rebuildVelocityMap() noexcept;
    IntLink makeLink(const juce::String& id);
    const std::atomic<float>* listenTo(const juce::String& id);

    juce::AudioProcessorValueTreeState& m_parameters;
    juce::StringArray m_listenedIds;
    // Raised after every change that a dispatch must see; the audio thread compares it with the
    // count it last worked from. Starts ahead, so the first dispatch compares everything.
    std::atomic<uint32_t> m_changes { 1 };
    uint32_t m_dispatchedChanges = 0;

    cMidiEventHandler* m_target = nullptr;
    cAudioProcessorThread* m_engine = nullptr;
    const cSoundInfo* m_soundInfo = nullptr;

    IntLink m_controls[kControlCount];
    FloatLink m_masterVolume;
    IntLink m_masterPan;
    IntLink m_modulation;
    FloatLink m_masterTune;
    IntLink m_masterCoarse;
    IntLink m_masterFine;
    IntLink m_reverb[kReverbCount];
    IntLink m_revEnable;
    IntLink m_revSend;
    IntLink m_efxOn[kEffectSlots];
    IntLink m_efxType[kEffectSlots];
    const std::atomic<float>* m_efxParams[kEffectSlots][cEfxTable::kTypeCount][cEfxTable::kMaxParams] = {};
    juce::String m_efxParamNames[kEffectSlots][cEfxTable::kTypeCount][cEfxTable::kMaxParams];
    IntRead m_efxParamReads[kEffectSlots][cEfxTable::kTypeCount][cEfxTable::kMaxParams];
    // Marked unsent by macro expansion on the setting thread as well.
    std::atomic<int> m_efxParamSent[kEffectSlots][cEfxTable::kTypeCount][cEfxTable::kMaxParams];
    // Per slot and type, bit k: parameter k was given a value since the last dispatch.
    std::atomic<uint32_t> m_efxGiven[kEffectSlots][cEfxTable::kTypeCount] = {};
    // Per group of Given, bit k of word k / 64: value k was given since the last dispatch.
    std::atomic<uint64_t> m_given[3][kKeyCount / 64] = {};
    std::atomic<bool> m_anyGiven { false };
    IntLink m_temperament[kKeyCount];
    IntLink m_velocity[kVelocityPointCount];
    IntLink m_exprAssign;

    std::atomic<int> m_sentExprAssign { 0 };
    std::atomic<int> m_receiveChannel { 17 };
    int m_sentToneIndex = kNotSent;
    uint8_t m_velocityMap[kKeyCount] = {};
    uint64_t m_sentEvents = 0;

    JUCE_DECLARE_NON_COPYABLE(ParameterDispatcher)
};
