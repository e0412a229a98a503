// What one parameter change adds to the host block that carries it, for every parameter of the
// processor, through both built plug-ins as hosts drive them: the LV2 bundle through its
// descriptor (the change a patch:Set in the run's input), the CLAP file through its entry (a
// parameter value event of the process call). 64-frame host blocks at 48 kHz (a block's period
// is 1,333 us), playing the demo set made from Debian's small General MIDI bank (or `--bank
// FILE`'s), made once for the build tree as the tests make it, on its first tone, with 88 keys
// (21 to 108) struck under the sustain pedal. For each parameter the keys are struck again, and
// the parameter is moved from its default to its highest value and back, to its lowest and back
// and to the middle of its range and back (the highest temperament is a user's slot, which may
// hold none), three times over; a change's added cost is its block's time over the mean of the two
// blocks before it, the least of the three times it was made (the machine's own spikes left out);
// a parameter's figure is its worst change. The formats take turns parameter by parameter.
// Prints every parameter's worst added cost in each format and the changes the worst came from,
// then how many parameters add more than 200 us (a seventh of the block's period) and the worst
// of each format, with a verdict. Run it as `tests/support/hermetic.sh
// build/bench/BM_PluginParameterChange`, which gives it a factory folder of its own for the set.
// `--lv2 BUNDLE-DIR` and `--clap FILE` host other builds (an earlier one, say) in place of this
// tree's; `--only TEXT` times only the parameters whose ID holds the text. Asserts nothing.
#include <pthread.h>
#include <sched.h>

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

// With JUCE's modules linked, LV2's headers come from JUCE's own copy, which trips a warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/patch/patch.h>
#pragma GCC diagnostic pop

#include "ClapTestHost.h"
#include "DemoSet.h"
#include "Lv2Events.h"
#include "Lv2Host.h"
#include "RealDataFolders.h"
#include "support/ParameterTreeHost.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 64;
constexpr double kPeriodUs = 1.0e6 * kBlock / kRate;
constexpr double kBoundUs = 200.0;
constexpr int kFirstKey = 21;
constexpr int kKeys = 88;
constexpr int kSettleBlocks = 24;
constexpr int kRestBlocks = 40;
constexpr int kRepeats = 3;
constexpr int kBaselineBlocks = 2;

using Clock = std::chrono::steady_clock;

struct Midi
{
    uint8_t bytes[3];
};

// One parameter as the processor lays it out: its ID, name and plain values.
struct Parameter
{
    std::string id;
    std::string name;
    float defaultValue;
    float lowest;
    float highest;
};

// A plug-in as a host drives it: blocks of MIDI at frame 0 and at most one parameter change.
class Side
{
public:
    virtual ~Side() = default;
    virtual const char* name() const = 0;
    virtual void run(const std::vector<Midi>& midi, const Parameter* changed, float value) = 0;
    virtual void serve() {}

    // The block's time in microseconds.
    double timed(const std::vector<Midi>& midi, const Parameter* changed = nullptr, float value = 0.0f)
    {
        const auto start = Clock::now();
        run(midi, changed, value);
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
};

// ---- LV2 --------------------------------------------------------------------------------------
class Lv2Side final : public Side
{
public:
    explicit Lv2Side(const std::string& bundle) : m_instance(lv2host::open(bundle), bundle, { kRate, kBlock, 8192, 1 << 16 }) {}
    bool ready() const { return m_instance.ready(); }
    const char* name() const override { return "LV2"; }

    // The IRIs are mapped before the blocks run: the host's map is not timed in them.
    void prepare(const std::vector<Parameter>& parameters)
    {
        for (const Parameter& p : parameters)
            m_properties[&p] = m_instance.urid((std::string(lv2host::kUri) + ":" + p.id).c_str());
        m_sequence = m_instance.urid(LV2_ATOM__Sequence);
        m_midiEvent = m_instance.urid(LV2_MIDI__MidiEvent);
        m_set = { m_instance.urid(LV2_ATOM__Object), m_instance.urid(LV2_PATCH__Set), m_instance.urid(LV2_PATCH__property),
                  m_instance.urid(LV2_ATOM__URID), m_instance.urid(LV2_PATCH__value), m_instance.urid(LV2_ATOM__Float) };
    }

    void run(const std::vector<Midi>& midi, const Parameter* changed, float value) override
    {
        LV2_Atom_Sequence* sequence = lv2events::startSequence(m_instance.input(), m_sequence);
        for (const Midi& m : midi)
            lv2events::appendMidi(sequence, 0, m.bytes, m_midiEvent);
        if (changed != nullptr)
            lv2events::appendSet(sequence, m_set, m_properties.at(changed), value);
        m_instance.clearOutput();
        m_instance.run(kBlock);
    }

private:
    lv2host::Instance m_instance;
    std::map<const Parameter*, LV2_URID> m_properties;
    LV2_URID m_sequence = 0, m_midiEvent = 0;
    lv2events::SetUrids m_set{};
};

// ---- CLAP -------------------------------------------------------------------------------------
class ClapSide final : public Side
{
public:
    explicit ClapSide(const clap_plugin_factory_t* factory) : m_instance(factory)
    {
        m_ready = m_instance.ready() && m_instance.plugin->activate(m_instance.plugin, kRate, 1, kBlock)
                  && m_instance.plugin->start_processing(m_instance.plugin);
        m_instance.activated = m_ready;
        m_out.events.reserve(1 << 14);
    }
    bool ready() const { return m_ready; }
    const char* name() const override { return "CLAP"; }

    void run(const std::vector<Midi>& midi, const Parameter* changed, float value) override
    {
        m_events.storage.clear();
        for (const Midi& m : midi)
            m_events.midi(0, m.bytes[0], m.bytes[1], m.bytes[2]);
        if (changed != nullptr)
            m_events.param(0, clapTest::fnv1a(changed->id.c_str()), value);
        m_out.events.clear();
        m_instance.processInto(kBlock, m_audio.buffer, m_events, m_out);
    }
    void serve() override { m_instance.serveLoop(); }

private:
    clapTest::Instance m_instance;
    bool m_ready = false;
    clapTest::StereoOut m_audio{ kBlock };
    clapTest::EventList m_events;
    clapTest::OutputEvents m_out;
};

std::vector<Parameter> parametersOf(const plugintest::ParameterTreeHost& host)
{
    std::vector<Parameter> parameters;
    for (auto* p : host.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
        {
            const auto& range = ranged->getNormalisableRange();
            parameters.push_back({ ranged->getParameterID().toStdString(), ranged->getName(64).toStdString(),
                                   ranged->convertFrom0to1(ranged->getDefaultValue()), range.start, range.end });
        }
    return parameters;
}

const std::vector<Midi>& silence()
{
    static const std::vector<Midi> midi{ { { 0xb0, 64, 0 } }, { { 0xb0, 123, 0 } }, { { 0xb0, 120, 0 } } };
    return midi;
}

const std::vector<Midi>& strike()
{
    static const std::vector<Midi> midi = [] {
        std::vector<Midi> m{ { { 0xb0, 64, 127 } } };
        for (int k = 0; k < kKeys; ++k)
            m.push_back({ { 0x90, static_cast<uint8_t>(kFirstKey + k), 100 } });
        return m;
    }();
    return midi;
}

struct Change
{
    float from;
    float to;
    double addedUs = 1.0e30; // the least of its repeats
};

// One parameter on one side: struck, moved through its changes, put back; the worst change.
Change timeParameter(Side& side, const Parameter& p, double& blockUs)
{
    static const std::vector<Midi> none;
    side.run(silence(), nullptr, 0.0f);
    for (int i = 0; i < kRestBlocks; ++i)
        side.run(none, nullptr, 0.0f);
    side.run(strike(), nullptr, 0.0f);
    for (int i = 0; i < kSettleBlocks; ++i)
        side.run(none, nullptr, 0.0f);
    std::vector<Change> changes;
    const float middle = std::round((p.lowest + p.highest) / 2.0f);
    for (const float far : { p.highest, p.lowest, middle })
        if (far != p.defaultValue && (far != middle || (middle != p.highest && middle != p.lowest)))
        {
            changes.push_back({ p.defaultValue, far });
            changes.push_back({ far, p.defaultValue });
        }
    std::vector<double> baselines;
    for (int repeat = 0; repeat < kRepeats; ++repeat)
        for (Change& change : changes)
        {
            double before = 0.0;
            for (int i = 0; i < kBaselineBlocks; ++i)
            {
                const double us = side.timed(none);
                before += us;
                baselines.push_back(us);
            }
            const double us = side.timed(none, &p, change.to);
            change.addedUs = std::min(change.addedUs, us - before / kBaselineBlocks);
            if (std::getenv("Q7R_TRACE") != nullptr)
            {
                std::printf("\n%s %s %g->%g: before %.1f change %.1f after:", side.name(), p.id.c_str(), change.from, change.to, before / 2, us);
                for (int i = 0; i < 12; ++i)
                    std::printf(" %.0f", side.timed(none));
            }
        }
    if (!baselines.empty())
    {
        std::nth_element(baselines.begin(), baselines.begin() + static_cast<long>(baselines.size() / 2), baselines.end());
        blockUs = baselines[baselines.size() / 2];
    }
    Change worst{ p.defaultValue, p.defaultValue, 0.0 };
    for (const Change& change : changes)
        if (change.addedUs > worst.addedUs)
            worst = change;
    return worst;
}
}

int main(int argc, char** argv)
{
    juce::String bank = Q7R_TIMGM6MB_PATH;
    std::string lv2Bundle = Q7R_LV2_BUNDLE;
    std::string clapModule = Q7R_CLAP_MODULE;
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--bank" && i + 1 < argc)
            bank = argv[++i];
        else if (arg == "--lv2" && i + 1 < argc)
            lv2Bundle = argv[++i];
        else if (arg == "--clap" && i + 1 < argc)
            clapModule = argv[++i];
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else
        {
            std::fprintf(stderr, "usage: BM_PluginParameterChange [--bank FILE] [--lv2 BUNDLE-DIR] [--clap FILE] [--only TEXT]\n");
            return 2;
        }
    }
    const juce::File set = demoset::cached(bank);
    if (!set.isDirectory())
    {
        std::fprintf(stderr, "BM_PluginParameterChange: no demo set from %s\n", bank.toRawUTF8());
        return 1;
    }
    // Held before either plug-in loads: the banks load as an instance is made.
    realdata::RealDataFolders data(set);
    if (!data.fixtureWritten())
        std::fprintf(stderr, "BM_PluginParameterChange: warning: a factory folder exists; the plug-ins play what it holds\n");

    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<Parameter> parameters;
    {
        plugintest::ParameterTreeHost host;
        for (const Parameter& p : parametersOf(host))
            if (only.empty() || p.id.find(only) != std::string::npos)
                parameters.push_back(p);
    }

    Lv2Side lv2(lv2Bundle);
    clapTest::LoadedModule module(clapModule.c_str());
    ClapSide clap(module.factory);
    if (!lv2.ready() || !clap.ready())
    {
        std::fprintf(stderr, "BM_PluginParameterChange: cannot host %s\n", !lv2.ready() ? lv2Bundle.c_str() : clapModule.c_str());
        return 1;
    }
    lv2.prepare(parameters);
    Side* sides[] = { &lv2, &clap };

    // The blocks run as a host runs them: on a real-time thread, where it may have one.
    sched_param priority{};
    priority.sched_priority = 70;
    const bool realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    // The first blocks take over the banks; the instruments kept ready for tone changes are then
    // built on a thread of each plug-in's own, which would otherwise land in the timed blocks.
    for (Side* side : sides)
        side->run(strike(), nullptr, 0.0f);
    for (int i = 0; i < 60; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (Side* side : sides)
        {
            side->run({}, nullptr, 0.0f);
            side->serve();
        }
    }

    std::printf("Blocks of %u frames at %.0f kHz (period %.0f us), %d keys struck under the pedal, %s; "
                "each parameter's worst added cost (us) and the change it came from\n",
                kBlock, kRate / 1000.0, kPeriodUs, kKeys,
                realTime ? "on a real-time thread" : "on an ordinary thread (no real-time priority allowed)");
    std::printf("%-34s %28s %28s\n", "parameter", "LV2", "CLAP");
    int over[2] = {};
    double worst[2] = {};
    std::string worstName[2];
    std::vector<double> blockUs[2];
    for (const Parameter& p : parameters)
    {
        std::printf("%-34s", p.id.c_str());
        for (int s = 0; s < 2; ++s)
        {
            double block = 0.0;
            const Change change = timeParameter(*sides[s], p, block);
            blockUs[s].push_back(block);
            // The parameter back at its default for the next one.
            sides[s]->run({}, &p, p.defaultValue);
            sides[s]->serve();
            char from[48];
            std::snprintf(from, sizeof from, "(%g -> %g)", static_cast<double>(change.from), static_cast<double>(change.to));
            std::printf(" %8.1f %19s", change.addedUs, from);
            if (change.addedUs > kBoundUs)
                ++over[s];
            if (change.addedUs > worst[s])
            {
                worst[s] = change.addedUs;
                worstName[s] = p.id;
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    for (int s = 0; s < 2; ++s)
    {
        std::sort(blockUs[s].begin(), blockUs[s].end());
        const double median = blockUs[s].empty() ? 0.0 : blockUs[s][blockUs[s].size() / 2];
        std::printf("%-4s  a block without a change: median %.1f us; %d of %zu parameters add more than %.0f us, the worst %s "
                    "(%.1f us): %s\n",
                    sides[s]->name(), median, over[s], parameters.size(), kBoundUs, worstName[s].c_str(), worst[s],
                    over[s] == 0 ? "within the bound" : "OVER the bound");
    }
    return 0;
}
