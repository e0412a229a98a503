// The tone-wheel organ through the whole engine: all nine upper drawbars out, full leakage, a
// 10-note chord held through the scanner vibrato and the fast rotary speaker, with the organ's
// noises. Reports the real-time factor, the share of one core and the worst 64-frame block
// (wall clock and thread CPU) at 48 kHz, and the cost of one drawbar move with the chord held
// (all 91 wheels recomputed, voices updated). A 64-frame block lasts 1333 us at 48 kHz.
//
// The voicing figures (BM_ToneWheelOrgan_Voicing, per wheel set and rotary kind), measured the
// same way on Debian's setBfree organ (its LV2 b_synth, when the setbfree package and the LV2
// headers are there) and printed beside ours with the prefix sb_: key 60 with every drawbar
// at 8, dry, 16' against 8' and the strongest other wheel; the 8' with the second-harmonic
// percussion, its first 50 ms against the 8' later; the 8' alone through the turning rotary
// speaker, slow and fast: its pitch swing near 260 Hz (smoothed over a few milliseconds) and
// how many turns a second the bass rotor makes (how often that swing repeats) and the horn
// (how often the level near 2 kHz repeats; the lighter cabinet's horn shows two lobes a turn).
//
// For speed, setBfree also plays a 6-note chord with its own rotary speaker in the same
// 64-frame blocks at 48 kHz; it is skipped when the package is missing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/EngineConfig.h"
#include "core/synth/cSynth.h"
#include "organs/tonewheel/cPluginCommonToneWheel.h"
#include "OrganBench.h"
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

// The blocks that press and let go of the 10-note chord (every contact's wheels recomputed,
// their voices started or released).
void BM_ToneWheelOrgan_ChordPressRelease(benchmark::State& state)
{
    harness::EngineHarness h(48000.0f);
    organbank::setUpFullOrgan(h, organbank::write("bench_organ.sf2"));
    organbench::chordPressRelease(state, h, kChord);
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
// Key 60's wheels, 16' to 1'.
constexpr int kFootageWheels[9] = { 25, 44, 37, 49, 56, 61, 65, 68, 73 };

// The upper manual's registration, as each organ of the comparison takes it.
struct Registration
{
    int drawbars[9] = {};
    enum Percussion { NoPercussion, NormalPercussion, SoftPercussion } percussion = NoPercussion;
    enum Rotor { RotorOff, RotorSlow, RotorFast } rotor = RotorOff;
    bool leakage = true;
};

// One organ of the comparison: plays one key of a registration from its first block (left
// channel), and names the keys whose 8' sounds near 260 Hz (through the bass rotor) and near
// 2 kHz (through the horn alone).
struct Organ
{
    std::function<std::vector<float>(const Registration&, int key, double seconds)> play;
    std::function<double(int wheel)> wheelHz;
    int drumKey = 60;
    int hornKey = 96;
};

// A Hann window keeps a strong partial's skirt from passing for a quiet one a semitone away.
double partialDb(const std::vector<float>& audio, double hz, double from, double to)
{
    const size_t first = static_cast<size_t>(from * kRate);
    std::vector<float> windowed(static_cast<size_t>((to - from) * kRate));
    for (size_t i = 0; i < windowed.size(); ++i)
        windowed[i] = audio[first + i]
                      * static_cast<float>(1.0 - std::cos(2.0 * M_PI * static_cast<double>(i) / windowed.size()));
    return audio::toDecibels(audio::toneMagnitude(windowed.data(), windowed.size(), hz, kRate));
}

// The period-by-period pitch over the window (Hz, one value per period).
std::vector<double> pitchTrack(const std::vector<float>& audio, double from, double to)
{
    std::vector<double> crossings;
    for (size_t i = static_cast<size_t>(from * kRate) + 1; i < static_cast<size_t>(to * kRate); ++i)
        if (audio[i - 1] < 0.0f && audio[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + audio[i - 1] / (audio[i - 1] - audio[i]));
    std::vector<double> hz;
    for (size_t i = 1; i < crossings.size(); ++i)
        hz.push_back(kRate / (crossings[i] - crossings[i - 1]));
    return hz;
}

// The pitch track smoothed: the median of five periods, then their mean over ten. Where two
// of the cabinet's paths cancel, a period or two read far off; a rotor's swing lasts a hundred
// periods and more.
std::vector<double> smoothed(const std::vector<double>& track)
{
    std::vector<double> medians;
    for (size_t i = 2; i + 2 < track.size(); ++i)
    {
        double window[5] = { track[i - 2], track[i - 1], track[i], track[i + 1], track[i + 2] };
        std::nth_element(window, window + 2, window + 5);
        medians.push_back(window[2]);
    }
    std::vector<double> means;
    for (size_t i = 0; i + 10 <= medians.size(); ++i)
    {
        double sum = 0.0;
        for (size_t j = i; j < i + 10; ++j)
            sum += medians[j];
        means.push_back(sum / 10.0);
    }
    return means;
}

// Half the peak-to-peak swing of the smoothed pitch, in cents.
double swingCents(const std::vector<double>& track)
{
    const std::vector<double> pitch = smoothed(track);
    if (pitch.size() < 2)
        return 0.0;
    const auto [low, high] = std::minmax_element(pitch.begin(), pitch.end());
    return 0.5 * audio::centsBetween(*high, *low);
}

constexpr double kLevelStep = 0.001;

// The level over the window: the RMS of 5 ms around every millisecond.
std::vector<double> levelTrack(const std::vector<float>& audio, double from, double to)
{
    const size_t step = static_cast<size_t>(kLevelStep * kRate);
    const size_t width = 5 * step;
    std::vector<double> levels;
    for (size_t i = static_cast<size_t>(from * kRate); i + width <= static_cast<size_t>(to * kRate); i += step)
        levels.push_back(audio::rms(audio.data() + i, width));
    return levels;
}

// How often a track whose values stand `step` seconds apart repeats, in turns a second: the lag
// of its strongest self-similarity past its first dip (a rotor's pattern repeats once a turn,
// however many lobes it has).
double rotorHz(const std::vector<double>& track, double step)
{
    const size_t n = track.size();
    if (n < 16)
        return 0.0;
    double mean = 0.0;
    for (double v : track)
        mean += v;
    mean /= static_cast<double>(n);
    std::vector<double> correlation(n / 2, 0.0);
    for (size_t lag = 0; lag < correlation.size(); ++lag)
    {
        double sum = 0.0;
        for (size_t i = 0; i + lag < n; ++i)
            sum += (track[i] - mean) * (track[i + lag] - mean);
        correlation[lag] = sum / static_cast<double>(n - lag);
    }
    size_t lag = 1;
    while (lag < correlation.size() && correlation[lag] > 0.0)
        ++lag;
    double best = 0.0;
    for (size_t i = lag; i < correlation.size(); ++i)
        best = std::max(best, correlation[i]);
    // The first lag that comes near the best (whole turns correlate alike), at its peak.
    while (lag < correlation.size() && correlation[lag] < 0.9 * best)
        ++lag;
    while (lag + 1 < correlation.size() && correlation[lag + 1] > correlation[lag])
        ++lag;
    if (lag + 1 >= correlation.size() || best <= 0.0)
        return 0.0;
    // The peak as many turns out as the window holds, between the lags at the top of the
    // parabola through it and its neighbours: the error of one lag spreads over all those turns.
    const size_t turns = std::max<size_t>(1, (correlation.size() - 2) / lag);
    size_t at = std::min(correlation.size() - 2, lag * turns);
    const size_t reach = std::max<size_t>(1, lag / 4);
    size_t top = at;
    for (size_t i = at > reach ? at - reach : 1; i <= std::min(correlation.size() - 2, at + reach); ++i)
        if (correlation[i] > correlation[top])
            top = i;
    at = top;
    const double before = correlation[at - 1], here = correlation[at], after = correlation[at + 1];
    const double curve = before - 2.0 * here + after;
    const double peak = static_cast<double>(at) + (curve < 0.0 ? 0.5 * (before - after) / curve : 0.0);
    return static_cast<double>(turns) / (peak * step);
}

struct Voicing
{
    double sixteenVsEight = 0.0, leakVsEight = 0.0, percNormal = 0.0, percSoft = 0.0;
    // Slow, fast.
    double drumSwing[2] = {}, drumHz[2] = {}, hornHz[2] = {};
};

// Key 60 with every drawbar at 8: 16' against 8' and the strongest other wheel; the 8' alone
// with the second-harmonic percussion, its first 50 ms against the 8' later; the 8' alone
// through the turning rotary speaker, past the ramps.
Voicing measure(const Organ& organ)
{
    Voicing v;
    Registration all;
    std::fill(std::begin(all.drawbars), std::end(all.drawbars), 8);
    const std::vector<float> full = organ.play(all, 60, 2.0);
    if (full.empty())
        return v;
    const double eight = partialDb(full, organ.wheelHz(37), 1.0, 2.0);
    v.sixteenVsEight = partialDb(full, organ.wheelHz(25), 1.0, 2.0) - eight;
    double leak = -200.0;
    for (int wheel = 13; wheel <= 91; ++wheel)
        if (std::find(std::begin(kFootageWheels), std::end(kFootageWheels), wheel) == std::end(kFootageWheels))
            leak = std::max(leak, partialDb(full, organ.wheelHz(wheel), 1.0, 2.0));
    v.leakVsEight = leak - eight;

    for (int soft = 0; soft < 2; ++soft)
    {
        Registration struck;
        struck.drawbars[2] = 8;
        struck.percussion = soft != 0 ? Registration::SoftPercussion : Registration::NormalPercussion;
        const std::vector<float> audio = organ.play(struck, 60, 1.0);
        (soft != 0 ? v.percSoft : v.percNormal) = partialDb(audio, organ.wheelHz(49), 0.0, 0.05)
                                                  - partialDb(audio, organ.wheelHz(37), 0.5, 1.0);
    }

    for (int fast = 0; fast < 2; ++fast)
    {
        Registration turning;
        turning.drawbars[2] = 8;
        turning.leakage = false;
        turning.rotor = fast != 0 ? Registration::RotorFast : Registration::RotorSlow;
        // The heaviest rotor takes seconds to come up to speed.
        // The bass rotor by its Doppler swing, which it alone gives the low tone; the horn by its
        // level, whose beam sweeps past the microphone once a turn (its pitch, mixed from
        // several paths, jumps too often to follow).
        const std::vector<double> drum = pitchTrack(organ.play(turning, organ.drumKey, 24.0), 16.0, 24.0);
        v.drumSwing[fast] = swingCents(drum);
        const std::vector<double> pitch = smoothed(drum);
        const double meanHz = std::accumulate(pitch.begin(), pitch.end(), 0.0) / static_cast<double>(pitch.size());
        v.drumHz[fast] = rotorHz(pitch, 1.0 / meanHz);
        v.hornHz[fast] = rotorHz(levelTrack(organ.play(turning, organ.hornKey, 24.0), 16.0, 24.0), kLevelStep);
    }
    return v;
}

void report(benchmark::State& state, const std::string& prefix, const Voicing& v)
{
    state.counters[prefix + "16_vs_8_dB"] = v.sixteenVsEight;
    state.counters[prefix + "leak_vs_8_dB"] = v.leakVsEight;
    state.counters[prefix + "perc_normal_vs_8_dB"] = v.percNormal;
    state.counters[prefix + "perc_soft_vs_8_dB"] = v.percSoft;
    state.counters[prefix + "swing_slow_cents"] = v.drumSwing[0];
    state.counters[prefix + "swing_fast_cents"] = v.drumSwing[1];
    state.counters[prefix + "bass_slow_hz"] = v.drumHz[0];
    state.counters[prefix + "bass_fast_hz"] = v.drumHz[1];
    state.counters[prefix + "horn_slow_hz"] = v.hornHz[0];
    state.counters[prefix + "horn_fast_hz"] = v.hornHz[1];
}

// Our organ of the given wheel set and rotary kind, through the engine with the fixture bank,
// its rotors at the demo tones' speeds. The fixture's wheel zone sounds key 60's 8' at 480 Hz:
// keys 49 and 85 sound near 255 Hz and 2 kHz.
Organ ourOrgan(int organType, int rotaryKind)
{
    Organ organ;
    organ.wheelHz = [](int wheel) { return organbank::wheelHz(wheel); };
    organ.drumKey = 49;
    organ.hornKey = 85;
    organ.play = [organType, rotaryKind](const Registration& r, int key, double seconds) {
        organbank::Options options;
        options.organType = organType;
        options.noises = false;
        harness::EngineHarness h(static_cast<float>(kRate));
        h.addBank(organbank::write("bench_voicing.sf2", options));
        h.selectPreset(0, 0, 0);
        std::vector<std::pair<int, int>> controls;
        for (int bar = 0; bar < 9; ++bar)
            controls.emplace_back(bar, r.drawbars[bar]);
        // Leakage at the set's own level, as the demo tones play it.
        controls.emplace_back(51, r.leakage ? 64 : 0);
        if (r.percussion != Registration::NoPercussion)
            controls.insert(controls.end(), { { 9, 1 }, { 10, r.percussion == Registration::SoftPercussion ? 1 : 0 } });
        if (r.rotor != Registration::RotorOff)
            controls.insert(controls.end(), { { 44, 342 }, { 64, rotaryKind }, { 36, 1 },
                                              { 37, r.rotor == Registration::RotorFast ? 1 : 0 } });
        for (const auto& [index, value] : controls)
            h.channelParameter(0, 1000 + index, value);
        h.noteOn(0, key, 100);
        return h.renderLeft(h.blocksFor(seconds));
    };
    return organ;
}
}

#if __has_include(<lv2/core/lv2.h>) && __has_include(<dlfcn.h>)
#define Q7R_BENCH_SETBFREE 1
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

namespace
{
constexpr const char* kSetBfreeBundle = "/usr/lib/lv2/b_synth/";
constexpr const char* kSetBfreeUri = "http://gareus.org/oss/lv2/b_synth";

// An atom sequence buffer holding MIDI events at frame 0.
struct Sequence
{
    explicit Sequence(size_t capacity) : words((capacity + 7) / 8) {}
    std::vector<uint64_t> words;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
    void clear(LV2_URID sequenceType, uint32_t capacity)
    {
        sequence()->atom.type = sequenceType;
        sequence()->atom.size = capacity;
        sequence()->body.unit = 0;
        sequence()->body.pad = 0;
    }
    void empty(LV2_URID sequenceType) { clear(sequenceType, sizeof(LV2_Atom_Sequence_Body)); }
    void addMidi(LV2_URID midiType, const uint8_t message[3])
    {
        const uint32_t size = static_cast<uint32_t>(lv2_atom_pad_size(sizeof(LV2_Atom_Event) + 3));
        if (sizeof(LV2_Atom) + sequence()->atom.size + size > words.size() * 8)
            return;
        LV2_Atom_Event event {};
        event.time.frames = 0;
        event.body.type = midiType;
        event.body.size = 3;
        uint8_t* at = bytes() + sizeof(LV2_Atom) + sequence()->atom.size;
        std::memcpy(at, &event, sizeof(event));
        std::memcpy(at + sizeof(event), message, 3);
        sequence()->atom.size += size;
    }
};

// Debian's setBfree organ (b_synth) as a plug-in, with the least of a host: URIDs, and a
// worker that runs its jobs at once. MIDI goes in at the start of the next block.
class SetBfree
{
public:
    // `config`: settings of its configuration file ("whirl.bypass=1"), handed over as its saved state.
    explicit SetBfree(const std::vector<std::string>& config = {})
    {
        m_library = dlopen((std::string(kSetBfreeBundle) + "b_synth.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr)
        {
            m_error = "setbfree is not installed";
            return;
        }
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(m_library, "lv2_descriptor"));
        for (uint32_t i = 0; entry != nullptr; ++i)
        {
            const LV2_Descriptor* d = entry(i);
            if (d == nullptr)
                break;
            if (std::strcmp(d->URI, kSetBfreeUri) == 0)
                m_descriptor = d;
        }
        if (m_descriptor == nullptr)
        {
            m_error = "b_synth not found";
            return;
        }
        LV2_Feature mapFeature = { LV2_URID__map, &m_map };
        LV2_Feature scheduleFeature = { LV2_WORKER__schedule, &m_schedule };
        const LV2_Feature* features[] = { &mapFeature, &scheduleFeature, nullptr };
        m_handle = m_descriptor->instantiate(m_descriptor, kRate, kSetBfreeBundle, features);
        if (m_handle == nullptr)
        {
            m_error = "b_synth does not instantiate";
            return;
        }
        if (m_descriptor->extension_data != nullptr)
            m_worker = static_cast<const LV2_Worker_Interface*>(m_descriptor->extension_data(LV2_WORKER__interface));
        m_sequenceType = map(this, LV2_ATOM__Sequence);
        m_chunkType = map(this, LV2_ATOM__Chunk);
        m_midiType = map(this, LV2_MIDI__MidiEvent);
        m_in.empty(m_sequenceType);
        m_descriptor->connect_port(m_handle, 0, m_in.bytes());
        m_descriptor->connect_port(m_handle, 1, m_notify.bytes());
        m_descriptor->connect_port(m_handle, 2, left);
        m_descriptor->connect_port(m_handle, 3, right);
        if (m_descriptor->activate != nullptr)
            m_descriptor->activate(m_handle);
        if (!config.empty())
        {
            const auto* state = m_descriptor->extension_data != nullptr
                                    ? static_cast<const LV2_State_Interface*>(m_descriptor->extension_data(LV2_STATE__interface))
                                    : nullptr;
            // Its saved state holds configuration lines behind "C ".
            for (const std::string& setting : config)
                m_state += "C " + setting + "\n";
            const LV2_Feature* none[] = { nullptr };
            if (state == nullptr || state->restore(m_handle, &SetBfree::retrieve, this, 0, none) != LV2_STATE_SUCCESS)
            {
                m_error = "b_synth does not take its configuration";
                return;
            }
        }
        // It sets itself up through its worker first; keys come after that.
        for (int i = 0; i < 200; ++i)
            run();
    }
    ~SetBfree()
    {
        if (m_handle != nullptr)
        {
            if (m_descriptor->deactivate != nullptr)
                m_descriptor->deactivate(m_handle);
            m_descriptor->cleanup(m_handle);
        }
        if (m_library != nullptr)
            dlclose(m_library);
    }
    SetBfree(const SetBfree&) = delete;
    SetBfree& operator=(const SetBfree&) = delete;

    // Null once it runs.
    const char* error() const { return m_error; }

    void midi(uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t message[3] = { status, data1, data2 };
        m_in.addMidi(m_midiType, message);
    }
    void programChange(uint8_t program)
    {
        const uint8_t message[3] = { 0xC0, program, 0 };
        m_in.addMidi(m_midiType, message);
    }

    // One block into left and right.
    void run()
    {
        m_notify.clear(m_chunkType, static_cast<uint32_t>(m_notify.words.size() * 8 - sizeof(LV2_Atom)));
        m_descriptor->run(m_handle, kEngineBlockSize);
        m_in.empty(m_sequenceType);
    }

    std::vector<float> renderLeft(double seconds)
    {
        std::vector<float> out;
        const int blocks = static_cast<int>(std::ceil(seconds * kRate / kEngineBlockSize));
        for (int b = 0; b < blocks; ++b)
        {
            run();
            out.insert(out.end(), left, left + kEngineBlockSize);
        }
        return out;
    }

    float left[kEngineBlockSize] = {};
    float right[kEngineBlockSize] = {};

private:
    static LV2_URID map(LV2_URID_Map_Handle h, const char* uri)
    {
        auto* self = static_cast<SetBfree*>(h);
        for (size_t i = 0; i < self->m_uris.size(); ++i)
            if (self->m_uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        self->m_uris.emplace_back(uri);
        return static_cast<LV2_URID>(self->m_uris.size());
    }
    static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto* self = static_cast<SetBfree*>(h);
        if (key != map(self, "http://gareus.org/oss/lv2/b_synth#state"))
            return nullptr;
        *size = self->m_state.size() + 1;
        *type = map(self, LV2_ATOM__String);
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return self->m_state.c_str();
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<SetBfree*>(h);
        return self->m_worker->work_response(self->m_handle, size, data);
    }
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<SetBfree*>(h);
        if (self->m_worker == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        return self->m_worker->work(self->m_handle, &SetBfree::respond, self, size, data);
    }

    void* m_library = nullptr;
    const LV2_Descriptor* m_descriptor = nullptr;
    LV2_Handle m_handle = nullptr;
    const LV2_Worker_Interface* m_worker = nullptr;
    const char* m_error = nullptr;
    std::vector<std::string> m_uris;
    std::string m_state;
    LV2_URID_Map m_map = { this, &SetBfree::map };
    LV2_Worker_Schedule m_schedule = { this, &SetBfree::schedule };
    LV2_URID m_sequenceType = 0, m_chunkType = 0, m_midiType = 0;
    Sequence m_in { 8192 };
    // The size its notify port asks for.
    Sequence m_notify { 262144 };
};

// Its drawbar controllers run the other way, 0 fully out: the middle of each value's range.
uint8_t setBfreeDrawbar(int value)
{
    constexpr uint8_t kValues[9] = { 127, 103, 86, 72, 56, 40, 24, 8, 0 };
    return kValues[std::clamp(value, 0, 8)];
}

// setBfree with its default settings and crosstalk (which MIDI does not reach), its reverb off.
// The registration goes through its controllers 70 to 78 (upper drawbars, channel 1) and its
// built-in programs, which it numbers from 1: 32 percussion off, 33 on, 34 soft, 35 normal,
// 37 slow decay, 38 second harmonic; 52 to 54 rotary stop, slow and fast. Off, its rotary
// speaker stands still, since only its configuration file can bypass it. Its wheels are our
// wheels: wheel n sounds MIDI note n + 23, at its gear ratios (within a cent of equal steps).
Organ setBfreeOrgan()
{
    Organ organ;
    organ.wheelHz = [](int wheel) { return 440.0 * std::pow(2.0, (wheel + 23 - 69) / 12.0); };
    organ.play = [](const Registration& r, int key, double seconds) {
        SetBfree sb(r.rotor == Registration::RotorOff ? std::vector<std::string> { "whirl.bypass=1" }
                                                        : std::vector<std::string>());
        if (sb.error() != nullptr)
            return std::vector<float>();
        for (int bar = 0; bar < 9; ++bar)
            sb.midi(0xB0, static_cast<uint8_t>(70 + bar), setBfreeDrawbar(r.drawbars[bar]));
        sb.midi(0xB0, 91, 0);
        if (r.percussion == Registration::NoPercussion)
            sb.programChange(31);
        else
            for (uint8_t program : { 32, r.percussion == Registration::SoftPercussion ? 33 : 34, 36, 37 })
                sb.programChange(program);
        if (r.rotor != Registration::RotorOff)
            sb.programChange(r.rotor == Registration::RotorSlow ? 52 : 53);
        for (int i = 0; i < 100; ++i)
            sb.run();
        sb.midi(0x90, static_cast<uint8_t>(key), 100);
        return sb.renderLeft(seconds);
    };
    return organ;
}

void BM_SetBfree_Chord6(benchmark::State& state)
{
    SetBfree sb;
    if (sb.error() != nullptr)
    {
        state.SkipWithError(sb.error());
        return;
    }
    for (int key : { 48, 55, 60, 64, 67, 72 })
        sb.midi(0x90, static_cast<uint8_t>(key), 100);
    for (int i = 0; i < 2000; ++i)
        sb.run();

    long blocks = 0;
    double worst = 0.0;
    const double cpuStart = pianotexture::threadCpuSeconds();
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        sb.run();
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sb.left[0]);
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
    for (float x : sb.left)
        sum += static_cast<double>(x) * x;
    state.counters["last_block_rms"] = std::sqrt(sum / kEngineBlockSize);
}
}

BENCHMARK(BM_SetBfree_Chord6)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
#endif

namespace
{
// Our figures per wheel set and rotary kind, and setBfree's beside them (sb_), measured once.
void BM_ToneWheelOrgan_Voicing(benchmark::State& state)
{
    const int organType = static_cast<int>(state.range(0));
    const int rotaryKind = static_cast<int>(state.range(1));
    for (auto _ : state)
        report(state, "", measure(ourOrgan(organType, rotaryKind)));
#ifdef Q7R_BENCH_SETBFREE
    static const Voicing setBfree = measure(setBfreeOrgan());
    if (setBfree.sixteenVsEight != 0.0)
        report(state, "sb_", setBfree);
#endif
}
}

BENCHMARK(BM_ToneWheelOrgan_Voicing)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->ArgNames({ "wheels", "rotary" })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneWheelOrgan_Chord10)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_ToneWheelOrgan_DrawbarMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToneWheelOrgan_ChordPressRelease)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK_MAIN();
