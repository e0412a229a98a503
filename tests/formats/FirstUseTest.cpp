// A host's first use of each thing the instrument has, on its audio thread, through both built
// plug-ins: the CLAP file through its entry and the LV2 bundle through its descriptor, each
// playing the demo set (every instrument kind and organ model) made from Debian's small General
// MIDI bank. The host plays every tone with notes, pedals, wheels and the sound controls, then
// walks every parameter the plug-in lists: each effect type in each slot with that type's own
// parameters, every reverb type, temperament, velocity preset and every other value's range.
// No block may call the heap, call the kernel for memory (brk, mmap, munmap, mprotect),
// register a destructor at exit or build a static on its first use: what a block may reach is
// made when the plug-in loads or prepares. Each format runs in a process of its own (ctest runs
// each test alone), so nothing an earlier test played has built anything first.
#include "support/LockCallCounter.h"
#include "support/MemoryCallCount.h"
#include "support/WakeCallCounter.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClapTestHost.h"
#include "DemoSet.h"
#include "Lv2Binary.h"
#include "RealDataFolders.h"

namespace
{
constexpr uint32_t kFrames = 64;      // a host block as small as hosts make them
constexpr int kToneBlocks = 75;       // about 100 ms of each tone, at the host's pace
constexpr int kSettingBlocks = 2;     // blocks after each other change
constexpr int kTypeBlocks = 8;        // after an effect type is set, before its parameters move
constexpr int kDemoToneCount = demoset::kToneCount;

// One block's host input: MIDI bytes at frames, and parameter values (by the parameter's ID).
struct Step
{
    std::string name;
    std::vector<std::pair<uint32_t, std::array<uint8_t, 3>>> midi;
    std::vector<std::pair<std::string, double>> values;
    bool paced = false;  // at the host's pace (a tone is built off the audio thread meanwhile)
};

// A parameter as the bundle's Turtle lists it.
struct Parameter
{
    std::string id;
    double minimum = 0.0;
    double maximum = 1.0;
    double defaultValue = 0.0;
    bool discrete = false;
};

// The parameters of the bundle's Turtle (each "plug:ID a lv2:Parameter" with its range).
std::vector<Parameter> bundleParameters()
{
    std::vector<Parameter> found;
    const juce::File bundle = juce::File(Q7R_LV2_DIR).getChildFile(lv2Product::kBundleName);
    for (const juce::File& ttl : bundle.findChildFiles(juce::File::findFiles, false, "*.ttl"))
    {
        juce::StringArray lines;
        ttl.readLines(lines);
        for (int i = 0; i + 1 < lines.size(); ++i)
        {
            if (!lines[i].startsWith("plug:") || !lines[i + 1].contains("a lv2:Parameter"))
                continue;
            Parameter p;
            p.id = lines[i].fromFirstOccurrenceOf("plug:", false, false).trim().toStdString();
            for (int j = i + 1; j < lines.size() && !lines[j].startsWith("plug:") && lines[j].isNotEmpty(); ++j)
            {
                const juce::String line = lines[j].trim();
                const double number = line.fromFirstOccurrenceOf(" ", false, false).getDoubleValue();
                if (line.startsWith("lv2:minimum"))
                    p.minimum = number;
                else if (line.startsWith("lv2:maximum"))
                    p.maximum = number;
                else if (line.startsWith("lv2:default"))
                    p.defaultValue = number;
                else if (line.contains("lv2:enumeration"))
                    p.discrete = true;
            }
            found.push_back(p);
        }
    }
    return found;
}

// The type of effect slot 1, 2 or 3, and the prefix of its parameters of one type.
std::string effectTypeId(int slot)
{
    return "efx" + std::to_string(slot) + "Type";
}
std::string effectParameterPrefix(int slot, int type)
{
    return "EFX" + std::to_string(slot - 1) + "type" + std::to_string(type) + "param";
}

// The host's walk: every tone with notes, pedals, wheels and controllers at the host's pace;
// then every parameter over its range, each effect type's own parameters while that type is set.
std::vector<Step> hostWalk(const std::vector<Parameter>& parameters)
{
    std::vector<Step> walk;
    const auto block = [&walk](std::string name) -> Step& {
        walk.push_back({});
        walk.back().name = std::move(name);
        return walk.back();
    };
    const uint8_t chord[] = { 48, 60, 64, 67 };
    for (int tone = 0; tone <= kDemoToneCount; ++tone)
    {
        const std::string name = "Sound Id " + std::to_string(tone % kDemoToneCount);
        for (int b = 0; b < kToneBlocks; ++b)
        {
            Step& step = block(name);
            step.paced = true;
            if (b == 0)
                step.values.push_back({ "soundId", static_cast<double>(tone % kDemoToneCount) });
            auto& m = step.midi;
            const auto at = [&m](uint32_t frame, uint8_t a, uint8_t b1, uint8_t b2) { m.push_back({ frame, { a, b1, b2 } }); };
            switch (b)
            {
            case 4:
                for (const uint8_t key : chord)
                    at(0, 0x90, key, 100);
                break;
            case 8: at(0, 0xB0, 64, 127); at(8, 0xB0, 1, 90); at(16, 0xE0, 0, 80); break;
            case 12: at(0, 0xD0, 70, 0); at(4, 0xB0, 11, 90); at(8, 0xB0, 88, 5); break;
            case 16:
                for (uint8_t c = 106; c <= 111; ++c)
                    at(c - 106, 0xB0, c, 100);
                break;
            case 20: at(0, 0xB0, 66, 127); at(4, 0xB0, 67, 127); at(8, 0xA0, 60, 50); break;
            case 30:
                for (const uint8_t key : chord)
                    at(0, 0x80, key, 40);
                break;
            case 34: at(0, 0xB0, 64, 0); at(1, 0xB0, 66, 0); at(2, 0xB0, 67, 0); at(3, 0xE0, 0, 64); break;
            case 38: at(0, 0x90, 72, 127); at(1, 0x90, 36, 20); break;
            case 42: at(0, 0x90, 72, 0); at(1, 0x80, 36, 0); at(2, 0xB0, 1, 0); at(3, 0xD0, 0, 0); break;
            case 46: at(0, 0xB0, 121, 0); break;
            default: break;
            }
        }
    }
    // Held through the settings, struck again now and then.
    const auto holdChord = [&](Step& step) {
        for (const uint8_t key : chord)
        {
            step.midi.push_back({ 0, { 0x80, key, 0 } });
            step.midi.push_back({ 1, { 0x90, key, 100 } });
        }
    };
    holdChord(block("the chord"));

    // The values a host steps through: every one of a short discrete range, else the ends, the
    // middle and the default.
    const auto valuesOf = [](const Parameter& p) {
        std::vector<double> values;
        const double span = p.maximum - p.minimum;
        if (p.discrete && span <= 32.0)
            for (double v = p.minimum; v <= p.maximum; v += 1.0)
                values.push_back(v);
        else
            values = { p.minimum, p.maximum, p.discrete ? std::round(p.minimum + span / 2.0) : p.minimum + span / 2.0 };
        values.push_back(p.defaultValue);
        return values;
    };
    const auto walkValues = [&](const Parameter& p) {
        for (const double v : valuesOf(p))
        {
            Step& step = block(p.id + " = " + juce::String(v).toStdString());
            step.values.push_back({ p.id, v });
            if (walk.size() % 200 == 0)
                holdChord(step);
            for (int b = 1; b < kSettingBlocks; ++b)
                block(p.id);
        }
    };
    // Each slot's types in turn, each with its own parameters.
    std::map<std::string, const Parameter*> byId;
    for (const Parameter& p : parameters)
        byId[p.id] = &p;
    for (int slot = 1; byId.count(effectTypeId(slot)) != 0; ++slot)
    {
        const Parameter& type = *byId[effectTypeId(slot)];
        for (int t = static_cast<int>(type.minimum); t <= static_cast<int>(type.maximum); ++t)
        {
            const std::string name = "EFX" + std::to_string(slot) + " Type = " + std::to_string(t);
            block(name).values.push_back({ type.id, static_cast<double>(t) });
            for (int b = 1; b < kTypeBlocks; ++b)
                block(name);
            const std::string prefix = effectParameterPrefix(slot, t);
            for (const Parameter& p : parameters)
                if (p.id.rfind(prefix, 0) == 0)
                    walkValues(p);
        }
    }
    for (const Parameter& p : parameters)
        if (p.id != "soundId" && p.id.rfind("EFX", 0) != 0 && !(p.id.rfind("efx", 0) == 0 && p.id.find("Type") != std::string::npos))
            walkValues(p);
    return walk;
}

// What a block cost the audio thread.
struct Cost
{
    long heapCalls = 0;
    long memoryCalls = 0;
    long atexitCalls = 0;
    long guardCalls = 0;

    long total() const { return heapCalls + memoryCalls + atexitCalls + guardCalls; }
    Cost& operator+=(const MemoryCallCount& c)
    {
        heapCalls += c.heapCalls;
        memoryCalls += c.memoryCalls;
        atexitCalls += c.atexitCalls;
        guardCalls += c.guardCalls;
        return *this;
    }
};

// Runs the walk on a host audio thread of its own, one block at a time through `play`, and
// checks that no block cost anything; names the first steps that did.
void expectNothingBuiltOnFirstUse(const std::vector<Step>& walk, const std::function<MemoryCallCount(const Step&)>& play,
                                  const std::function<void()>& serve)
{
    Cost total;
    std::string costly;
    int costlySteps = 0;
    bool watched = false;
    std::atomic<bool> done{ false };
    std::thread audio([&] {
        watched = watchThisThread();
        const auto period = std::chrono::microseconds(1000000 * kFrames / static_cast<int>(clapTest::kRate));
        auto next = std::chrono::steady_clock::now();
        for (const Step& step : walk)
        {
            const MemoryCallCount cost = play(step);
            Cost one;
            one += cost;
            total += cost;
            if (one.total() > 0 && ++costlySteps <= 12)
                costly += "  " + step.name + ": heap " + std::to_string(one.heapCalls) + ", memory "
                          + std::to_string(one.memoryCalls) + ", atexit " + std::to_string(one.atexitCalls)
                          + ", first-use guards " + std::to_string(one.guardCalls) + "\n";
            if (step.paced)
                std::this_thread::sleep_until(next += period);
            else
                next = std::chrono::steady_clock::now();
        }
        done = true;
    });
    while (!done)
    {
        serve();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    audio.join();
    std::printf("%zu blocks: heap %ld, memory %ld, atexit %ld, first-use guards %ld\n%s", walk.size(), total.heapCalls,
                total.memoryCalls, total.atexitCalls, total.guardCalls, costly.c_str());
    if (!watched)
        std::printf("memory system calls not counted: no filter for the thread here\n");
    EXPECT_EQ(0, total.heapCalls);
    EXPECT_EQ(0, total.memoryCalls);
    EXPECT_EQ(0, total.atexitCalls);
    EXPECT_EQ(0, total.guardCalls);
}

class FirstUse : public demoset::Fixture
{
protected:
    void SetUp() override
    {
        demoset::Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        parameters = bundleParameters();
        ASSERT_GT(parameters.size(), 400u);
        walk = hostWalk(parameters);
    }

    std::vector<Parameter> parameters;
    std::vector<Step> walk;
};

// The plug-in's parameter ids as a CLAP host sees them: a 32-bit FNV-1a hash of the string id.
clap_id clapIdOf(const std::string& id)
{
    uint32_t h = 2166136261u;
    for (const char c : id)
    {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

TEST_F(FirstUse, ClapBuildsNothingOnTheAudioThreadWhateverTheHostUsesFirst)
{
    clapTest::LoadedModule module(Q7R_CLAP_PRODUCT_MODULE);
    ASSERT_NE(module.factory, nullptr) << dlerror();
    {
        clapTest::Instance a(module.factory);
        ASSERT_TRUE(a.ready());
        std::map<clap_id, bool> listed;
        for (uint32_t i = 0; i < a.params->count(a.plugin); ++i)
        {
            clap_param_info_t info{};
            if (a.params->get_info(a.plugin, i, &info))
                listed[info.id] = true;
        }
        for (const Parameter& p : parameters)
            ASSERT_TRUE(listed.count(clapIdOf(p.id)) != 0) << p.id;
        ASSERT_NO_FATAL_FAILURE(a.activate());

        // The host's blocks are made before its audio thread runs; what the plug-in reports back is
        // taken and dropped without a heap call.
        std::vector<clapTest::EventList> events(walk.size());
        for (size_t i = 0; i < walk.size(); ++i)
        {
            for (const auto& [frame, bytes] : walk[i].midi)
                events[i].midi(frame, bytes[0], bytes[1], bytes[2]);
            for (const auto& [id, value] : walk[i].values)
                events[i].param(0, clapIdOf(id), value);
        }
        clap_output_events_t dropped{ nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; } };
        clapTest::StereoOut out(kFrames);
        const auto process = [&](const clapTest::EventList& e) {
            clap_process_t p{};
            p.steady_time = -1;
            p.frames_count = kFrames;
            p.audio_outputs = &out.buffer;
            p.audio_outputs_count = 1;
            p.in_events = &e.in;
            p.out_events = &dropped;
            a.plugin->process(a.plugin, &p);
        };
        // The first blocks take over the banks, whose instruments are then built off the audio thread.
        const clapTest::EventList none;
        std::thread([&] {
            for (int i = 0; i < 8; ++i)
                process(none);
        }).join();
        ASSERT_TRUE(a.playUntilTonesReady([&] { process(none); }, true)) << "the instance never said its tones were ready";

        size_t index = 0;
        expectNothingBuiltOnFirstUse(
            walk,
            [&](const Step&) {
                MemoryCallCount::start();
                process(events[index++]);
                return MemoryCallCount::stop();
            },
            [&] { a.serveLoop(); });
    }
    module.unload();
}

// Walks the built LV2 through the steps at `rate` in blocks of the lengths given, in turn, up to the
// `longest` the host announced.
void walkTheLv2(const std::vector<Step>& walk, double rate, int longest, std::vector<uint32_t> blockFrames)
{
    Lv2Binary plugin(rate, longest);
    ASSERT_TRUE(plugin.ready()) << dlerror();
    plugin.startAudio();
    std::vector<uint32_t> frames(walk.size());
    std::vector<std::vector<std::pair<int64_t, std::array<uint8_t, 3>>>> midi(walk.size());
    std::vector<std::vector<Lv2Binary::PatchSet>> sets(walk.size());
    for (size_t i = 0; i < walk.size(); ++i)
    {
        frames[i] = blockFrames[i % blockFrames.size()];
        for (const auto& [frame, bytes] : walk[i].midi)
            midi[i].push_back({ static_cast<int64_t>(std::min(frame, frames[i] - 1)), bytes });
        for (const auto& [id, value] : walk[i].values)
            sets[i].push_back({ Lv2Binary::parameterIri(id), static_cast<float>(value) });
    }
    // The first blocks take over the banks, whose instruments are then built off the audio thread.
    std::thread([&] {
        for (int i = 0; i < 8; ++i)
            plugin.run(1.0f, {}, {}, nullptr, kFrames);
    }).join();
    ASSERT_TRUE(plugin.playUntilTonesReady(kFrames)) << "the instance never said its tones were ready";

    size_t index = 0;
    expectNothingBuiltOnFirstUse(
        walk,
        [&](const Step&) {
            Lv2Binary::RunCost cost;
            plugin.run(1.0f, midi[index], sets[index], &cost, frames[index]);
            ++index;
            MemoryCallCount counted;
            counted.heapCalls = cost.heapCalls;
            counted.memoryCalls = cost.memoryCalls;
            counted.atexitCalls = cost.atexitCalls;
            counted.guardCalls = cost.guardCalls;
            return counted;
        },
        [] {});
}

TEST_F(FirstUse, Lv2BuildsNothingOnTheAudioThreadWhateverTheHostUsesFirst)
{
    walkTheLv2(walk, Lv2Binary::kRate, Lv2Binary::kBlock, { kFrames });
}

// The same walk at 96 kHz in blocks whose length changes every block, from a single frame up to
// the 4096 the host announced as its longest, as a host that splits its cycles sends them: a
// block longer than the one before it is no first use either.
TEST_F(FirstUse, Lv2At96kHzInBlocksOfOneTo4096FramesBuildsNothingOnTheAudioThread)
{
    constexpr int kLongest = 4096;
    walkTheLv2(walk, 96000.0, kLongest, { kLongest, 1, 64, 17, kLongest, 512 });
}
}
