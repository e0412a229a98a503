/*
 * Writes a small SF2 bank with a looped 480 Hz sine in four presets, then drives real instruments
 * through a plugin pipe and a real audio engine. A test channel stands in for the synthesizer,
 * supplying the preset, controllers and voice pool. Rig owns the pool, bank, engine, channel and
 * pipe. Each event goes through the pipe and is followed by commitMessages, so the engine sees it
 * before the next render. The tests cover the effect module starting with the first voice and
 * leaving after the last, the sustain and sostenuto pedals, keys outside the keyboard, voice and
 * record limits, the reverb send, disconnection, and the load layer's 160 voices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bank/model/cXPreset.h"
#include "bank/model/cXProgram.h"
#include "bank/model/cXfont.h"
#include "core/synth/CMidiChannel.h"
#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoice.h"
#include "core/synth/cSynthVoiceContainer.h"
#include "core/synth/cSynthVoiceFactory.h"
#include "effects/modules/cDspEffect.h"
#include "instruments/layers/cPluginComponentStandard.h"
#include "instruments/layers/cPluginComponentTest.h"
#include "instruments/model/cPluginContainer.h"
#include "instruments/model/cPluginPipe.h"
#include "instruments/kinds/cPluginStandard.h"
#include "instruments/kinds/cPluginType.h"
#include "support/AudioMeasure.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"

namespace
{
// 480 Hz at 48 kHz is exactly 100 samples per cycle. sounds() measures the output at this tone
// frequency.
constexpr double kRate = 48000.0;
constexpr double kToneHz = 480.0;
// These values are the program numbers given to the presets in writeBank, which select() looks up.
enum Program
{
    kStandardProgram = 0,
    kLoadProgram = 1,
    kNoLoadZonesProgram = 2,
    kStackProgram = 3,
};
constexpr int kStackedKey = 72;
// More zones on one key than the engine's message queue holds.
constexpr int kStackedZones = 2100;

// A looped 480 Hz sine with a 0.1 s release, on every key of zone layer 0 ("Tone"); the load
// instrument stacks two layer-1 zones of it on every key.
std::string writeBank()
{
    sf2::Sf2Writer writer;
    // 48000 samples hold 100 whole cycles of 480 Hz, so the loop joins without a step.
    const uint32_t loopEnd = 48000;
    const int sample = writer.addSample("Sine", sf2::Sf2Writer::sine(kToneHz, kRate, loopEnd + 8, 0.5f), 48000, 0,
                                        loopEnd, 60);
    const int tone = writer.addInstrument("Tone");
    // Sample mode 1 loops the sample. -3986 timecents is 2^(-3986/1200), about 0.1 s.
    writer.instrumentZone(tone).gen(sf2::SampleModes, 1).gen(sf2::ReleaseVolEnv, -3986).sample(sample);
    const int load = writer.addInstrument("Load");
    // With no key range, both zones cover every key, so each key starts two voices on that layer.
    for (int i = 0; i < 2; ++i)
        writer.instrumentZone(load)
            .gen(sf2::ComponentType, 1)
            .gen(sf2::SampleModes, 1)
            .gen(sf2::ReleaseVolEnv, -3986)
            .sample(sample);

    const int stack = writer.addInstrument("Stack");
    // Every zone sits on key 72 alone, so striking that key matches all 2100.
    for (int i = 0; i < kStackedZones; ++i)
        writer.instrumentZone(stack)
            .keyRange(kStackedKey, kStackedKey)
            .gen(sf2::SampleModes, 1)
            .gen(sf2::ReleaseVolEnv, -3986)
            .sample(sample);

    struct P
    {
        const char* name;
        int program, type, instrument;
    };
    // Type 0 gives the standard instrument. The two type-18 presets differ only in their
    // instrument: Load has layer-1 zones, while No Load Zones reuses Tone, whose zones are all on
    // layer 0.
    const P presets[] = { { "Standard", kStandardProgram, 0, tone },
                          { "Load", kLoadProgram, 18, load },
                          { "No Load Zones", kNoLoadZonesProgram, 18, tone },
                          { "Stack", kStackProgram, 0, stack } };
    for (const P& p : presets)
    {
        const int preset = writer.addPreset(p.name, p.program, 0);
        // The plugin type and the instrument go into two separate preset zones.
        writer.presetZone(preset).gen(sf2::PluginType, p.type);
        writer.presetZone(preset).instrument(p.instrument);
    }
    const std::string path = sf2::tempPath("instrument_tones.sf2");
    sf2::writeFile(path, writer.bytes());
    return path;
}

// A channel as the instruments and voices see it: preset, controllers, the voice pool and the
// engine, with no synthesizer around it.
class Channel : public cPluginContainer, public cSynthVoiceContainer
{
public:
    // Only references are kept: the engine and the pool must outlive the channel, which Rig's
    // member order ensures.
    Channel(cAudioProcessorThread& engine, cSynthVoiceFactory& voices) : m_engine(engine), m_voices(voices) {}

    cXPreset* getProgram() override { return m_preset; }
    // The voice is attached to this channel, so it reads its preset, controllers and key shift
    // from here.
    cSynthVoice* newVoice() override
    {
        cSynthVoice* voice = m_voices.allocateVoice();
        voice->attach(this);
        return voice;
    }
    CMidiChannel* getMidiChannel() override { return &m_midi; }
    cAudioProcessorThread* getAudioThread() override { return &m_engine; }
    int getKeyShift() override { return m_keyShift; }
    // With no shared objects, no tuning and zero master or key tune, voices play at the bank's own
    // pitch.
    cSynthSharedObject* getSharedObject(const std::string&) override { return nullptr; }
    cPrmSynthTuning* getTuning() override { return nullptr; }
    double getMasterTune() override { return 0.0; }
    double getKeyTune(int) override { return 0.0; }
    double getMasterKeyTune() override { return 0.0; }

    // Set by Rig::select and returned by getProgram.
    cXPreset* m_preset = nullptr;
    CMidiChannel m_midi;
    // Read through getKeyShift; tests raise it to push a played key off the keyboard.
    int m_keyShift = 0;

private:
    cAudioProcessorThread& m_engine;
    cSynthVoiceFactory& m_voices;
};

class Rig
{
public:
    // The engine threads start and the reverb is made dry before the bank loads, so every later
    // render goes through a running, dry engine.
    Rig() : channel(engine, voices)
    {
        engine.setMasterJoins(true);
        engine.startThreads();
        engine.postSetReverbParameter(6, 0); // dry: silence after release means the notes ended
        engine.commitMessages();
        // Static, so the bank file is written once per process and every Rig reuses it.
        static const std::string path = writeBank();
        EXPECT_EQ(bank.load(path), 0);
        pipe.setContainer(&channel);
    }
    ~Rig()
    {
        // The pipe is detached and the message committed first; two rendered blocks let the engine
        // act on it before its threads stop.
        pipe.removeContainer(&channel);
        engine.commitMessages();
        render(2);
        engine.stopThreads();
    }

    void select(int program)
    {
        channel.m_preset = bank.findPreset(cXProgram(program, 0, 0));
        ASSERT_NE(channel.m_preset, nullptr);
        // Each select pushes a new instrument, and newest() returns the last node. An earlier
        // instrument stays in the pipe while it still holds keys.
        pipe.pushPlugin(cPluginType().create(channel.m_preset->getPluginType()));
        engine.commitMessages();
    }
    // Each event ends with a commit, as the channel's handlers do.
    void noteOn(int key, int velocity = 100)
    {
        pipe.noteOn(key, velocity);
        engine.commitMessages();
    }
    void noteOff(int key, int velocity = 64)
    {
        pipe.noteOff(key, velocity);
        engine.commitMessages();
    }
    void cc(int controller, int value)
    {
        channel.m_midi.controlChange(controller, value);
        pipe.controlChange(controller, value);
        engine.commitMessages();
    }
    // Only the left channel is kept; the right buffer is discarded.
    std::vector<float> render(int blocks)
    {
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b)
        {
            float l[kEngineBlockSize];
            float r[kEngineBlockSize];
            float* outputs[2] = { l, r };
            engine.render(outputs, kEngineBlockSize);
            left.insert(left.end(), l, l + kEngineBlockSize);
        }
        return left;
    }
    int busyVoices() const
    {
        int busy = 0;
        for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
            busy += voices.getVoice(i)->isBusy() ? 1 : 0;
        return busy;
    }
    cPluginBase* newest() const
    {
        return static_cast<cPluginBase*>(pipe.getPlugin(pipe.getNodeCount() - 1));
    }
    // Rounds up, so at least the requested time is rendered.
    static int blocks(double seconds) { return static_cast<int>(std::ceil(seconds * kRate / kEngineBlockSize)); }

    // Voices outlive the engine whose lists hold their jobs; the pipe goes first.
    cSynthVoiceFactory voices;
    cXfont bank;
    cAudioProcessorThread engine;
    // Declared after the engine and the pool, so the references it takes are already constructed.
    Channel channel;
    cPluginPipe pipe;
};

bool sounds(const std::vector<float>& audio)
{
    // True when the 480 Hz component is above 0.05, whatever else is in the signal.
    return audio::toneMagnitude(audio.data(), audio.size(), kToneHz, kRate) > 0.05;
}
bool silent(const std::vector<float>& audio)
{
    // True when no sample's peak reaches 1e-4.
    return audio::peak(audio) < 1e-4;
}
std::vector<float> tail(const std::vector<float>& audio, int blocks)
{
    // Takes the last blocks x kEngineBlockSize samples; the audio must be at least that long.
    return std::vector<float>(audio.end() - blocks * kEngineBlockSize, audio.end());
}
}

TEST(cPluginStandard, KeyLayerSoundsThroughItsEffectModuleAndReleasesToSilence)
{
    Rig rig;
    rig.select(kStandardProgram);
    cPluginBase* instrument = rig.newest();
    ASSERT_NE(instrument->getDspEffect(), nullptr);
    EXPECT_EQ(rig.engine.getEffectsJobCount(), 1) << "only the master reverb before the first voice";
    EXPECT_FALSE(instrument->isEffectStarted());

    rig.noteOn(60);
    const std::vector<float> held = rig.render(rig.blocks(0.2));
    EXPECT_TRUE(instrument->isEffectStarted());
    EXPECT_EQ(rig.engine.getEffectsJobCount(), 2) << "the first voice started the module";
    EXPECT_EQ(rig.busyVoices(), 1);
    EXPECT_TRUE(sounds(held));
    // The last 50 blocks skip the attack, and the pitch must be within 1% of 480 Hz.
    EXPECT_NEAR(audio::zeroCrossingFrequency(tail(held, 50), kRate), kToneHz, kToneHz * 0.01);

    // Every voice is routed to the module's voice line, not the pool's default lines.
    for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
    {
        const cSynthVoice* voice = rig.voices.getVoice(i);
        if (voice->isBusy())
        {
            // Compared by the first line only.
            EXPECT_EQ(voice->m_busLine.m_line[0], instrument->getDspEffect()->getVoiceLine(0).m_line[0]);
        }
    }

    rig.noteOff(60);
    const std::vector<float> released = rig.render(rig.blocks(0.6));
    // The first block after the note-off must still carry the 0.1 s release.
    EXPECT_FALSE(silent(std::vector<float>(released.begin(), released.begin() + kEngineBlockSize)))
        << "the release rings on";
    EXPECT_TRUE(silent(tail(released, 10)));
    EXPECT_EQ(rig.busyVoices(), 0);
    EXPECT_EQ(rig.engine.getEffectsJobCount(), 2) << "the playing instrument keeps its module";
}

TEST(cPluginStandard, PedalsHoldTheVoicesUntilReleased)
{
    Rig rig;
    rig.select(kStandardProgram);

    // Controller 64 at 127 presses the sustain pedal, so the later note-off does not end the
    // voice.
    rig.cc(64, 127);
    rig.noteOn(60);
    rig.noteOff(60);
    EXPECT_TRUE(sounds(rig.render(rig.blocks(0.3)))) << "sustained";
    rig.cc(64, 0);
    EXPECT_TRUE(silent(tail(rig.render(rig.blocks(0.6)), 10)));

    rig.noteOn(62);
    // Sostenuto goes down while key 62 is held; key 64 is struck afterwards, so only 62 is caught.
    rig.cc(66, 127);
    rig.noteOff(62);
    rig.noteOn(64);
    rig.noteOff(64);
    rig.render(rig.blocks(0.4));
    EXPECT_EQ(rig.busyVoices(), 1) << "sostenuto holds the key held when it went down, not the later one";
    rig.cc(66, 0);
    rig.render(rig.blocks(0.6));
    EXPECT_EQ(rig.busyVoices(), 0);

    // A new layer finds the sostenuto pedal down but marks no key.
    rig.cc(66, 127);
    rig.select(kStandardProgram);
    auto* layer = static_cast<cPluginComponentStandard*>(rig.newest()->getComponent(0));
    EXPECT_TRUE(layer->isSostenuto());
    EXPECT_FALSE(layer->isSostenutoKey(60));
    rig.noteOn(60);
    rig.noteOff(60);
    // With the key unmarked, the note-off ends the record at once.
    EXPECT_EQ(layer->getRecordCount(), 0);
}

// A preset change while a key sounds: the old instrument plays the key out, then goes; its module
// keeps running through the release and leaves the engine only once its input is silent.
TEST(cPluginStandard, ModuleStartsWithTheFirstVoiceAndStopsAfterTheLast)
{
    Rig rig;
    rig.select(kStandardProgram);
    rig.noteOn(60);
    rig.render(4);
    // Key 60 is still held, so the old instrument stays beside the new one: 2 nodes.
    rig.select(kStandardProgram);
    EXPECT_EQ(rig.pipe.getNodeCount(), 2u);
    EXPECT_EQ(rig.engine.getEffectsJobCount(), 2) << "the new instrument has taken no voice yet";

    rig.noteOff(60);
    // The old instrument leaves the pipe with the note-off of its last key, but its module keeps
    // running.
    EXPECT_EQ(rig.pipe.getNodeCount(), 1u) << "the old instrument went with its last key";
    const std::vector<float> first = rig.render(1);
    EXPECT_FALSE(silent(first)) << "its module still carries the releasing voice";
    rig.render(rig.blocks(0.6));
    EXPECT_EQ(rig.engine.getEffectsJobCount(), 1) << "its module finished after the voice ended";

    rig.noteOn(60);
    // The new instrument's module only joins the engine on the next render.
    EXPECT_EQ(rig.engine.getEffectsJobCount(), 1) << "added by the next render";
    EXPECT_TRUE(sounds(rig.render(rig.blocks(0.1))));
    EXPECT_EQ(rig.engine.getEffectsJobCount(), 2);
}

TEST(cPluginStandard, KeysOutsideTheKeyboardNeverReachALayer)
{
    Rig rig;
    rig.select(kStandardProgram);
    // Key 120 plus a shift of 12 is 132, above the last MIDI key, 127.
    rig.channel.m_keyShift = 12;
    rig.noteOn(120);
    EXPECT_FALSE(rig.newest()->isEffectStarted()) << "key 132 is not played";
    rig.noteOff(120);
    // These note-offs go straight to the instrument, bypassing the pipe and its key shift.
    rig.newest()->noteOff(132, 64);
    rig.newest()->noteOff(-5, 64);
    rig.channel.m_keyShift = 0;
    EXPECT_TRUE(silent(rig.render(4)));
    EXPECT_EQ(rig.busyVoices(), 0);
}

// A bank may stack any number of zones on a key. The layer starts no more voices than the pool
// holds, so every voice it starts reaches the engine and ends with the key.
TEST(cPluginStandard, StackedZonesStartNoMoreVoicesThanThePoolHolds)
{
    Rig rig;
    rig.select(kStackProgram);
    auto* layer = static_cast<cPluginComponentStandard*>(rig.newest()->getComponent(0));
    rig.noteOn(kStackedKey);
    ASSERT_EQ(layer->getRecordCount(), 1);
    // The single record holds exactly one voice per pool slot, not 2100.
    EXPECT_EQ(static_cast<const cStandardAllocatedVoice*>(layer->getRecord(0))->m_voices.size(),
              static_cast<size_t>(kVoicePoolSize));
    EXPECT_FALSE(silent(rig.render(4)));
    EXPECT_EQ(rig.busyVoices(), kVoicePoolSize);
    EXPECT_EQ(rig.engine.getPolyphonyJobCount(), kVoicePoolSize);

    rig.noteOff(kStackedKey);
    EXPECT_TRUE(silent(tail(rig.render(rig.blocks(0.6)), 10)));
    EXPECT_EQ(rig.busyVoices(), 0);
    EXPECT_EQ(rig.engine.getPolyphonyJobCount(), 0);
}

// Pads often send note-ons only. The layer keeps at most one record per pool voice, finishing
// the oldest first, and keys struck later still release normally.
TEST(cPluginStandard, NoteOnsWithoutNoteOffsKeepTheRecordListBounded)
{
    Rig rig;
    rig.select(kStandardProgram);
    auto* layer = static_cast<cPluginComponentStandard*>(rig.newest()->getComponent(0));
    // 400 note-ons over keys 36 to 83 go straight to the instrument, with no commit after each,
    // and no note-offs ever arrive.
    for (int i = 0; i < 400; ++i)
    {
        rig.newest()->noteOn(36 + i % 48, 100);
        if (i % 50 == 0)
            rig.render(1);
    }
    // The note-ons above skipped the Rig, so they are committed here by hand.
    rig.engine.commitMessages();
    // Exactly at the limit: the oldest records were ended to make room for new ones.
    EXPECT_EQ(layer->getRecordCount(), cPluginComponentStandard::kRecordLimit);
    rig.render(2);
    EXPECT_LE(rig.busyVoices(), kVoicePoolSize);

    rig.newest()->allNotesOff();
    rig.engine.commitMessages();
    EXPECT_EQ(layer->getRecordCount(), 0);
    EXPECT_TRUE(silent(tail(rig.render(rig.blocks(0.6)), 10)));
    EXPECT_EQ(rig.busyVoices(), 0);
}

TEST(cPluginStandard, ReverbSendFollowsController91)
{
    Rig rig;
    // A value sent before the instrument exists must still reach it when it is created.
    rig.cc(91, 40);
    rig.select(kStandardProgram);
    cPluginBase* instrument = rig.newest();
    for (const int id : { 3, 203, 403 })
        EXPECT_EQ(instrument->getEffectParameters().getParameter(id).m_value, 40) << id;
    rig.cc(91, 90);
    for (const int id : { 3, 203, 403 })
        EXPECT_EQ(instrument->getEffectParameters().getParameter(id).m_value, 90) << id;
}

TEST(cPluginStandard, DisconnectReleasesAStartedModuleAndDeletesAnIdleOne)
{
    Rig rig;
    rig.select(kStandardProgram);
    rig.noteOn(60);
    rig.render(2);
    // Logging level 1 is turned on and stderr captured, so the module's stop and delete messages
    // can be read.
    testing::internal::CaptureStderr();
    cLog::getInstance().setLevel(1, true);
    // This instrument's module started with the key, so disconnecting stops it. The next, still
    // idle instrument's module is deleted, and its message must come after the stop.
    rig.pipe.reset();
    rig.select(kStandardProgram);
    rig.pipe.reset();
    cLog::getInstance().setLevel(1, false);
    const std::string logged = testing::internal::GetCapturedStderr();
    const size_t stop = logged.find("Stop Dsp effect...");
    ASSERT_NE(stop, std::string::npos);
    EXPECT_NE(logged.find("Delete dsp effect...", stop), std::string::npos);
    rig.engine.commitMessages();
    // The stopped module leaves the engine once its release has died away, leaving only the master
    // reverb.
    rig.render(rig.blocks(0.6));
    EXPECT_EQ(rig.engine.getEffectsJobCount(), 1);

    // A shared module belongs to whoever shares it: its instrument neither stops nor deletes it.
    rig.select(kStandardProgram);
    cDspEffect* shared = rig.newest()->getDspEffect();
    // Marks the module as shared, so its instrument neither stops nor deletes it.
    shared->m_shared = true;
    rig.noteOn(60);
    rig.pipe.reset();
    rig.engine.commitMessages();
    rig.render(rig.blocks(0.6));
    EXPECT_EQ(rig.engine.getEffectsJobCount(), 2) << "still running";
    // The test stands in for the sharer and releases the module itself.
    rig.engine.postReleaseEffect(shared);
    rig.engine.commitMessages();
    rig.render(rig.blocks(0.6));
    EXPECT_EQ(rig.engine.getEffectsJobCount(), 1);
}

TEST(cPluginTest, LoadsThePoolWith160VoicesAndReleasesThemAll)
{
    Rig rig;
    rig.select(kLoadProgram);
    auto* layer = static_cast<cPluginComponentTest*>(rig.newest()->getComponent(0));
    rig.noteOn(60);
    // Two zones on each of the 80 keys from 21 to 100 give 160 voices.
    EXPECT_EQ(layer->getVoiceCount(), 160);
    rig.render(2);
    EXPECT_EQ(rig.busyVoices(), 160);
    int highest = 0;
    for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
        if (rig.voices.getVoice(i)->isBusy() && rig.voices.getVoice(i)->m_key > highest)
            highest = rig.voices.getVoice(i)->m_key;
    EXPECT_EQ(highest, 100) << "two zones a key: keys 21 to 100";

    rig.noteOn(61);
    // A second key adds another 160, and its note-off leaves the layer with no voices at all.
    EXPECT_EQ(layer->getVoiceCount(), 320);
    rig.noteOff(61);
    EXPECT_EQ(layer->getVoiceCount(), 0);
    rig.render(rig.blocks(0.6));
    EXPECT_EQ(rig.busyVoices(), 0);
}

TEST(cPluginTest, EndsWhenThePresetHasNoZoneOnItsLayer)
{
    Rig rig;
    rig.select(kNoLoadZonesProgram);
    auto* layer = static_cast<cPluginComponentTest*>(rig.newest()->getComponent(0));
    rig.noteOn(60);
    // Tone has no zone on the load layer, so the note starts nothing and the module never starts.
    EXPECT_EQ(layer->getVoiceCount(), 0);
    EXPECT_FALSE(rig.newest()->isEffectStarted());
    rig.render(2);
    EXPECT_EQ(rig.busyVoices(), 0);
}
