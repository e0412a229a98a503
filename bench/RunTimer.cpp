// Plays one Standard MIDI File in 64-frame blocks at 48 kHz through one of two players and times
// each block's render call alone:
//   lv2 BUNDLE-DIR MIDI [--sound-id N]  the built LV2 bundle, loaded as a host loads it (dlopen,
//       lv2_descriptor, instantiate with urid:map, options and boundedBlockLength); each block's
//       notes go in as MIDI events of an atom sequence at their frames, and `run` is timed;
//   fluidsynth BANK MIDI                 libfluidsynth's C render loop (fluid_synth_write_float),
//       reverb and chorus off, 320 voices; each block's events are played before the block, and
//       the sounding voices are counted after it.
// Both render until the file's last event. Prints the summed render time, the median and worst
// block, the rendering thread's CPU time and page faults over the loop and (FluidSynth) the
// voice-seconds, one "key value" per line for bench/compare-fluidsynth.py. --core N pins the
// render to one core once the player is set up; Q7R_BLOCKS=FILE writes each block's time there.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fluidsynth.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include "midifile/SmfReader.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 64;
constexpr int kPolyphony = 320;
const char* const kPluginUri = "https://kestrano.example/plugins/q7r-electric-piano";

using Clock = std::chrono::steady_clock;

// The calling thread's CPU time and page faults: read around the whole run, since in a virtual
// machine each reading is a system call that costs as much as a small block.
double threadCpuMicros() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

long threadFaults() noexcept
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Pins the calling thread to the core: the instrument's own threads, started before from the
// program's other cores, stay off it, as a host runs them beside its audio thread.
void pinTo(int core)
{
    if (core < 0)
        return;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    if (pthread_setaffinity_np(pthread_self(), sizeof cores, &cores) != 0)
        std::fprintf(stderr, "q7r_run_timer: warning: cannot pin to core %d\n", core);
}

struct Event
{
    int64_t frame;
    uint8_t bytes[3];
    uint8_t size;
};

// ---------------------------------------------------------------------------------------------
// Standard MIDI File: every track's channel messages, merged and placed in frames through the
// tempo map, read as the render tool reads them.
bool readMidiFile(const char* path, std::vector<Event>& events)
{
    const smf::Result file = smf::readFile(path);
    if (!file.ok())
    {
        std::fprintf(stderr, "q7r_run_timer: %s: %s\n", path, file.error.c_str());
        return false;
    }
    events.clear();
    for (const smf::Event& e : file.events)
        events.push_back({ std::llround(e.seconds * kRate), { e.bytes[0], e.bytes[1], e.bytes[2] }, e.size });
    return true;
}

// ---------------------------------------------------------------------------------------------

struct Timing
{
    std::vector<double> blockMicros; // wall time of each render call
    float peak = 0.0f;
    double voiceSeconds = 0.0;
    int peakVoices = 0;
    // Over the whole loop (the host's own work between the calls included).
    double cpuMicros = 0.0;
    long faults = 0;
    void start() noexcept
    {
        cpuMicros = -threadCpuMicros();
        faults = -threadFaults();
    }
    void stop() noexcept
    {
        cpuMicros += threadCpuMicros();
        faults += threadFaults();
    }
};

float peakOf(const std::vector<float>& left, const std::vector<float>& right)
{
    float peak = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
        peak = std::max({ peak, std::fabs(left[i]), std::fabs(right[i]) });
    return peak;
}

void print(const char* player, const Timing& t)
{
    if (const char* dump = std::getenv("Q7R_BLOCKS"))
        if (FILE* f = std::fopen(dump, "w"))
        {
            for (double us : t.blockMicros)
                std::fprintf(f, "%.3f\n", us);
            std::fclose(f);
        }
    std::vector<double> sorted = t.blockMicros;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0.0;
    for (double us : sorted)
        sum += us;
    std::printf("player %s\n", player);
    std::printf("blocks %zu\n", sorted.size());
    std::printf("audio_s %.6f\n", double(sorted.size()) * kBlock / kRate);
    std::printf("render_ms %.3f\n", sum / 1000.0);
    std::printf("loop_cpu_ms %.3f\n", t.cpuMicros / 1000.0);
    std::printf("loop_page_faults %ld\n", t.faults);
    std::printf("median_block_us %.3f\n", sorted.empty() ? 0.0 : sorted[sorted.size() / 2]);
    std::printf("worst_block_us %.3f\n", sorted.empty() ? 0.0 : sorted.back());
    std::printf("peak_level %.6f\n", double(t.peak));
    if (t.voiceSeconds > 0.0)
    {
        std::printf("voice_seconds %.4f\n", t.voiceSeconds);
        std::printf("peak_voices %d\n", t.peakVoices);
    }
}

int64_t lastFrame(const std::vector<Event>& events)
{
    return events.empty() ? 0 : events.back().frame;
}

// ---------------------------------------------------------------------------------------------
// The LV2 side.

struct UridMap
{
    std::vector<std::string> uris;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*>(handle)->uris;
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return LV2_URID(i + 1);
        uris.emplace_back(uri);
        return LV2_URID(uris.size());
    }
};

int playLv2(const std::string& bundle, const std::vector<Event>& events, int soundId, int core)
{
    const std::string library = bundle + "/Q7R_Electric_Piano.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        std::fprintf(stderr, "q7r_run_timer: %s\n", dlerror());
        return 1;
    }
    auto* descriptorOf = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
    const LV2_Descriptor* descriptor = nullptr;
    for (uint32_t i = 0; descriptorOf != nullptr && (descriptor = descriptorOf(i)) != nullptr; ++i)
        if (std::strcmp(descriptor->URI, kPluginUri) == 0)
            break;
    if (descriptor == nullptr)
    {
        std::fprintf(stderr, "q7r_run_timer: no %s in %s\n", kPluginUri, library.c_str());
        return 1;
    }

    UridMap uridMap;
    LV2_URID_Map map{ &uridMap, &UridMap::map };
    const LV2_URID atomInt = map.map(&uridMap, LV2_ATOM__Int);
    const LV2_URID atomFloat = map.map(&uridMap, LV2_ATOM__Float);
    const int32_t block = int32_t(kBlock);
    const int32_t sequenceSize = 1 << 16;
    const float rate = float(kRate);
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, map.map(&uridMap, LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), atomInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, map.map(&uridMap, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, map.map(&uridMap, LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), atomInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, map.map(&uridMap, LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), atomInt, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, map.map(&uridMap, LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature{ LV2_URID__map, &map };
    const LV2_Feature optionsFeature{ LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options) };
    const LV2_Feature boundedFeature{ LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    // Instantiation loads the banks, as in a host.
    LV2_Handle instance = descriptor->instantiate(descriptor, kRate, (bundle + "/").c_str(), features);
    if (instance == nullptr)
    {
        std::fprintf(stderr, "q7r_run_timer: the plug-in could not be instantiated\n");
        return 1;
    }

    pinTo(core);
    std::vector<float> left(kBlock), right(kBlock);
    alignas(8) static uint8_t input[1 << 16];
    alignas(8) static uint8_t output[1 << 16];
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    descriptor->connect_port(instance, 0, left.data());
    descriptor->connect_port(instance, 1, right.data());
    descriptor->connect_port(instance, 2, input);
    descriptor->connect_port(instance, 3, output);
    descriptor->connect_port(instance, 4, &latency);
    descriptor->connect_port(instance, 5, &freeWheeling);
    descriptor->connect_port(instance, 6, &enabled);
    if (descriptor->activate != nullptr)
        descriptor->activate(instance);

    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map);
    const LV2_URID midiEvent = map.map(&uridMap, LV2_MIDI__MidiEvent);
    const LV2_URID patchSet = map.map(&uridMap, LV2_PATCH__Set);
    const LV2_URID patchProperty = map.map(&uridMap, LV2_PATCH__property);
    const LV2_URID patchValue = map.map(&uridMap, LV2_PATCH__value);
    const LV2_URID soundIdUrid = map.map(&uridMap, (std::string(kPluginUri) + ":soundId").c_str());

    // One untimed block sets the tone and hands the loaded banks to the engine (its first block);
    // a second of silent blocks and half a second's pause let the instruments be built off the
    // audio thread, as a host runs the plug-in a while before anyone plays.
    Timing timing;
    const int64_t total = lastFrame(events) + 1;
    const int64_t warmBlocks = int64_t(kRate) / kBlock;
    size_t next = 0;
    for (int64_t b = -warmBlocks; b * int64_t(kBlock) < total; ++b)
    {
        lv2_atom_forge_set_buffer(&forge, input, sizeof input);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        if (b == -warmBlocks)
        {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, patchSet);
            lv2_atom_forge_key(&forge, patchProperty);
            lv2_atom_forge_urid(&forge, soundIdUrid);
            lv2_atom_forge_key(&forge, patchValue);
            lv2_atom_forge_float(&forge, float(soundId));
            lv2_atom_forge_pop(&forge, &object);
        }
        const int64_t start = b * int64_t(kBlock);
        while (b >= 0 && next < events.size() && events[next].frame < start + int64_t(kBlock))
        {
            const Event& e = events[next++];
            lv2_atom_forge_frame_time(&forge, std::max<int64_t>(0, e.frame - start));
            lv2_atom_forge_atom(&forge, e.size, midiEvent);
            lv2_atom_forge_write(&forge, e.bytes, e.size);
        }
        lv2_atom_forge_pop(&forge, &sequence);
        // The output sequence's capacity, as the host hands it over before every run.
        auto* out = reinterpret_cast<LV2_Atom*>(output);
        out->size = sizeof output - sizeof(LV2_Atom);
        out->type = 0;

        const auto before = Clock::now();
        descriptor->run(instance, kBlock);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - before).count();
        if (b == -1)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            timing.start();
        }
        if (b >= 0)
        {
            timing.blockMicros.push_back(us);
            timing.peak = std::max(timing.peak, peakOf(left, right));
        }
    }
    timing.stop();
    if (descriptor->deactivate != nullptr)
        descriptor->deactivate(instance);
    descriptor->cleanup(instance);
    print("lv2", timing);
    // The library stays loaded: JUCE's own clean-up at exit may still reach into it.
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The FluidSynth side.

int playFluidSynth(const std::string& bank, const std::vector<Event>& events, int core)
{
    fluid_set_log_function(FLUID_WARN, [](int, const char*, void*) {}, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.polyphony", kPolyphony);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, bank.c_str(), 1) == FLUID_FAILED)
    {
        std::fprintf(stderr, "q7r_run_timer: libfluidsynth cannot load %s\n", bank.c_str());
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return 1;
    }
    pinTo(core);
    Timing timing;
    std::vector<float> left(kBlock), right(kBlock);
    const int64_t total = lastFrame(events) + 1;
    size_t next = 0;
    timing.start();
    for (int64_t start = 0; start < total; start += kBlock)
    {
        // FluidSynth takes events between render calls: each block's events at its start.
        while (next < events.size() && events[next].frame < start + int64_t(kBlock))
        {
            const Event& e = events[next++];
            const int channel = e.bytes[0] & 0x0F;
            switch (e.bytes[0] & 0xF0)
            {
                case 0x80: fluid_synth_noteoff(synth, channel, e.bytes[1]); break;
                case 0x90: fluid_synth_noteon(synth, channel, e.bytes[1], e.bytes[2]); break;
                case 0xA0: fluid_synth_key_pressure(synth, channel, e.bytes[1], e.bytes[2]); break;
                case 0xB0: fluid_synth_cc(synth, channel, e.bytes[1], e.bytes[2]); break;
                case 0xC0: fluid_synth_program_change(synth, channel, e.bytes[1]); break;
                case 0xD0: fluid_synth_channel_pressure(synth, channel, e.bytes[1]); break;
                case 0xE0: fluid_synth_pitch_bend(synth, channel, e.bytes[1] | (e.bytes[2] << 7)); break;
                default: break;
            }
        }
        const auto before = Clock::now();
        fluid_synth_write_float(synth, int(kBlock), left.data(), 0, 1, right.data(), 0, 1);
        timing.blockMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        timing.peak = std::max(timing.peak, peakOf(left, right));
        const int voices = fluid_synth_get_active_voice_count(synth);
        timing.voiceSeconds += voices * double(kBlock) / kRate;
        timing.peakVoices = std::max(timing.peakVoices, voices);
    }
    timing.stop();
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    print("fluidsynth", timing);
    return 0;
}
}

int main(int argc, char** argv)
{
    int soundId = 0, core = -1;
    bool usage = argc < 4 || (std::strcmp(argv[1], "lv2") != 0 && std::strcmp(argv[1], "fluidsynth") != 0);
    for (int i = 4; !usage && i < argc; i += 2)
    {
        if (i + 1 < argc && std::strcmp(argv[i], "--sound-id") == 0)
            soundId = std::atoi(argv[i + 1]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--core") == 0)
            core = std::atoi(argv[i + 1]);
        else
            usage = true;
    }
    if (usage)
    {
        std::fprintf(stderr, "usage: q7r_run_timer lv2 BUNDLE-DIR MIDI [--sound-id N] [--core N]\n"
                             "       q7r_run_timer fluidsynth BANK.sf2 MIDI [--core N]\n"
                             "  --core N  pins the rendering thread to core N once the player is set up (start the\n"
                             "            program on the other cores: the player's own threads stay there)\n");
        return 2;
    }
    std::vector<Event> events;
    if (!readMidiFile(argv[3], events))
    {
        std::fprintf(stderr, "q7r_run_timer: %s is not a readable MIDI file\n", argv[3]);
        return 1;
    }
    if (std::strcmp(argv[1], "fluidsynth") == 0)
        return playFluidSynth(argv[2], events, core);
    return playLv2(argv[2], events, soundId, core);
}
