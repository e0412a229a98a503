/*
 * Tests cPluginPipe, which keeps a chain of nodes, one per instrument pushed with pushPlugin. The
 * newest node is open and takes new notes, while older nodes are closed and stay only while they
 * hold keys or are kept by a pedal. RecordingPlugin writes every call into a shared journal.
 * Channel implements cPluginContainer with just a MIDI channel, a key shift and an optional retire
 * queue. Pipe gives the pipe its container before any push and offers cc, which updates the
 * channel's controller state before the pipe sees the change. Two tests drive a single
 * cPluginKeyboard directly to check held-note and pedal bookkeeping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/synth/CMidiChannel.h"
#include "core/runtime/cLog.h"
#include "core/runtime/cRetireQueue.h"
#include "instruments/model/cPluginContainer.h"
#include "instruments/model/cPluginInterface.h"
#include "instruments/model/cPluginPipe.h"
#include "support/HeapCallCounter.h"

namespace
{
// Everything the pipe does to its instruments, as "name:call(a,b)" lines.
using Journal = std::vector<std::string>;

class RecordingPlugin : public cPluginInterface
{
public:
    RecordingPlugin(const std::string& name, Journal& journal) : m_name(name), m_journal(journal) {}
    // Deletion is journaled too, so the tests can see exactly when the pipe destroys an
    // instrument.
    ~RecordingPlugin() override { note("deleted"); }

    void connect(cPluginContainer* container) override
    {
        m_container = container;
        note("connect");
    }
    // Writes "disconnect(other)" when the container differs from the one given to connect; no
    // expected journal here contains that line.
    void disconnect(cPluginContainer* container) override { note(container == m_container ? "disconnect" : "disconnect(other)"); }
    void reset() override {}
    void noteOn(int key, int velocity) override { note("on", key, velocity); }
    void noteOff(int key, int velocity) override { note("off", key, velocity); }
    void controlChange(int controller, int value) override { note("cc", controller, value); }
    void setEffectParameter(int id, int value) override { note("fx", id, value); }
    void setControl(int index, int value) override { note("ctl", index, value); }
    void updateTuning() override { note("tuning"); }
    void onProgramChange() override { note("program"); }

private:
    void note(const std::string& what) { m_journal.push_back(m_name + ":" + what); }
    void note(const std::string& what, int a, int b)
    {
        note(what + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
    }

    std::string m_name;
    Journal& m_journal;
    cPluginContainer* m_container = nullptr;
};

class Channel : public cPluginContainer
{
public:
    cXPreset* getProgram() override { return nullptr; }
    cSynthVoice* newVoice() override { return nullptr; }
    CMidiChannel* getMidiChannel() override { return &m_midi; }
    cAudioProcessorThread* getAudioThread() override { return nullptr; }
    int getKeyShift() override { return m_keyShift; }
    cSynthSharedObject* getSharedObject(const std::string&) override { return nullptr; }
    cPrmSynthTuning* getTuning() override { return nullptr; }
    // With retire false the pipe gets no queue, and the journals show "deleted" right after
    // "disconnect", inside the same pipe call.
    cRetireQueue* getRetireQueue() override { return retire ? &m_retired : nullptr; }

    CMidiChannel m_midi;
    // As on the audio thread: what the pipe lets go of is deleted by another thread.
    bool retire = false;
    cRetireQueue m_retired;
    int m_keyShift = 0;
};

struct Pipe
{
    // The container must be set before pushing, since a push with no container deletes the
    // instrument instead (see PushWithoutOwnerDeletesTheInstrument).
    Pipe() { pipe.setContainer(&channel); }

    void push(const std::string& name) { pipe.pushPlugin(new RecordingPlugin(name, journal)); }
    // The channel keeps its controller state and hands the controller on, as a channel does.
    void cc(int controller, int value)
    {
        // The channel's state is updated first, so anything the pipe reads from getMidiChannel
        // during its own controlChange already sees the new value.
        channel.m_midi.controlChange(controller, value);
        pipe.controlChange(controller, value);
    }
    Journal take()
    {
        Journal out;
        out.swap(journal);
        return out;
    }

    // Members are destroyed in reverse order, so the pipe tears down its instruments while the
    // channel and the journal they write to still exist.
    Journal journal;
    Channel channel;
    cPluginPipe pipe;
};
}

TEST(cPluginPipe, PushClosesOlderNodesThatPlayOutTheirKeys)
{
    Pipe p;
    p.push("A");
    p.pipe.noteOn(60, 100);
    p.push("B");
    // A still holds key 60, so closing it for B leaves two nodes.
    EXPECT_EQ(p.pipe.getNodeCount(), 2u);
    p.pipe.noteOn(62, 90);
    p.pipe.noteOff(60, 30);
    // The note-off goes to A, the node that took key 60; with no key left, A is disconnected and
    // deleted within that same call.
    EXPECT_EQ(p.take(), (Journal{ "A:connect", "A:on(60,100)", "B:connect", "B:on(62,90)", "A:off(60,30)",
                                  "A:disconnect", "A:deleted" }));
    EXPECT_EQ(p.pipe.getNodeCount(), 1u);

    // A node without held keys or pedals is purged by the next push.
    p.pipe.noteOff(62, 0);
    // B is open, so its last note-off does not remove it; closing it here with nothing held purges
    // it at once.
    p.push("C");
    EXPECT_EQ(p.take(), (Journal{ "B:off(62,0)", "B:disconnect", "B:deleted", "C:connect" }));

    p.pipe.pushPlugin(nullptr);
    EXPECT_EQ(p.pipe.getNodeCount(), 0u) << "a null push only closes (and so purges) the older nodes";
}

// Each key goes to the one open node; its note-off to the oldest node that holds it.
TEST(cPluginPipe, KeysRouteToTheNodeThatTookThem)
{
    Pipe p;
    p.push("A");
    p.pipe.noteOn(60, 100);
    p.pipe.noteOn(64, 100);
    p.push("B");
    p.pipe.noteOn(60, 80);
    p.pipe.noteOn(67, 80);
    // A now holds 60 and 64 and B holds 60 and 67; the take clears the setup lines.
    p.take();

    struct Case
    {
        int key;
        const char* expected;
    };
    // Key 60 is held by both nodes, so the first off goes to A as the older one and the second to
    // B; 64 then empties A, and 72 was never held, so nothing is called.
    const Case offs[] = { { 60, "A:off(60,0)" }, { 60, "B:off(60,0)" }, { 67, "B:off(67,0)" },
                          { 64, "A:off(64,0)" }, { 72, nullptr } };
    for (const Case& c : offs)
    {
        p.pipe.noteOff(c.key, 0);
        const Journal got = p.take();
        if (c.expected == nullptr)
        {
            EXPECT_TRUE(got.empty()) << c.key;
            continue;
        }
        ASSERT_FALSE(got.empty()) << c.key;
        // Only the first line is checked, because the call that empties A also logs A's disconnect
        // and deletion.
        EXPECT_EQ(got.front(), c.expected);
    }
    EXPECT_EQ(p.pipe.getNodeCount(), 1u);
}

TEST(cPluginPipe, SustainKeepsAClosedNodeUntilThePedalDropsToTen)
{
    Pipe p;
    p.push("A");
    // The pedal is down before the note, so A is closed while the pedal holds.
    p.cc(64, 100);
    p.pipe.noteOn(60, 100);
    p.push("B");
    p.pipe.noteOff(60, 0);
    EXPECT_EQ(p.pipe.getNodeCount(), 2u) << "held by the pedal";
    p.take();

    p.cc(64, 11);
    EXPECT_EQ(p.take(), (Journal{ "A:cc(64,11)", "B:cc(64,11)" }));
    // Pedal values above 10 still hold: 11 reaches both nodes and A stays.
    EXPECT_EQ(p.pipe.getNodeCount(), 2u) << "11 still holds";

    p.cc(64, 10);
    EXPECT_EQ(p.take(), (Journal{ "A:cc(64,10)", "B:cc(64,10)", "A:disconnect", "A:deleted" }))
        << "the releasing value reaches the old node, which the same call purges";

    // A node that was not closed under the pedal does not follow it.
    p.pipe.noteOn(60, 100);
    p.push("C");
    p.take();
    p.cc(64, 100);
    // B was closed while the pedal was at 10, so the new pedal-down reaches only the open node C,
    // even though B still plays key 60.
    EXPECT_EQ(p.take(), (Journal{ "C:cc(64,100)" }));
}

TEST(cPluginPipe, SostenutoActivatesOnlyWhileTheOpenNodeHoldsKeys)
{
    cPluginKeyboard keyboard;
    keyboard.open();
    // controlChange returns true when the node follows the pedal, but sostenuto becomes active
    // only while the node holds a key.
    EXPECT_TRUE(keyboard.controlChange(66, 64));
    EXPECT_FALSE(keyboard.isSostenutoActive()) << "no key held";
    EXPECT_TRUE(keyboard.controlChange(66, 0));

    // The key is passed twice; noteOff later hands the second value back through its out
    // parameter.
    ASSERT_TRUE(keyboard.noteOn(60, 100, 60));
    EXPECT_TRUE(keyboard.controlChange(66, 64));
    EXPECT_TRUE(keyboard.isSostenutoActive());
    keyboard.close();
    int played = 0;
    EXPECT_TRUE(keyboard.noteOff(60, 0, played));
    EXPECT_FALSE(keyboard.isFinished()) << "sostenuto keeps the closed node";
    EXPECT_FALSE(keyboard.noteOn(61, 100, 61)) << "a closed node takes no notes";
    EXPECT_TRUE(keyboard.controlChange(66, 0));
    EXPECT_TRUE(keyboard.isFinished());
    EXPECT_FALSE(keyboard.controlChange(66, 100)) << "a finished node follows no pedal";
}

TEST(cPluginPipe, KeyShiftedOutOfRangeIsKeptButNotPlayed)
{
    Pipe p;
    p.push("A");
    p.take();
    p.channel.m_keyShift = 12;
    p.pipe.noteOn(120, 100);
    p.channel.m_keyShift = -12;
    p.pipe.noteOn(5, 100);
    p.pipe.noteOn(40, 100);
    // A shift of +12 turns 120 into 132, and -12 turns 5 into -7; both lie outside 0 to 127 and
    // are not played. Key 40 becomes 28 and is played.
    EXPECT_EQ(p.take(), (Journal{ "A:on(28,100)" }));

    p.channel.m_keyShift = 0;
    p.pipe.noteOff(120, 64);
    p.pipe.noteOff(5, 64);
    p.pipe.noteOff(40, 64);
    // The shift is back at 0, yet each off carries the shifted key stored at its note-on, and even
    // the keys that were never played get a note-off.
    EXPECT_EQ(p.take(), (Journal{ "A:off(132,64)", "A:off(-7,64)", "A:off(28,64)" }))
        << "note-offs carry the shift of their note-on";
}

TEST(cPluginPipe, ParametersGoToTheOpenNodeControllersToAllThatFollow)
{
    Pipe p;
    p.pipe.programChange();
    // With no nodes, a program change reaches nobody.
    EXPECT_TRUE(p.take().empty());

    p.push("A");
    p.pipe.noteOn(60, 100);
    p.push("B");
    p.take();
    p.pipe.setEffectParameter(203, 40);
    p.pipe.setControl(5, 1);
    p.pipe.updateTuning();
    p.pipe.programChange();
    p.cc(7, 90);
    p.cc(121, 1);
    p.cc(123, 0);
    // Effect parameters, controls, tuning and program changes reach only B, the open node, while
    // controllers reach A and then B. Controller 123 first lets A's key 60 up with velocity 64,
    // then is forwarded to both, and A is purged once it is empty.
    EXPECT_EQ(p.take(), (Journal{ "B:fx(203,40)", "B:ctl(5,1)", "B:tuning", "B:program", "A:cc(7,90)", "B:cc(7,90)",
                                  "A:cc(121,1)", "B:cc(121,1)", "A:off(60,64)", "A:cc(123,0)", "B:cc(123,0)",
                                  "A:disconnect", "A:deleted" }))
        << "all-notes-off lets the old node's key up, and the node is then purged";
}

TEST(cPluginPipe, NoteOnsWithoutNoteOffsKeepTheHeldListBounded)
{
    cPluginKeyboard keyboard;
    keyboard.open();
    // Keys repeat every 128 notes and are never released, so without the limit the held list would
    // grow with each note-on.
    for (int i = 0; i < cPluginKeyboard::kHeldNoteLimit + 100; ++i)
        keyboard.noteOn(i % 128, 100, i % 128);
    EXPECT_EQ(keyboard.getHeldNoteCount(), cPluginKeyboard::kHeldNoteLimit);
    int played = -1;
    // Key 99 is still found among the held notes, and its played key comes back through the out
    // parameter.
    EXPECT_TRUE(keyboard.noteOff(99, 0, played));
    EXPECT_EQ(played, 99);
}

TEST(cPluginPipe, PushWithoutOwnerDeletesTheInstrument)
{
    Journal journal;
    cPluginPipe pipe;
    testing::internal::CaptureStderr();
    pipe.pushPlugin(new RecordingPlugin("A", journal));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot push plugin, m_container is NULL!!"),
              std::string::npos);
    // With no container, the pipe logs an error, then disconnects and deletes the instrument
    // without ever connecting it.
    EXPECT_EQ(journal, (Journal{ "A:disconnect", "A:deleted" }));
    EXPECT_EQ(pipe.getNodeCount(), 0u);

    Channel channel;
    pipe.setContainer(&channel);
    pipe.pushPlugin(new RecordingPlugin("B", journal));
    Channel other;
    // Removing a channel other than the owner changes nothing.
    pipe.removeContainer(&other);
    EXPECT_EQ(pipe.getNodeCount(), 1u) << "only the owner can take the pipe down";
    pipe.removeContainer(&channel);
    EXPECT_EQ(pipe.getNodeCount(), 0u);
    EXPECT_EQ(journal.back(), "B:deleted");
}

// The pipe lives on the audio thread: a run of tone changes under the held pedal, and a reset
// between changes, take and give back nodes without a heap call. Past the nodes made with the
// pipe the oldest instrument, which has played out longest, ends to make room.
TEST(cPluginPipe, ToneChangesUnderThePedalAndResetsMakeNoHeapCall)
{
    Pipe p;
    // With the retire queue on, instruments the pipe lets go of are handed to the queue rather
    // than deleted during the pipe call.
    p.channel.retire = true;
    // The pedal stays down for the whole run, so each closed node lingers after its note-off.
    p.cc(64, 127);
    std::vector<RecordingPlugin*> made;
    // All instruments and the journal's room are made before counting starts, so the journal's own
    // push_backs inside the counted section do not allocate.
    for (int i = 0; i < 40; ++i)
        made.push_back(new RecordingPlugin("T" + std::to_string(i), p.journal));
    p.journal.reserve(4096);
    // Counting is tied to this thread, and the counter is zeroed just before the measured calls.
    g_countedThread = std::this_thread::get_id();
    g_heapCalls = 0;
    g_counting = true;
    unsigned most = 0;
    // Thirty pushes under the pedal: each push closes the previous node, which the pedal keeps,
    // until all 16 nodes are in use and the oldest must end to make room. Thirty instruments with
    // 16 nodes means 14 of them, T0 to T13, end.
    for (int i = 0; i < 30; ++i)
    {
        p.pipe.pushPlugin(made[static_cast<size_t>(i)]);
        p.pipe.noteOn(60 + i % 12, 100);
        p.pipe.noteOff(60 + i % 12, 0);
        most = std::max(most, p.pipe.getNodeCount());
    }
    const unsigned held = p.pipe.getNodeCount();
    // Each reset comes before a push, so resets and pushes alternate with counting still on.
    for (int i = 30; i < 40; ++i)
    {
        p.pipe.reset();
        p.pipe.pushPlugin(made[static_cast<size_t>(i)]);
    }
    g_counting = false;
    const long heapCalls = g_heapCalls.load();
    EXPECT_EQ(0, heapCalls);
    EXPECT_EQ(16u, most) << "the nodes made with the pipe";
    EXPECT_EQ(16u, held);
    const Journal journal = p.take();
    // Returns a line's position in the journal, or the journal size when the line is absent.
    const auto at = [&journal](const std::string& line) { return std::find(journal.begin(), journal.end(), line) - journal.begin(); };
    // T0 to T13 ended for T16 to T29; the last 16 were playing out when the resets came.
    EXPECT_LT(at("T13:disconnect"), at("T29:on(65,100)"));
    EXPECT_LT(at("T29:on(65,100)"), at("T14:disconnect"));
    // The retire queue is drained only after counting has stopped, so its work is not counted.
    p.channel.m_retired.drain();
    EXPECT_EQ(1u, p.pipe.getNodeCount());
    p.cc(64, 0);
    EXPECT_EQ(1u, p.pipe.getNodeCount()) << "the open node stays";
}
