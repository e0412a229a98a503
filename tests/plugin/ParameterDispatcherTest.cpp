/*
 * Drives ParameterDispatcher from a test parameter tree and checks what it hands to the engine:
 * first MIDI events recorded and turned into short strings, then sound from a real synth. Each
 * test sets plain values on the host and calls dispatch once per simulated audio block, then
 * compares that block's events. An unforced block sends only values that differ from the
 * dispatcher's sent copies, while a forced block resends everything. The helpers build expected
 * strings with the same sysex builders, so a case names an id and a value rather than bytes. The
 * second fixture renders a sine bank to measure level, pan, pitch and reverb tail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/protocol/cEfxSysex.h"
#include "core/synth/cSynth.h"
#include "core/protocol/cSysexData.h"
#include "core/protocol/cSystemSysex.h"
#include "plugin/MacroParameters.h"
#include "plugin/ParameterDispatcher.h"
#include "plugin/Parameters.h"
#include "plugin/cEfxTable.h"
#include "plugin/cSoundInfo.h"
#include "support/AudioMeasure.h"
#include "support/DataFolderSandbox.h"
#include "support/EngineHarness.h"
#include "support/ParameterTreeHost.h"

using plugintest::EventRecorder;
using plugintest::ParameterTreeHost;

namespace
{
// Receive channel passed to every dispatch in the first fixture; keeping it fixed means no channel
// change, and so no key or pedal release, enters a block's events.
constexpr int kAny = 17;

// Two upper-case hex digits per byte with no separators, so two byte sequences compare equal
// exactly when their strings do; the 4-byte buffer holds two digits and the terminator.
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char buffer[4];
    for (uint8_t b : bytes)
    {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        text += buffer;
    }
    return text;
}

std::string cc(int number, int value)
{
    return "cc" + std::to_string(number) + "=" + std::to_string(value);
}

// Expected string for a system sysex parameter change; key tunings use id 128 plus the key, so key
// 61 is sys(189, ...).
std::string sys(int id, int value)
{
    cSysexData data;
    cSystemSysex().makeParameterChange(data, id, value);
    return "sx" + hex(std::vector<uint8_t>(data.getData(), data.getData() + data.getLength()));
}

// Expected string for an effect sysex parameter change; from the cases below, slot s has its type
// at id 200 * s, its on switch at 200 * s + 1 and its parameter k at 200 * s + 100 + k, so
// EFX2type2param1 is 400 + 100 + 1 = 501.
std::string chl(int id, int value)
{
    cSysexData data;
    cEfxSysex().makeParameterChange(data, 0, id, value);
    return "sx" + hex(std::vector<uint8_t>(data.getData(), data.getData() + data.getLength()));
}

// Controllers become cc<number>=<value>, program changes pc<number>, and any other kind sx
// followed by its raw bytes in hex, matching the helpers above.
std::vector<std::string> describe(const std::vector<EventRecorder::Event>& events)
{
    std::vector<std::string> out;
    for (const auto& e : events)
    {
        if (e.kind == EventRecorder::Event::Controller)
            out.push_back(cc(e.first, e.second));
        else if (e.kind == EventRecorder::Event::Program)
            out.push_back("pc" + std::to_string(e.first));
        else
            out.push_back("sx" + hex(e.bytes));
    }
    return out;
}

// The MIDI events of a forced resend with no tone: 6 controls, pan, modulation, master tune,
// coarse (5 controllers), fine (6), 5 reverb values, reverb on, send, 3 switches, 3 types, and
// the existing parameters of each slot's current type. The volume is a gain, not an event.
int forcedEventCount(ParameterTreeHost& host)
{
    // 33 events that do not depend on the effect types; the loop then adds one per parameter id
    // that exists for each slot's current type, so a type without parameters adds none.
    int count = 6 + 1 + 1 + 1 + 5 + 6 + 5 + 1 + 1 + 3 + 3;
    for (int s = 0; s < 3; ++s)
    {
        // The type is read back from the tree, so the count follows whatever type a test set
        // before forcing.
        const int type = static_cast<int>(host.get(Parameters::ID::efxType[s]));
        for (int k = 0; k < cEfxTable::kMaxParams; ++k)
            if (host.tree.getParameter(Parameters::getEffectParameterId(s, type, k)) != nullptr)
                ++count;
    }
    return count;
}

class ParameterDispatch : public ::testing::Test
{
protected:
    // A forced dispatch brings the sent copies level with the defaults, so an unforced block in a
    // test sends nothing until a value moves; its events are dropped so they do not count in the
    // first check.
    void SetUp() override
    {
        dispatcher.setEngine(&recorder, nullptr);
        dispatcher.dispatch(true, -1, kAny);
        recorder.events.clear();
    }

    // One simulated block with no tone (index -1); the recorder is cleared first so the result
    // holds only this block's events.
    std::vector<std::string> dispatchOnce(bool force = false, int channel = kAny)
    {
        recorder.events.clear();
        dispatcher.dispatch(force, -1, channel);
        return describe(recorder.events);
    }

    // Members are built in declaration order: JUCE is initialised before the host builds its
    // parameters, and the dispatcher comes after the host because it is constructed from
    // host.tree.
    juce::ScopedJuceInitialiser_GUI juce;
    ParameterTreeHost host;
    ParameterDispatcher dispatcher { host.tree };
    EventRecorder recorder;
};
}

TEST_F(ParameterDispatch, SendsOnlyDifferencesAndEverythingWhenForced)
{
    // Three quiet blocks show that an unforced dispatch with nothing moved stays silent, not only
    // in the first block after SetUp.
    for (int block = 0; block < 3; ++block)
        EXPECT_TRUE(dispatchOnce().empty()) << "block " << block;

    host.set(Parameters::ID::efx2Type, 5);
    host.set("temperament_N61", 250);
    // The sent-event counter must grow by exactly the number of events recorded in the block.
    const int before = static_cast<int>(dispatcher.getSentEventCount());
    const auto changed = dispatchOnce();
    EXPECT_EQ(static_cast<int>(dispatcher.getSentEventCount()) - before, static_cast<int>(changed.size()));
    // The effect type goes out before the key tuning: 200 is slot 1's type id and 128 + 61 the id
    // of key 61's tuning.
    EXPECT_EQ(changed.front(), chl(200, 5));
    EXPECT_EQ(changed.back(), sys(128 + 61, 250));
    EXPECT_TRUE(dispatchOnce().empty());

    // Forced: everything except the temperament, which goes out on change only.
    const auto forced = dispatchOnce(true);
    // The count matches a resend with no tone, which leaves out the key tuning of 250; the find
    // below confirms it.
    EXPECT_EQ(static_cast<int>(forced.size()), forcedEventCount(host));
    // A forced resend puts each event on channel 0, whatever receive channel was passed.
    for (const auto& e : recorder.events)
        EXPECT_EQ(e.channel, 0);
    EXPECT_TRUE(std::find(forced.begin(), forced.end(), sys(128 + 61, 250)) == forced.end());
    EXPECT_TRUE(dispatchOnce().empty());
}

// Every host parameter, moved away from its value, changes what the engine receives: MIDI
// events, the master gain or the velocity map. Macro parameters do it through the parameters
// they rewrite; an effect parameter counts while its type is the slot's type; the root note
// counts under a temperament that has one ("Just Major"). The tone goes out through the sound
// list instead (ToneGoesOutFirstOnForceOrChangeAndOnlyWhenItExists); "dummy" is unused.
TEST_F(ParameterDispatch, EveryParameterReachesTheEngine)
{
    // With an engine attached the dispatcher also drives the master gain, while the recorder still
    // receives the MIDI.
    harness::EngineHarness h;
    dispatcher.setEngine(&recorder, &h.engine());
    // The macros read the user temperaments and curves.
    DataFolderSandbox sandbox;
    // The macros rewrite other parameters, so each move must go through handleParameterChange
    // before its block is dispatched, as apply does for the setup moves.
    MacroParameters macros(host.tree, dispatcher);
    const auto apply = [&](const juce::String& id, float plain) {
        host.set(id, plain);
        macros.handleParameterChange(id, false);
        dispatchOnce();
    };
    // A forced block first, so each later change is measured against sent copies that hold the
    // current values.
    dispatchOnce(true);

    struct EffectParameter
    {
        int slot, type;
    };
    // Maps each effect parameter id of every slot and type to its slot and type, so the loop can
    // first switch the slot to that type; a parameter of another type sends nothing.
    std::map<juce::String, EffectParameter> effectParameters;
    for (int slot = 0; slot < 3; ++slot)
        for (int type = 0; type < cEfxTable::kTypeCount; ++type)
            for (int index = 0; index < cEfxTable::kMaxParams; ++index)
                effectParameters[Parameters::getEffectParameterId(slot, type, index)] = { slot, type };

    int reached = 0;
    for (auto* base : host.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(base);
        ASSERT_NE(nullptr, parameter);
        const juce::String id = parameter->paramID;
        if (id == Parameters::ID::soundId || id == "dummy")
            continue;
        if (auto it = effectParameters.find(id); it != effectParameters.end())
            apply(Parameters::ID::efxType[it->second.slot], static_cast<float>(it->second.type));
        // Before the root note is moved, the preset is switched to the one named in the comment
        // above, since under a temperament without a root the root note sends nothing.
        if (id == Parameters::ID::temperamentRoot)
            apply(Parameters::ID::temperamentPreset, 3.0f);

        bool changed = false;
        // Normalised targets are tried in turn until one changes what reaches the engine; a target
        // equal to the present value is skipped because moving there would not move the parameter,
        // so a parameter at 1.0 is tried first at 0.0.
        for (float target : { 1.0f, 0.0f, 0.5f, 0.25f, 0.75f })
        {
            if (changed || parameter->getValue() == target)
                continue;
            // Copy of the 128-entry velocity map before the move, because a curve point changes
            // the map without sending any event.
            const std::vector<uint8_t> map(dispatcher.getVelocityMap(), dispatcher.getVelocityMap() + 128);
            const uint64_t before = dispatcher.getSentEventCount();
            parameter->setValueNotifyingHost(target);
            macros.handleParameterChange(id, false);
            dispatchOnce();
            // The move counts if the block raised the sent-event count or changed any velocity map
            // entry.
            changed = dispatcher.getSentEventCount() != before
                      || !std::equal(map.begin(), map.end(), dispatcher.getVelocityMap());
        }
        EXPECT_TRUE(changed) << id;
        reached += changed ? 1 : 0;
    }
    // 460 parameters, less the tone and dummy that the loop skips.
    EXPECT_EQ(458, reached) << "every parameter but the tone and the unused one";
}

TEST_F(ParameterDispatch, ValuesBecomeTheirEngineMessages)
{
    struct Case
    {
        const char* id;
        float value;
        std::vector<std::string> expected;
    };
    // Rows run in order on one tree, so each expects only the events its own change causes. Signed
    // controls go out as value + 64: -64 gives 0, 63 gives 127. Coarse selects RPN 0/2 with cc101
    // and cc100, sends 64 - 12 = 52 by data entry, then the null RPN 127/127. Fine sends a 14-bit
    // MSB and LSB centred on 64/0, from 0/0 at -100 to 127/127 at +100. Master tune goes out in
    // hundredths of a cent from 440 Hz: 466.1 Hz is about 99.76 cents, so 9976.
    const Case cases[] = {
        { Parameters::ID::q7rcontrol1, -64, { cc(106, 0) } },
        { Parameters::ID::q7rcontrol6, 63, { cc(111, 127) } },
        { Parameters::ID::masterPan, -64, { cc(10, 0) } },
        { Parameters::ID::modulation, 90, { cc(1, 90) } },
        { Parameters::ID::masterCoarse, -12, { cc(101, 0), cc(100, 2), cc(6, 52), cc(101, 127), cc(100, 127) } },
        { Parameters::ID::masterFine, 100, { cc(101, 0), cc(100, 1), cc(6, 127), cc(38, 127), cc(101, 127), cc(100, 127) } },
        { Parameters::ID::masterFine, -100, { cc(101, 0), cc(100, 1), cc(6, 0), cc(38, 0), cc(101, 127), cc(100, 127) } },
        { Parameters::ID::masterFine, 0, { cc(101, 0), cc(100, 1), cc(6, 64), cc(38, 0), cc(101, 127), cc(100, 127) } },
        { Parameters::ID::masterFine, -1, { cc(101, 0), cc(100, 1), cc(6, 63), cc(38, 47), cc(101, 127), cc(100, 127) } },
        { Parameters::ID::masterTune, 466.1f, { sys(1, 9976) } },
        { Parameters::ID::masterTune, 413.9f, { sys(1, -10586) } },
        { Parameters::ID::masterTune, 440.0f, { sys(1, 0) } },
        { Parameters::ID::revLevel, 100, { sys(10, 100) } },
        { Parameters::ID::revPredelay, 5, { sys(14, 5) } },
        { Parameters::ID::revEnable, 0, { sys(16, 0) } },
        { Parameters::ID::revSend, 40, { cc(91, 40) } },
        { Parameters::ID::efx1On, 0, { chl(1, 0) } },
        { Parameters::ID::efx3On, 0, { chl(401, 0) } },
        { "EFX2type2param1", -7, { chl(501, -7) } },
        { "EFX2type2param0", 33, { chl(500, 7) } }, // clamped by the parameter
        // Another type's parameter of the slot is not looked at.
        { "EFX2type5param0", 20, {} },
        // A type without parameters.
        { Parameters::ID::efx3Type, 0, { chl(400, 0) } },
        { "temperament_N60", 1234, { sys(188, 1234) } },
        { "temperament_N127", -9999, { sys(255, -9999) } },
        // The curve points change the velocity map only.
        { Parameters::ID::velcompMf, 30, {} },
    };
    // Slot 2 is set to type 2 first so its type-2 parameters are the ones looked at; the
    // parameter's own range turns 33 into 7.
    host.set(Parameters::ID::efx3Type, 2);
    dispatchOnce();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id << " = " << c.value);
        ASSERT_TRUE(host.set(c.id, c.value));
        // Each block must hold exactly the listed events in order; an empty list means the change
        // sends no MIDI.
        EXPECT_EQ(dispatchOnce(), c.expected);
    }
}

TEST_F(ParameterDispatch, MasterVolumeSetsTheEngineGainTruncatedAndOffsetByThreeDecibels)
{
    harness::EngineHarness h;
    dispatcher.setEngine(&recorder, &h.engine());
    // Volume is cut to whole decibels toward zero, then 3 dB is taken off: -2.5 becomes -2 and the
    // gain -5 dB, while 6 gives 3 dB.
    const struct
    {
        float decibels;
        double gainDb;
    } cases[] = { { 6.0f, 3.0 }, { -24.0f, -27.0 }, { -2.5f, -5.0 }, { 0.0f, -3.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.decibels);
        host.set(Parameters::ID::masterVolume, c.decibels);
        EXPECT_TRUE(dispatchOnce().empty()) << "no MIDI for the volume";
        // The gain is compared in decibels, to a thousandth of a decibel.
        EXPECT_NEAR(audio::toDecibels(h.engine().getMasterGain()), c.gainDb, 1e-3);
    }
}

// A NaN that slipped past the parameters into the raw values (none should) never reaches the
// sound: a forced resend sends what it sent before, and the master gain stays.
TEST_F(ParameterDispatch, RawValuesThatAreNotNumbersSendTheValueLastSent)
{
    harness::EngineHarness h;
    dispatcher.setEngine(&recorder, &h.engine());
    // Values away from their defaults, one for each path: gain, controller, RPN, system sysex,
    // reverb type, effect type, effect parameter and key tuning.
    const std::pair<const char*, float> values[] = { { Parameters::ID::masterVolume, -2.5f },
                                                     { Parameters::ID::masterTune, 430.0f },
                                                     { Parameters::ID::masterPan, 20.0f },
                                                     { Parameters::ID::masterCoarse, -5.0f },
                                                     { Parameters::ID::revType, 3.0f },
                                                     { Parameters::ID::efx1Type, 1.0f },
                                                     { "EFX0type1param0", 7.0f },
                                                     { "temperament_N60", -30.0f } };
    for (const auto& [id, value] : values)
        ASSERT_TRUE(host.set(id, value)) << id;
    // An unforced block sends the changes, so the forced block after it records the full resend
    // that the NaN case is compared against.
    dispatchOnce();
    const std::vector<std::string> sent = dispatchOnce(true);
    const float gain = h.engine().getMasterGain();
    for (const auto& [id, value] : values)
        const_cast<std::atomic<float>*>(host.tree.getRawParameterValue(id))->store(std::nanf(""));
    // The forced resend must match the one before event for event, and the gain must not move.
    EXPECT_EQ(sent, dispatchOnce(true));
    EXPECT_EQ(gain, h.engine().getMasterGain());
}

TEST_F(ParameterDispatch, ExpressionAssignSendsFullExpressionOnceAndNeverOnResend)
{
    host.set(Parameters::ID::exprAssign, 1);
    // Assigning expression sends a full expression, cc11 at 127, in the block of the change, and
    // the dispatcher records the assign as sent.
    EXPECT_EQ(dispatchOnce(), std::vector<std::string> { cc(11, 127) });
    EXPECT_EQ(dispatcher.getSentExprAssign(), 1);
    const auto forced = dispatchOnce(true);
    // A forced resend does not repeat the full expression.
    EXPECT_TRUE(std::find(forced.begin(), forced.end(), cc(11, 127)) == forced.end());
    host.set(Parameters::ID::exprAssign, 0);
    // Returning the assign to 0 sends nothing and only updates the sent copy.
    EXPECT_TRUE(dispatchOnce().empty());
    EXPECT_EQ(dispatcher.getSentExprAssign(), 0);
}

TEST_F(ParameterDispatch, ReceiveChannelChangeLetsKeysAndPedalsUpFirst)
{
    host.set(Parameters::ID::masterPan, 10);
    // On a new receive channel, all notes off (cc123) and the sustain and sostenuto pedals (cc64,
    // cc66) at 0 go out before the pan, which is 10 + 64 = 74.
    const auto events = dispatchOnce(false, 5);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], cc(123, 0));
    EXPECT_EQ(events[1], cc(64, 0));
    EXPECT_EQ(events[2], cc(66, 0));
    EXPECT_EQ(events[3], cc(10, 74));
    EXPECT_EQ(dispatcher.getReceiveChannel(), 5);
    // The channel is remembered, so the same channel in the next block brings no releases.
    EXPECT_TRUE(dispatchOnce(false, 5).empty());
}

TEST_F(ParameterDispatch, TemperamentReturningWithinABlockSendsNothing)
{
    // Both sets land before the block, so the block sees the sent copy's 0 and nothing goes out.
    host.set("temperament_N40", 500);
    host.set("temperament_N40", 0);
    EXPECT_TRUE(dispatchOnce().empty());
}

TEST_F(ParameterDispatch, ResetSentValuesResendsEffectsAndOnlyTunedKeys)
{
    host.set("temperament_N10", 300);
    host.set(Parameters::ID::velcompPpp, 50);
    dispatchOnce();
    // Velocity 1 mapped through a curve whose ppp point is 50, kept to compare after the reset.
    const uint8_t mapped = dispatcher.mapVelocity(1);

    dispatcher.resetSentValues();
    for (int k = 0; k < cEfxTable::kMaxParams; ++k)
        EXPECT_EQ(dispatcher.getEffectParameterSent(0, 0, k), ParameterDispatcher::kNotSent);
    const auto events = dispatchOnce(true);
    // One more than a plain forced resend: key 10's tuning, sent now only because its copy was
    // reset, goes out last as id 128 + 10 = 138.
    EXPECT_EQ(static_cast<int>(events.size()), forcedEventCount(host) + 1);
    EXPECT_EQ(events.back(), sys(138, 300));
    EXPECT_EQ(dispatcher.mapVelocity(1), mapped) << "the curve copies survive a prepare";
}

// A block compares the values only after something it sends has moved. Sent copies rewritten
// without a value moving count as well: a type's reset by the macro expansion, which may land
// just after the block that saw the type change, and a prepare's reset that no force follows.
TEST_F(ParameterDispatch, CopiesRewrittenBetweenBlocksGoOutInTheNextBlock)
{
    MacroParameters macros(host.tree, dispatcher);
    // Runs the macro expansion right after the type is set, then one block, as the processor
    // would.
    const auto setType = [&](int type) {
        host.set(Parameters::ID::efx2Type, static_cast<float>(type));
        macros.handleParameterChange(Parameters::ID::efx2Type, false);
        dispatchOnce();
    };
    setType(5);
    setType(3);
    std::vector<std::string> typeFive;
    // Expected events for slot 1's type-5 parameters that exist, in index order, with ids 300 + k.
    for (int k = 0; k < cEfxTable::kMaxParams; ++k)
        if (host.tree.getParameter(Parameters::getEffectParameterId(1, 5, k)) != nullptr)
            typeFive.push_back(chl(300 + k, static_cast<int>(host.get(Parameters::getEffectParameterId(1, 5, k)))));
    ASSERT_FALSE(typeFive.empty());

    // Type 5's parameters hold their defaults, as do their copies: the block before the
    // expansion sends the type alone, the next one the parameters that the reset marked.
    host.set(Parameters::ID::efx2Type, 5);
    EXPECT_EQ(dispatchOnce(), std::vector<std::string> { chl(200, 5) });
    macros.handleParameterChange(Parameters::ID::efx2Type, false);
    EXPECT_EQ(dispatchOnce(), typeFive);
    EXPECT_TRUE(dispatchOnce().empty());

    host.set("temperament_N10", 300);
    dispatchOnce();
    // A reset with no force after it: the next unforced block must still send the reset copies,
    // since they no longer match the values.
    dispatcher.resetSentValues();
    const auto reset = dispatchOnce();
    EXPECT_NE(std::find(reset.begin(), reset.end(), sys(138, 300)), reset.end());
    for (const auto& event : typeFive)
        EXPECT_NE(std::find(reset.begin(), reset.end(), event), reset.end()) << event;
    EXPECT_TRUE(dispatchOnce().empty());
}

TEST_F(ParameterDispatch, ToneGoesOutFirstOnForceOrChangeAndOnlyWhenItExists)
{
    const juce::File list = juce::File::createTempFile(".xml");
    // Two tones, each with a bank select MSB (cc00), LSB (cc32) and program number.
    ASSERT_TRUE(list.replaceWithText("<soundinfo><tonelist>"
                                     "<tone name=\"Rhodes\" id=\"1\" pc=\"3\" cc00=\"5\" cc32=\"0\"/>"
                                     "<tone name=\"Wurli\" id=\"2\" pc=\"1\" cc00=\"0\" cc32=\"1\"/>"
                                     "</tonelist></soundinfo>"));
    cSoundInfo sounds;
    // The test needs load to return 0 before the list is used.
    ASSERT_EQ(sounds.load(list), 0);
    list.deleteFile();
    dispatcher.setSoundInfo(&sounds);

    recorder.events.clear();
    // With tone index 0 and force, bank select MSB, LSB and the program change come before the
    // forced resend, three events more than forcedEventCount.
    dispatcher.dispatch(true, 0, kAny);
    auto events = describe(recorder.events);
    ASSERT_EQ(static_cast<int>(events.size()), forcedEventCount(host) + 3);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
              (std::vector<std::string> { cc(0, 5), cc(32, 0), "pc3" }));

    // Steps run in order: tone 1 sends Wurli's bank and program, the same tone again nothing, 7
    // nothing, and 0 sends Rhodes again because the sent index is then 7.
    const struct
    {
        bool force;
        int tone;
        std::vector<std::string> expected;
    } steps[] = {
        { false, 1, { cc(0, 0), cc(32, 1), "pc1" } },
        { false, 1, {} },
        { false, 7, {} }, // beyond the sound list: remembered, nothing sent
        { false, 0, { cc(0, 5), cc(32, 0), "pc3" } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.tone);
        recorder.events.clear();
        dispatcher.dispatch(step.force, step.tone, kAny);
        EXPECT_EQ(describe(recorder.events), step.expected);
        // The sent tone index follows the request even when nothing was sent for it.
        EXPECT_EQ(dispatcher.getSentToneIndex(), step.tone);
    }
}

TEST_F(ParameterDispatch, WithoutEngineNothingIsSentAndVelocityStaysIdentity)
{
    // A dispatcher without setEngine, so it has no engine to send to.
    ParameterDispatcher idle(host.tree);
    for (int v : { 0, 1, 64, 127 })
        EXPECT_EQ(idle.mapVelocity(v), v);
    // With the identity map, velocities outside 0 to 127 clamp to the nearer end.
    EXPECT_EQ(idle.mapVelocity(-5), 0);
    EXPECT_EQ(idle.mapVelocity(300), 127);
    idle.dispatch(true, 3, 4);
    EXPECT_EQ(idle.getSentEventCount(), 0u);
}

//==============================================================================
// The dispatcher in front of a real engine: what changes is heard.
namespace
{
// Sample rate used to turn 0.1 s into a sample offset and to measure frequency.
constexpr double kRate = 48000.0;

// RMS of each channel and the zero-crossing frequency of the left channel.
struct Heard
{
    double left;
    double right;
    double frequency;
};

class DispatchToEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bank file is written once per process through the static local and loaded into each
        // fixture's harness; its one tone is a sine at 480 Hz.
        static const std::string bank =
            harness::writeToneBank("dispatch_sine.sf2", { harness::Tone { "Sine", 0, 0, 480.0, 0.5f } });
        ASSERT_NE(h.addBank(bank), nullptr);
        h.selectPreset(0, 0, 0);
        dispatcher.setEngine(&h.synth(), &h.engine());
        // A forced dispatch puts every default into the synth, then 0.05 s is rendered before the
        // first note.
        dispatcher.dispatch(true, -1, kAny);
        h.renderLeft(h.blocksFor(0.05));
    }

    // Plays a key through the velocity map as the processor does and measures the held part.
    Heard play(int key = 60, int velocity = 100)
    {
        // An unforced block first, so whatever the test just set reaches the synth before the
        // note.
        dispatcher.dispatch(false, -1, kAny);
        h.noteOn(0, key, dispatcher.mapVelocity(velocity));
        harness::Stereo out;
        h.render(h.blocksFor(0.4), out);
        h.noteOff(0, key);
        // 0.5 s after the release, so the next call does not start over this note.
        h.renderLeft(h.blocksFor(0.5));
        // The first 0.1 s of the 0.4 s held render is skipped, so the attack stays out of the RMS
        // and the frequency.
        const size_t from = static_cast<size_t>(0.1 * kRate);
        const std::vector<float> left(out.left.begin() + static_cast<long>(from), out.left.end());
        const std::vector<float> right(out.right.begin() + static_cast<long>(from), out.right.end());
        return { audio::rms(left), audio::rms(right), audio::zeroCrossingFrequency(left, kRate) };
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ParameterTreeHost host;
    ParameterDispatcher dispatcher { host.tree };
    harness::EngineHarness h;
};
}

TEST_F(DispatchToEngine, PitchParametersMoveThePlayedPitch)
{
    struct Case
    {
        const char* id;
        float value;
        int key;
        double cents;
    };
    // Rows run in order, each returning the previous change to neutral; cents are measured from
    // the bank's 480 Hz on key 60. Key tunings are in hundredths of a cent, so 5000 moves key 60
    // by 50 cents; key 62 plays 200 cents up, untouched by key 61's tuning.
    const Case cases[] = {
        { Parameters::ID::masterTune, 466.1f, 60, 99.76 },
        { Parameters::ID::masterTune, 440.0f, 60, 0.0 },
        { Parameters::ID::masterCoarse, 12, 60, 1200.0 },
        { Parameters::ID::masterCoarse, 0, 60, 0.0 },
        { Parameters::ID::masterFine, 50, 60, 50.0 },
        { Parameters::ID::masterFine, 0, 60, 0.0 },
        { "temperament_N60", 5000, 60, 50.0 },
        { "temperament_N60", -2500, 60, -25.0 },
        // The tuning of one key leaves its neighbour alone.
        { "temperament_N61", 3000, 62, 200.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id << " = " << c.value);
        host.set(c.id, c.value);
        const Heard heard = play(c.key);
        EXPECT_GT(heard.left, 0.01);
        EXPECT_NEAR(audio::centsBetween(heard.frequency, 480.0), c.cents, 2.0);
    }
}

TEST_F(DispatchToEngine, VolumePanAndVelocityCurveChangeTheLevel)
{
    // Reference level at velocity 100 with every parameter at its default.
    const Heard reference = play();
    ASSERT_GT(reference.left, 0.01);

    host.set(Parameters::ID::masterVolume, -12.0f);
    // -12 dB of volume must lower the left level by 12 dB within half a decibel; the volume is
    // returned to 0 afterwards.
    EXPECT_NEAR(audio::toDecibels(play().left / reference.left), -12.0, 0.5);
    host.set(Parameters::ID::masterVolume, 0.0f);

    host.set(Parameters::ID::masterPan, -64);
    // Full left pan raises the left level over the centred reference and leaves the right below a
    // tenth of it.
    const Heard left = play();
    EXPECT_GT(left.left, reference.left);
    EXPECT_LT(left.right, reference.right * 0.1);
    host.set(Parameters::ID::masterPan, 0);

    // A curve that halves every velocity.
    for (int i = 0; i < ParameterDispatcher::kVelocityPointCount; ++i)
        host.set(Parameters::ID::velcompPoint[i], juce::jmin(127, i * 8));
    const Heard soft = play(60, 127);
    const Heard full = [&] {
        for (int i = 0; i < ParameterDispatcher::kVelocityPointCount; ++i)
            host.set(Parameters::ID::velcompPoint[i], juce::jmin(127, i * 16));
        return play(60, 127);
    }();
    EXPECT_LT(audio::toDecibels(soft.left / full.left), -3.0);
}

TEST_F(DispatchToEngine, ReverbSendAddsATailAfterRelease)
{
    // Sets the send, plays 0.3 s, releases, waits 0.2 s and measures the next 0.2 s; the final 3 s
    // lets the tail end before the next call.
    const auto tail = [this](int send) {
        host.set(Parameters::ID::revSend, static_cast<float>(send));
        dispatcher.dispatch(false, -1, kAny);
        h.noteOn(0, 60, 100);
        h.renderLeft(h.blocksFor(0.3));
        h.noteOff(0, 60);
        h.renderLeft(h.blocksFor(0.2));
        const double level = audio::rms(h.renderLeft(h.blocksFor(0.2)));
        h.renderLeft(h.blocksFor(3.0));
        return level;
    };
    // Reverb level at its maximum; the dry tail must stay below 1e-4 and the wet one above ten
    // times the dry level.
    host.set(Parameters::ID::revLevel, 127);
    const double dry = tail(0);
    const double wet = tail(127);
    EXPECT_LT(dry, 1e-4);
    EXPECT_GT(wet, dry * 10.0 + 1e-4);
}
