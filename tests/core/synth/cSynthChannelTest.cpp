#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/synth/CMidiChannel.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cMidiEvent.h"
#include "core/protocol/cPrmMapSel.h"
#include "core/protocol/cPrmSynth.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "instruments/kinds/cPluginStock.h"
#include "core/synth/cSynthSharedObject.h"
#include "instruments/voice/cDspVoice.h"
#include "instruments/model/cPluginInterface.h"
#include "support/AudioMeasure.h"
#include "support/EngineHarness.h"
#include "support/VoiceFixture.h"
#include "support/Patience.h"

using harness::EngineHarness;

namespace
{
// An instrument that writes down what reaches it.
class SpyInstrument : public cPluginInterface
{
public:
    explicit SpyInstrument(std::vector<std::string>& calls, bool logDeletion = true)
        : m_calls(calls), m_logDeletion(logDeletion)
    {
    }
    ~SpyInstrument() override
    {
        if (m_logDeletion)
            m_calls.push_back("deleted");
    }

    void connect(cPluginContainer*) override {}
    void disconnect(cPluginContainer*) override {}
    void reset() override {}
    void noteOn(int key, int velocity) override { add("noteOn", key, velocity); }
    void noteOff(int key, int velocity) override { add("noteOff", key, velocity); }
    void controlChange(int controller, int value) override { add("cc", controller, value); }
    void setEffectParameter(int id, int value) override { add("effect", id, value); }
    void setControl(int index, int value) override { add("control", index, value); }
    void updateTuning() override { m_calls.push_back("tuning"); }
    void onProgramChange() override { m_calls.push_back("program"); }

private:
    void add(const char* what, int a, int b)
    {
        m_calls.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    std::vector<std::string>& m_calls;
    bool m_logDeletion;
};

struct SpyChannel
{
    // Outlives the engine: the spy writes down its own deletion when the synthesizer goes.
    std::vector<std::string> calls;
    EngineHarness h;
    cSynthChannel* channel;

    SpyChannel()
    {
        channel = h.synth().getChannel(2);
        channel->getPipe().pushPlugin(new SpyInstrument(calls));
    }
};
}

TEST(cSynthChannel, NotesReachTheInstrumentShiftedAndVelocityZeroIsANoteOff)
{
    SpyChannel s;
    s.h.noteOn(2, 60, 100);
    s.h.noteOn(2, 60, 0);
    s.h.rpn(2, 2, 66);
    s.h.systemParameter(2, 3);
    s.h.noteOn(2, 50, 90);
    s.h.noteOff(2, 50, 30);
    const std::vector<std::string> expected = { "noteOn 60 100", "noteOff 60 64", "noteOn 55 90", "noteOff 55 30" };
    std::vector<std::string> notes;
    for (const std::string& call : s.calls)
        if (call.rfind("note", 0) == 0)
            notes.push_back(call);
    EXPECT_EQ(notes, expected);
    EXPECT_EQ(s.channel->getKeyShift(), 5);
}

TEST(cSynthChannel, ControllersReachTheInstrumentExceptBankSelects)
{
    SpyChannel s;
    for (int controller : { 0, 32, 7, 64, 91, 200, -1 })
        s.h.controlChange(2, controller, 200);
    const std::vector<std::string> expected = { "cc 7 127", "cc 64 127", "cc 91 127" };
    EXPECT_EQ(s.calls, expected);
    EXPECT_EQ(s.channel->getRequestedProgram().getBank(), 127);
    EXPECT_EQ(s.channel->getRequestedProgram().getFontIndex(), 127);
}

TEST(cSynthChannel, ChannelParametersRouteByIdRange)
{
    SpyChannel s;
    const cPrmMapSel channelMap(cPrmMapSel::kChannel, 2);
    for (int id : { 0, 599, 600, 700, 999, 1000, 1099, 1100, -1 })
        s.channel->onParameterChange(channelMap, id, 11);
    s.channel->onParameterChange(cPrmMapSel(cPrmMapSel::kPatch, 2), 5, 11);
    const std::vector<std::string> expected = { "effect 0 11", "effect 599 11", "control 0 11", "control 99 11" };
    EXPECT_EQ(s.calls, expected);

    // The same through the wire: the synthesizer hands channel messages to their channel only.
    s.calls.clear();
    s.h.channelParameter(2, 1005, 3);
    s.h.channelParameter(3, 1005, 4);
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0], "control 5 3");
}

TEST(cSynthChannel, ResendControlsSendsTheStoredControls)
{
    SpyChannel s;
    s.h.synth().getPrmSynth()->setValue(cPrmMapSel(cPrmMapSel::kChannel, 2), 1007, 42);
    s.channel->resendControls();
    ASSERT_EQ(s.calls.size(), 100u);
    EXPECT_EQ(s.calls[0], "control 0 " + std::to_string(s.h.synth().getPrmSynth()->getValue(
                                             cPrmMapSel(cPrmMapSel::kChannel, 2), 1000)));
    EXPECT_EQ(s.calls[7], "control 7 42");
}

TEST(cSynthChannel, ProgramChangeSwitchesInstrumentsOnlyWhenTheKeyChanges)
{
    SpyChannel s;
    s.h.programChange(2, 0);
    EXPECT_TRUE(s.calls.empty());
    s.h.controlChange(2, 106, 10);
    s.h.programChange(2, 4);
    // The old instrument hears of the change, then is closed and purged (it holds no notes),
    // and deleted off the audio thread, by the engine's own thread.
    ASSERT_TRUE(s.h.synth().getPluginStock()->waitUntilStocked(testsupport::kPatienceMs));
    EXPECT_EQ(s.calls.front(), "cc 106 10");
    EXPECT_EQ(s.calls[1], "program");
    EXPECT_EQ(s.calls.back(), "deleted");
    EXPECT_EQ(s.channel->getPluginType(), cSynthChannel::kMutePluginType);
    EXPECT_EQ(s.channel->getMidiChannel()->getController(106), 64);
    EXPECT_EQ(s.channel->getCurrentProgram().getProgram(), 4);
}

namespace
{
// What the instruments the stock makes for the waiting tone hear: written on the test's thread
// only (the stock's thread builds them and writes nothing).
std::vector<std::string> g_madeCalls;
cPluginInterface* makeSpy(unsigned)
{
    // Deleted on the stock's thread: it writes nothing then.
    return new SpyInstrument(g_madeCalls, false);
}

bool contains(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}
}

// A tone asked for before its instrument is built waits for it: the tone sounding keeps playing
// and takes the notes played meanwhile, the parameters sent for the new tone wait for it and
// reach it after its preset's own, and of several tones asked for, the last is the one chosen.
TEST(cSynthChannel, AToneWhoseInstrumentIsNotReadyIsChosenOnceItIsAndTheLatestRequestWins)
{
    SpyChannel s;
    cPluginStock* stock = s.h.synth().getPluginStock();
    ASSERT_TRUE(stock->waitUntilStocked(testsupport::kPatienceMs));
    s.h.holdToneBuilder(true);
    // Earlier changes took every ready silent instrument.
    while (cPluginInterface* ready = stock->take(cSynthChannel::kMutePluginType, 0))
        delete ready;

    s.h.programChange(2, 4);
    EXPECT_TRUE(s.channel->isTonePending());
    s.h.noteOn(2, 60, 100);
    s.h.channelParameter(2, 1006, 9); // for program 4, which never sounds
    s.h.controlChange(2, 7, 90);
    s.h.programChange(2, 5);
    s.h.channelParameter(2, 1005, 3);
    s.h.renderLeft(8);
    EXPECT_TRUE(s.channel->isTonePending());
    EXPECT_EQ(s.channel->getPipe().getNodeCount(), 1u);
    EXPECT_TRUE(contains(s.calls, "noteOn 60 100"));
    EXPECT_TRUE(contains(s.calls, "cc 7 90"));
    EXPECT_FALSE(contains(s.calls, "control 5 3")) << "the sounding tone keeps its own controls";

    g_madeCalls.clear();
    stock->setMaker(&makeSpy);
    s.h.holdToneBuilder(false);
    s.h.settleTones();
    stock->setMaker(nullptr);
    EXPECT_FALSE(s.channel->isTonePending());
    EXPECT_EQ(s.channel->getCurrentProgram().getProgram(), 5);
    // The old instrument still holds its key.
    ASSERT_EQ(s.channel->getPipe().getNodeCount(), 2u);
    // What came after the last change reaches the new instrument once it is connected (its
    // preset's own values come with the connection).
    EXPECT_TRUE(contains(g_madeCalls, "control 5 3"));
    EXPECT_TRUE(contains(g_madeCalls, "cc 7 90"));
    EXPECT_FALSE(contains(g_madeCalls, "control 6 9"));

    s.h.noteOn(2, 62, 100);
    s.h.noteOff(2, 60, 64);
    EXPECT_TRUE(contains(g_madeCalls, "noteOn 62 100"));
    EXPECT_TRUE(contains(s.calls, "noteOff 60 64"));
    EXPECT_FALSE(contains(s.calls, "noteOn 62 100"));
    s.h.synth().resetChannels();
    g_madeCalls.clear();
}

TEST(cSynthChannel, ResetDropsTheInstrumentsForTheSilentOne)
{
    SpyChannel s;
    s.h.noteOn(2, 60, 100);
    s.h.synth().resetChannels();
    ASSERT_TRUE(s.h.synth().getPluginStock()->waitUntilStocked(testsupport::kPatienceMs));
    EXPECT_FALSE(s.channel->isTonePending()) << "every channel finds a silent instrument ready";
    EXPECT_EQ(s.calls.back(), "deleted");
    EXPECT_EQ(s.channel->getProgram(), nullptr);
    EXPECT_EQ(s.channel->getPipe().getNodeCount(), 1u);
}

TEST(cSynthChannel, SharedObjectsAreFoundAgainByName)
{
    EngineHarness h;
    cSynthSharedObject* first = h.synth().getChannel(0)->getSharedObject("organ/tonewheel");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_object, nullptr);
    EXPECT_EQ(first->m_userCount, 0);
    first->m_userCount = 1;
    first->m_object = first;
    cSynthSharedObject* again = h.synth().getChannel(9)->getSharedObject("organ/tonewheel");
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->m_userCount, 1);
    EXPECT_NE(h.synth().getSharedObject("organ/vox"), first);
}

// Every event a channel or the synthesizer handles must publish what it queued, so the next
// render carries it out. A voice queued by hand before the event is heard only if the event
// committed the queue.
TEST(cSynthChannel, EveryEventHandlerCommitsTheQueue)
{
    struct Case
    {
        const char* name;
        void (*send)(EngineHarness&);
    };
    const Case cases[] = {
        { "note on", [](EngineHarness& h) { h.noteOn(5, 60, 100); } },
        { "note on velocity 0", [](EngineHarness& h) { h.noteOn(5, 60, 0); } },
        { "note off", [](EngineHarness& h) { h.noteOff(5, 60); } },
        { "key pressure", [](EngineHarness& h) { h.polyPressure(5, 60, 10); } },
        { "key pressure past the keys", [](EngineHarness& h) { h.polyPressure(5, 200, 10); } },
        { "control change", [](EngineHarness& h) { h.controlChange(5, 7, 100); } },
        { "bank select", [](EngineHarness& h) { h.controlChange(5, 0, 1); } },
        { "bank select LSB", [](EngineHarness& h) { h.controlChange(5, 32, 1); } },
        { "controller past 127", [](EngineHarness& h) { h.controlChange(5, 300, 1); } },
        { "program change, same key", [](EngineHarness& h) { h.programChange(5, 0); } },
        { "program change", [](EngineHarness& h) { h.programChange(5, 3); } },
        { "channel pressure", [](EngineHarness& h) { h.channelPressure(5, 50); } },
        { "pitch bend", [](EngineHarness& h) { h.pitchBend(5, 1000); } },
        { "pitch bend far out of range", [](EngineHarness& h) { h.pitchBend(5, 2000000000); } },
        { "system exclusive", [](EngineHarness& h) { h.systemParameter(10, 64); } },
        { "unload command", [](EngineHarness& h) { h.command("UNLOAD nothing"); } },
    };
    const std::vector<int16_t> data = voicefix::sine(4800, 100.0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cDspVoice marker;
        EngineHarness h;
        voicefix::setUp(marker.m_generator, data, 0, 4800, true, 0, 4800, 1.0);
        marker.setBusLine(h.engine().getMasterBus());
        h.engine().postAddVoice(&marker);
        c.send(h);
        EXPECT_GT(audio::rms(h.renderLeft(2)), 0.01);
    }
}
