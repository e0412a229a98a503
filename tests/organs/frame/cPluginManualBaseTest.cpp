/*
 * Checks how manuals built on cPluginManualBase share one model through the synth's shared map.
 * SpyModel writes every callback it receives into a Journal as text and counts the live models, so
 * a test can see when a model is made or deleted. SpyManual registers on a path built from its
 * preset's bank, and Channel hands the manual its preset, MIDI channel and shared map. Each test
 * connects manuals to channels, drives keys and controllers, then compares the journal with the
 * exact sequence it expects.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bank/model/cXPreset.h"
#include "core/synth/CMidiChannel.h"
#include "core/synth/cSynthSharedMap.h"
#include "instruments/model/cPluginContainer.h"
#include "organs/frame/cPluginCommonBase.h"
#include "organs/frame/cPluginManualBase.h"

namespace
{
// What a model heard, one text per call.
struct Journal
{
    // One text per callback, in the order the models received them, across every model that shares
    // this journal.
    std::vector<std::string> calls;
    // Goes up in each SpyModel constructor and down in its destructor, so it equals the number of
    // models alive at that moment.
    int alive = 0;
};

class SpyModel : public cPluginCommonBase
{
public:
    explicit SpyModel(Journal& journal) : m_journal(journal) { ++m_journal.alive; }
    ~SpyModel() override { --m_journal.alive; }
    void onRegisterCommon(cPluginManualBase* m) override { add("registerCommon", m->getManualIndex()); }
    void onUnregisterCommon(cPluginManualBase* m) override { add("unregisterCommon", m->getManualIndex()); }
    void onRegisterManual(cPluginManualBase* m) override { add("registerManual", m->getManualIndex()); }
    void onUnregisterManual(cPluginManualBase* m) override { add("unregisterManual", m->getManualIndex()); }
    void onKeyOn(int m, int key, int v) override { add("on", m, key, v); }
    void onKeyOff(int m, int key, int v) override { add("off", m, key, v); }
    void onControlChange(int m, int c, int v) override { add("cc", m, c, v); }
    void onPrmChange(int m, int i, int v) override { add("prm", m, i, v); }
    void onAllKeyOff(int m) override { add("allOff", m); }

private:
    // Writes "name a", and adds " b c" only when b is not negative. So onKeyOn(1, 60, 100) gives
    // "on 1 60 100", while onAllKeyOff(1) gives "allOff 1".
    void add(const char* name, int a, int b = -1, int c = -1)
    {
        std::string s = std::string(name) + " " + std::to_string(a);
        if (b >= 0)
            s += " " + std::to_string(b) + " " + std::to_string(c);
        m_journal.calls.push_back(s);
    }
    Journal& m_journal;
};

class SpyManual : public cPluginManualBase
{
public:
    explicit SpyManual(Journal& journal) : m_journal(journal) {}

protected:
    // Each call makes a new SpyModel that counts itself in the journal; the tests watch
    // journal.alive to see when the base makes or drops one.
    cPluginCommonBase* createCommon() override { return new SpyModel(m_journal); }
    // Only the bank is passed to the format; with no preset nothing is registered, which
    // NoPresetMeansNoModel relies on.
    void registerByProgram() override
    {
        if (getPreset() != nullptr)
            registerWithFormat("/plugin/spy/%d/%d/%d", getPreset()->getProgram().getBank());
    }

private:
    Journal& m_journal;
};

// A channel as far as a manual asks: its preset, controllers and the engine's shared map.
class Channel : public cPluginContainer
{
public:
    // The bank defaults to 5, so every channel in these tests shares one bank unless a test says
    // otherwise.
    Channel(cSynthSharedMap& map, int program, int bank = 5) : m_map(map)
    {
        m_preset.setProgram(cXProgram(program, bank, 0));
    }
    cXPreset* getProgram() override { return &m_preset; }
    cSynthVoice* newVoice() override { return nullptr; }
    CMidiChannel* getMidiChannel() override { return &m_midi; }
    cAudioProcessorThread* getAudioThread() override { return nullptr; }
    int getKeyShift() override { return 0; }
    // Every Channel built on one map finds the same entries, which is how manuals on different
    // channels meet one model.
    cSynthSharedObject* getSharedObject(const std::string& name) override { return m_map.get(name); }
    cPrmSynthTuning* getTuning() override { return nullptr; }

    cSynthSharedMap& m_map;
    cXPreset m_preset;
    CMidiChannel m_midi;
};
}

// Programs 3n..3n+2 of one bank make one organ; the last manual to leave deletes the model and
// a later manual on the same path makes a new one.
TEST(cPluginManualBase, ManualsOfOneOrganShareOneModel)
{
    Journal journal;
    cSynthSharedMap map;
    // Programs 3, 4 and 5 form one organ with manual indexes 0, 1 and 2, while program 6 starts
    // the next organ as its index 0.
    Channel upper(map, 3), lower(map, 4), pedal(map, 5), other(map, 6);
    SpyManual m0(journal), m1(journal), m2(journal), m3(journal);
    m0.connect(&upper);
    m1.connect(&lower);
    m2.connect(&pedal);
    m3.connect(&other);
    EXPECT_EQ(m0.getPath(), "/plugin/spy/0/5/1");
    EXPECT_EQ(m3.getPath(), "/plugin/spy/0/5/2");
    EXPECT_EQ(m0.getModel(), m2.getModel());
    EXPECT_NE(m0.getModel(), m3.getModel());
    EXPECT_EQ(journal.alive, 2);
    // m0 makes the first model, so it hears registerCommon with index 0 and then all three
    // manuals; m3 makes a second model with index 0, since 6 is 3n.
    EXPECT_EQ(journal.calls, (std::vector<std::string>{ "registerCommon 0", "registerManual 0", "registerManual 1",
                                                        "registerManual 2", "registerCommon 0", "registerManual 0" }));
    journal.calls.clear();
    m1.disconnect(&lower);
    m0.disconnect(&upper);
    // Two of the three manuals have left, but the shared model stays alive until the last one
    // leaves.
    EXPECT_EQ(journal.alive, 2);
    m2.disconnect(&pedal);
    EXPECT_EQ(journal.alive, 1);
    // unregisterCommon carries index 2 because the pedal was the last manual to leave.
    EXPECT_EQ(journal.calls, (std::vector<std::string>{ "unregisterManual 1", "unregisterManual 0",
                                                        "unregisterManual 2", "unregisterCommon 2" }));
    // The map keeps the entry after the last user leaves, with a user count of 0 and no object.
    EXPECT_EQ(map.find("/plugin/spy/0/5/1")->m_userCount, 0);
    EXPECT_EQ(map.find("/plugin/spy/0/5/1")->m_object, nullptr);

    SpyManual again(journal);
    again.connect(&upper);
    // A manual joining the emptied path makes a fresh model, so two are alive again.
    EXPECT_EQ(journal.alive, 2);
    again.disconnect(&upper);
    m3.disconnect(&other);
    EXPECT_EQ(journal.alive, 0);
}

TEST(cPluginManualBase, ControllersReachTheModelAsTheOrganExpects)
{
    Journal journal;
    cSynthSharedMap map;
    Channel channel(map, 1);
    SpyManual manual(journal);
    manual.connect(&channel);
    journal.calls.clear();

    // Controller 121 with value 1 sends nothing. With value 0 it sends 64, 66, 67 and 1 at 0 and
    // 11 at 127, the first five expected entries.
    manual.controlChange(121, 1);
    manual.controlChange(121, 0);
    manual.controlChange(7, 90);
    // This sets the channel's stored value directly without telling the manual; the program change
    // that follows sends it, giving "cc 1 7 80".
    channel.m_midi.controlChange(7, 80);
    manual.onProgramChange();
    manual.controlChange(7, 20);
    manual.noteOn(60, 100);
    manual.noteOn(62, 100);
    // All Notes Off releases both held keys with velocity 64.
    manual.controlChange(123, 0);
    manual.setControl(9, 1);
    EXPECT_EQ(journal.calls, (std::vector<std::string>{ "cc 1 64 0", "cc 1 66 0", "cc 1 67 0", "cc 1 1 0", "cc 1 11 127",
                                                        "cc 1 7 90", "cc 1 7 80",
                                                        "on 1 60 100", "on 1 62 100", "off 1 60 64", "off 1 62 64",
                                                        "prm 1 9 1" }));

    // Another container cannot disconnect the manual.
    Channel stranger(map, 1);
    // A container the manual is not connected to is ignored, so the manual stays connected.
    manual.disconnect(&stranger);
    EXPECT_TRUE(manual.isConnected());
    manual.disconnect(&channel);
    EXPECT_FALSE(manual.isConnected());
}

// A manual that leaves while it holds keys releases them, so no shared model keeps them down.
TEST(cPluginManualBase, LeavingReleasesHeldKeys)
{
    Journal journal;
    cSynthSharedMap map;
    Channel a(map, 0), b(map, 0);
    SpyManual first(journal), second(journal);
    first.connect(&a);
    second.connect(&b);
    // With the sustain down, key 60 stays held after its key-off, and key 64 is still held by the
    // key itself.
    first.controlChange(64, 127);
    first.noteOn(60, 100);
    first.noteOff(60, 0); // held by the pedal
    first.noteOn(64, 100);
    second.noteOn(67, 100);
    journal.calls.clear();
    first.disconnect(&a);
    // Both keys are released with velocity 64 before the manual unregisters. Key 67 belongs to the
    // other manual and is not released, even though both channels use program 0 and share one
    // model.
    EXPECT_EQ(journal.calls, (std::vector<std::string>{ "off 0 60 64", "off 0 64 64", "unregisterManual 0" }));
    second.disconnect(&b);
}

// Without a preset a manual is silent and never counted.
TEST(cPluginManualBase, NoPresetMeansNoModel)
{
    Journal journal;
    cSynthSharedMap map;
    class Empty : public Channel
    {
    public:
        using Channel::Channel;
        // A null preset stops registration, so the shared map stays empty and the key is never
        // forwarded.
        cXPreset* getProgram() override { return nullptr; }
    } channel(map, 0);
    SpyManual manual(journal);
    manual.connect(&channel);
    manual.noteOn(60, 100);
    EXPECT_FALSE(manual.isRegistered());
    EXPECT_EQ(map.size(), 0u);
    manual.disconnect(&channel);
    EXPECT_TRUE(journal.calls.empty());
}

// A preset's control values (parameters 1000..1099) reach the model as set-control values when
// the manual connects, after it registered, and with its own manual index; its effect group
// parameters do not.
TEST(cPluginManualBase, PresetControlsReachTheModelOnConnect)
{
    Journal journal;
    cSynthSharedMap map;
    Channel upper(map, 0), lower(map, 1);
    cXEffectPrmList& list = lower.m_preset.getEffect().m_prmList;
    // The list is reset so that only the four parameters set below are present.
    list.reset();
    for (const auto& [id, value] : { std::pair{ 1099, 7 }, std::pair{ 1014, 8 }, std::pair{ 1000, 0 },
                                     std::pair{ 100, 5 } })
        list.setParameter(id, value);
    SpyManual m0(journal), m1(journal);
    m0.connect(&upper);
    m1.connect(&lower);
    EXPECT_EQ(journal.calls, (std::vector<std::string>{ "registerCommon 0", "registerManual 0", "registerManual 1",
                                                        "prm 1 0 0", "prm 1 14 8", "prm 1 99 7" }));
    m1.disconnect(&lower);
    m0.disconnect(&upper);
}
