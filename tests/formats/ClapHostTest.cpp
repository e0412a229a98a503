// Loads ClapTest.clap the way a CLAP host does and plays it: entry and factory, activation,
// notes and MIDI at sample offsets, parameters, state, ports, the editor, and hostile input.

#include "ClapTestHost.h"
#include "formats/clap/ClapAbi.h"
#include "support/AudioMeasure.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if Q7R_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace
{
using clapTest::ByteStream;
using clapTest::EventList;
using clapTest::fnv1a;
using clapTest::kRate;
using clapTest::OutputEvents;
using clapTest::TestHost;

// Loads the module once, on first use, from a build-defined path, and every test in the process
// shares it.
clapTest::LoadedModule& module()
{
    static clapTest::LoadedModule m(Q7R_CLAP_TEST_MODULE);
    return m;
}

// After every instance is gone the host deinitialises the entry and unloads the module, as it
// would when the last plug-in of this file is removed.
class UnloadModule final : public ::testing::Environment
{
public:
    // Google Test runs this after all tests. The module is unloaded only then, with no instance
    // left alive.
    void TearDown() override { module().unload(); }
};
// Registered at static initialisation. Google Test takes ownership of the environment object.
const auto* const g_unload = ::testing::AddGlobalTestEnvironment(new UnloadModule);

// One instance of the test module's plug-in.
struct Instance : clapTest::Instance
{
    // Binds each instance to the shared module's factory.
    Instance() : clapTest::Instance(module().factory) {}
};

// Matches the ids the plug-in reports, which the parameter test checks as FNV-1a hashes of the id
// strings.
const clap_id kGain = fnv1a("gain");
const clap_id kOctave = fnv1a("octave");

// Estimates pitch by counting zero crossings over count samples starting at from, at the host's
// rate kRate.
double pitchOf(const std::vector<float>& v, size_t from, size_t count)
{
    return audio::zeroCrossingFrequency(v.data() + from, count, kRate);
}

class ClapHost : public ::testing::Test
{
protected:
    // Each fixture test stops at once if the factory failed to load, and prints the loader's error
    // text.
    void SetUp() override { ASSERT_NE(module().factory, nullptr) << dlerror(); }
};

// ---- entry and factory --------------------------------------------------------------------
TEST_F(ClapHost, EntryAndFactoryDescribeTheInstrument)
{
    auto& m = module();
    EXPECT_EQ(m.entry->clap_version.major, 1u);
    // Both an unknown factory id and a null id must give no factory.
    EXPECT_EQ(m.entry->get_factory("clap.no-such-factory"), nullptr);
    EXPECT_EQ(m.entry->get_factory(nullptr), nullptr);

    ASSERT_EQ(m.factory->get_plugin_count(m.factory), 1u);
    // Only index 0 exists, so index 1 must return null.
    EXPECT_EQ(m.factory->get_plugin_descriptor(m.factory, 1), nullptr);
    const auto* d = m.factory->get_plugin_descriptor(m.factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "com.kestrano.q7r-electric-piano");
    EXPECT_STREQ(d->name, "Q7R Electric Piano");
    EXPECT_STREQ(d->vendor, "Kestrano");
    std::vector<std::string> features;
    // The features array ends with a null pointer, and the loop stops there.
    for (auto* f = d->features; *f != nullptr; ++f)
        features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"instrument", "synthesizer", "stereo"}));
}

TEST_F(ClapHost, CreationRefusesBadInput)
{
    auto& m = module();
    TestHost host;
    // Creation must fail for an unknown plug-in id, a null id, a null host, and a host that
    // reports CLAP version 0.9.
    EXPECT_EQ(m.factory->create_plugin(m.factory, &host.host, "com.example.other"), nullptr);
    EXPECT_EQ(m.factory->create_plugin(m.factory, &host.host, nullptr), nullptr);
    EXPECT_EQ(m.factory->create_plugin(m.factory, nullptr, "com.kestrano.q7r-electric-piano"), nullptr);
    TestHost old;
    old.host.clap_version = {0, 9, 0};
    EXPECT_EQ(m.factory->create_plugin(m.factory, &old.host, "com.kestrano.q7r-electric-piano"), nullptr);
}

TEST_F(ClapHost, ExtensionsAndPorts)
{
    Instance a;
    ASSERT_TRUE(a.ready());
    auto* p = a.plugin;
    EXPECT_EQ(p->get_extension(p, "clap.no-such-extension"), nullptr);
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);

    auto* audioPorts = static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
    ASSERT_NE(audioPorts, nullptr);
    // There are no input audio ports and one stereo main output.
    EXPECT_EQ(audioPorts->count(p, true), 0u);
    ASSERT_EQ(audioPorts->count(p, false), 1u);
    clap_audio_port_info_t info{};
    ASSERT_TRUE(audioPorts->get(p, 0, false, &info));
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
    EXPECT_TRUE(info.flags & CLAP_AUDIO_PORT_IS_MAIN);
    // An index past the one output, the input direction, and a null info pointer are each refused.
    EXPECT_FALSE(audioPorts->get(p, 1, false, &info));
    EXPECT_FALSE(audioPorts->get(p, 0, true, &info));
    EXPECT_FALSE(audioPorts->get(p, 0, false, nullptr));

    auto* notePorts = static_cast<const clap_plugin_note_ports_t*>(p->get_extension(p, CLAP_EXT_NOTE_PORTS));
    ASSERT_NE(notePorts, nullptr);
    EXPECT_EQ(notePorts->count(p, true), 1u);
    EXPECT_EQ(notePorts->count(p, false), 0u);
    clap_note_port_info_t note{};
    ASSERT_TRUE(notePorts->get(p, 0, true, &note));
    // Both the CLAP and MIDI dialects must be accepted on the single input port, with CLAP
    // preferred.
    EXPECT_EQ(note.supported_dialects, uint32_t(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));
    EXPECT_EQ(note.preferred_dialect, uint32_t(CLAP_NOTE_DIALECT_CLAP));
    EXPECT_FALSE(notePorts->get(p, 1, true, &note));
}

// ---- playing --------------------------------------------------------------------------------
TEST_F(ClapHost, NotesPlayAtTheirOffsetsInAnyBlockSize)
{
    Instance a;
    ASSERT_TRUE(a.ready());
    // Before activation, process still returns 64 frames, but the recorded status is an error.
    EXPECT_EQ(a.process(64, EventList{}).first.size(), 64u);
    EXPECT_EQ(a.lastStatus, CLAP_PROCESS_ERROR) << "processing before activation is refused";
    a.activate();

    EventList on;
    // Key 69 at frame 10, whose pitch the test expects to be 440 Hz.
    on.note(CLAP_EVENT_NOTE_ON, 10, 69);
    auto first = a.process(64, on);
    EXPECT_EQ(a.lastStatus, CLAP_PROCESS_CONTINUE);
    // The first audible sample of the block must be frame 10 exactly.
    EXPECT_EQ(audio::firstAbove(first.first.data(), 64, 1e-6), 10u) << "the note starts at its offset";
    // Left and right must be identical.
    EXPECT_EQ(first.first, first.second);

    // Host blocks of 64, 100 and 512 frames, and one larger than announced at activation.
    auto held = a.render(24000, {64, 100, 512, 1000});
    EXPECT_NEAR(audio::centsBetween(pitchOf(held, 2000, 20000), 440.0), 0.0, 3.0);
    EXPECT_GT(audio::rms(held.data() + 2000, 20000), 0.2);

    EventList off;
    off.note(CLAP_EVENT_NOTE_OFF, 37, 69);
    auto release = a.process(100, off).first;
    // Before frame 37 of the note-off block the note still sounds.
    EXPECT_GT(audio::peak(release.data(), 37), 0.1) << "still sounding before the note-off offset";
    auto after = a.render(4800, {100, 64});
    // After 480 more frames, 10 ms at 48 kHz, the output must be below 1e-6.
    EXPECT_LT(audio::peak(after.data() + 480, after.size() - 480), 1e-6) << "silent after the release";
}

// A host that lists a block's events out of time order still has them played in time order:
// the release at frame 10 comes before the strike at frame 40, which then holds.
TEST_F(ClapHost, EventsListedOutOfOrderPlayInTimeOrder)
{
    Instance a;
    ASSERT_TRUE(a.ready());
    a.activate();

    EventList events;
    events.note(CLAP_EVENT_NOTE_ON, 40, 69);
    // A MIDI note-off (status 0x80) at frame 10 is listed after a note-on at frame 40. Played in
    // time order, the release finds no note, and the later strike holds.
    events.midi(10, 0x80, 69, 0);
    auto out = a.process(64, events).first;
    EXPECT_EQ(audio::firstAbove(out.data(), 64, 1e-6), 40u);
    auto held = a.render(9600, {64});
    EXPECT_GT(audio::rms(held.data() + 4800, 4800), 0.2) << "the later strike holds";
}

TEST_F(ClapHost, MidiDialectAndWildcardReleases)
{
    Instance a;
    ASSERT_TRUE(a.ready());
    a.activate();

    EventList on;
    // Status 0x90 with key 60 and velocity 100, whose expected pitch is 261.6256 Hz.
    on.midi(0, 0x90, 60, 100);
    auto held = a.render(9600, {100}, on);
    EXPECT_NEAR(audio::centsBetween(pitchOf(held, 480, 9000), 261.6256), 0.0, 3.0);

    EventList off;
    off.midi(5, 0x80, 60, 0);
    a.process(64, off);
    // After the MIDI note-off at frame 5, the output must be silent beyond the first 480 frames.
    EXPECT_LT(audio::peak(a.render(4800, {64}).data() + 480, 4320), 1e-6);

    // A choke with key -1 on every channel silences whatever plays.
    EventList again;
    // This note plays on channel 3, so the choke must match it through its wildcards.
    again.note(CLAP_EVENT_NOTE_ON, 0, 72, 1.0, 3);
    a.render(4800, {64}, again);
    EventList choke;
    // Key −1 with channel −1 is the wildcard choke for every key on every channel.
    choke.note(CLAP_EVENT_NOTE_CHOKE, 0, -1, 0.0, -1);
    a.process(64, choke);
    EXPECT_LT(audio::peak(a.render(4800, {64}).data() + 480, 4320), 1e-6);
}

TEST_F(ClapHost, MalformedEventsAreIgnored)
{
    Instance a;
    ASSERT_TRUE(a.ready());
    a.activate();

    EventList junk;
    clap_event_note_t shortNote{};
    // The header's size covers only the header itself, so this event is too small to read as a
    // note.
    shortNote.header = {sizeof(clap_event_header_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
    junk.add(shortNote.header);                     // too small to be a note
    junk.note(CLAP_EVENT_NOTE_ON, 0, 200);          // key out of range
    junk.note(CLAP_EVENT_NOTE_ON, 0, 60, 1.0, 16);  // channel out of range
    junk.note(CLAP_EVENT_NOTE_ON, 0, -1);           // wildcard key cannot start a note
    junk.midi(0, 0x3C, 60, 100);                    // data byte without status
    junk.midi(0, 0xF0, 1, 2);                       // system exclusive cannot fit a MIDI event
    junk.param(0, 0x12345678, 0.5);                 // unknown parameter
    junk.param(0, kGain, std::nan(""));             // not a number
    clap_event_note_t otherSpace{};
    // Space id 7 is not the core event space, so the note must not be played.
    otherSpace.header = {sizeof(otherSpace), 0, 7, CLAP_EVENT_NOTE_ON, 0};
    otherSpace.key = 60;
    otherSpace.channel = 0;
    junk.add(otherSpace.header);

    auto out = a.render(4800, {64, 100}, junk);
    // None of the junk may make a sound: the peak must be exactly zero.
    EXPECT_EQ(audio::peak(out), 0.0);
    // The NaN gain event must leave the gain at its 0.5 default.
    EXPECT_DOUBLE_EQ(a.value(kGain), 0.5);
}

// ---- parameters -----------------------------------------------------------------------------
TEST_F(ClapHost, ParametersAreListedWithStableIdsAndPlainRanges)
{
    Instance a;
    ASSERT_TRUE(a.ready());
    auto* p = a.plugin;
    ASSERT_EQ(a.params->count(p), 2u);

    struct Expected
    {
        clap_id id;
        const char* name;
        double min, max, def;
        bool stepped;
    };
    // Gain is a continuous 0 to 1 range with default 0.5. Octave is stepped, from −2 to 2, with
    // default 0.
    const Expected table[] = {{kGain, "Gain", 0.0, 1.0, 0.5, false}, {kOctave, "Octave", -2.0, 2.0, 0.0, true}};
    for (uint32_t i = 0; i < 2; ++i)
    {
        clap_param_info_t info{};
        ASSERT_TRUE(a.params->get_info(p, i, &info));
        EXPECT_EQ(info.id, table[i].id) << "ids are the FNV-1a hash of the parameter id";
        EXPECT_STREQ(info.name, table[i].name);
        EXPECT_DOUBLE_EQ(info.min_value, table[i].min);
        EXPECT_DOUBLE_EQ(info.max_value, table[i].max);
        EXPECT_NEAR(info.default_value, table[i].def, 1e-6);
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, table[i].stepped);
        EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_NEAR(a.value(info.id), table[i].def, 1e-6);
    }

    char text[64] = {};
    ASSERT_TRUE(a.params->value_to_text(p, kOctave, 1.0, text, sizeof(text)));
    EXPECT_STREQ(text, "1");
    double v = 0.0;
    ASSERT_TRUE(a.params->text_to_value(p, kOctave, "-2", &v));
    EXPECT_DOUBLE_EQ(v, -2.0);
    ASSERT_TRUE(a.params->value_to_text(p, kGain, 0.25, text, sizeof(text)));
    ASSERT_TRUE(a.params->text_to_value(p, kGain, text, &v));
    // Gain text must convert back to within 1e-3 of 0.25, whatever text format it uses.
    EXPECT_NEAR(v, 0.25, 1e-3) << text;

    // A tiny buffer is filled but never overrun.
    char tiny[3] = {'x', 'x', 'x'};
    // With a stated size of 2, only one character and the terminator may be written, and the third
    // byte stays as it was.
    ASSERT_TRUE(a.params->value_to_text(p, kGain, 0.123456, tiny, 2));
    EXPECT_EQ(tiny[1], '\0');
    EXPECT_EQ(tiny[2], 'x');

    // Bad ids, indices and buffers are refused.
    clap_param_info_t info{};
    EXPECT_FALSE(a.params->get_info(p, 2, &info));
    EXPECT_FALSE(a.params->get_info(p, 0, nullptr));
    EXPECT_FALSE(a.params->get_value(p, CLAP_INVALID_ID, &v));
    EXPECT_FALSE(a.params->get_value(p, kGain, nullptr));
    EXPECT_FALSE(a.params->value_to_text(p, 42, 0.5, text, sizeof(text)));
    EXPECT_FALSE(a.params->value_to_text(p, kGain, 0.5, nullptr, 8));
    EXPECT_FALSE(a.params->value_to_text(p, kGain, 0.5, text, 0));
    EXPECT_FALSE(a.params->text_to_value(p, 42, "1", &v));
    EXPECT_FALSE(a.params->text_to_value(p, kGain, nullptr, &v));

    // Out-of-range plain values are clamped to the range.
    a.setByFlush(kOctave, 9.0);
    // A flush of octave 9 must be stored as the maximum, 2.
    EXPECT_DOUBLE_EQ(a.value(kOctave), 2.0);
}

TEST_F(ClapHost, ParameterEventsChangeTheSound)
{
    Instance a;
    ASSERT_TRUE(a.ready());
    a.activate();

    EventList on;
    on.note(CLAP_EVENT_NOTE_ON, 0, 69, 1.0);
    const auto loud = a.render(9600, {100}, on);
    // The first 960 frames, the note's attack, are skipped before the RMS is measured.
    const double loudRms = audio::rms(loud.data() + 960, 8640);

    EventList change;
    // Gain drops from the 0.5 default to 0.125, a quarter, which is 20·log10(0.25) ≈ −12.04 dB.
    // Octave +1 moves 440 Hz to 880 Hz.
    change.param(0, kGain, 0.125);
    change.param(0, kOctave, 1.0);
    const auto quiet = a.render(9600, {64}, change);
    EXPECT_NEAR(audio::toDecibels(audio::rms(quiet.data() + 960, 8640) / loudRms), -12.04, 0.2);
    EXPECT_NEAR(audio::centsBetween(pitchOf(quiet, 960, 8640), 880.0), 0.0, 3.0);
    EXPECT_DOUBLE_EQ(a.value(kGain), 0.125);
    EXPECT_DOUBLE_EQ(a.value(kOctave), 1.0);
    // Values set by host events must not cause a flush request back to the host.
    EXPECT_EQ(a.host.flushRequests, 0) << "host changes are not echoed back to the host";
}

TEST_F(ClapHost, ProcessorSideChangesReachTheHost)
{
    Instance a;
    ASSERT_TRUE(a.ready());
    a.activate();

    EventList cc;
    // Controller 7 at value 127, at frame 3, is expected to set gain to its maximum of 1.0. The
    // change is reported as one output event.
    cc.midi(3, 0xB0, 7, 127);
    OutputEvents out;
    a.process(64, cc, &out);
    ASSERT_EQ(out.events.size(), 1u);
    ASSERT_EQ(out.at(0).type, CLAP_EVENT_PARAM_VALUE);
    // The cast is valid because the output event's header is first in a param-value event, once
    // its type has been checked.
    const auto& pv = reinterpret_cast<const clap_event_param_value_t&>(out.at(0));
    EXPECT_EQ(pv.param_id, kGain);
    EXPECT_DOUBLE_EQ(pv.value, 1.0);
    EXPECT_EQ(a.host.flushRequests, 0) << "no flush request from inside process";

    OutputEvents next;
    a.process(64, EventList{}, &next);
    EXPECT_TRUE(next.events.empty()) << "each change is reported once";

    // The dirty mark is deferred: the plug-in requests a main-thread callback, and the host sees
    // one dirty mark only after it runs on_main_thread.
    ASSERT_GE(a.host.callbackRequests, 1);
    a.plugin->on_main_thread(a.plugin);
    EXPECT_EQ(a.host.dirtyMarks, 1) << "the host learns that the state changed";

    // A program change in the processor makes the host rescan the values on its main thread.
    EventList program;
    // Controller 8 is the program change here. The rescan it causes must wait for the main-thread
    // callback.
    program.midi(0, 0xB0, 8, 0);
    const int rescansBefore = a.host.rescans;
    a.process(64, program);
    EXPECT_EQ(a.host.rescans, rescansBefore) << "never from the audio thread";
    a.plugin->on_main_thread(a.plugin);
    EXPECT_EQ(a.host.rescans, rescansBefore + 1);
}

// The host's render mode reaches the processor, before and across activation: offline (an
// export) it may take the time it needs instead of keeping time.
TEST_F(ClapHost, TheRenderModeReachesTheProcessor)
{
    Instance a;
    ASSERT_TRUE(a.ready());
    auto* p = a.plugin;
    auto* render = static_cast<const clap_plugin_render_t*>(p->get_extension(p, CLAP_EXT_RENDER));
    ASSERT_NE(render, nullptr);
    EXPECT_FALSE(render->has_hard_realtime_requirement(p));
    // Reads the render mode back from the saved state text, where offline shows as offline="1".
    const auto offline = [&a] {
        const auto bytes = a.save();
        const std::string text(bytes.begin(), bytes.end());
        return text.find("offline=\"1\"") != std::string::npos;
    };
    EXPECT_FALSE(offline());
    // Mode 7 is no render mode, so it is refused and the current mode stays as it is.
    EXPECT_FALSE(render->set(p, 7)) << "no such mode";
    EXPECT_FALSE(offline());
    EXPECT_TRUE(render->set(p, CLAP_RENDER_OFFLINE));
    EXPECT_TRUE(offline());
    a.activate();
    EXPECT_TRUE(offline()) << "activation keeps the mode";
    EXPECT_TRUE(render->set(p, CLAP_RENDER_REALTIME));
    EXPECT_FALSE(offline());
}

// ---- state -----------------------------------------------------------------------------------
TEST_F(ClapHost, StateTravelsToASecondInstance)
{
    Instance a;
    ASSERT_TRUE(a.ready());
    // The values are set through a flush without activation, so the state is saved from an
    // inactive instance.
    a.setByFlush(kGain, 0.3);
    a.setByFlush(kOctave, -1.0);
    const auto bytes = a.save();
    ASSERT_FALSE(bytes.empty());
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("wrapper=\"CLAP\""), std::string::npos) << "the processor knows it runs under CLAP";
    EXPECT_NE(text.find("clapInConstructor=\"1\""), std::string::npos) << "already while it is constructed";

    Instance b;
    ASSERT_TRUE(b.ready());
    ByteStream in;
    in.bytes = bytes;
    // Loading into a second instance must restore both values and tell its host to rescan them.
    ASSERT_TRUE(b.state->load(b.plugin, &in.is));
    EXPECT_NEAR(b.value(kGain), 0.3, 1e-6);
    EXPECT_DOUBLE_EQ(b.value(kOctave), -1.0);
    EXPECT_GE(b.host.rescans, 1) << "the host is told that values changed";

    b.activate();
    EventList on;
    on.note(CLAP_EVENT_NOTE_ON, 0, 69, 1.0);
    const auto out = b.render(9600, {512}, on);
    // Octave −1 moves key 69 from 440 Hz to 220 Hz.
    EXPECT_NEAR(audio::centsBetween(pitchOf(out, 960, 8640), 220.0), 0.0, 3.0);
}

TEST_F(ClapHost, BrokenStateStreamsLeaveTheInstanceAsItWas)
{
    Instance a;
    ASSERT_TRUE(a.ready());
    a.setByFlush(kGain, 0.7);
    const auto bytes = a.save();

    Instance b;
    ASSERT_TRUE(b.ready());
    b.setByFlush(kGain, 0.2);

    ByteStream failing;
    failing.bytes = bytes;
    // The stream fails its read halfway through the bytes.
    failing.failAt = bytes.size() / 2;
    EXPECT_FALSE(b.state->load(b.plugin, &failing.is)) << "a read error fails the load";

    ByteStream truncated;
    truncated.bytes.assign(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    // The outcome of the truncated load is not checked. Only the final value check below applies
    // to it.
    b.state->load(b.plugin, &truncated.is);

    ByteStream empty;
    EXPECT_FALSE(b.state->load(b.plugin, &empty.is));

    ByteStream lying;
    lying.bytes = bytes;
    lying.overReport = true;
    // The stream reports more bytes read than were requested, and the load must fail on that.
    EXPECT_FALSE(b.state->load(b.plugin, &lying.is)) << "a stream claiming more than it was asked for";

    EXPECT_FALSE(b.state->load(b.plugin, nullptr));
    EXPECT_FALSE(b.state->save(b.plugin, nullptr));
    // After every failed load the gain must still be 0.2, not the 0.7 carried by the saved bytes.
    EXPECT_NEAR(b.value(kGain), 0.2, 1e-6);

    // A write that returns −1 is an error, and the save must fail.
    clap_ostream_t refusing{nullptr, [](const clap_ostream_t*, const void*, uint64_t) -> int64_t { return -1; }};
    EXPECT_FALSE(b.state->save(b.plugin, &refusing));
    // A write that returns 0 makes no progress, and the save must stop instead of retrying
    // forever.
    clap_ostream_t stalled{nullptr, [](const clap_ostream_t*, const void*, uint64_t) -> int64_t { return 0; }};
    EXPECT_FALSE(b.state->save(b.plugin, &stalled)) << "a stream that takes nothing ends the save";
}

TEST_F(ClapHost, TheMessageLoopMovesToASurvivingInstance)
{
    // Every instance shares one JUCE message loop; exactly one host serves it at a time.
    std::optional<Instance> a;
    // Held in an optional so the first instance can be destroyed while the second lives on.
    a.emplace();
    Instance b;
    ASSERT_TRUE(a->ready() && b.ready());
    // Only the first instance registers a timer. When it goes, its timer moves to the surviving
    // instance's host.
    EXPECT_EQ(a->host.timers.size(), 1u);
    EXPECT_EQ(b.host.timers.size(), 0u);
    a.reset();
    EXPECT_EQ(b.host.timers.size(), 1u);
}

// ---- editor ------------------------------------------------------------------------------------
// Hosts differ in what they offer to run the plug-in's message loop on: a timer, descriptors to
// watch, or only main-thread callbacks. Each is offered the editor, and the loop runs in each.
class ClapGuiHosts : public ::testing::TestWithParam<clapTest::HostOffers>
{
};

TEST_P(ClapGuiHosts, OfferTheX11EditorAndRunTheMessageLoop)
{
    ASSERT_NE(module().factory, nullptr);
    clapTest::Instance a(module().factory, GetParam());
    ASSERT_TRUE(a.ready());
    auto* p = a.plugin;
    auto* gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr);
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE(floating);
    // Asking about the preferred API with the answer's own floating flag must succeed.
    EXPECT_TRUE(gui->is_api_supported(p, api, floating)) << "the preferred API is always supported";

    ASSERT_NE(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT), nullptr);
    ASSERT_NE(p->get_extension(p, CLAP_EXT_POSIX_FD_SUPPORT), nullptr);

    // CC 9 makes the processor hand work to its message thread.
    a.activate();
    EventList cc;
    cc.midi(0, 0xB0, 9, 127);
    a.process(64, cc);
    // The work waits until the host runs the loop, so octave stays 0 until then.
    EXPECT_EQ(a.value(kOctave), 0.0) << "the work waits for the host to run the loop";
    EXPECT_TRUE(a.serveLoopUntil([&] { return a.value(kOctave) == 1.0; })) << "the message loop runs in this host";

    // Without an X display the test ends here, after the message-loop part.
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display for the editor";
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_GT(w, 0u);
    EXPECT_GT(h, 0u);
    // Serves the loop twenty times while the editor exists, then destroys it.
    for (int i = 0; i < 20; ++i)
        a.serveLoop();
    gui->destroy(p);
}

INSTANTIATE_TEST_SUITE_P(Offers, ClapGuiHosts,
                         ::testing::Values(clapTest::HostOffers{true, false}, clapTest::HostOffers{false, true},
                                           clapTest::HostOffers{false, false}),
                         [](const ::testing::TestParamInfo<clapTest::HostOffers>& info) {
                             // The name is built from the offer flags: {true, false} gives
                             // "TimerOnly", {false, true} gives "FdOnly", and {false, false} gives
                             // "CallbacksOnly".
                             return std::string(info.param.timer ? "Timer" : "") + (info.param.fd ? "Fd" : "") +
                                    (!info.param.timer && !info.param.fd ? "CallbacksOnly" : "Only");
                         });

// A host that offers neither descriptors nor a timer is asked for main-thread callbacks when the
// plug-in's message loop has work, not at a fixed pace: an idle instance leaves the host's main
// thread asleep (a 16 ms ticker would ask about 60 times a second), and work still gets its call.
TEST(ClapHostLoop, AHostWithOnlyCallbacksIsAskedWhenThereIsWork)
{
    ASSERT_NE(module().factory, nullptr);
    clapTest::Instance a(module().factory, clapTest::HostOffers{false, false});
    ASSERT_TRUE(a.ready());
    auto* p = a.plugin;
    // Polls for span, taking and zeroing the request count each pass and running on_main_thread
    // only when asked. It sleeps 2 ms between passes and returns how many requests came in.
    const auto serveFor = [&](std::chrono::milliseconds span) {
        long asked = 0;
        for (const auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;)
        {
            const int requests = a.host.callbackRequests.exchange(0);
            asked += requests;
            if (requests > 0)
                p->on_main_thread(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return asked;
    };
    a.activate();
    // The first 300 ms after activation are served but not counted, so start-up requests do not
    // weigh on the idle count.
    serveFor(std::chrono::milliseconds(300));
    const long idle = serveFor(std::chrono::milliseconds(1000));
    std::printf("callback requests in an idle second: %ld\n", idle);
    // An idle second must bring fewer than 20 requests, well under the roughly 60 a fixed 16 ms
    // pace would give.
    EXPECT_LT(idle, 20);

    // CC 9 makes the processor hand work to its message thread.
    EventList cc;
    cc.midi(0, 0xB0, 9, 127);
    a.process(64, cc);
    serveFor(std::chrono::milliseconds(200));
    // Controller 9 queues the work, and it must be done within 200 ms of serving callbacks on
    // request.
    EXPECT_EQ(a.value(kOctave), 1.0) << "the work was done on the host's callback";
}

// Runs where a display exists (the xvfb-run test entry); elsewhere only the refusals are checked.
TEST(ClapGui, EmbedsTheEditorIntoAnX11Window)
{
    ASSERT_NE(module().factory, nullptr);
    Instance a;
    ASSERT_TRUE(a.ready());
    auto* p = a.plugin;
    auto* gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr);
    // Only embedded X11 is accepted: win32, floating X11 and cocoa are each refused.
    EXPECT_FALSE(gui->is_api_supported(p, "win32", false));
    EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui->create(p, "cocoa", false));
    uint32_t w = 0, h = 0;
    // With no editor yet, get_size must fail.
    EXPECT_FALSE(gui->get_size(p, &w, &h)) << "no size before the editor exists";
    ASSERT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    ASSERT_EQ(a.host.timers.size(), 1u) << "the message loop runs on the host's timer";

#if Q7R_HAVE_X11
    // A display is opened only when DISPLAY is set, and without one the test is skipped.
    Display* display = std::getenv("DISPLAY") != nullptr ? XOpenDisplay(nullptr) : nullptr;
#else
    void* display = nullptr;
#endif
    if (display == nullptr)
        GTEST_SKIP() << "no X display";

#if Q7R_HAVE_X11
    // Like a desktop host: the window manager's atoms exist, and X errors are counted, not fatal.
    for (const char* atom : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                             "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                             "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                             "_NET_WM_STATE_HIDDEN"})
        XInternAtom(display, atom, False);
    // Static because the error handler is a lambda with no captures, converted to a plain function
    // pointer, so it can reach only static state. It is reset to 0 for each run.
    static int xErrors = 0;
    xErrors = 0;
    auto previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) {
        ++xErrors;
        return 0;
    });
    // An 800 × 600 parent window is mapped and flushed before the editor is given it.
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
    XMapWindow(display, parent);
    XFlush(display);

    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_GT(w, 0u);
    EXPECT_GT(h, 0u);

    // The generic editor is resizable: the host's size is taken within the editor's limits.
    ASSERT_TRUE(gui->can_resize(p));
    uint32_t aw = 100000, ah = 100000;
    // An oversized request of 100000 × 100000 must be cut down to the editor's limits.
    ASSERT_TRUE(gui->adjust_size(p, &aw, &ah));
    EXPECT_LT(aw, 100000u);
    EXPECT_LT(ah, 100000u);
    // Growing the editor by 40 × 30 must be reported back exactly by get_size.
    ASSERT_TRUE(gui->set_size(p, w + 40, h + 30));
    uint32_t nw = 0, nh = 0;
    ASSERT_TRUE(gui->get_size(p, &nw, &nh));
    EXPECT_EQ(nw, w + 40);
    EXPECT_EQ(nh, h + 30);

    clap_window_t bad{};
    bad.api = "win32";
    bad.ptr = nullptr;
    // A window of the wrong API and a null window are both refused before the valid X11 parent is
    // set.
    EXPECT_FALSE(gui->set_parent(p, &bad));
    EXPECT_FALSE(gui->set_parent(p, nullptr));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(p, &window));
    EXPECT_TRUE(gui->show(p));

    auto* timers = static_cast<const clap_plugin_timer_support_t*>(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT));
    ASSERT_NE(timers, nullptr);
    // The editor's loop runs on the host's one registered timer, called directly twenty times.
    for (int i = 0; i < 20; ++i)
        timers->on_timer(p, a.host.timers.front());

    // The editor window is a child of the host's window.
    Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int count = 0;
    // At least one child of the parent window must exist once the editor is shown. The list from
    // XQueryTree is freed when it is not null.
    XQueryTree(display, parent, &root, &parentOfParent, &children, &count);
    EXPECT_GE(count, 1u);
    if (children != nullptr)
        XFree(children);

    EXPECT_TRUE(gui->hide(p));
    gui->destroy(p);
    // Once the editor is destroyed, get_size must fail again.
    EXPECT_FALSE(gui->get_size(p, &w, &h));
    XDestroyWindow(display, parent);
    XSync(display, False);
    XCloseDisplay(display);
    // The previous handler is restored before the error count is checked, so later X use keeps its
    // normal handling.
    XSetErrorHandler(previousHandler);
    EXPECT_EQ(xErrors, 0);
#endif
}
} // namespace
