// Cost of one host block that holds a burst of MIDI events, through both built plug-ins as a host
// drives them, beside libfluidsynth's C render loop on the same events in the same run: the LV2
// bundle through its descriptor (each event a MIDI atom of the run's input sequence), the CLAP
// file through its entry (each event a MIDI event of the process call's input list), and
// FluidSynth with each event played before the block is written. Host blocks of 512 frames at
// 48 kHz: a block's budget is 10.67 ms. The plug-ins play what the hosted plug-ins' tests play
// (the sine tone written to the factory folder when none exists); FluidSynth plays the same bank.
// Four bursts: controllers (levels, pan, sends, filter and the sound controls 106-111 in turn)
// and note-on/note-off pairs, both on channel 1, spread evenly over the block; the controllers
// listed in decreasing frame order, as a careless host may send them (the plug-ins sort them
// once); and the controllers with a one-byte system reset (FF) between every two. Each size is
// played kRuns times on each side, the instrument silenced and rested between runs.
// Prints, per burst and size, the worst and the median block of each player (ms) and the most page
// faults a block took, and per player the cost of 20,000 events over that of 5,000 (worst and
// median); asserts nothing.
//
// BM_PluginMidiBurst --wheels: 1,000 pitch bends, and 1,000 channel pressures, in one block, and
// streams of 16 blocks with a bend every 8 frames and every 64 frames (a message for each engine
// block), over 0, 10 and 60 notes held on the events' channel, every side playing Debian's General
// MIDI bank's piano (program 0) as it stands, one voice a key with the bank's modulators (the tone
// bank when that bank is missing; where a factory folder exists, its first tone, such as the demo
// set's piano with its layers). Each run times the same held notes for as many blocks without the
// messages just before and just after them. Prints per player the best whole block (a stream's blocks on
// average) of kWheelRuns runs and the median of the runs' extra over the blocks without messages,
// and each plug-in's figures over FluidSynth's. `--lv2 BUNDLE-DIR` and `--clap FILE` host other
// builds of the plug-ins (an earlier one, say) in place of this tree's.
//
// BM_PluginMidiBurst --mixes: the wheels and controllers mixed, as a keyboard's wheels, aftertouch
// and knobs send them together: a bend alternating with controller 1, and every kind in turn (a
// bend, channel pressure, key pressure on a held key, controllers 1, 7, 11 and 74), each at 1,000
// messages per 512 frames, and as a stream of one of each kind every 64 frames; in host blocks of
// 64 and of 512 frames (8,192 frames of them) over notes held on the events' channel that make
// 10, 60 and 200 voices on FluidSynth's side (Debian's large General MIDI bank's piano, a
// stereo pair a key, where it is installed; the small bank's otherwise). Prints, as --wheels
// does, each player's best whole block and median extra over the same blocks without the
// messages, each plug-in's over FluidSynth's, and a verdict for each: at most FluidSynth's.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fluidsynth.h>

#include "ClapTestHost.h"
#include "Lv2Host.h"
#include "RealDataFolders.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
// The frames of the host blocks being played (kBlock unless the mixes ask for fewer).
uint32_t g_frames = kBlock;
constexpr int kRuns = 15;
constexpr int kRestBlocks = 100; // about a second
const int kSizes[] = { 1000, 2500, 5000, 10000, 20000 };
constexpr int kWheelRuns = 7;
constexpr int kHeldSettleBlocks = 4;
const int kHeldNotes[] = { 0, 10, 60 };
const char* const kGeneralMidiBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// Its program 0 as the one tone (Sound Id 0), played with the bank's own zones and modulators.
const char* const kGeneralMidiSoundList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soundinfo version=\"1.0\" plugin=\"test\">"
    "<soundfontlist><soundfont filename=\"tone.sf2\" block=\"0\"/></soundfontlist><tonelist>"
    "<tone name=\"Piano\" id=\"0\" cc00=\"0\" cc32=\"0\" pc=\"0\" icon=\"0\" soundfont=\"tone.sf2\" group=\"Test\"/>"
    "</tonelist></soundinfo>";

using Clock = std::chrono::steady_clock;

using Event = lv2host::Midi;

enum class Burst
{
    controllers,
    notes,
    controllersReversed,
    controllersWithResets
};

const char* nameOf(Burst kind)
{
    switch (kind)
    {
    case Burst::controllers: return "controllers, channel 1";
    case Burst::notes: return "note-on/-off pairs, channel 1";
    case Burst::controllersReversed: return "controllers, last frame first";
    case Burst::controllersWithResets: return "controllers and resets (FF)";
    }
    return "";
}

std::vector<Event> burst(Burst kind, int count)
{
    static const uint8_t numbers[] = { 1, 7, 10, 11, 71, 74, 91, 106, 107, 108, 109, 110, 111 };
    std::vector<Event> events;
    for (int n = 0; n < count; ++n)
    {
        auto frame = static_cast<uint32_t>(int64_t(n) * kBlock / count);
        if (kind == Burst::controllersReversed)
            frame = kBlock - 1 - frame;
        if (kind == Burst::notes)
        {
            const auto key = static_cast<uint8_t>(24 + (n / 2 * 7) % 84);
            events.push_back({ frame, { static_cast<uint8_t>(n % 2 == 0 ? 0x90 : 0x80), key, 100 } });
        }
        else if (kind == Burst::controllersWithResets && n % 2 == 1)
            events.push_back({ frame, { 0xff, 0, 0 }, 1 });
        else
            events.push_back({ frame, { 0xb0, numbers[n % std::size(numbers)], static_cast<uint8_t>((n * 5) & 0x7f) } });
    }
    return events;
}

// A wheel moved to and fro (or pressure pressed and eased) all through the block, on channel 1;
// `first` counts on from the block before in a stream.
std::vector<Event> wheel(bool pressure, int count, int first = 0)
{
    std::vector<Event> events;
    for (int n = first; n < first + count; ++n)
    {
        const auto frame = static_cast<uint32_t>(int64_t(n - first) * kBlock / count);
        const int step = n % 256; // a triangle over 256 messages
        const int up = step < 128 ? step : 255 - step;
        if (pressure)
            events.push_back({ frame, { 0xd0, static_cast<uint8_t>(up), 0 }, 2 });
        else
        {
            const int bend = up * 128 + (n & 0x7f);
            events.push_back({ frame, { 0xe0, static_cast<uint8_t>(bend & 0x7f), static_cast<uint8_t>(bend >> 7) } });
        }
    }
    return events;
}

// Distinct keys, each a voice of its own on both sides.
std::vector<Event> strike(int notes)
{
    std::vector<Event> events;
    for (int n = 0; n < notes; ++n)
        events.push_back({ 0, { 0x90, static_cast<uint8_t>(30 + n), 100 } });
    return events;
}

const std::vector<Event>& silence()
{
    static const std::vector<Event> events{ { 0, { 0xb0, 123, 0 } }, { 0, { 0xb0, 120, 0 } } };
    return events;
}

long threadFaults() noexcept
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct Cost
{
    double ms = 0.0;
    long faults = 0;
};

struct Runs
{
    std::vector<double> ms;
    long faults = 0;

    double worst() const { return ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()); }
    double best() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    }
};


// ---- LV2 --------------------------------------------------------------------------------------
class Lv2Player
{
public:
    bool open(const std::string& bundle)
    {
        void* library = lv2host::open(bundle);
        if (library == nullptr)
            return false;
        instance = std::make_unique<lv2host::Instance>(library, bundle,
                                                       lv2host::Setup{ kRate, kBlock, kSequenceBytes / 8, kSequenceBytes / 8, true });
        return instance->ready();
    }

    // The host writes the sequence before the run; only the run is timed.
    void write(const std::vector<Event>& events) { instance->writeMidi(events.data(), events.size()); }

    void run() { instance->run(g_frames); }

    float peak() const
    {
        float p = 0.0f;
        for (uint32_t i = 0; i < g_frames; ++i)
            p = std::max({ p, std::abs(instance->left()[i]), std::abs(instance->right()[i]) });
        return p;
    }

private:
    static constexpr uint32_t kSequenceBytes = 1u << 20;
    std::unique_ptr<lv2host::Instance> instance;
};

// ---- the side-by-side -----------------------------------------------------------------------
struct Side
{
    const char* name;
    // Prepares the block's events (untimed), then renders it (timed).
    std::function<void(const std::vector<Event>&)> prepare;
    std::function<void()> render;
    std::function<float()> peak;
    std::function<void()> serve;
};

Cost playBlock(Side& side, const std::vector<Event>& events)
{
    side.prepare(events);
    const long faults = threadFaults();
    const auto before = Clock::now();
    side.render();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
    return { ms, threadFaults() - faults };
}

void rest(Side& side)
{
    playBlock(side, silence());
    for (int i = 0; i < kRestBlocks; ++i)
    {
        playBlock(side, {});
        if (i % 10 == 0 && side.serve)
            side.serve();
    }
}

// Plays a held note until it sounds (the plug-ins build their tone off the audio thread).
bool warm(Side& side)
{
    const std::vector<Event> strike{ { 0, { 0x90, 60, 100 } } };
    playBlock(side, strike);
    bool sounded = false;
    for (int i = 0; i < 1000 && !sounded; ++i)
    {
        playBlock(side, {});
        sounded = side.peak() > 1e-4f;
        if (side.serve)
            side.serve();
        if (!sounded)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    rest(side);
    return sounded;
}

// One run over held notes: struck and left to settle (untimed; `settled` is called then), then as
// many blocks without the messages as `blocks` holds, the blocks, and as many without again
// (timed). The notes fade and their short layers end meanwhile: the blocks without the messages
// are taken on average. Adds the blocks' mean time to `whole` and their mean extra to `extra`.
void playOverHeld(Side& side, const std::vector<Event>& held, const std::vector<std::vector<Event>>& blocks, Runs& whole,
                  Runs& extra, const std::function<void()>& settled)
{
    playBlock(side, held);
    for (int b = 0; b < kHeldSettleBlocks; ++b)
        playBlock(side, {});
    settled();
    double idleMs = 0.0, wholeMs = 0.0;
    for (size_t b = 0; b < blocks.size(); ++b)
        idleMs += playBlock(side, {}).ms;
    for (const std::vector<Event>& events : blocks)
        wholeMs += playBlock(side, events).ms;
    for (size_t b = 0; b < blocks.size(); ++b)
        idleMs += playBlock(side, {}).ms;
    const double count = static_cast<double>(blocks.size());
    whole.ms.push_back(wholeMs / count);
    extra.ms.push_back((wholeMs - idleMs / 2) / count);
}

// The wheels' cases: messages a block, over how many blocks in a row.
struct WheelCase
{
    const char* name;
    bool pressure;
    int perBlock;
    int blocks;
};

const WheelCase kWheelCases[] = {
    { "1,000 bends", false, 1000, 1 },
    { "1,000 pressures", true, 1000, 1 },
    { "a bend / 8 frames", false, int(kBlock / 8), 16 },
    { "a bend / 64 frames", false, int(kBlock / 64), 16 },
};

// ---- the mixes --------------------------------------------------------------------------------
const char* const kLargeGeneralMidiBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr uint32_t kMixFrames = 8192;
constexpr int kMixRuns = 7;
const uint32_t kMixBlocks[] = { 64, 512 };
const int kMixVoices[] = { 10, 60, 200 };

enum class Mix
{
    bendAndModulation,
    everyKind,
    streams
};

const char* nameOf(Mix mix)
{
    switch (mix)
    {
    case Mix::bendAndModulation: return "bend / CC 1, 1,000 per 512";
    case Mix::everyKind: return "every kind in turn, 1,000 per 512";
    case Mix::streams: return "each kind every 64 frames";
    }
    return "";
}

// Message n of the mix (kinds in turn), its value moving to and fro; key pressure on a held key.
Event mixEvent(Mix mix, int n, uint32_t frame, const std::vector<uint8_t>& keys)
{
    const int step = (n / 7) % 256;
    const auto up = static_cast<uint8_t>(step < 128 ? step : 255 - step);
    const int kind = mix == Mix::bendAndModulation ? (n % 2 == 0 ? 0 : 3) : n % 7;
    switch (kind)
    {
    case 0:
    {
        const int bend = up * 128 + (n & 0x7f);
        return { frame, { 0xe0, static_cast<uint8_t>(bend & 0x7f), static_cast<uint8_t>(bend >> 7) } };
    }
    case 1: return { frame, { 0xd0, up, 0 }, 2 };
    case 2: return { frame, { 0xa0, keys[static_cast<size_t>(n / 7) % keys.size()], up } };
    case 3: return { frame, { 0xb0, 1, up } };
    case 4: return { frame, { 0xb0, 7, static_cast<uint8_t>(64 + up / 2) } };
    case 5: return { frame, { 0xb0, 11, static_cast<uint8_t>(64 + up / 2) } };
    default: return { frame, { 0xb0, 74, up } };
    }
}

// The mix's host blocks of `frames` over kMixFrames, each message at its frame in its block.
std::vector<std::vector<Event>> mixBlocks(Mix mix, uint32_t frames, const std::vector<uint8_t>& keys)
{
    std::vector<std::vector<Event>> blocks(kMixFrames / frames);
    // Messages per 512 frames, spread evenly.
    const int per512 = mix == Mix::streams ? 7 * 512 / 64 : 1000;
    const int total = static_cast<int>(int64_t(per512) * kMixFrames / 512);
    for (int n = 0; n < total; ++n)
    {
        uint32_t at = static_cast<uint32_t>(int64_t(n) * kMixFrames / total);
        if (mix == Mix::streams)
            at = (n / 7) * 64 + static_cast<uint32_t>(n % 7); // the seven together, every 64 frames
        blocks[at / frames].push_back(mixEvent(mix, n, at % frames, keys));
    }
    return blocks;
}
}

int main(int argc, char** argv)
{
    bool wheels = false;
    bool mixes = false;
    std::string lv2Bundle = Q7R_LV2_BUNDLE;
    std::string clapModule = Q7R_CLAP_MODULE;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--wheels")
            wheels = true;
        else if (arg == "--mixes")
            mixes = true;
        else if (arg == "--lv2" && i + 1 < argc)
            lv2Bundle = argv[++i];
        else if (arg == "--clap" && i + 1 < argc)
            clapModule = argv[++i];
        else
        {
            std::fprintf(stderr, "usage: BM_PluginMidiBurst [--wheels | --mixes] [--lv2 BUNDLE-DIR] [--clap FILE]\n");
            return 2;
        }
    }
    // The wheels want the same voices with the same modulators on both sides: both play a real
    // bank's piano as it stands (one voice a key), where the plug-ins' own tones stack layers.
    std::vector<uint8_t> played = realdata::makeToneBank();
    std::string soundList = realdata::kSoundList;
    juce::MemoryBlock generalMidi;
    const bool large = mixes && juce::File(kLargeGeneralMidiBank).existsAsFile();
    if ((wheels || mixes) && juce::File(large ? kLargeGeneralMidiBank : kGeneralMidiBank).loadFileAsData(generalMidi))
    {
        played.assign(static_cast<const uint8_t*>(generalMidi.getData()),
                      static_cast<const uint8_t*>(generalMidi.getData()) + generalMidi.getSize());
        soundList = kGeneralMidiSoundList;
    }
    // Held before either plug-in loads: the banks load as an instance is made.
    realdata::RealDataFolders data(played, soundList);
    if (!data.fixtureWritten())
        std::fprintf(stderr, "BM_PluginMidiBurst: warning: a factory folder exists; the plug-ins play what it holds\n");
    const juce::File bank = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getChildFile("q7r-burst-" + juce::Uuid().toString() + ".sf2");
    bank.replaceWithData(played.data(), played.size());

    Lv2Player lv2;
    if (!lv2.open(lv2Bundle))
    {
        std::fprintf(stderr, "BM_PluginMidiBurst: cannot host %s\n", lv2Bundle.c_str());
        return 1;
    }

    clapTest::LoadedModule module(clapModule.c_str());
    clapTest::Instance clap(module.factory);
    if (!clap.ready() || !clap.plugin->activate(clap.plugin, kRate, 1, kBlock) || !clap.plugin->start_processing(clap.plugin))
    {
        std::fprintf(stderr, "BM_PluginMidiBurst: cannot host %s\n", clapModule.c_str());
        return 1;
    }
    clap.activated = true;
    // The host's buffers are made once: only the plug-in's process call is timed.
    clapTest::EventList clapEvents;
    clapTest::OutputEvents clapOut;
    clapTest::StereoOut clapAudio(kBlock);
    clap_process_t clapProcess{};
    clapProcess.steady_time = -1;
    clapProcess.frames_count = kBlock;
    clapProcess.audio_outputs = &clapAudio.buffer;
    clapProcess.audio_outputs_count = 1;
    clapProcess.in_events = &clapEvents.in;
    clapProcess.out_events = &clapOut.out;

    fluid_set_log_function(FLUID_WARN, [](int, const char*, void*) {}, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.polyphony", 320);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t* fluid = new_fluid_synth(settings);
    if (fluid_synth_sfload(fluid, bank.getFullPathName().toRawUTF8(), 1) == FLUID_FAILED)
    {
        std::fprintf(stderr, "BM_PluginMidiBurst: FluidSynth cannot load the bank\n");
        return 1;
    }
    std::vector<float> fluidLeft(kBlock), fluidRight(kBlock);
    const std::vector<Event>* fluidEvents = nullptr;

    Side sides[] = {
        { "LV2", [&](const std::vector<Event>& events) { lv2.write(events); }, [&] { lv2.run(); },
          [&] { return lv2.peak(); }, nullptr },
        { "CLAP",
          [&](const std::vector<Event>& events) {
              clapEvents.storage.clear();
              clapOut.events.clear();
              for (const Event& e : events)
                  clapEvents.midi(e.frame, e.bytes[0], e.bytes[1], e.bytes[2]);
          },
          [&] {
              clapProcess.frames_count = g_frames;
              clap.plugin->process(clap.plugin, &clapProcess);
          },
          [&] {
              float p = 0.0f;
              for (uint32_t i = 0; i < g_frames; ++i)
                  p = std::max(p, std::abs(clapAudio.left[i]));
              return p;
          },
          [&] { clap.serveLoop(); } },
        { "FluidSynth", [&](const std::vector<Event>& events) { fluidEvents = &events; },
          [&] {
              // The events are part of FluidSynth's block, as they are of the plug-ins' run.
              for (const Event& e : *fluidEvents)
              {
                  const int channel = e.bytes[0] & 0x0f;
                  switch (e.bytes[0] & 0xf0)
                  {
                  case 0x90: fluid_synth_noteon(fluid, channel, e.bytes[1], e.bytes[2]); break;
                  case 0x80: fluid_synth_noteoff(fluid, channel, e.bytes[1]); break;
                  case 0xb0: fluid_synth_cc(fluid, channel, e.bytes[1], e.bytes[2]); break;
                  case 0xd0: fluid_synth_channel_pressure(fluid, channel, e.bytes[1]); break;
                  case 0xe0: fluid_synth_pitch_bend(fluid, channel, e.bytes[1] | (e.bytes[2] << 7)); break;
                  default: break;
                  }
              }
              fluid_synth_write_float(fluid, int(g_frames), fluidLeft.data(), 0, 1, fluidRight.data(), 0, 1);
          },
          [&] {
              float p = 0.0f;
              for (uint32_t i = 0; i < g_frames; ++i)
                  p = std::max(p, std::abs(fluidLeft[i]));
              return p;
          },
          nullptr },
    };
    // The blocks are played as a host plays them: on a real-time thread, where it may have one.
    sched_param priority{};
    priority.sched_priority = 70;
    const bool realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    for (Side& side : sides)
        if (!warm(side))
            std::fprintf(stderr, "BM_PluginMidiBurst: warning: %s never sounded\n", side.name);
    // The instruments kept ready for tone changes are built after the first note, on a thread of
    // each plug-in's own: on one core that work would land in the timed blocks.
    for (int i = 0; i < 30; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (sides[1].serve)
            sides[1].serve();
    }

    std::printf("Blocks of %u frames at %.0f kHz (budget %.2f ms), %d runs, %s: worst / median ms, most page faults\n",
                kBlock, kRate / 1000.0, kBlock * 1000.0 / kRate, kRuns,
                realTime ? "on a real-time thread" : "on an ordinary thread (no real-time priority allowed)");
    for (const Burst kind : { Burst::controllers, Burst::notes, Burst::controllersReversed, Burst::controllersWithResets })
    {
        if (wheels || mixes)
            break;
        std::printf("\n%-30s %24s %24s %24s\n", nameOf(kind), "LV2", "CLAP", "FluidSynth");
        std::map<int, Runs> runs[std::size(sides)];
        for (const int size : kSizes)
        {
            const std::vector<Event> events = burst(kind, size);
            for (int run = 0; run < kRuns; ++run)
                for (size_t s = 0; s < std::size(sides); ++s)
                {
                    const Cost cost = playBlock(sides[s], events);
                    Runs& r = runs[s][size];
                    r.ms.push_back(cost.ms);
                    r.faults = std::max(r.faults, cost.faults);
                    rest(sides[s]);
                }
            std::printf("%-30s", (std::to_string(size) + " events").c_str());
            for (size_t s = 0; s < std::size(sides); ++s)
                std::printf(" %8.3f / %6.3f (%4ld)", runs[s][size].worst(), runs[s][size].median(), runs[s][size].faults);
            std::printf("\n");
        }
        std::printf("%-30s", "20,000 over 5,000");
        for (size_t s = 0; s < std::size(sides); ++s)
            std::printf("        %6.2fx / %6.2fx", runs[s][20000].worst() / std::max(1e-9, runs[s][5000].worst()),
                        runs[s][20000].median() / std::max(1e-9, runs[s][5000].median()));
        std::printf("\n");
    }

    // The wheels: notes struck and left to settle (untimed), then as many blocks without the
    // messages and with them (timed), the sides taking turns run by run.
    if (wheels)
    {
        std::printf("\nMessages on channel 1 over the notes held there, %d runs. Per player: the best whole block (ms; "
                    "a stream's blocks on average) and the median extra over the same blocks without the messages (before and after) "
                    "(ms); each plug-in's whole and extra over FluidSynth's (goal: 1x or less)\n",
                    kWheelRuns);
        std::printf("%-42s %15s %15s %15s %15s %15s\n", "", "LV2", "CLAP", "FluidSynth", "LV2/FS", "CLAP/FS");
        std::printf("%-42s %15s %15s %15s %15s %15s\n", "", "whole  extra", "whole  extra", "whole  extra",
                    "whole  extra", "whole  extra");
        for (const WheelCase& wheelCase : kWheelCases)
            for (const int notes : kHeldNotes)
            {
                std::vector<std::vector<Event>> blocks;
                for (int b = 0; b < wheelCase.blocks; ++b)
                    blocks.push_back(wheel(wheelCase.pressure, wheelCase.perBlock, b * wheelCase.perBlock));
                const std::vector<Event> held = strike(notes);
                Runs whole[std::size(sides)], extra[std::size(sides)];
                int fluidVoices = 0;
                for (int run = 0; run < kWheelRuns; ++run)
                    for (size_t s = 0; s < std::size(sides); ++s)
                    {
                        playOverHeld(sides[s], held, blocks, whole[s], extra[s], [&] {
                            if (s == 2)
                                fluidVoices = fluid_synth_get_active_voice_count(fluid);
                        });
                        rest(sides[s]);
                    }
                char label[80];
                std::snprintf(label, sizeof label, "%s, %d notes (FS %d voices)", wheelCase.name, notes, fluidVoices);
                std::printf("%-42s", label);
                for (size_t s = 0; s < std::size(sides); ++s)
                    std::printf(" %7.3f %7.3f", whole[s].best(), extra[s].median());
                for (size_t s = 0; s < 2; ++s)
                    std::printf(" %6.2fx %6.2fx", whole[s].best() / std::max(1e-9, whole[2].best()),
                                extra[s].median() / std::max(1e-9, extra[2].median()));
                std::printf("\n");
            }
    }


    // The mixes: as the wheels, over as many host blocks of each size.
    if (mixes)
    {
        std::printf("\nMixed wheels and controllers on channel 1 over notes held there (%s's piano), %d runs. Per player: the "
                    "best whole block (ms, the blocks on average) and the median extra over the same blocks without the "
                    "messages (ms); each plug-in's over FluidSynth's (goal: 1x or less)\n",
                    large ? "FluidR3_GM" : "TimGM6mb", kMixRuns);
        std::printf("%-50s %15s %15s %15s %15s %15s\n", "", "LV2", "CLAP", "FluidSynth", "LV2/FS", "CLAP/FS");
        std::printf("%-50s %15s %15s %15s %15s %15s\n", "", "whole  extra", "whole  extra", "whole  extra",
                    "whole  extra", "whole  extra");
        int over = 0, cases = 0;
        for (const uint32_t frames : kMixBlocks)
            for (const Mix mix : { Mix::bendAndModulation, Mix::everyKind, Mix::streams })
                for (const int voices : kMixVoices)
                {
                    // As many keys as make the voices on FluidSynth's side (a key makes one or two).
                    g_frames = kBlock;
                    int keyCount = voices;
                    {
                        Side& fluidSide = sides[2];
                        playBlock(fluidSide, strike(1));
                        playBlock(fluidSide, {});
                        const int perKey = std::max(1, fluid_synth_get_active_voice_count(fluid));
                        keyCount = std::min(96, voices / perKey);
                        rest(fluidSide);
                    }
                    std::vector<uint8_t> keys;
                    for (int k = 0; k < keyCount; ++k)
                        keys.push_back(static_cast<uint8_t>(30 + k));
                    const std::vector<Event> held = strike(keyCount);
                    Runs whole[std::size(sides)], extra[std::size(sides)];
                    int fluidVoices = 0;
                    for (int run = 0; run < kMixRuns; ++run)
                        for (size_t s = 0; s < std::size(sides); ++s)
                        {
                            g_frames = frames;
                            const std::vector<std::vector<Event>> blocks = mixBlocks(mix, frames, keys);
                            playOverHeld(sides[s], held, blocks, whole[s], extra[s], [&] {
                                if (s == 2)
                                    fluidVoices = fluid_synth_get_active_voice_count(fluid);
                            });
                            g_frames = kBlock;
                            rest(sides[s]);
                        }
                    char label[96];
                    std::snprintf(label, sizeof label, "%s, %u-frame blocks, %d keys (FS %d voices)", nameOf(mix), frames,
                                  keyCount, fluidVoices);
                    std::printf("%-50s", label);
                    for (size_t s = 0; s < std::size(sides); ++s)
                        std::printf(" %7.3f %7.3f", whole[s].best(), extra[s].median());
                    bool within = true;
                    for (size_t s = 0; s < 2; ++s)
                    {
                        const double wholeRatio = whole[s].best() / std::max(1e-9, whole[2].best());
                        const double extraRatio = extra[s].median() / std::max(1e-9, extra[2].median());
                        within = within && wholeRatio <= 1.0 && extraRatio <= 1.0;
                        std::printf(" %6.2fx %6.2fx", wholeRatio, extraRatio);
                    }
                    std::printf("  %s\n", within ? "within" : "OVER");
                    std::fflush(stdout);
                    over += within ? 0 : 1;
                    ++cases;
                }
        std::printf("%d of %d cases cost more than FluidSynth's\n", over, cases);
    }

    delete_fluid_synth(fluid);
    delete_fluid_settings(settings);
    bank.deleteFile();
    return 0;
}
