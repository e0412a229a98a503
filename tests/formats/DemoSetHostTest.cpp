// Both built plug-ins play the demo set (every instrument kind and organ model, made from Debian's
// small General MIDI bank) tone by tone as a host plays them, offline so that each tone is ready
// at its first block: the CLAP file's note-ends against what its output lets be heard, a chord
// held across a deactivation through either format, and a delay's echoes across a preset change.
// Each test runs in a process of its own.
#include "support/LockCallCounter.h"
#include "support/MemoryCallCount.h"
#include "support/WakeCallCounter.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ClapTestHost.h"
#include "DemoSet.h"
#include "HostScript.h"
#include "Lv2Binary.h"
#include "support/AudioMeasure.h"

namespace
{
constexpr uint32_t kFrames = 512;
constexpr double kRate = 48000.0;
constexpr int kBlocksPerSecond = static_cast<int>(kRate) / static_cast<int>(kFrames);
// A block's peak under this (-100 dBFS) is silence.
constexpr double kSilent = 1e-5;

using DemoSetHost = demoset::Fixture;

// A CLAP instance rendering offline, its output dry (no reverb, every insert slot off) unless asked.
struct ClapOffline
{
    explicit ClapOffline(clapTest::LoadedModule& module, bool dry) : a(module.factory)
    {
        if (!a.ready())
            return;
        a.renderOffline();
        if (dry)
            for (const char* id : { "revEnable", "efx1On", "efx2On", "efx3On" })
                a.setByFlush(clapTest::fnv1a(id), 0.0);
    }

    // One block: its left output's peak, and the note-ends it sent, by note id.
    double block(const clapTest::EventList& events, std::vector<int32_t>* ends = nullptr, uint32_t frames = kFrames)
    {
        clapTest::OutputEvents out;
        const auto [left, right] = a.process(frames, events, &out);
        for (size_t i = 0; ends != nullptr && i < out.events.size(); ++i)
            if (out.at(i).type == CLAP_EVENT_NOTE_END)
                ends->push_back(reinterpret_cast<const clap_event_note_t&>(out.at(i)).note_id);
        return std::max(audio::peak(left), audio::peak(right));
    }

    // Sets the tone and renders until what the last one played is silent.
    void selectTone(int soundId)
    {
        clapTest::EventList tone;
        tone.param(0, clapTest::fnv1a("soundId"), soundId);
        block(tone);
        const clapTest::EventList none;
        for (int b = 0; b < 10 * kBlocksPerSecond && block(none) > 0.0; ++b)
        {
        }
    }

    clapTest::Instance a;
};

// An active instance of the CLAP file, loaded for the test and unloaded after it, for `body`.
void playTheClap(bool dry, const std::function<void(ClapOffline&)>& body)
{
    clapTest::LoadedModule module(Q7R_CLAP_PRODUCT_MODULE);
    ASSERT_NE(module.factory, nullptr) << dlerror();
    {
        ClapOffline host(module, dry);
        ASSERT_TRUE(host.a.ready());
        ASSERT_NO_FATAL_FAILURE(host.a.activate());
        body(host);
    }
    module.unload();
}

// Tones whose pedal sounds a noise of its own as it goes up (the Grand Piano, the Electric Piano):
// it is no part of the note.
constexpr int kPedalNoiseTones[] = { 0, 3 };

// Every tone, the organs' manuals included, under the sustain pedal and under the sostenuto pedal
// (pressed just after the key): key 67 let go half a second after it was struck, the pedal lifted
// a second later. The CLAP file ends the host's voice once, when its sound has ended, never while
// it sounds: after the block of its note-end the output stays silent, under -100 dBFS (an organ's
// amplifier and cabinet ringing out included; the pedal's own noise on the tones that have one
// lies under -60 dBFS), and the note-end comes at most a block after the key went up or the
// output fell under -120 dBFS, whichever is later.
TEST_F(DemoSetHost, ClapNoteEndsComeWhenEachToneFallsSilentUnderThePedal)
{
    playTheClap(true, [](ClapOffline& host) {
        constexpr int kKeyUp = kBlocksPerSecond / 2;
        constexpr int kPedalUp = kBlocksPerSecond * 3 / 2;
        constexpr int kBlocks = kBlocksPerSecond * 8;
        for (int tone = 0; tone < demoset::kToneCount; ++tone)
            for (const uint8_t pedal : { 64, 66 })
            {
                SCOPED_TRACE("Sound Id " + std::to_string(tone) + (pedal == 64 ? ", sustain" : ", sostenuto"));
                host.selectTone(tone);
                const int32_t id = 100 + tone;
                std::vector<double> peaks;
                std::vector<int> ends;
                for (int b = 0; b < kBlocks; ++b)
                {
                    clapTest::EventList events;
                    if (b == 0 && pedal == 64)
                        events.midi(0, 0xB0, 64, 127);
                    if (b == 0)
                        events.note(CLAP_EVENT_NOTE_ON, 0, 67, 0.8, 0, id);
                    else if (b == 1 && pedal == 66)
                        events.midi(0, 0xB0, 66, 127);
                    else if (b == kKeyUp)
                        events.note(CLAP_EVENT_NOTE_OFF, 0, 67, 0.5, 0, id);
                    else if (b == kPedalUp)
                        events.midi(0, 0xB0, pedal, 0);
                    std::vector<int32_t> ended;
                    peaks.push_back(host.block(events, &ended));
                    for (const int32_t e : ended)
                    {
                        EXPECT_EQ(id, e) << "a note-end of a voice nobody opened";
                        ends.push_back(b);
                    }
                }
                const double held = *std::max_element(peaks.begin(), peaks.begin() + kKeyUp);
                ASSERT_GT(audio::toDecibels(held), -50.0) << "the note sounds";
                ASSERT_EQ(1u, ends.size()) << "note-ends";
                const int end = ends.front();
                const auto silentFrom = [&peaks](double level) {
                    int from = kBlocks;
                    while (from > 0 && peaks[static_cast<size_t>(from - 1)] <= level)
                        --from;
                    return from;
                };
                double after = 0.0;
                for (int b = end + 1; b < kBlocks; ++b)
                    after = std::max(after, peaks[static_cast<size_t>(b)]);
                const auto fromPedalUp = [](int block) {
                    return (block - kPedalUp) / static_cast<double>(kBlocksPerSecond);
                };
                std::printf("Sound Id %2d, %-9s: note-end %+6.3f s from the pedal up, the output under -100 dBFS "
                            "from %+6.3f s and under -120 dBFS from %+6.3f s, after the note-end %+7.1f dBFS\n",
                            tone, pedal == 64 ? "sustain" : "sostenuto", fromPedalUp(end),
                            fromPedalUp(silentFrom(kSilent)), fromPedalUp(silentFrom(1e-6)), audio::toDecibels(after));
                const bool pedalNoise = std::find(std::begin(kPedalNoiseTones), std::end(kPedalNoiseTones), tone)
                                        != std::end(kPedalNoiseTones);
                EXPECT_LT(after, pedalNoise ? 1e-3 : kSilent) << "the note sounds on after its note-end";
                EXPECT_LE(end, std::max(kKeyUp, silentFrom(1e-6)) + 1)
                    << "the note-end comes blocks after the note fell silent";
            }
    });
}

// Two keys of a tone, the organs' manuals and a piano: key 67 (channel 1) let go half a second after
// both were struck, while key 60 (channel 0) holds on for three seconds. Key 67's voice ends once
// its own sound has, judged against a second instance that plays key 60 alone: after the block of
// its note-end the two outputs differ by less than -60 dBFS (what the organ's amplifier and cabinet
// ring after its voices), and the note-end comes at most a block after the key went up or the
// difference fell under -100 dB of the held level, whichever is later, not when the other key goes
// up.
TEST_F(DemoSetHost, ClapAKeyLetGoBesideAHeldOneEndsWhenItsOwnSoundDoes)
{
    clapTest::LoadedModule module(Q7R_CLAP_PRODUCT_MODULE);
    ASSERT_NE(module.factory, nullptr) << dlerror();
    constexpr int kKeyUp = kBlocksPerSecond / 2;
    constexpr int kHeldUp = kBlocksPerSecond * 3;
    constexpr int kBlocks = kHeldUp + kBlocksPerSecond;
    constexpr int32_t kLetGo = 10;
    // The Grand Piano, the three tone-wheel organs, the Church, Pipe, Combo and Compact Organs.
    for (const int tone : { 0, 8, 9, 10, 11, 21, 22, 23 })
    {
        SCOPED_TRACE("Sound Id " + std::to_string(tone));
        std::array<std::vector<float>, 2> outs; // both keys, key 60 alone; left and right by turns
        std::vector<int> ends;
        for (const bool both : { true, false })
        {
            ClapOffline host(module, true);
            ASSERT_TRUE(host.a.ready());
            ASSERT_NO_FATAL_FAILURE(host.a.activate());
            host.selectTone(tone);
            for (int b = 0; b < kBlocks; ++b)
            {
                clapTest::EventList events;
                if (b == 0 && both)
                    events.note(CLAP_EVENT_NOTE_ON, 0, 67, 0.8, 1, kLetGo);
                if (b == 0)
                    events.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8, 0, 11);
                if (b == kKeyUp && both)
                    events.note(CLAP_EVENT_NOTE_OFF, 0, 67, 0.5, 1, kLetGo);
                if (b == kHeldUp)
                    events.note(CLAP_EVENT_NOTE_OFF, 0, 60, 0.5, 0, 11);
                clapTest::OutputEvents out;
                const auto [left, right] = host.a.process(kFrames, events, &out);
                for (size_t i = 0; i < left.size(); ++i)
                {
                    outs[both ? 0 : 1].push_back(left[i]);
                    outs[both ? 0 : 1].push_back(right[i]);
                }
                for (size_t i = 0; both && i < out.events.size(); ++i)
                    if (out.at(i).type == CLAP_EVENT_NOTE_END
                        && reinterpret_cast<const clap_event_note_t&>(out.at(i)).note_id == kLetGo)
                        ends.push_back(b);
            }
        }
        constexpr size_t kBlockSamples = 2 * kFrames;
        const double held = audio::rms(outs[0].data(), kKeyUp * kBlockSamples);
        ASSERT_GT(audio::toDecibels(held), -50.0) << "the notes sound";
        ASSERT_EQ(1u, ends.size()) << "note-ends of key 67";
        const int end = ends.front();
        // Each block's difference: its peak, and its level against the held one.
        std::vector<double> peaks;
        std::vector<double> levels;
        for (int b = 0; b < kHeldUp; ++b)
        {
            std::vector<float> difference(kBlockSamples);
            for (size_t i = 0; i < kBlockSamples; ++i)
                difference[i] = outs[0][b * kBlockSamples + i] - outs[1][b * kBlockSamples + i];
            peaks.push_back(audio::peak(difference));
            levels.push_back(audio::rms(difference) / held);
        }
        int quietFrom = kHeldUp;
        while (quietFrom > kKeyUp && levels[static_cast<size_t>(quietFrom - 1)] <= 1e-5)
            --quietFrom;
        double after = 0.0;
        for (int b = end + 1; b < kHeldUp; ++b)
            after = std::max(after, peaks[static_cast<size_t>(b)]);
        const auto fromKeyUp = [](int block) { return (block - kKeyUp) / static_cast<double>(kBlocksPerSecond); };
        std::printf("Sound Id %2d: key 67's note-end %+6.3f s from its key-up, its sound under -100 dB from %+6.3f s, "
                    "after the note-end at most %+7.1f dBFS\n",
                    tone, fromKeyUp(end), fromKeyUp(quietFrom), audio::toDecibels(after));
        EXPECT_LT(end, kHeldUp) << "the note-end waits for the other key";
        EXPECT_LT(after, 1e-3) << "key 67 sounds on after its note-end";
        EXPECT_LE(end, std::max(kKeyUp, quietFrom) + 1) << "the note-end comes blocks after key 67 fell silent";
    }
}

// A chord a host holds.
constexpr uint8_t kChord[] = { 48, 60, 64, 67 };

// Under -120 dBFS: nothing is heard.
constexpr double kSoundOff = 1e-6;

// A host stops a tone's sound at once, late in a block (the engine's fade of the stopped voices
// ends with the host's block), after key 60 sounded half a second: All Sound Off on the note's
// channel or another, a choke of every key, a choke of the key, with the sustain or the sostenuto
// pedal down or not, on every tone. From the next block on nothing is heard (an organ's own
// amplifier, vibrato, tremulant, scanner and cabinet included, a piano's strings the key set
// ringing under the pedal too), also once the pedal holding the choked key goes up (no key-up
// noise of the choked note; the pedal's own noise is turned down), and the voice's note-end comes
// in the block of the event, not before, or the next one.
TEST_F(DemoSetHost, ClapEveryToneFallsSilentAtOnceWhenTheHostStopsItsSound)
{
    playTheClap(true, [](ClapOffline& host) {
        constexpr uint32_t kAt = 430;
        constexpr int kStop = kBlocksPerSecond / 2;
        constexpr int kLift = kStop + kBlocksPerSecond / 8;
        constexpr int kBlocks = kStop + kBlocksPerSecond / 2;
        struct Stop
        {
            const char* name;
            uint8_t pedal; // 0, or the pedal down: 64 sustain, 66 sostenuto
            std::function<void(clapTest::EventList&)> event;
            bool lift = false; // the pedal goes up in the blocks measured
        };
        const auto chokeKey = [](clapTest::EventList& e) { e.note(CLAP_EVENT_NOTE_CHOKE, kAt, 60, 0.0, 0, 60); };
        const Stop stops[] = {
            { "All Sound Off", 0, [](clapTest::EventList& e) { e.midi(kAt, 0xB0, 120, 0); } },
            { "All Sound Off on another channel under the pedal", 64,
              [](clapTest::EventList& e) { e.midi(kAt, 0xB5, 120, 0); } },
            { "a choke of every key", 0,
              [](clapTest::EventList& e) { e.note(CLAP_EVENT_NOTE_CHOKE, kAt, -1, 0.0, -1, -1); } },
            { "a choke of every key under the pedal", 64,
              [](clapTest::EventList& e) { e.note(CLAP_EVENT_NOTE_CHOKE, kAt, -1, 0.0, -1, -1); } },
            { "a choke of the key", 0, chokeKey },
            { "a choke of the key under the pedal", 64, chokeKey },
            { "a choke of the key under the pedal, which goes up", 64, chokeKey, true },
            { "a choke of the key under the sostenuto, which goes up", 66, chokeKey, true },
        };
        for (int tone = 0; tone < demoset::kToneCount; ++tone)
        {
            host.selectTone(tone);
            if (std::find(std::begin(kPedalNoiseTones), std::end(kPedalNoiseTones), tone) != std::end(kPedalNoiseTones))
                host.a.setByFlush(clapTest::fnv1a("q7rcontrol2"), -64.0);
            for (const Stop& stop : stops)
            {
                SCOPED_TRACE("Sound Id " + std::to_string(tone) + ", " + stop.name);
                std::vector<double> peaks;
                std::vector<int> ends;
                for (int b = 0; b < kBlocks; ++b)
                {
                    clapTest::EventList events;
                    if (b == 0 && stop.pedal == 64)
                        events.midi(0, 0xB0, 64, 127);
                    if (b == 0)
                        events.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8, 0, 60);
                    if (b == 1 && stop.pedal == 66)
                        events.midi(0, 0xB0, 66, 127);
                    if (b == kStop)
                        stop.event(events);
                    if (b == kLift && stop.lift)
                        events.midi(0, 0xB0, stop.pedal, 0);
                    std::vector<int32_t> ended;
                    peaks.push_back(host.block(events, &ended));
                    for (const int32_t id : ended)
                    {
                        EXPECT_EQ(60, id) << "a note-end of a voice nobody opened";
                        ends.push_back(b);
                    }
                }
                // Else the pedal goes up past the blocks measured, so that its own sound is not heard.
                if (stop.pedal != 0 && !stop.lift)
                {
                    clapTest::EventList up;
                    up.midi(0, 0xB0, stop.pedal, 0);
                    host.block(up);
                }
                const double held = *std::max_element(peaks.begin(), peaks.begin() + kStop);
                const double after = *std::max_element(peaks.begin() + kStop + 1, peaks.end());
                std::printf("Sound Id %2d, %-55s held %+6.1f dBFS, the blocks after %+7.1f dBFS (the next %+7.1f)\n",
                            tone, stop.name, audio::toDecibels(held), audio::toDecibels(after),
                            audio::toDecibels(peaks[kStop + 1]));
                ASSERT_GT(audio::toDecibels(held), -50.0) << "the note sounds";
                EXPECT_LT(after, kSoundOff) << "the tone sounds on";
                // The block of the event, or the next where an organ's own fade ends with the
                // event's block.
                ASSERT_EQ(1u, ends.size()) << "note-ends";
                EXPECT_GE(ends.front(), kStop) << "the note-end comes before the stop";
                EXPECT_LE(ends.front(), kStop + 1) << "the note-end comes blocks after the stop";
            }
        }
    });
}

// A performance through the CLAP file in host blocks of any size: each event at its frame.
struct Scheduled
{
    size_t frame;
    std::function<void(clapTest::EventList&, uint32_t offset)> add;
};

// What a host heard of it: every frame's peak over both outputs, the left output, and the first
// frame of the block each note-end came in.
struct Heard
{
    std::vector<float> peaks;
    std::vector<float> left;
    std::vector<size_t> ends;

    // The frame after the last one above `level`.
    size_t silentFrom(float level) const
    {
        size_t from = peaks.size();
        while (from > 0 && peaks[from - 1] <= level)
            --from;
        return from;
    }
    float loudestFrom(size_t frame) const
    {
        float loudest = 0.0f;
        for (size_t i = frame; i < peaks.size(); ++i)
            loudest = std::max(loudest, peaks[i]);
        return loudest;
    }
};

Heard perform(ClapOffline& host, uint32_t frames, size_t total, const std::vector<Scheduled>& script)
{
    Heard heard;
    heard.peaks.reserve(total + frames);
    size_t next = 0;
    for (size_t first = 0; first < total; first += frames)
    {
        clapTest::EventList events;
        for (; next < script.size() && script[next].frame < first + frames; ++next)
            script[next].add(events, static_cast<uint32_t>(script[next].frame - first));
        clapTest::OutputEvents out;
        const auto [left, right] = host.a.process(frames, events, &out);
        for (uint32_t i = 0; i < frames; ++i)
        {
            heard.peaks.push_back(std::max(std::fabs(left[i]), std::fabs(right[i])));
            heard.left.push_back(left[i]);
        }
        for (size_t i = 0; i < out.events.size(); ++i)
            if (out.at(i).type == CLAP_EVENT_NOTE_END)
                heard.ends.push_back(first);
    }
    return heard;
}

// Heard by nobody: under -90 dBFS.
constexpr float kInaudible = 3.2e-5f;
// The engine's block: a voice is known to have ended once the block it fell silent in is
// rendered, an organ's ring-out once a block of it stayed under -120 dBFS.
constexpr size_t kEngineFrames = 64;

// The block sizes a host may use, each with an event early in its block and at its last frame (a
// block of 64 frames or fewer starting past the engine's block boundaries too).
constexpr uint32_t kHostBlockSizes[] = { 1, 17, 64, 500, 512 };
// An event's frame in the block that holds it: early, or at the block's last frame.
size_t eventFrame(size_t around, uint32_t frames, bool late)
{
    const size_t first = around / frames * frames + (frames < 64 ? 3 * frames : 0);
    return late ? first + frames - 1 : first;
}

// A key let go early or late in host blocks of every size, on a piano, the Drawbar Organ (its
// amplifier and cabinet ring out), the Pipe Organ and the Compact Organ: the host hears nothing
// (under -90 dBFS) after the block of the key's note-end, and the note-end comes at most two
// engine blocks after the key went up or the output fell under -140 dBFS, whichever is later;
// an organ's ring-out after its last key goes up lasts half a second at most.
TEST_F(DemoSetHost, ClapANoteEndComesWithTheLastOfItsSoundAtAnyBlockSize)
{
    playTheClap(true, [](ClapOffline& host) {
        constexpr size_t kTotal = static_cast<size_t>(kRate * 1.4);
        for (const int tone : { 0, 8, 21, 23 })
        {
            host.selectTone(tone);
            // The Pipe Organ's pipes sound on in a breath of their own, a voice of the note.
            const bool ringsOut = tone == 8 || tone == 23;
            for (const uint32_t frames : kHostBlockSizes)
                for (const bool late : { false, true })
                {
                    if (late && frames == 1)
                        continue;
                    const size_t keyUp = eventFrame(static_cast<size_t>(kRate * 0.3), frames, late);
                    SCOPED_TRACE("Sound Id " + std::to_string(tone) + ", blocks of " + std::to_string(frames)
                                 + ", key up at frame " + std::to_string(keyUp));
                    const Heard heard = perform(
                        host, frames, kTotal,
                        { { 0, [](clapTest::EventList& e, uint32_t at) { e.note(CLAP_EVENT_NOTE_ON, at, 67, 0.8, 0, 7); } },
                          { keyUp, [](clapTest::EventList& e, uint32_t at) {
                               e.note(CLAP_EVENT_NOTE_OFF, at, 67, 0.5, 0, 7);
                           } } });
                    ASSERT_GT(audio::toDecibels(*std::max_element(heard.peaks.begin(), heard.peaks.begin() + keyUp)),
                              -50.0)
                        << "the note sounds";
                    ASSERT_EQ(1u, heard.ends.size()) << "note-ends";
                    const size_t end = heard.ends.front();
                    // The engine ends a voice, or an organ's ring-out, by its own level, which the
                    // output's gains put under -120 dBFS: silence is under -140 dBFS here.
                    const size_t silent = heard.silentFrom(1e-7f);
                    std::printf("Sound Id %2d, blocks of %3u, key up at %5zu: note-end in the block from %+6zd "
                                "frames after the key up, the output under -120 dBFS from %+6zd and under -140 dBFS "
                                "from %+6zd, after the note-end %+7.1f dBFS\n",
                                tone, frames, keyUp, static_cast<ptrdiff_t>(end - keyUp),
                                static_cast<ptrdiff_t>(heard.silentFrom(1e-6f) - keyUp),
                                static_cast<ptrdiff_t>(silent - keyUp), audio::toDecibels(heard.loudestFrom(end + frames)));
                    EXPECT_LT(heard.loudestFrom(end + frames), kInaudible) << "the note sounds on after its note-end";
                    EXPECT_LE(end, std::max(keyUp, silent) + 2 * kEngineFrames)
                        << "the note-end comes blocks after the note fell silent";
                    if (ringsOut)
                    {
                        EXPECT_LE(end, keyUp + static_cast<size_t>(kRate / 2) + kEngineFrames)
                            << "the organ rings out longer than half a second";
                    }
                }
        }
    });
}

// A key let go four frames after it went down, inside one engine block, sounds at most its
// attack's first block: how far its note had spoken, which sets its key-up noise (a reed's valve
// air, a pipe's release), is read from voices that never played a block. The pool hands out its
// voices in turn, so after a few hundred such notes each voice it hands out last played some
// other note. On every tone, from a fresh instance: each of 200 such notes of key 96, a fifth of
// a second apart, sounds no louder than the loudest of the first ten did, 3 dB allowed, and stays
// under -90 dBFS where those did. The tone-wheel manuals' short notes differ by the organ's own
// motion (percussion, scanner, the rotary speaker), by more than that, and take no key-up noise
// from their notes: they are left out.
TEST_F(DemoSetHost, ClapNotesLetGoInTheBlockTheyStartSoundAlikeHoweverManyCameBefore)
{
    constexpr int kNotes = 200;
    constexpr size_t kSlot = static_cast<size_t>(kRate / 5);
    constexpr size_t kDown = 1016;
    constexpr size_t kUp = kDown + 4;
    static_assert(kDown / kEngineFrames == kUp / kEngineFrames && kSlot % kEngineFrames == 0,
                  "each key goes down and up in one engine block");
    std::vector<Scheduled> script;
    for (int i = 0; i < kNotes; ++i)
    {
        const size_t slot = static_cast<size_t>(i) * kSlot;
        const auto id = static_cast<int32_t>(i);
        script.push_back({ slot + kDown, [id](clapTest::EventList& e, uint32_t at) {
                              e.note(CLAP_EVENT_NOTE_ON, at, 96, 1.0, 0, id);
                          } });
        script.push_back({ slot + kUp, [id](clapTest::EventList& e, uint32_t at) {
                              e.note(CLAP_EVENT_NOTE_OFF, at, 96, 0.0, 0, id);
                          } });
    }
    for (int tone = 0; tone < demoset::kToneCount; ++tone)
    {
        if (tone >= 8 && tone <= 10)
            continue;
        SCOPED_TRACE("Sound Id " + std::to_string(tone));
        playTheClap(true, [&](ClapOffline& host) {
            host.selectTone(tone);
            const Heard heard = perform(host, kFrames, kNotes * kSlot, script);
            std::vector<float> notes(kNotes, 0.0f);
            for (size_t i = 0; i < notes.size(); ++i)
                notes[i] = *std::max_element(heard.peaks.begin() + static_cast<std::ptrdiff_t>(i * kSlot),
                                             heard.peaks.begin() + static_cast<std::ptrdiff_t>((i + 1) * kSlot));
            const float first = *std::max_element(notes.begin(), notes.begin() + 10);
            const auto loudest = std::max_element(notes.begin() + 10, notes.end());
            std::printf("Sound Id %2d: the first ten notes peak at %+7.1f dBFS, the loudest after at %+7.1f dBFS "
                        "(note %td)\n",
                        tone, audio::toDecibels(first), audio::toDecibels(*loudest), loudest - notes.begin());
            EXPECT_LE(*loudest, std::max(first * 1.4125f, kInaudible))
                << "note " << loudest - notes.begin() << " sounds louder than the first ones";
        });
    }
}

// The Drawbar Organ's chord held by the sustain pedal while the host changes the tone to the
// Grand Piano; the pedal goes up after: the organ, out of the tone, fades in its own time, and
// its voices end after that, not while the host still hears it.
TEST_F(DemoSetHost, ClapAnOrganTakenOutOfTheToneEndsItsNotesOnceItsFadeIsOver)
{
    playTheClap(true, [](ClapOffline& host) {
        host.selectTone(8);
        const auto frame = [](double seconds) { return static_cast<size_t>(kRate * seconds) / kFrames * kFrames; };
        std::vector<Scheduled> script;
        script.push_back({ 0, [](clapTest::EventList& e, uint32_t at) { e.midi(at, 0xB0, 64, 127); } });
        for (const int16_t key : { 60, 64, 67 })
        {
            script.push_back({ 0, [key](clapTest::EventList& e, uint32_t at) {
                                  e.note(CLAP_EVENT_NOTE_ON, at, key, 0.8, 0, key);
                              } });
            script.push_back({ frame(0.2), [key](clapTest::EventList& e, uint32_t at) {
                                  e.note(CLAP_EVENT_NOTE_OFF, at, key, 0.5, 0, key);
                              } });
        }
        std::stable_sort(script.begin(), script.end(),
                         [](const Scheduled& a, const Scheduled& b) { return a.frame < b.frame; });
        script.push_back({ frame(0.4), [](clapTest::EventList& e, uint32_t at) {
                              e.param(at, clapTest::fnv1a("soundId"), 0);
                          } });
        script.push_back({ frame(0.6), [](clapTest::EventList& e, uint32_t at) { e.midi(at, 0xB0, 64, 0); } });
        const Heard heard = perform(host, kFrames, frame(1.2), script);
        ASSERT_GT(audio::toDecibels(heard.loudestFrom(frame(0.5))), -90.0) << "the organ sounds on under the pedal";
        ASSERT_EQ(3u, heard.ends.size()) << "note-ends";
        const size_t last = *std::max_element(heard.ends.begin(), heard.ends.end());
        std::printf("note-ends from %+.3f s after the pedal up, after them %+7.1f dBFS\n",
                    (static_cast<double>(last) - static_cast<double>(frame(0.6))) / kRate,
                    audio::toDecibels(heard.loudestFrom(last + kFrames)));
        EXPECT_LT(heard.loudestFrom(*std::min_element(heard.ends.begin(), heard.ends.end()) + kFrames), kInaudible)
            << "the organ sounds on after its note-ends";
    });
}

// All Sound Off early or late in host blocks of every size, on the same tones, alone or with a
// choke of another key at its frame (the host's chunk then plays in parts split at the choke):
// nothing is heard 64 frames after it (the output fades from the event's frame, even where the
// engine had rendered past it), and the note-end comes once the output is silent, not before,
// and at most two engine blocks after.
TEST_F(DemoSetHost, ClapAllSoundOffStopsTheSoundWithinAnEngineBlockOfItsFrame)
{
    playTheClap(true, [](ClapOffline& host) {
        constexpr size_t kTotal = static_cast<size_t>(kRate * 0.5);
        for (const int tone : { 0, 8, 21, 23 })
        {
            host.selectTone(tone);
            for (const uint32_t frames : kHostBlockSizes)
                for (const bool late : { false, true })
                    for (const bool choke : { false, true })
                    {
                        if (late && frames == 1)
                            continue;
                        const size_t stop = eventFrame(static_cast<size_t>(kRate * 0.3), frames, late);
                        SCOPED_TRACE("Sound Id " + std::to_string(tone) + ", blocks of " + std::to_string(frames)
                                     + ", All Sound Off at frame " + std::to_string(stop)
                                     + (choke ? ", key 61 choked there" : ""));
                        const Heard heard = perform(
                            host, frames, kTotal,
                            { { 0, [](clapTest::EventList& e, uint32_t at) { e.note(CLAP_EVENT_NOTE_ON, at, 60, 0.8, 0, 9); } },
                              { stop, [choke](clapTest::EventList& e, uint32_t at) {
                                   e.midi(at, 0xB0, 120, 0);
                                   if (choke)
                                       e.note(CLAP_EVENT_NOTE_CHOKE, at, 61, 0.0, 0, -1);
                               } } });
                        ASSERT_GT(audio::toDecibels(*std::max_element(heard.peaks.begin() + stop - kEngineFrames,
                                                                      heard.peaks.begin() + stop)),
                                  -60.0)
                            << "the note sounds";
                        ASSERT_EQ(1u, heard.ends.size()) << "note-ends";
                        const size_t end = heard.ends.front();
                        const size_t silent = heard.silentFrom(kInaudible);
                        std::printf("Sound Id %2d, blocks of %3u, All Sound Off at %5zu%s: under -90 dBFS from %+4zd "
                                    "frames after it, note-end in the block from %+5zd\n",
                                    tone, frames, stop, choke ? " (a choke)" : "", static_cast<ptrdiff_t>(silent - stop),
                                    static_cast<ptrdiff_t>(end - stop));
                        EXPECT_LE(silent, stop + kEngineFrames) << "the sound goes on after the stop";
                        EXPECT_LT(heard.loudestFrom(end + frames), kInaudible) << "the note sounds on after its note-end";
                        EXPECT_LE(end, silent + 2 * kEngineFrames) << "the note-end comes blocks after the sound stopped";
                    }
        }
    });
}

// A chord stopped by All Sound Off at frames early, midway and late in the engine's blocks, in
// host blocks of every size: the output fades alike to the sample (over an engine block from the
// event's frame), as the rest of the performance renders alike, rather than faster in small
// blocks or late in a large one. Also when stops come together: twice at one frame, a second
// while the first fades, a choke of every key (All Sound Off on every channel at once).
TEST_F(DemoSetHost, ClapAllSoundOffFadesAlikeInEveryHostBlockSize)
{
    clapTest::LoadedModule module(Q7R_CLAP_PRODUCT_MODULE);
    ASSERT_NE(module.factory, nullptr) << dlerror();
    constexpr size_t kTotal = static_cast<size_t>(kRate * 0.4);
    // Each take from a fresh instance, as a render starts.
    const auto take = [&module](int tone, uint32_t frames, const std::vector<Scheduled>& script) {
        ClapOffline host(module, true);
        EXPECT_TRUE(host.a.ready());
        if (!host.a.ready())
            return Heard();
        host.a.activate();
        host.selectTone(tone);
        return perform(host, frames, kTotal, script);
    };
    const auto soundOff = [](clapTest::EventList& e, uint32_t at) { e.midi(at, 0xB0, 120, 0); };
    struct Stop
    {
        const char* what;
        std::function<void(clapTest::EventList&, uint32_t)> at;
        size_t laterBy; // a second stop this many frames after the first, or none (0)
    };
    const Stop stops[] = {
        { "All Sound Off", soundOff, 0 },
        { "All Sound Off twice at one frame",
          [soundOff](clapTest::EventList& e, uint32_t at) {
              soundOff(e, at);
              soundOff(e, at);
          },
          0 },
        { "All Sound Off and another 17 frames later", soundOff, 17 },
        { "a choke of every key",
          [](clapTest::EventList& e, uint32_t at) { e.note(CLAP_EVENT_NOTE_CHOKE, at, -1, 0.0, -1, -1); }, 0 },
    };
    for (const int tone : { 0, 21 })
        for (const Stop& kind : stops)
            for (const size_t offset : { size_t(0), size_t(31), size_t(63) })
            {
                const size_t stop = static_cast<size_t>(kRate * 0.3) / kEngineFrames * kEngineFrames + offset;
                std::vector<Scheduled> script = {
                    { 0, [](clapTest::EventList& e, uint32_t at) {
                         int id = 1;
                         for (const int16_t key : { 48, 55, 64, 72 })
                             e.note(CLAP_EVENT_NOTE_ON, at, key, 1.0, 0, id++);
                     } },
                    { stop, kind.at }
                };
                if (kind.laterBy > 0)
                    script.push_back({ stop + kind.laterBy, kind.at });
                const Heard whole = take(tone, 512, script);
                ASSERT_GE(whole.peaks.size(), kTotal);
                ASSERT_GT(audio::toDecibels(*std::max_element(whole.peaks.begin() + static_cast<ptrdiff_t>(stop - kEngineFrames),
                                                              whole.peaks.begin() + static_cast<ptrdiff_t>(stop))),
                          -40.0)
                    << "the chord sounds";
                for (const uint32_t frames : kHostBlockSizes)
                {
                    SCOPED_TRACE("Sound Id " + std::to_string(tone) + ", " + kind.what + " at frame " + std::to_string(stop)
                                 + ", blocks of " + std::to_string(frames));
                    const Heard heard = take(tone, frames, script);
                    ASSERT_GE(heard.peaks.size(), kTotal);
                    size_t differs = 0;
                    while (differs < kTotal && heard.peaks[differs] == whole.peaks[differs])
                        ++differs;
                    std::printf("Sound Id %2d, %s at %zu, blocks of %3u: silent %zd frames after it, "
                                "alike to the sample up to %+zd\n",
                                tone, kind.what, stop, frames, static_cast<ptrdiff_t>(heard.silentFrom(0.0f) - stop),
                                static_cast<ptrdiff_t>(differs) - static_cast<ptrdiff_t>(stop));
                    EXPECT_EQ(kTotal, differs) << "the take differs from the one in blocks of 512";
                }
            }
    module.unload();
}

// A soft note struck while All Sound Off still fades a loud chord out: what follows is the new
// note alone, never the stopped chord coming back after its note-ends.
TEST_F(DemoSetHost, ClapANoteStruckAsAllSoundOffFadesBringsNoneOfTheStoppedChordBack)
{
    playTheClap(true, [](ClapOffline& host) {
        constexpr size_t kTotal = static_cast<size_t>(kRate * 0.4);
        const size_t stop = static_cast<size_t>(kRate * 0.3) + 10;
        const auto chord = [](clapTest::EventList& e, uint32_t at) {
            int id = 1;
            for (const int16_t key : { 48, 55, 64, 72 })
                e.note(CLAP_EVENT_NOTE_ON, at, key, 1.0, 0, id++);
        };
        const auto soundOff = [](clapTest::EventList& e, uint32_t at) { e.midi(at, 0xB0, 120, 0); };
        const auto soft = [](clapTest::EventList& e, uint32_t at) { e.note(CLAP_EVENT_NOTE_ON, at, 61, 0.1, 0, 9); };
        const auto loudest = [](const Heard& heard, size_t from, size_t to) {
            return *std::max_element(heard.peaks.begin() + static_cast<ptrdiff_t>(from),
                                     heard.peaks.begin() + static_cast<ptrdiff_t>(to));
        };
        for (const int tone : { 0, 12 })
        {
            host.selectTone(tone);
            for (const uint32_t frames : { 1u, 64u, 512u })
                for (const size_t after : { size_t(20), size_t(100) })
                {
                    SCOPED_TRACE("Sound Id " + std::to_string(tone) + ", blocks of " + std::to_string(frames)
                                 + ", the note " + std::to_string(after) + " frames after All Sound Off");
                    // Each run ends silent, its last All Sound Off long over.
                    const Heard both = perform(host, frames, kTotal,
                                               { { 0, chord }, { stop, soundOff }, { stop + after, soft },
                                                 { kTotal - 1024, soundOff } });
                    ASSERT_EQ(5u, both.ends.size()) << "note-ends";
                    // The same note alone, heard no later than above.
                    const Heard alone = perform(host, frames, kTotal, { { stop + after, soft }, { kTotal - 1024, soundOff } });
                    const size_t from = stop + kEngineFrames, to = from + 4 * kEngineFrames;
                    std::printf("Sound Id %2d, blocks of %3u, note %3zu frames after: %+6.1f dBFS against the "
                                "note alone %+6.1f\n",
                                tone, frames, after, audio::toDecibels(loudest(both, from, to)),
                                audio::toDecibels(loudest(alone, stop, to)));
                    EXPECT_LE(audio::toDecibels(loudest(both, from, to)), audio::toDecibels(loudest(alone, stop, to)) + 1.0)
                        << "the stopped chord comes back";
                    EXPECT_GT(audio::toDecibels(loudest(both, to, kTotal - 1024)), -90.0) << "the new note is heard";
                }
        }
    });
}

// The same through the LV2 bundle, by MIDI atoms: All Sound Off on the notes' channel, and on
// another channel with the sustain pedal down, stops a chord at once.
TEST_F(DemoSetHost, Lv2EveryToneFallsSilentAtOnceOnAllSoundOff)
{
    Lv2Binary plugin(kRate, static_cast<int>(kFrames));
    ASSERT_TRUE(plugin.ready()) << dlerror();
    plugin.setFreeWheeling(true);
    plugin.startAudio();
    using Midi = std::vector<std::pair<int64_t, std::array<uint8_t, 3>>>;
    const auto peakOf = [&plugin](const Midi& midi, const std::vector<Lv2Binary::PatchSet>& sets = {}) {
        const std::vector<float>& left = plugin.run(1.0f, midi, sets);
        return std::max(audio::peak(left), audio::peak(plugin.right()));
    };
    constexpr int kStop = kBlocksPerSecond / 2;
    constexpr int kBlocks = kStop + kBlocksPerSecond / 2;
    for (int tone = 0; tone < demoset::kToneCount; ++tone)
        for (const bool pedal : { false, true })
        {
            SCOPED_TRACE("Sound Id " + std::to_string(tone) + (pedal ? ", on channel 6 under the pedal" : ""));
            std::vector<Lv2Binary::PatchSet> dry{ { Lv2Binary::parameterIri("soundId"), static_cast<float>(tone) } };
            for (const char* id : { "revEnable", "efx1On", "efx2On", "efx3On" })
                dry.push_back({ Lv2Binary::parameterIri(id), 0.0f });
            peakOf({}, dry);
            for (int b = 0; b < 10 * kBlocksPerSecond && peakOf({}) > 0.0; ++b)
            {
            }
            Midi chord;
            if (pedal)
                chord.push_back({ 0, { 0xB0, 64, 127 } });
            for (const uint8_t key : kChord)
                chord.push_back({ 0, { 0x90, key, 100 } });
            std::vector<double> peaks;
            for (int b = 0; b < kBlocks; ++b)
            {
                Midi events;
                if (b == 0)
                    events = chord;
                if (b == kStop)
                    events.push_back({ 100, { static_cast<uint8_t>(pedal ? 0xB5 : 0xB0), 120, 0 } });
                peaks.push_back(peakOf(events));
            }
            if (pedal)
                peakOf({ { 0, { 0xB0, 64, 0 } } });
            const double held = *std::max_element(peaks.begin(), peaks.begin() + kStop);
            const double after = *std::max_element(peaks.begin() + kStop + 1, peaks.end());
            std::printf("Sound Id %2d%s: held %+6.1f dBFS, after All Sound Off %+7.1f dBFS (the next block %+7.1f)\n",
                        tone, pedal ? " under the pedal" : "", audio::toDecibels(held), audio::toDecibels(after),
                        audio::toDecibels(peaks[kStop + 1]));
            ASSERT_GT(audio::toDecibels(held), -50.0) << "the chord sounds";
            EXPECT_LT(after, kSoundOff) << "the organ sounds on";
        }
}

// MIDI as both doors take it: each event's frame in its block and its three bytes.
using Midi = std::vector<std::pair<int64_t, std::array<uint8_t, 3>>>;

// Two keyboards on two MIDI channels play one instance, each with its own pedals. The first
// strikes the chord on channel 1 and holds it by its sustain or its sostenuto pedal after its
// keys go up; the second presses its own pedals on channel 2 and lets them go. The chord sounds
// on, no host's voice of it ending, until the first keyboard's own pedal goes up, and then falls
// silent.
struct SecondKeyboard
{
    const char* name;
    uint8_t holdingPedal; // 64 or 66 on channel 1
    Midi down;            // channel 2, after the chord's keys went up
    Midi up;
};
const SecondKeyboard kSecondKeyboards[] = {
    { "the sustain pedal", 64, { { 0, { 0xB1, 64, 127 } } }, { { 0, { 0xB1, 64, 0 } } } },
    { "the sostenuto pedal", 66, { { 0, { 0xB1, 66, 127 } } }, { { 0, { 0xB1, 66, 0 } } } },
    { "both pedals and the soft one", 64,
      { { 0, { 0xB1, 67, 127 } }, { 0, { 0xB1, 66, 127 } }, { 0, { 0xB1, 64, 127 } } },
      { { 0, { 0xB1, 64, 0 } }, { 0, { 0xB1, 66, 0 } }, { 0, { 0xB1, 67, 0 } } } },
};
constexpr int kChordKeysUp = kBlocksPerSecond / 4;
constexpr int kSecondDown = kBlocksPerSecond / 2;
constexpr int kSecondUp = kBlocksPerSecond * 3 / 4;
constexpr int kHoldingPedalUp = kBlocksPerSecond * 3 / 2;
constexpr int kTwoKeyboardBlocks = kHoldingPedalUp + 2 * kBlocksPerSecond;

// Plays the two keyboards, each block by `block` (its peak; for the CLAP file the note-ends it
// sent, by key, into `ends`), and checks what sounds.
void playTwoKeyboards(int tone, const SecondKeyboard& second,
                      const std::function<double(const Midi&, std::vector<int32_t>* ends)>& block)
{
    SCOPED_TRACE(std::string("Sound Id ") + std::to_string(tone) + ", the second keyboard's " + second.name);
    std::vector<double> peaks;
    std::vector<int32_t> ends;
    int firstEnd = kTwoKeyboardBlocks;
    for (int b = 0; b < kTwoKeyboardBlocks; ++b)
    {
        Midi events;
        if (b == 0 && second.holdingPedal == 64)
            events.push_back({ 0, { 0xB0, 64, 127 } });
        for (const uint8_t key : kChord)
            if (b == 0 || b == kChordKeysUp)
                events.push_back({ 0, { static_cast<uint8_t>(b == 0 ? 0x90 : 0x80), key, 100 } });
        if (b == 1 && second.holdingPedal == 66)
            events.push_back({ 0, { 0xB0, 66, 127 } });
        if (b == kSecondDown)
            events.insert(events.end(), second.down.begin(), second.down.end());
        if (b == kSecondUp)
            events.insert(events.end(), second.up.begin(), second.up.end());
        if (b == kHoldingPedalUp)
            events.push_back({ 0, { 0xB0, second.holdingPedal, 0 } });
        const size_t before = ends.size();
        peaks.push_back(block(events, &ends));
        if (ends.size() > before)
            firstEnd = std::min(firstEnd, b);
    }
    const double held = *std::max_element(peaks.begin() + kChordKeysUp, peaks.begin() + kSecondDown);
    const double heldOn = peaks[kHoldingPedalUp - 1];
    std::printf("Sound Id %2d, the second keyboard's %-38s the chord %+6.1f dBFS as its keys go up, %+6.1f dBFS "
                "before its pedal goes up, %+7.1f dBFS at the end\n",
                tone, second.name, audio::toDecibels(held), audio::toDecibels(heldOn),
                audio::toDecibels(peaks.back()));
    ASSERT_GT(audio::toDecibels(held), -50.0) << "the chord sounds";
    // A piano's chord dies away by some 25 dB meanwhile; stopped, it would fall silent.
    EXPECT_GT(heldOn, held * 0.01) << "the chord stopped with the other keyboard's pedal";
    EXPECT_GE(firstEnd, kHoldingPedalUp) << "a note-end while the chord's own pedal holds it";
    EXPECT_LT(peaks.back(), kSilent) << "the chord sounds on after its pedal went up";
}

// The Grand Piano and the Drawbar Organ (whose manual holds its keys itself).
constexpr int kTwoKeyboardTones[] = { 0, 8 };

TEST_F(DemoSetHost, ClapAPedalHoldsOnlyItsOwnChannelsChord)
{
    playTheClap(true, [](ClapOffline& host) {
        for (const int tone : kTwoKeyboardTones)
        {
            host.selectTone(tone);
            for (const SecondKeyboard& second : kSecondKeyboards)
            {
                std::vector<int32_t> ids;
                playTwoKeyboards(tone, second, [&host, &ids](const Midi& midi, std::vector<int32_t>* ends) {
                    clapTest::EventList events;
                    for (const auto& [frame, bytes] : midi)
                    {
                        const auto time = static_cast<uint32_t>(frame);
                        const int16_t channel = static_cast<int16_t>(bytes[0] & 0x0f);
                        if ((bytes[0] & 0xf0) == 0x90)
                            events.note(CLAP_EVENT_NOTE_ON, time, bytes[1], 0.8, channel, bytes[1]);
                        else if ((bytes[0] & 0xf0) == 0x80)
                            events.note(CLAP_EVENT_NOTE_OFF, time, bytes[1], 0.5, channel, bytes[1]);
                        else
                            events.midi(time, bytes[0], bytes[1], bytes[2]);
                    }
                    const size_t before = ids.size();
                    const double peak = host.block(events, &ids);
                    ends->insert(ends->end(), ids.begin() + static_cast<std::ptrdiff_t>(before), ids.end());
                    return peak;
                });
                std::sort(ids.begin(), ids.end());
                EXPECT_EQ(std::vector<int32_t>(std::begin(kChord), std::end(kChord)), ids) << "the chord's note-ends";
            }
        }
    });
}

TEST_F(DemoSetHost, Lv2APedalHoldsOnlyItsOwnChannelsChord)
{
    Lv2Binary plugin(kRate, static_cast<int>(kFrames));
    ASSERT_TRUE(plugin.ready()) << dlerror();
    plugin.setFreeWheeling(true);
    plugin.startAudio();
    const auto peakOf = [&plugin](const Midi& midi, const std::vector<Lv2Binary::PatchSet>& sets = {}) {
        const std::vector<float>& left = plugin.run(1.0f, midi, sets);
        return std::max(audio::peak(left), audio::peak(plugin.right()));
    };
    for (const int tone : kTwoKeyboardTones)
    {
        std::vector<Lv2Binary::PatchSet> dry{ { Lv2Binary::parameterIri("soundId"), static_cast<float>(tone) } };
        for (const char* id : { "revEnable", "efx1On", "efx2On", "efx3On" })
            dry.push_back({ Lv2Binary::parameterIri(id), 0.0f });
        peakOf({}, dry);
        for (int b = 0; b < 10 * kBlocksPerSecond && peakOf({}) > 0.0; ++b)
        {
        }
        for (const SecondKeyboard& second : kSecondKeyboards)
            playTwoKeyboards(tone, second, [&peakOf](const Midi& midi, std::vector<int32_t>*) { return peakOf(midi); });
    }
}

// Two keyboards on two MIDI channels play one instance, the other way round: the first holds its
// chord by its own pedal, the second holds its pedal down on channel 2 (and in one case a key of
// its own under it) far longer. As soon as the first keyboard's own pedal goes up its chord ends,
// its note-ends come and it falls under -90 dBFS before the second's pedal goes up; the second's
// key sounds on until its own pedal goes up.
struct OwnPedalCase
{
    const char* name;
    Midi otherFirst;       // channel 2, before the chord is struck
    Midi otherLate;        // channel 2, after the chord's pedal went down, before its keys go up
    uint8_t holdingPedal;  // channel 1: 64 or 66
    bool otherKey;         // channel 2 strikes key 48 with the chord and lets it go with it
    bool chordAsMidi;      // the chord's keys come as MIDI events, not as note events
    Midi keysUp;           // channel 1, in place of the chord's note-offs
    Midi ownPedalUp;       // channel 1, in place of the holding pedal's going up
};
const Midi kOtherSustain{ { 0, { 0xB1, 64, 127 } } };
const OwnPedalCase kOwnPedalCases[] = {
    { "sustain, the other's sustain down first", kOtherSustain, {}, 64, false, false, {}, {} },
    { "sustain, the other's sustain down later", {}, kOtherSustain, 64, false, false, {}, {} },
    { "sustain, the keys as MIDI events", kOtherSustain, {}, 64, false, true, {}, {} },
    { "sustain, the other keyboard's own key held", kOtherSustain, {}, 64, true, false, {}, {} },
    { "sustain, All Notes Off on channel 1", kOtherSustain, {}, 64, false, false, { { 0, { 0xB0, 123, 0 } } }, {} },
    { "sustain, Reset All Controllers on channel 1", kOtherSustain, {}, 64, false, false, {},
      { { 0, { 0xB0, 121, 0 } } } },
    { "sostenuto, the other's sostenuto down first", { { 0, { 0xB1, 66, 127 } } }, {}, 66, false, false, {}, {} },
    { "sostenuto, the other's sostenuto down later", {}, { { 0, { 0xB1, 66, 127 } } }, 66, false, false, {}, {} },
    { "sostenuto, the other's sustain down first", kOtherSustain, {}, 66, false, false, {}, {} },
};
constexpr uint8_t kOwnChord[] = { 60, 64, 67 };
constexpr uint8_t kOtherKey = 48;
constexpr int kOwnPedalDown = 2;
constexpr int kOtherLate = kBlocksPerSecond / 8;
constexpr int kOwnKeysUp = kBlocksPerSecond / 4;
constexpr int kOwnPedalUp = kBlocksPerSecond * 3 / 4;
// The Strings' release takes more than two seconds to play out.
constexpr int kOtherPedalUp = kBlocksPerSecond * 4;
constexpr int kOwnPedalBlocks = kOtherPedalUp + 3 * kBlocksPerSecond;

// The Grand Piano, the Drawbar Organ (its manual keeps its own keys), the Strings and the Combo
// Organ.
constexpr int kOwnPedalTones[] = { 0, 8, 12, 22 };

TEST_F(DemoSetHost, ClapAKeyboardsPedalGoingUpEndsItsChordUnderAnothersPedal)
{
    playTheClap(true, [](ClapOffline& host) {
        // Each block's peak, and the note-ends by note id and block.
        const auto play = [&host](const OwnPedalCase& c, std::vector<double>& peaks,
                                  std::vector<std::pair<int32_t, int>>& ends) {
            for (int b = 0; b < kOwnPedalBlocks; ++b)
            {
                clapTest::EventList events;
                const auto midi = [&events](const Midi& list) {
                    for (const auto& [frame, bytes] : list)
                        events.midi(static_cast<uint32_t>(frame), bytes[0], bytes[1], bytes[2]);
                };
                const auto key = [&events, &c](bool on, uint8_t k, int16_t channel) {
                    if (c.chordAsMidi && channel == 0)
                        events.midi(0, on ? 0x90 : 0x80, k, on ? 100 : 0);
                    else
                        events.note(on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, 0, k, on ? 0.8 : 0.5, channel, k);
                };
                if (b == 0)
                {
                    midi(c.otherFirst);
                    for (const uint8_t k : kOwnChord)
                        key(true, k, 0);
                    if (c.otherKey)
                        key(true, kOtherKey, 1);
                }
                if (b == kOwnPedalDown)
                    midi({ { 0, { 0xB0, c.holdingPedal, 127 } } });
                if (b == kOtherLate)
                    midi(c.otherLate);
                if (b == kOwnKeysUp)
                {
                    if (c.keysUp.empty())
                        for (const uint8_t k : kOwnChord)
                            key(false, k, 0);
                    midi(c.keysUp);
                    if (c.otherKey)
                        key(false, kOtherKey, 1);
                }
                if (b == kOwnPedalUp)
                    midi(c.ownPedalUp.empty() ? Midi{ { 0, { 0xB0, c.holdingPedal, 0 } } } : c.ownPedalUp);
                if (b == kOtherPedalUp)
                    midi({ { 0, { 0xB1, 64, 0 } }, { 0, { 0xB1, 66, 0 } } });
                std::vector<int32_t> ids;
                peaks.push_back(host.block(events, &ids));
                for (const int32_t id : ids)
                    ends.emplace_back(id, b);
            }
        };
        for (const int tone : kOwnPedalTones)
        {
            host.selectTone(tone);
            for (const OwnPedalCase& c : kOwnPedalCases)
            {
                SCOPED_TRACE(std::string("Sound Id ") + std::to_string(tone) + ", " + c.name);
                std::vector<double> peaks;
                std::vector<std::pair<int32_t, int>> ends;
                play(c, peaks, ends);
                const double held = peaks[kOwnPedalUp - 1];
                const double beforeOther = peaks[kOtherPedalUp - 1];
                std::printf("Sound Id %2d, %-45s the chord %+6.1f dBFS before its pedal goes up, %+7.1f dBFS "
                            "before the other's, %+7.1f dBFS at the end\n",
                            tone, c.name, audio::toDecibels(held), audio::toDecibels(beforeOther),
                            audio::toDecibels(peaks.back()));
                EXPECT_GT(audio::toDecibels(held), -50.0) << "the chord's own pedal holds it";
                EXPECT_LT(peaks.back(), kSilent) << "something sounds on after every pedal went up";
                // The piano's strings the other keyboard's dampers leave free ring on with what the
                // chord set going, some 50 dB down: 40 dB under the held chord there, -90 dBFS on
                // the other tones.
                if (!c.otherKey)
                {
                    EXPECT_LT(beforeOther, tone == 0 ? held * 0.01 : 3.2e-5) << "the other keyboard's pedal holds the chord";
                }
                if (c.chordAsMidi)
                    continue;
                const auto endOf = [&ends](int32_t id) {
                    const auto e = std::find_if(ends.begin(), ends.end(), [id](const auto& x) { return x.first == id; });
                    return e == ends.end() ? -1 : e->second;
                };
                for (const uint8_t k : kOwnChord)
                {
                    SCOPED_TRACE("key " + std::to_string(k));
                    EXPECT_GE(endOf(k), kOwnPedalUp) << "the note-end came under the chord's own pedal, or never";
                    EXPECT_LT(endOf(k), kOtherPedalUp) << "the note-end waited for the other keyboard's pedal";
                }
                if (c.otherKey)
                {
                    EXPECT_GE(endOf(kOtherKey), kOtherPedalUp) << "the other keyboard's key ended under its pedal";
                }
            }
        }
    });
}

// A message one keyboard sends on its channel leaves another keyboard's notes to it: the second
// keyboard (channel 2) holds its chord by its own pedal or its keys while the first (channel 1)
// sends Reset All Controllers, All Notes Off or Omni Off, or chokes the chord's keys, and the chord
// sounds on until the second lets it go. What only the first keyboard's pedal held ends with that
// pedal, the lead's one note included: it falls under -90 dBFS before the second keyboard's pedal
// goes up.
struct ChannelMessageCase
{
    const char* name;
    std::vector<int> tones;
    std::vector<std::pair<int, Midi>> script; // by block
    bool soundsOn;                            // what sounds as the message comes sounds on
};
constexpr int kMessageBlock = kBlocksPerSecond / 2;
constexpr int kLetGoBlock = kBlocksPerSecond * 2;
// The Strings' release takes more than two seconds to play out.
constexpr int kChannelMessageBlocks = kLetGoBlock + 3 * kBlocksPerSecond;
Midi chordOn(uint8_t status)
{
    Midi midi;
    for (const uint8_t key : kOwnChord)
        midi.push_back({ 0, { status, key, static_cast<uint8_t>((status & 0xf0) == 0x90 ? 100 : 0) } });
    return midi;
}
// A CLAP choke of each of the chord's keys on a channel (0-based), which MIDI cannot carry: kept
// in the script as a status byte of 0.
Midi chokes(uint8_t channel)
{
    Midi midi;
    for (const uint8_t key : kOwnChord)
        midi.push_back({ 0, { 0, channel, key } });
    return midi;
}
// The Grand Piano, the Drawbar Organ (its manual keeps its own keys), the Strings and the Solo Flute
// (a lead of one note).
const ChannelMessageCase kChannelMessageCases[] = {
    { "Reset All Controllers on channel 1, channel 2's sustain holding its chord", { 0, 8, 12, 18 },
      { { 0, { { 0, { 0xB0, 64, 127 } }, { 0, { 0xB1, 64, 127 } } } },
        { 1, chordOn(0x91) },
        { kBlocksPerSecond / 4, chordOn(0x81) },
        { kMessageBlock, { { 0, { 0xB0, 121, 0 } } } },
        { kLetGoBlock, { { 0, { 0xB1, 64, 0 } } } } },
      true },
    { "Reset All Controllers on channel 1, channel 2's sostenuto holding its chord", { 0, 8, 12 },
      { { 0, chordOn(0x91) },
        { 1, { { 0, { 0xB1, 66, 127 } }, { 0, { 0xB0, 66, 127 } } } },
        { kBlocksPerSecond / 4, chordOn(0x81) },
        { kMessageBlock, { { 0, { 0xB0, 121, 0 } } } },
        { kLetGoBlock, { { 0, { 0xB1, 66, 0 } } } } },
      true },
    { "All Notes Off on channel 1, channel 2 holding its chord's keys", { 0, 8, 12 },
      { { 0, chordOn(0x91) }, { kMessageBlock, { { 0, { 0xB0, 123, 0 } } } }, { kLetGoBlock, chordOn(0x81) } },
      true },
    { "Omni Off on channel 1, channel 2 holding its chord's keys", { 8 },
      { { 0, chordOn(0x91) }, { kMessageBlock, { { 0, { 0xB0, 124, 0 } } } }, { kLetGoBlock, chordOn(0x81) } },
      true },
    { "a choke on channel 1 of the keys channel 2's sustain holds", { 0, 8, 12, 17 },
      { { 0, { { 0, { 0xB1, 64, 127 } } } },
        { 1, chordOn(0x91) },
        { kBlocksPerSecond / 4, chordOn(0x81) },
        { kMessageBlock, chokes(0) },
        { kLetGoBlock, { { 0, { 0xB1, 64, 0 } } } } },
      true },
    { "Mono Mode On on channel 1, channel 2 holding its chord's keys", { 0, 8, 12, 18 },
      { { 0, chordOn(0x91) }, { kMessageBlock, { { 0, { 0xB0, 126, 0 } } } }, { kLetGoBlock, chordOn(0x81) } },
      true },
    { "Poly Mode On on channel 1, channel 2 holding its chord's keys", { 0, 12, 18 },
      { { 0, chordOn(0x91) }, { kMessageBlock, { { 0, { 0xB0, 127, 0 } } } }, { kLetGoBlock, chordOn(0x81) } },
      true },
    { "channel 1's sustain going up under channel 2's", { 18 },
      { { 0, { { 0, { 0xB0, 64, 127 } }, { 0, { 0xB1, 64, 127 } } } },
        { 1, { { 0, { 0x90, 60, 100 } } } },
        { kBlocksPerSecond / 4, { { 0, { 0x80, 60, 0 } } } },
        { kMessageBlock, { { 0, { 0xB0, 64, 0 } } } },
        { kLetGoBlock, { { 0, { 0xB1, 64, 0 } } } } },
      false },
    { "Reset All Controllers on channel 1 under channel 2's sustain", { 18 },
      { { 0, { { 0, { 0xB0, 64, 127 } }, { 0, { 0xB1, 64, 127 } } } },
        { 1, { { 0, { 0x90, 60, 100 } } } },
        { kBlocksPerSecond / 4, { { 0, { 0x80, 60, 0 } } } },
        { kMessageBlock, { { 0, { 0xB0, 121, 0 } } } },
        { kLetGoBlock, { { 0, { 0xB1, 64, 0 } } } } },
      false },
};

TEST_F(DemoSetHost, ClapAChannelsResetOrNotesOffLeavesAnotherChannelsNotesToIt)
{
    playTheClap(true, [](ClapOffline& host) {
        for (const ChannelMessageCase& c : kChannelMessageCases)
            for (const int tone : c.tones)
            {
                SCOPED_TRACE(std::string("Sound Id ") + std::to_string(tone) + ", " + c.name);
                host.selectTone(tone);
                std::vector<double> peaks;
                std::vector<int32_t> ends;
                size_t struck = 0;
                for (const auto& [block, midi] : c.script)
                    for (const auto& [frame, bytes] : midi)
                        struck += (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0 ? 1 : 0;
                for (int b = 0; b < kChannelMessageBlocks; ++b)
                {
                    clapTest::EventList events;
                    for (const auto& [block, midi] : c.script)
                        if (block == b)
                            for (const auto& [frame, bytes] : midi)
                            {
                                if (bytes[0] == 0)
                                    events.note(CLAP_EVENT_NOTE_CHOKE, static_cast<uint32_t>(frame), bytes[2], 0.0,
                                                bytes[1], -1);
                                else
                                    events.midi(static_cast<uint32_t>(frame), bytes[0], bytes[1], bytes[2]);
                            }
                    peaks.push_back(host.block(events, &ends));
                }
                const double before = peaks[kMessageBlock - 1];
                const double after = peaks[kLetGoBlock - 1];
                std::printf("Sound Id %2d, %-75s %+6.1f dBFS as the message comes, %+7.1f dBFS before channel 2 "
                            "lets go, %+7.1f dBFS at the end\n",
                            tone, c.name, audio::toDecibels(before), audio::toDecibels(after),
                            audio::toDecibels(peaks.back()));
                ASSERT_GT(audio::toDecibels(before), -50.0) << "the notes sound";
                // A piano's chord dies away by some 30 dB meanwhile; let go, it falls silent.
                if (c.soundsOn)
                {
                    EXPECT_GT(after, before * 0.01) << "channel 1's message ended channel 2's notes";
                }
                else
                {
                    EXPECT_LT(after, kInaudible) << "channel 2's pedal holds what channel 1's held";
                }
                EXPECT_LT(peaks.back(), kSilent) << "something sounds on after every key and pedal went up";
                EXPECT_EQ(struck, ends.size()) << "note-ends, one for each note struck";
            }
    });
}

// A choke starts no key-up noise of its own, so it holds back none of another key's: on the Grand
// Piano key 64, let go 10 ms after a choke of key 60 (struck with it, or never struck), makes its
// key-up noise as loud as without the choke. The noise is what a take has over its twin with the
// noise control turned fully left, in the 0.1 s after the key-up.
TEST_F(DemoSetHost, ClapAChokeHoldsBackNoOtherKeysKeyUpNoise)
{
    playTheClap(true, [](ClapOffline& host) {
        host.selectTone(0);
        constexpr size_t kKeyUp = static_cast<size_t>(kRate / 2);
        constexpr size_t kChoke = kKeyUp - static_cast<size_t>(kRate / 100);
        constexpr size_t kWindow = static_cast<size_t>(kRate / 10);
        struct ChokeCase
        {
            const char* name;
            bool strike60, choke60;
        };
        const ChokeCase cases[] = {
            { "no choke", false, false },
            { "a choke of key 60, struck with key 64", true, true },
            { "a choke of key 60, never struck", false, true },
        };
        // The left output in the window after the key-up.
        const auto take = [&host](const ChokeCase& c, bool noise) {
            std::vector<Scheduled> script;
            script.push_back({ 0, [noise](clapTest::EventList& e, uint32_t at) {
                                  e.midi(at, 0xB0, 106, noise ? 64 : 0);
                                  e.note(CLAP_EVENT_NOTE_ON, at, 64, 0.8, 0, 64);
                              } });
            if (c.strike60)
                script.push_back({ 0, [](clapTest::EventList& e, uint32_t at) {
                                      e.note(CLAP_EVENT_NOTE_ON, at, 60, 0.8, 0, 60);
                                  } });
            if (c.choke60)
                script.push_back({ kChoke, [](clapTest::EventList& e, uint32_t at) {
                                      e.note(CLAP_EVENT_NOTE_CHOKE, at, 60, 0.0, 0, -1);
                                  } });
            script.push_back({ kKeyUp, [](clapTest::EventList& e, uint32_t at) {
                                  e.note(CLAP_EVENT_NOTE_OFF, at, 64, 1.0, 0, 64);
                              } });
            const Heard heard = perform(host, kFrames, kKeyUp + 2 * kWindow, script);
            // Whatever is left rings out before the next take.
            const clapTest::EventList none;
            for (int b = 0; b < 10 * kBlocksPerSecond && host.block(none) > 0.0; ++b)
            {
            }
            return std::vector<float>(heard.left.begin() + kKeyUp, heard.left.begin() + kKeyUp + kWindow);
        };
        double alone = 0.0;
        for (const ChokeCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::vector<float> with = take(c, true);
            std::vector<float> noise = take(c, false);
            for (size_t i = 0; i < noise.size(); ++i)
                noise[i] = with[i] - noise[i];
            const double heard = audio::toDecibels(audio::rms(noise));
            if (!c.choke60)
                alone = heard;
            std::printf("%-40s after the key-up %+7.2f dBFS, its key-up noise %+7.2f dBFS\n", c.name,
                        audio::toDecibels(audio::rms(with)), heard);
            EXPECT_GT(heard, alone - 1.0) << "the key-up noise held back";
        }
        EXPECT_GT(alone, -80.0) << "the key-up noise is not heard";
    });
}

// Three seconds of blocks after the reactivation, each played by `block` (which returns its
// peak): nothing of the chord sounds.
void expectSilenceAfterTheReactivation(int tone, double held, const std::function<double()>& block)
{
    double late = 0.0;
    double third = 0.0;
    for (int b = 0; b < 3 * kBlocksPerSecond; ++b)
    {
        const double peak = block();
        late = std::max(late, peak);
        if (b >= 2 * kBlocksPerSecond)
            third = std::max(third, peak);
    }
    std::printf("Sound Id %2d: the chord peaks at %+6.1f dBFS; after the reactivation at %+7.1f dBFS, in the "
                "third second at %+7.1f dBFS\n",
                tone, audio::toDecibels(held), audio::toDecibels(late), audio::toDecibels(third));
    EXPECT_LT(late, kSilent) << "still sounding";
}

// The chord a host holds under the pedal on each tone, through the effects and the reverb of the
// first preset, then deactivates and activates the plug-in (the same rate and blocks): nothing
// of it sounds in the three seconds after, and the CLAP file ends each voice at the first frame
// of its next process.
TEST_F(DemoSetHost, ClapNothingSoundsOnAfterAReactivationOnAnyTone)
{
    playTheClap(false, [](ClapOffline& host) {
        const clapTest::EventList none;
        for (int tone = 0; tone < demoset::kToneCount; ++tone)
        {
            SCOPED_TRACE("Sound Id " + std::to_string(tone));
            host.selectTone(tone);
            clapTest::EventList chord;
            chord.midi(0, 0xB0, 64, 127);
            for (const uint8_t key : kChord)
                chord.note(CLAP_EVENT_NOTE_ON, 0, key, 0.8, 0, key);
            double held = host.block(chord);
            for (int b = 1; b < kBlocksPerSecond / 2; ++b)
                held = std::max(held, host.block(none));
            ASSERT_GT(audio::toDecibels(held), -50.0) << "the chord sounds";
            host.a.plugin->stop_processing(host.a.plugin);
            host.a.plugin->deactivate(host.a.plugin);
            ASSERT_TRUE(host.a.plugin->activate(host.a.plugin, kRate, 1, clapTest::kMaxFrames));
            ASSERT_TRUE(host.a.plugin->start_processing(host.a.plugin));
            std::vector<int32_t> ends;
            int blocks = 0;
            expectSilenceAfterTheReactivation(tone, held, [&] {
                const double peak = host.block(none, &ends);
                if (blocks++ == 0)
                {
                    std::vector<int32_t> sorted = ends;
                    std::sort(sorted.begin(), sorted.end());
                    EXPECT_EQ(std::vector<int32_t>(std::begin(kChord), std::end(kChord)), sorted)
                        << "the first block's note-ends";
                }
                return peak;
            });
            EXPECT_EQ(std::size(kChord), ends.size()) << "note-ends later on";
        }
    });
}

TEST_F(DemoSetHost, Lv2NothingSoundsOnAfterAReactivationOnAnyTone)
{
    Lv2Binary plugin(kRate, static_cast<int>(kFrames));
    ASSERT_TRUE(plugin.ready()) << dlerror();
    plugin.setFreeWheeling(true);
    plugin.startAudio();
    const auto peakOf = [&plugin](const std::vector<std::pair<int64_t, std::array<uint8_t, 3>>>& midi,
                                  const std::vector<Lv2Binary::PatchSet>& sets = {}) {
        const std::vector<float>& left = plugin.run(1.0f, midi, sets);
        return std::max(audio::peak(left), audio::peak(plugin.right()));
    };
    for (int tone = 0; tone < demoset::kToneCount; ++tone)
    {
        SCOPED_TRACE("Sound Id " + std::to_string(tone));
        peakOf({}, { { Lv2Binary::parameterIri("soundId"), static_cast<float>(tone) } });
        for (int b = 0; b < 10 * kBlocksPerSecond && peakOf({}) > 0.0; ++b)
        {
        }
        std::vector<std::pair<int64_t, std::array<uint8_t, 3>>> chord{ { 0, { 0xB0, 64, 127 } } };
        for (const uint8_t key : kChord)
            chord.push_back({ 0, { 0x90, key, 100 } });
        double held = peakOf(chord);
        for (int b = 1; b < kBlocksPerSecond / 2; ++b)
            held = std::max(held, peakOf({}));
        ASSERT_GT(audio::toDecibels(held), -50.0) << "the chord sounds";
        plugin.reactivate();
        expectSilenceAfterTheReactivation(tone, held, [&peakOf] { return peakOf({}); });
    }
}

// A host changes the preset (an LV2 program) after a chord rang through a delay at its longest
// feedback: the delay stops with the tone it belonged to, whatever the new preset plays.
TEST_F(DemoSetHost, Lv2APresetChangeStopsTheDelayOfTheToneBefore)
{
    Lv2Binary plugin(kRate, static_cast<int>(kFrames));
    ASSERT_TRUE(plugin.ready()) << dlerror();
    plugin.setFreeWheeling(true);
    plugin.startAudio();
    // The first preset's tone, then each other preset in turn.
    for (const int32_t program : { 1, 8, 15 })
    {
        SCOPED_TRACE("program " + std::to_string(program));
        ASSERT_EQ(LV2_STATE_SUCCESS, plugin.restoreProgram(0));
        hostscript::Script chord = hostscript::chordThrough(hostscript::ringingEffects().front(), false);
        chord.front().values.push_back({ "soundId", 0 }); // the Grand Piano, whose slots hold effects
        const auto before = plugin.play(chord);
        const double level = audio::rms(before, hostscript::kChordHeldFrom, hostscript::kChordHeldFrames);
        ASSERT_GT(audio::toDecibels(level), -40.0) << "the chord sounds";
        ASSERT_EQ(LV2_STATE_SUCCESS, plugin.restoreProgram(program));
        // The reverb the new preset brings is switched off: what rings is the slot's alone.
        hostscript::Script after{ { kFrames, {}, { { "revEnable", 0 } } } };
        hostscript::addSilence(after, 3.0);
        const auto out = plugin.play(after);
        const size_t from = out.size() - 24000;
        std::printf("program %2d: the chord %+6.1f dBFS, 3 s after the preset change %+7.1f dBFS\n", program,
                    audio::toDecibels(level), audio::toDecibels(audio::rms(out.data() + from, 24000)));
        EXPECT_LT(audio::peak(out.data() + from, 24000), kSilent) << "the delay rings on";
    }
}
}
