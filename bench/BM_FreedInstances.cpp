// What a host gets back when it frees instances of the built plug-ins while another lives: the
// LV2 bundle through its descriptor and the CLAP file through its entry, each in a process of its
// own (this program started again with the case's name), playing the demo set made from Debian's
// small General MIDI bank (or `--bank FILE`'s, made once for the build tree in
// build/tests/demo-sets as the tests make it). Eight instances are made, each activated and
// playing a chord for half a second; then the last seven are freed. Then, in a fresh process, one
// instance is made, played and freed sixteen times. The private memory of the process
// (Private_Clean + Private_Dirty of /proc/self/smaps_rollup) is printed after one instance, after
// eight and after the seven are freed (with what is left over one instance's), and after each
// cycle. The plug-ins find their banks in the factory folder, which this writes only where none
// exists: run it as `tests/support/hermetic.sh build/bench/BM_FreedInstances`, which gives it an
// empty one of its own. Prints its figures; asserts nothing.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// With JUCE's modules linked, LV2's headers come from JUCE's own copy, which trips a warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include "ClapTestHost.h"
#include "RealDataFolders.h"
#include "support/PrivateMemory.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr int kInstances = 8;
constexpr int kCycles = 16;
const char* const kLv2Uri = "https://kestrano.example/plugins/q7r-electric-piano";

// One instance a host plays: made, activated, a chord played for half a second at its pace
// (the tones are built off the audio thread meanwhile), freed with the object.
class Player
{
public:
    virtual ~Player() = default;
    virtual bool ready() const = 0;
    virtual void block(bool strike, bool release) = 0;

    void play()
    {
        const int blocks = static_cast<int>(0.5 * kRate) / static_cast<int>(kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            block(b == 1, b == blocks - 4);
            std::this_thread::sleep_for(std::chrono::microseconds(1000000 * kBlock / static_cast<int>(kRate)));
        }
    }
};

class Lv2Player final : public Player
{
public:
    explicit Lv2Player(void* library)
    {
        auto* descriptorOf = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
        for (uint32_t i = 0; descriptorOf != nullptr && (m_descriptor = descriptorOf(i)) != nullptr; ++i)
            if (std::strcmp(m_descriptor->URI, kLv2Uri) == 0)
                break;
        if (m_descriptor == nullptr)
            return;
        m_map = { this, [](LV2_URID_Map_Handle handle, const char* uri) {
                     auto& uris = static_cast<Lv2Player*>(handle)->m_uris;
                     for (size_t i = 0; i < uris.size(); ++i)
                         if (uris[i] == uri)
                             return static_cast<LV2_URID>(i + 1);
                     uris.emplace_back(uri);
                     return static_cast<LV2_URID>(uris.size());
                 } };
        const LV2_URID atomInt = m_map.map(this, LV2_ATOM__Int);
        m_options[0] = { LV2_OPTIONS_INSTANCE, 0, m_map.map(this, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt,
                         &m_blockLength };
        const LV2_Feature mapFeature{ LV2_URID__map, &m_map };
        const LV2_Feature optionsFeature{ LV2_OPTIONS__options, m_options };
        const LV2_Feature boundedFeature{ LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        m_instance = m_descriptor->instantiate(m_descriptor, kRate, Q7R_LV2_BUNDLE "/", features);
        if (m_instance == nullptr)
            return;
        void* ports[] = { m_left.data(), m_right.data(), m_input.data(), m_output.data(), &m_latency, &m_freeWheeling, &m_enabled };
        for (uint32_t i = 0; i < std::size(ports); ++i)
            m_descriptor->connect_port(m_instance, i, ports[i]);
        m_descriptor->activate(m_instance);
        lv2_atom_forge_init(&m_forge, &m_map);
        m_midi = m_map.map(this, LV2_MIDI__MidiEvent);
    }
    ~Lv2Player() override
    {
        if (m_instance == nullptr)
            return;
        m_descriptor->deactivate(m_instance);
        m_descriptor->cleanup(m_instance);
    }
    bool ready() const override { return m_instance != nullptr; }

    void block(bool strike, bool release) override
    {
        lv2_atom_forge_set_buffer(&m_forge, reinterpret_cast<uint8_t*>(m_input.data()), m_input.size() * 8);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&m_forge, &sequence, 0);
        for (const uint8_t key : { 48, 60, 64, 67 })
            if (strike || release)
            {
                const uint8_t bytes[3] = { static_cast<uint8_t>(strike ? 0x90 : 0x80), key, 100 };
                lv2_atom_forge_frame_time(&m_forge, 0);
                lv2_atom_forge_atom(&m_forge, 3, m_midi);
                lv2_atom_forge_write(&m_forge, bytes, 3);
            }
        lv2_atom_forge_pop(&m_forge, &sequence);
        auto* out = reinterpret_cast<LV2_Atom*>(m_output.data());
        out->size = static_cast<uint32_t>(m_output.size() * 8 - sizeof(LV2_Atom));
        out->type = 0;
        m_descriptor->run(m_instance, kBlock);
    }

private:
    const LV2_Descriptor* m_descriptor = nullptr;
    LV2_Handle m_instance = nullptr;
    std::vector<std::string> m_uris;
    LV2_URID_Map m_map{};
    int32_t m_blockLength = static_cast<int32_t>(kBlock);
    LV2_Options_Option m_options[2]{};
    std::vector<float> m_left = std::vector<float>(kBlock), m_right = std::vector<float>(kBlock);
    std::vector<uint64_t> m_input = std::vector<uint64_t>(4096), m_output = std::vector<uint64_t>(4096);
    float m_latency = 0.0f, m_freeWheeling = 0.0f, m_enabled = 1.0f;
    LV2_Atom_Forge m_forge{};
    LV2_URID m_midi = 0;
};

class ClapPlayer final : public Player
{
public:
    explicit ClapPlayer(const clap_plugin_factory_t* factory) : m_instance(factory)
    {
        if (!m_instance.ready() || !m_instance.plugin->activate(m_instance.plugin, kRate, 1, kBlock)
            || !m_instance.plugin->start_processing(m_instance.plugin))
            return;
        m_instance.activated = true;
    }
    bool ready() const override { return m_instance.activated; }

    void block(bool strike, bool release) override
    {
        clapTest::EventList events;
        for (const uint8_t key : { 48, 60, 64, 67 })
            if (strike || release)
                events.midi(0, strike ? 0x90 : 0x80, key, 100);
        m_out.events.clear();
        m_instance.processInto(kBlock, m_audio.buffer, events, m_out);
        m_instance.serveLoop();
    }

private:
    clapTest::Instance m_instance;
    clapTest::StereoOut m_audio{ kBlock };
    clapTest::OutputEvents m_out;
};

// The data folder holding the demo set made from `bank`, or none.
juce::File demoSet(const juce::String& bank)
{
    const juce::File build = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    juce::ChildProcess process;
    if (!process.start({ "/bin/sh", Q7R_SOURCE_DIR "/tests/support/demo-set-cache.sh",
                         build.getChildFile("tests/demo-sets").getFullPathName(),
                         build.getChildFile("tools/q7r_demo_sounds").getFullPathName(), bank }))
        return {};
    const juce::String output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish(900000) || process.getExitCode() != 0)
    {
        std::fprintf(stderr, "%s\n", output.toRawUTF8());
        return {};
    }
    juce::StringArray lines;
    lines.addLines(output.trim());
    return juce::File(lines[lines.size() - 1].trim());
}

// One case in this process: "lv2" or "clap", "free" or "cycles".
int runCase(const std::string& format, const std::string& kind, const juce::File& set)
{
    realdata::RealDataFolders data(set);
    if (!data.fixtureWritten())
        std::fprintf(stderr, "BM_FreedInstances: warning: a factory folder exists; the plug-ins play what it holds\n");
    void* library = nullptr;
    std::unique_ptr<clapTest::LoadedModule> module;
    if (format == "lv2")
        library = dlopen(Q7R_LV2_BUNDLE "/Q7R_Electric_Piano.so", RTLD_NOW | RTLD_LOCAL);
    else
        module = std::make_unique<clapTest::LoadedModule>(Q7R_CLAP_MODULE);
    if (library == nullptr && (module == nullptr || module->factory == nullptr))
    {
        std::fprintf(stderr, "BM_FreedInstances: cannot load the %s plug-in\n", format.c_str());
        return 1;
    }
    const auto make = [&]() -> std::unique_ptr<Player> {
        std::unique_ptr<Player> player;
        if (library != nullptr)
            player = std::make_unique<Lv2Player>(library);
        else
            player = std::make_unique<ClapPlayer>(module->factory);
        if (!player->ready())
            return nullptr;
        player->play();
        return player;
    };
    const char* name = format == "lv2" ? "LV2" : "CLAP";
    if (kind == "free")
    {
        std::vector<std::unique_ptr<Player>> players;
        players.push_back(make());
        if (players.back() == nullptr)
            return 1;
        const double one = privateMegabytes();
        while (players.size() < kInstances)
            if (players.emplace_back(make()) == nullptr)
                return 1;
        const double eight = privateMegabytes();
        players.resize(1);
        const double freed = privateMegabytes();
        std::printf("%-4s  one instance %6.1f MB  eight %6.1f MB  seven of them freed %6.1f MB  (%+.1f MB over one)\n",
                    name, one, eight, freed, freed - one);
        players.clear();
    }
    else
    {
        std::string course;
        double first = 0.0, last = 0.0;
        for (int cycle = 0; cycle < kCycles; ++cycle)
        {
            if (make() == nullptr)
                return 1;
            last = privateMegabytes();
            if (cycle == 0)
                first = last;
            course += juce::String(last, 1).toStdString() + " ";
        }
        std::printf("%-4s  %d create/play/free cycles: %s MB  (%+.1f MB from the first)\n", name, kCycles, course.c_str(),
                    last - first);
    }
    std::fflush(stdout);
    // JUCE's clean-up at exit may still reach into the library: it stays loaded.
    if (module != nullptr)
        module->unload();
    return 0;
}
}

int main(int argc, char** argv)
{
    juce::String bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--bank")
            bank = argv[i + 1];
    if (argc >= 5 && std::string(argv[1]) == "--case")
        return runCase(argv[2], argv[3], juce::File(juce::String(argv[4])));

    const juce::File set = demoSet(bank);
    if (!set.isDirectory())
    {
        std::fprintf(stderr, "BM_FreedInstances: no demo set from %s\n", bank.toRawUTF8());
        return 1;
    }
    std::printf("demo set from %s; private memory (Private_Clean + Private_Dirty)\n", bank.toRawUTF8());
    std::fflush(stdout);
    int status = 0;
    for (const char* kind : { "free", "cycles" })
        for (const char* format : { "lv2", "clap" })
        {
            const std::string command = std::string("'") + argv[0] + "' --case " + format + " " + kind + " '"
                                        + set.getFullPathName().toStdString() + "'";
            status |= std::system(command.c_str());
        }
    return status == 0 ? 0 : 1;
}
