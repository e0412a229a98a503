// The tone-wheel organ through the whole engine: all nine upper drawbars out, full leakage, a
// 10-note chord held through the scanner vibrato and the fast rotary speaker, with the organ's
// noises. Reports the real-time factor, the share of one core and the worst 64-frame block
// (wall clock and thread CPU) at 48 kHz, and the cost of one drawbar move with the chord held
// (all 91 wheels recomputed, voices updated). A 64-frame block lasts 1333 us at 48 kHz.
//
// The voicing figures of key 60 with every drawbar at 8 (BM_ToneWheelOrgan_Voicing, per wheel
// set and rotary kind): 16' against 8', the strongest leakage pickup, the percussion's first
// 50 ms against the 8' and the rotary speaker's pitch swing on the 8', slow and fast. Debian's
// setBfree, played with the same registration, gives 16' within 0.2 dB of the 8', percussion
// (normal) 1.6 dB above it and a swing of 4.4 cents slow, 63 fast.
//
// For comparison, when Debian's setbfree package is installed (and the LV2 headers are there
// to build against), its LV2 organ (b_synth) plays a 6-note chord with its own rotary speaker
// in the same 64-frame blocks at 48 kHz; it is skipped otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/EngineConfig.h"
#include "core/synth/cSynth.h"
#include "organs/tonewheel/cPluginCommonToneWheel.h"
#include "support/AudioMeasure.h"
#include "support/EngineHarness.h"
#include "support/OrganBank.h"
#include "support/PianoTexture.h"

namespace
{
constexpr int kChord[10] = { 48, 52, 55, 60, 64, 67, 72, 76, 79, 84 };

// The full organ with the chord held on the upper manual (channel 0).
void setUpOrgan(harness::EngineHarness& h)
{
    organbank::setUpFullOrgan(h, organbank::write("bench_organ.sf2"));
    for (int key : kChord)
        h.noteOn(0, key, 100);
}

cPluginCommonToneWheel* model(harness::EngineHarness& h)
{
    return static_cast<cPluginCommonToneWheel*>(h.synth().getSharedObject("/plugin/tonewheel/0/0/0")->m_object);
}

void BM_ToneWheelOrgan_Chord10(benchmark::State& state)
{
    harness::EngineHarness h(48000.0f);
    setUpOrgan(h);
    float left[kEngineBlockSize], right[kEngineBlockSize];
    float* outputs[2] = { left, right };
    for (int i = 0; i < 2000; ++i) // past the rotor ramps
        h.engine().render(outputs, kEngineBlockSize);

    // The timed loop reads only the wall clock (no system call); reading the thread's CPU time
    // per block would cost as much as a tenth of the organ itself. The worst block's CPU time
    // comes from a separate pass.
    long blocks = 0;
    double worst = 0.0;
    const double cpuStart = pianotexture::threadCpuSeconds();
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        h.engine().render(outputs, kEngineBlockSize);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(left[0]);
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        worst = seconds > worst ? seconds : worst;
        ++blocks;
    }
    const double total = pianotexture::threadCpuSeconds() - cpuStart;
    double worstCpu = 0.0;
    for (int i = 0; i < 3000; ++i)
    {
        const double c0 = pianotexture::threadCpuSeconds();
        h.engine().render(outputs, kEngineBlockSize);
        const double c1 = pianotexture::threadCpuSeconds();
        worstCpu = c1 - c0 > worstCpu ? c1 - c0 : worstCpu;
    }
    const double audioSeconds = static_cast<double>(blocks) * kEngineBlockSize / 48000.0;
    state.counters["rt_factor"] = audioSeconds / total;
    state.counters["core_percent"] = 100.0 * total / audioSeconds;
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["worst_block_cpu_us"] = worstCpu * 1e6;
    state.counters["voices"] = h.synth().getVoiceJobCount();
}

// One drawbar move with the chord held, as the model takes it on the audio thread.
void BM_ToneWheelOrgan_DrawbarMove(benchmark::State& state)
{
    harness::EngineHarness h(48000.0f);
    setUpOrgan(h);
    float left[kEngineBlockSize], right[kEngineBlockSize];
    float* outputs[2] = { left, right };
    h.engine().render(outputs, kEngineBlockSize);
    cPluginCommonToneWheel* organ = model(h);
    if (organ == nullptr)
    {
        state.SkipWithError("no organ model");
        return;
    }
    int value = 7;
    long moves = 0;
    for (auto _ : state)
    {
        organ->onPrmChange(0, 4, value);
        value = value == 7 ? 8 : 7;
        // The volume updates queue engine messages; a block every few moves drains them, as
        // a host's blocks would.
        if ((++moves % 16) == 0)
        {
            state.PauseTiming();
            h.engine().commitMessages();
            h.engine().render(outputs, kEngineBlockSize);
            state.ResumeTiming();
        }
    }
}
}

namespace
{
constexpr double kRate = 48000.0;

// The organ of the given wheel set with the upper manual's controls set, one key held from the
// first block; the left channel of `seconds`.
std::vector<float> playKey(int organType, const std::vector<std::pair<int, int>>& controls, int key, double seconds)
{
    organbank::Options options;
    options.organType = organType;
    options.noises = false;
    harness::EngineHarness h(static_cast<float>(kRate));
    h.addBank(organbank::write("bench_voicing.sf2", options));
    h.selectPreset(0, 0, 0);
    for (const auto& [index, value] : controls)
        h.channelParameter(0, 1000 + index, value);
    h.noteOn(0, key, 100);
    return h.renderLeft(h.blocksFor(seconds));
}

// A Hann window keeps a strong partial's skirt from passing for a quiet one a semitone away.
double partialDb(const std::vector<float>& audio, int wheel, double from, double to)
{
    const size_t first = static_cast<size_t>(from * kRate);
    std::vector<float> windowed(static_cast<size_t>((to - from) * kRate));
    for (size_t i = 0; i < windowed.size(); ++i)
        windowed[i] = audio[first + i]
                      * static_cast<float>(1.0 - std::cos(2.0 * M_PI * static_cast<double>(i) / windowed.size()));
    return audio::toDecibels(
        audio::toneMagnitude(windowed.data(), windowed.size(), organbank::wheelHz(wheel), kRate));
}

// Half the peak-to-peak swing of the period-by-period pitch over the window, in cents.
double pitchSwingCents(const std::vector<float>& audio, double from, double to)
{
    std::vector<double> crossings;
    for (size_t i = static_cast<size_t>(from * kRate) + 1; i < static_cast<size_t>(to * kRate); ++i)
        if (audio[i - 1] < 0.0f && audio[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + audio[i - 1] / (audio[i - 1] - audio[i]));
    double low = 1e9, high = -1e9;
    for (size_t i = 1; i < crossings.size(); ++i)
    {
        const double hz = kRate / (crossings[i] - crossings[i - 1]);
        low = std::min(low, hz);
        high = std::max(high, hz);
    }
    return crossings.size() < 3 ? 0.0 : 0.5 * audio::centsBetween(high, low);
}

void BM_ToneWheelOrgan_Voicing(benchmark::State& state)
{
    const int organType = static_cast<int>(state.range(0));
    const int rotaryKind = static_cast<int>(state.range(1));
    constexpr int kFootageWheels[9] = { 25, 44, 37, 49, 56, 61, 65, 68, 73 };
    for (auto _ : state)
    {
        // Leakage 10 dB down, as the demo tones play it.
        std::vector<std::pair<int, int>> all = { { 51, 37 } };
        for (int bar = 0; bar < 9; ++bar)
            all.emplace_back(bar, 8);
        const std::vector<float> full = playKey(organType, all, 60, 2.0);
        const double eight = partialDb(full, 37, 1.0, 2.0);
        state.counters["16_vs_8_dB"] = partialDb(full, 25, 1.0, 2.0) - eight;
        double leak = -200.0;
        for (int wheel = 13; wheel <= 91; ++wheel)
            if (std::find(std::begin(kFootageWheels), std::end(kFootageWheels), wheel) == std::end(kFootageWheels))
                leak = std::max(leak, partialDb(full, wheel, 1.0, 2.0));
        state.counters["leak_vs_8_dB"] = leak - eight;

        for (int soft = 0; soft < 2; ++soft)
        {
            const std::vector<float> struck = playKey(organType, { { 2, 8 }, { 9, 1 }, { 10, soft } }, 60, 1.0);
            state.counters[soft != 0 ? "perc_soft_vs_8_dB" : "perc_normal_vs_8_dB"] =
                partialDb(struck, 49, 0.0, 0.05) - partialDb(struck, 37, 0.5, 1.0);
        }

        for (int fast = 0; fast < 2; ++fast)
        {
            // The 8' alone without leakage: the swing of one sine through the cabinet, past the
            // ramps. The fixture's key 49 sounds 255 Hz, where key 60 of an organ sounds.
            const std::vector<float> turning = playKey(
                organType, { { 2, 8 }, { 51, 0 }, { 44, 342 }, { 64, rotaryKind }, { 36, 1 }, { 37, fast } }, 49, 10.0);
            state.counters[fast != 0 ? "swing_fast_cents" : "swing_slow_cents"] = pitchSwingCents(turning, 7.0, 10.0);
        }
    }
}
}

#if __has_include(<lv2/core/lv2.h>) && __has_include(<dlfcn.h>)
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

namespace
{
constexpr const char* kSetBfreeBundle = "/usr/lib/lv2/b_synth/";
constexpr const char* kSetBfreeUri = "http://gareus.org/oss/lv2/b_synth";

// The least of a host: URIDs, and a worker that runs its jobs at once.
struct Host
{
    std::vector<std::string> uris;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    const LV2_Worker_Interface* worker = nullptr;

    static LV2_URID map(LV2_URID_Map_Handle h, const char* uri)
    {
        auto* host = static_cast<Host*>(h);
        for (size_t i = 0; i < host->uris.size(); ++i)
            if (host->uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        host->uris.emplace_back(uri);
        return static_cast<LV2_URID>(host->uris.size());
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto* host = static_cast<Host*>(h);
        return host->worker->work_response(host->handle, size, data);
    }
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        auto* host = static_cast<Host*>(h);
        if (host->worker == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        return host->worker->work(host->handle, &Host::respond, host, size, data);
    }
};

// An atom sequence buffer holding MIDI events at frame 0.
struct Sequence
{
    alignas(8) uint8_t bytes[8192];
    void clear(LV2_URID sequenceType, uint32_t capacity)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(bytes);
        seq->atom.type = sequenceType;
        seq->atom.size = capacity;
        seq->body.unit = 0;
        seq->body.pad = 0;
    }
    void empty(LV2_URID sequenceType)
    {
        clear(sequenceType, sizeof(LV2_Atom_Sequence_Body));
    }
    void addMidi(LV2_URID midiType, uint8_t a, uint8_t b, uint8_t c)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(bytes);
        auto* ev = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(&seq->body) + seq->atom.size);
        ev->time.frames = 0;
        ev->body.type = midiType;
        ev->body.size = 3;
        uint8_t* msg = reinterpret_cast<uint8_t*>(ev + 1);
        msg[0] = a;
        msg[1] = b;
        msg[2] = c;
        seq->atom.size += static_cast<uint32_t>(lv2_atom_pad_size(sizeof(LV2_Atom_Event) + 3));
    }
};

void BM_SetBfree_Chord6(benchmark::State& state)
{
    void* lib = dlopen((std::string(kSetBfreeBundle) + "b_synth.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr)
    {
        state.SkipWithError("setbfree is not installed");
        return;
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(lib, "lv2_descriptor"));
    Host host;
    for (uint32_t i = 0; entry != nullptr; ++i)
    {
        const LV2_Descriptor* d = entry(i);
        if (d == nullptr)
            break;
        if (std::strcmp(d->URI, kSetBfreeUri) == 0)
            host.descriptor = d;
    }
    if (host.descriptor == nullptr)
    {
        state.SkipWithError("b_synth not found");
        dlclose(lib);
        return;
    }
    LV2_URID_Map map = { &host, &Host::map };
    LV2_Worker_Schedule schedule = { &host, &Host::schedule };
    LV2_Feature mapFeature = { LV2_URID__map, &map };
    LV2_Feature scheduleFeature = { LV2_WORKER__schedule, &schedule };
    const LV2_Feature* features[] = { &mapFeature, &scheduleFeature, nullptr };
    host.handle = host.descriptor->instantiate(host.descriptor, 48000.0, kSetBfreeBundle, features);
    if (host.handle == nullptr)
    {
        state.SkipWithError("b_synth does not instantiate");
        dlclose(lib);
        return;
    }
    if (host.descriptor->extension_data != nullptr)
        host.worker = static_cast<const LV2_Worker_Interface*>(host.descriptor->extension_data(LV2_WORKER__interface));
    const LV2_URID sequenceType = Host::map(&host, LV2_ATOM__Sequence);
    const LV2_URID chunkType = Host::map(&host, LV2_ATOM__Chunk);
    const LV2_URID midiType = Host::map(&host, LV2_MIDI__MidiEvent);
    Sequence in, notify;
    float left[kEngineBlockSize], right[kEngineBlockSize];
    host.descriptor->connect_port(host.handle, 0, in.bytes);
    host.descriptor->connect_port(host.handle, 1, notify.bytes);
    host.descriptor->connect_port(host.handle, 2, left);
    host.descriptor->connect_port(host.handle, 3, right);
    if (host.descriptor->activate != nullptr)
        host.descriptor->activate(host.handle);

    auto run = [&](bool chord) {
        in.empty(sequenceType);
        if (chord)
            for (int key : { 48, 55, 60, 64, 67, 72 })
                in.addMidi(midiType, 0x90, static_cast<uint8_t>(key), 100);
        notify.clear(chunkType, sizeof(notify.bytes) - sizeof(LV2_Atom));
        host.descriptor->run(host.handle, kEngineBlockSize);
    };
    // It sets itself up through its worker first; keys come after that.
    for (int i = 0; i < 200; ++i)
        run(false);
    run(true);
    for (int i = 0; i < 2000; ++i)
        run(false);

    long blocks = 0;
    double worst = 0.0;
    const double cpuStart = pianotexture::threadCpuSeconds();
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        run(false);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(left[0]);
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        worst = seconds > worst ? seconds : worst;
        ++blocks;
    }
    const double total = pianotexture::threadCpuSeconds() - cpuStart;
    const double audioSeconds = static_cast<double>(blocks) * kEngineBlockSize / 48000.0;
    state.counters["rt_factor"] = audioSeconds / total;
    state.counters["core_percent"] = 100.0 * total / audioSeconds;
    state.counters["worst_block_us"] = worst * 1e6;
    // Proof that it played: the level of the last block.
    double sum = 0.0;
    for (float x : left)
        sum += static_cast<double>(x) * x;
    state.counters["last_block_rms"] = std::sqrt(sum / kEngineBlockSize);
    host.descriptor->cleanup(host.handle);
    dlclose(lib);
}
}

BENCHMARK(BM_SetBfree_Chord6)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
#endif

BENCHMARK(BM_ToneWheelOrgan_Voicing)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->ArgNames({ "wheels", "rotary" })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneWheelOrgan_Chord10)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_ToneWheelOrgan_DrawbarMove)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
