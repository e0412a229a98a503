// Loads the built Q7R_Electric_Piano.clap the way a CLAP host does: entry, factory, one
// instance with a minimal host, activation at 48 kHz, notes, parameters and state, then the
// module is deinitialised and unloaded.
//
// The plug-in finds its banks on its own, in the factory folder below the common application-data
// folder. As for the LV2 bundle, the test writes a one-tone bank there only when no factory folder
// exists and the location is writable, removes everything it created, and otherwise skips the
// sound check; everything else always runs.
#include "ClapProductModule.h"
#include "ClapTestHost.h"
#include "DisplayNames.h"
#include "HostScript.h"
#include "formats/FreedMemory.h"
#include "formats/clap/ClapAbi.h"
#include "plugin/cPluginPath.h"
#include "support/AudioMeasure.h"
#include "support/Deadline.h"
#include "support/HostileXml.h"
#include "support/LockCallCounter.h"
#include "support/MemoryCallCount.h"
#include "support/MemoryReturnCounter.h"
#include "support/PrivateMemory.h"
#include "support/ThreadNames.h"
#include "support/WakeCallCounter.h"
#include "Lv2Binary.h"
#include "RealDataFolders.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using realdata::kToneHz;
using clapTest::ByteStream;
using clapTest::EventList;
using clapTest::Instance;
using clapTest::kRate;

constexpr uint32_t kParameterCount = 460;
// What instances freed while another lives may leave over that one alone.
constexpr double kFreedInstancesSlackMb = 20.0;

using clapProduct::dataFolders;
using clapProduct::module;

class ClapProduct : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(module().factory, nullptr) << dlerror(); }
};

clap_id idOf(const Instance& a, const char* name)
{
    const uint32_t count = a.params->count(a.plugin);
    for (uint32_t i = 0; i < count; ++i)
    {
        clap_param_info_t info{};
        if (a.params->get_info(a.plugin, i, &info) && std::strcmp(info.name, name) == 0)
            return info.id;
    }
    ADD_FAILURE() << "no parameter " << name;
    return CLAP_INVALID_ID;
}

std::vector<double> valuesOf(const Instance& a)
{
    std::vector<double> values;
    const uint32_t count = a.params->count(a.plugin);
    for (uint32_t i = 0; i < count; ++i)
    {
        clap_param_info_t info{};
        if (a.params->get_info(a.plugin, i, &info))
            values.push_back(a.value(info.id));
    }
    return values;
}

TEST_F(ClapProduct, EntryAndFactoryDescribeTheInstrument)
{
    auto& m = module();
    EXPECT_EQ(m.entry->clap_version.major, 1u);
    ASSERT_EQ(m.factory->get_plugin_count(m.factory), 1u);
    const auto* d = m.factory->get_plugin_descriptor(m.factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "com.kestrano.q7r-electric-piano");
    EXPECT_STREQ(d->name, "Q7R Electric Piano");
    EXPECT_EQ(m.factory->get_plugin_descriptor(m.factory, 1), nullptr);
}

// Where DISPLAY names a display that does not open (no server there, or a name that names
// nothing) the editor is neither offered nor made, as the standalone program opens no window there.
TEST_F(ClapProduct, OffersNoEditorWhereTheDisplayDoesNotOpen)
{
    for (const std::string& display : displaynames::unopenable())
    {
        displaynames::ScopedDisplay scoped(display);
        Instance a(module().factory);
        ASSERT_TRUE(a.ready());
        auto* gui = static_cast<const clap_plugin_gui_t*>(a.plugin->get_extension(a.plugin, CLAP_EXT_GUI));
        ASSERT_NE(gui, nullptr);
        EXPECT_FALSE(gui->is_api_supported(a.plugin, CLAP_WINDOW_API_X11, false)) << "DISPLAY=" << display;
        EXPECT_FALSE(gui->create(a.plugin, CLAP_WINDOW_API_X11, false)) << "DISPLAY=" << display;
        gui->destroy(a.plugin);
    }
}

TEST_F(ClapProduct, ParametersWithValuesAndTexts)
{
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    EXPECT_EQ(a.params->count(a.plugin), kParameterCount);

    struct Expected
    {
        const char* name;
        double min, max, def;
        const char* defaultText;
    };
    const Expected table[] = {{"Volume", -24.0, 6.0, 0.0, "+0.0 dB"},
                              {"Master Tune", 413.9, 466.1, 440.0, "440.0 Hz"},
                              {"Coarse", -12.0, 12.0, 0.0, "+0 semi"},
                              {"Expression Assign", 0.0, 1.0, 0.0, "Expression"},
                              {"EFX1 Chorus:Intensity", 0.0, 100.0, 25.0, "25%"},
                              {"Reverb On", 0.0, 1.0, 1.0, nullptr}};
    for (const auto& e : table)
    {
        const clap_id id = idOf(a, e.name);
        const uint32_t count = a.params->count(a.plugin);
        clap_param_info_t info{};
        for (uint32_t i = 0; i < count && info.id != id; ++i)
            a.params->get_info(a.plugin, i, &info);
        ASSERT_EQ(info.id, id) << e.name;
        EXPECT_NEAR(info.min_value, e.min, 1e-4) << e.name;
        EXPECT_NEAR(info.max_value, e.max, 1e-4) << e.name;
        EXPECT_NEAR(info.default_value, e.def, 1e-4) << e.name;
        EXPECT_NEAR(a.value(id), e.def, 1e-4) << e.name;
        if (e.defaultText != nullptr)
        {
            char text[64] = {};
            ASSERT_TRUE(a.params->value_to_text(a.plugin, id, e.def, text, sizeof(text))) << e.name;
            // The unit appears once: the label never repeats the name or the text's own unit.
            EXPECT_STREQ(text, e.defaultText);
            double back = 0.0;
            ASSERT_TRUE(a.params->text_to_value(a.plugin, id, text, &back)) << text;
            EXPECT_NEAR(back, e.def, 1e-4) << "what the host shows reads back: " << text;
        }
    }

    double v = 0.0;
    ASSERT_TRUE(a.params->text_to_value(a.plugin, idOf(a, "Master Tune"), "430.0 Hz", &v));
    EXPECT_NEAR(v, 430.0, 1e-3);
    a.setByFlush(idOf(a, "Volume"), -9.0);
    EXPECT_NEAR(a.value(idOf(a, "Volume")), -9.0, 1e-4);
    a.setByFlush(idOf(a, "Volume"), 50.0);
    EXPECT_NEAR(a.value(idOf(a, "Volume")), 6.0, 1e-4) << "out-of-range values are clamped";
}

// A host's typed text is a number written whole, in a unit the parameter shows, or one of the
// parameter's own texts; the plug-in refuses anything else rather than read its leading digits.
TEST_F(ClapProduct, TypedTextsThatAreNotWholeNumbersAreRefused)
{
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    struct Case
    {
        const char* name;
        const char* text;
        bool taken;
        double value;
    };
    const Case cases[] = {
        {"Master Tune", "44O", false, 0},        {"Master Tune", "--440", false, 0},
        {"Master Tune", "4 40", false, 0},       {"Master Tune", "0x1B8", false, 0},
        {"Master Tune", "4.4.0", false, 0},      {"Master Tune", "440 Hzz", false, 0},
        {"Master Tune", "441", true, 441.0},     {"Master Tune", "+430.5 hz", true, 430.5},
        {"Master Tune", "450.", true, 450.0},    {"Volume", "-3.5 dB", true, -3.5},
        {"Volume", "-3.5dBx", false, 0},         {"EFX1 Chorus:Intensity", "0x10", false, 0},
        {"EFX1 Chorus:Intensity", "3O", false, 0}, {"EFX1 Chorus:Intensity", "40%", true, 40.0},
        {"EFX1 Chorus:Intensity", "40", true, 40.0}, {"EFX1 Wah-Wah:Low Q", "1..5", false, 0},
        {"EFX1 Wah-Wah:Low Q", "1.5", true, 15.0}, {"EFX1 Compressor:Ratio", "3:1", true, 6.0},
        {"Expression Assign", "FX Manual", true, 1.0}, {"Expression Assign", "Manual", false, 0},
        {"Reverb On", "off", true, 0.0},         {"Reverb On", "1x", false, 0},
    };
    for (const auto& c : cases)
    {
        double v = -12345.0;
        EXPECT_EQ(a.params->text_to_value(a.plugin, idOf(a, c.name), c.text, &v), c.taken) << c.name << " " << c.text;
        if (c.taken)
        {
            EXPECT_NEAR(v, c.value, 1e-3) << c.name << " " << c.text;
        }
    }
}

// The LV2 bundle's parameters as dsp.ttl lists them: the names of each one's values (its scale
// points, by value) and whether the plug-in lists it for hosts to write.
struct TurtleParameter
{
    std::map<double, std::string> names;
    bool writable = false;
};

std::map<std::string, TurtleParameter> turtleParameters()
{
    const juce::String ttl =
        juce::File(Q7R_LV2_DIR).getChildFile("Q7R_Electric_Piano.lv2/dsp.ttl").loadFileAsString();
    std::map<std::string, TurtleParameter> parameters;
    const juce::String head = "\n\ta lv2:Parameter ;";
    for (int at = ttl.indexOf(head); at >= 0; at = ttl.indexOf(at + 1, head))
    {
        const int start = ttl.substring(0, at).lastIndexOf("\nplug:") + 6;
        const int end = ttl.indexOf(at, " .\n");
        const juce::String block = ttl.substring(at, end);
        auto& parameter = parameters[ttl.substring(start, at).toStdString()];
        const juce::String label = "rdfs:label \"", value = "rdf:value ";
        const int points = block.indexOf("lv2:scalePoint");
        for (int point = points; points >= 0 && (point = block.indexOf(point, label)) >= 0; ++point)
        {
            const int nameStart = point + label.length();
            const int valueAt = block.indexOf(nameStart, value);
            parameter.names[block.substring(valueAt + value.length()).getDoubleValue()] =
                block.substring(nameStart, block.indexOf(nameStart, "\" ;")).toStdString();
        }
    }
    const int writable = ttl.indexOf("\tpatch:writable");
    const juce::String list = ttl.substring(writable, ttl.indexOf(writable, " ;\n") + 2);
    for (auto& [id, parameter] : parameters)
        parameter.writable = list.contains("\t\tplug:" + juce::String(id) + " ");
    return parameters;
}

// Every choice reaches a CLAP host as an enumeration over its whole range, its values named both
// ways (the text of each value, typed in any case, gives the value back; a number does not, as
// the parameter shows none), and the LV2 bundle names the same values; a parameter that does
// nothing is offered to neither format's hosts.
TEST_F(ClapProduct, EveryChoiceNamesItsValuesAsTheLv2BundleDoes)
{
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    std::map<clap_id, clap_param_info_t> infos;
    for (uint32_t i = 0; i < a.params->count(a.plugin); ++i)
    {
        clap_param_info_t info{};
        ASSERT_TRUE(a.params->get_info(a.plugin, i, &info));
        infos[info.id] = info;
    }
    const auto text = [&](clap_id id, double value) {
        char buffer[128] = {};
        EXPECT_TRUE(a.params->value_to_text(a.plugin, id, value, buffer, sizeof(buffer)));
        return std::string(buffer);
    };

    // The choices a host used to see as bare numbers, and the texts of a few of their values.
    const struct
    {
        const char* id;
        double max;
        std::map<double, std::string> named;
    } choices[] = {
        { "efx1Type", 17, { { 0, "Thru" }, { 8, "Delay" }, { 17, "Compressor" } } },
        { "efx2Type", 17, { { 15, "Wah-Wah" } } },
        { "efx3Type", 17, { { 10, "TripleTap Delay" } } },
        { "revType", 23, { { 0, "Hall" }, { 23, "AmpSpring" } } },
        { "velcompPreset", 23, {} },
        { "temperamentPreset", 25, { { 0, "Equal Flat" }, { 25, "USER 3" } } },
        { "temperamentRoot", 11, { { 0, "C" }, { 1, "C#" }, { 11, "B" } } },
        { "exprAssign", 1, { { 0, "Expression" }, { 1, "FX Manual" } } },
    };
    for (const auto& choice : choices)
    {
        SCOPED_TRACE(choice.id);
        const auto found = infos.find(clapTest::fnv1a(choice.id));
        ASSERT_NE(found, infos.end());
        const clap_param_info_t& info = found->second;
        EXPECT_EQ(info.flags & (CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_STEPPED), CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_STEPPED);
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, choice.max);
        for (const auto& [value, name] : choice.named)
            EXPECT_EQ(text(info.id, value), name);
        // A value's whole number, bare, is taken as hosts type it; no other number is.
        const struct
        {
            std::string typed;
            double value; // < 0: refused
        } numbers[] = {
            { "0", 0 },
            { " 1 ", 1 },
            { std::to_string(static_cast<int>(choice.max)), choice.max },
            { std::to_string(static_cast<int>(choice.max) + 1), -1 },
            { "-1", -1 },
            { "1.5", -1 },
            { "1x", -1 },
            { "1 %", -1 },
            { "one", -1 },
        };
        for (const auto& number : numbers)
        {
            double value = -12345.0;
            const bool taken = a.params->text_to_value(a.plugin, info.id, number.typed.c_str(), &value);
            EXPECT_EQ(taken, number.value >= 0) << '"' << number.typed << '"';
            if (taken)
            {
                EXPECT_EQ(value, number.value) << '"' << number.typed << '"';
            }
        }
    }
    double delay = -1.0;
    EXPECT_TRUE(a.params->text_to_value(a.plugin, clapTest::fnv1a("efx1Type"), "dELAY", &delay));
    EXPECT_EQ(delay, 8.0);

    const auto turtle = turtleParameters();
    ASSERT_EQ(turtle.size(), infos.size());
    for (const auto& [id, parameter] : turtle)
    {
        SCOPED_TRACE(id);
        const auto found = infos.find(clapTest::fnv1a(id.c_str()));
        ASSERT_NE(found, infos.end());
        const clap_param_info_t& info = found->second;
        const bool enumeration = (info.flags & CLAP_PARAM_IS_ENUM) != 0;
        if (enumeration)
        {
            // Every whole value of the range named, and read back from its name.
            ASSERT_EQ(parameter.names.size(), static_cast<size_t>(info.max_value - info.min_value + 1));
            // Frequencies, ratios: a number typed is the quantity shown.
            const bool showsNumbers = std::any_of(parameter.names.begin(), parameter.names.end(), [](const auto& named) {
                return !named.second.empty() && std::strchr("0123456789+-.", named.second[0]) != nullptr;
            });
            for (double value = info.min_value; value <= info.max_value; ++value)
            {
                const std::string name = text(info.id, value);
                double back = -12345.0;
                EXPECT_TRUE(a.params->text_to_value(a.plugin, info.id, name.c_str(), &back)) << name;
                EXPECT_EQ(back, value) << name;
                EXPECT_TRUE(a.params->text_to_value(a.plugin, info.id, juce::String(name).toLowerCase().toRawUTF8(), &back));
                // Its number too, where the choice shows names, not numbers.
                if (!showsNumbers)
                {
                    const juce::String number(static_cast<int>(value));
                    EXPECT_TRUE(a.params->text_to_value(a.plugin, info.id, number.toRawUTF8(), &back)) << number;
                    EXPECT_EQ(back, value) << number;
                }
            }
            if (!showsNumbers)
                for (const double outside : { info.min_value - 1, info.max_value + 1 })
                {
                    double back = -12345.0;
                    const juce::String number(static_cast<int>(outside));
                    EXPECT_FALSE(a.params->text_to_value(a.plugin, info.id, number.toRawUTF8(), &back)) << number;
                }
        }
        // The names the bundle gives (the switches' Off and On among them) are the CLAP's texts.
        for (const auto& [value, name] : parameter.names)
            EXPECT_EQ(text(info.id, value), name) << "at " << value;
        // The switches, named Off and On in the bundle, stay switches for a CLAP host.
        const bool isSwitch = id == "revEnable" || juce::String(id).matchesWildcard("efx?On", false);
        EXPECT_EQ(enumeration, !parameter.names.empty() && !isSwitch);
        const bool offered = id != "dummy";
        EXPECT_EQ(parameter.writable, offered);
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, offered);
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_HIDDEN) == 0, offered);
    }
}

TEST_F(ClapProduct, StateTravelsToASecondInstance)
{
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    const std::vector<double> defaults = valuesOf(a);
    a.setByFlush(idOf(a, "Volume"), -9.0);
    a.setByFlush(idOf(a, "Master Tune"), 430.0);
    a.setByFlush(idOf(a, "Reverb On"), 0.0);
    a.setByFlush(idOf(a, "Master Pan"), 31.0);
    const std::vector<double> saved = valuesOf(a);
    EXPECT_NE(saved, defaults);
    const auto bytes = a.save();
    ASSERT_FALSE(bytes.empty());

    Instance b(module().factory);
    ASSERT_TRUE(b.ready());
    EXPECT_EQ(valuesOf(b), defaults);
    ByteStream in;
    in.bytes = bytes;
    ASSERT_TRUE(b.state->load(b.plugin, &in.is));
    const std::vector<double> restored = valuesOf(b);
    ASSERT_EQ(restored.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(restored[i], saved[i]) << "parameter " << i;
    EXPECT_EQ(b.save(), bytes);
}

// state.load answers false for a state it refused, and the instance stays as it was; a state
// with a stored NaN is taken but keeps that parameter's value.
TEST_F(ClapProduct, RefusedStatesLoadFalseAndChangeNothing)
{
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    const clap_id volume = idOf(a, "Volume");
    a.setByFlush(volume, -9.0);
    const auto before = a.save();
    const std::vector<double> values = valuesOf(a);

    const auto load = [&a](const std::string& bytes) {
        ByteStream in;
        in.bytes.assign(bytes.begin(), bytes.end());
        in.chunk = 1 << 20;
        testing::internal::CaptureStderr();
        bool loaded = false;
        {
            const testsupport::Deadline deadline("a state load", std::chrono::seconds(60));
            loaded = a.state->load(a.plugin, &in.is);
        }
        return std::make_pair(loaded, testing::internal::GetCapturedStderr());
    };
    for (const auto& c : hostileXml::states(std::string(before.begin(), before.end())))
    {
        const auto [loaded, log] = load(c.bytes);
        EXPECT_FALSE(loaded) << c.name;
        if (!c.bytes.empty())
        {
            EXPECT_NE(log.find("Saved state refused"), std::string::npos) << c.name << ": " << log;
        }
        EXPECT_EQ(valuesOf(a), values) << c.name;
        EXPECT_EQ(a.save(), before) << c.name;
    }

    const auto [loaded, log] = load(hostileXml::framed(
        "<data><TAVU_Parameters><PARAM id=\"masterVolume\" value=\"nan\"/><PARAM id=\"masterPan\" value=\"20\"/>"
        "</TAVU_Parameters></data>"));
    EXPECT_TRUE(loaded) << log;
    EXPECT_EQ(a.value(volume), -9.0);
    EXPECT_EQ(a.value(idOf(a, "Master Pan")), 20.0);
    EXPECT_TRUE(load(std::string(before.begin(), before.end())).first);
    EXPECT_EQ(valuesOf(a), values);
}

// A state at the reader's bounds is taken; what the plug-in saves after it is a state the reader
// takes back, or nothing, with state.save answering false (the host keeps what it had).
TEST_F(ClapProduct, StatesAtTheReadersBoundsSaveNothingTheyCannotReadBack)
{
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    for (const auto& c : hostileXml::atTheBounds())
    {
        const std::string bytes = hostileXml::framed(c.bytes);
        ByteStream in;
        in.bytes.assign(bytes.begin(), bytes.end());
        in.chunk = 1 << 20;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(a.state->load(a.plugin, &in.is)) << c.name;
        std::vector<uint8_t> saved;
        clap_ostream_t os{ &saved, [](const clap_ostream_t* s, const void* b, uint64_t n) -> int64_t {
                              auto* v = static_cast<std::vector<uint8_t>*>(s->ctx);
                              v->insert(v->end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
                              return static_cast<int64_t>(n);
                          } };
        const bool written = a.state->save(a.plugin, &os);
        const std::string log = testing::internal::GetCapturedStderr();
        if (written)
        {
            Instance b(module().factory);
            ASSERT_TRUE(b.ready());
            ByteStream back;
            back.bytes = saved;
            back.chunk = 1 << 20;
            testing::internal::CaptureStderr();
            EXPECT_TRUE(b.state->load(b.plugin, &back.is)) << c.name << ": " << testing::internal::GetCapturedStderr();
        }
        else
        {
            EXPECT_TRUE(saved.empty()) << c.name;
            EXPECT_NE(log.find("State not saved"), std::string::npos) << c.name << ": " << log;
        }
    }
}

// NaN from the host, by flush or in a block's events, leaves every parameter as it was and
// nothing of it is saved.
TEST_F(ClapProduct, ParameterValuesThatAreNotNumbersChangeNothing)
{
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    a.setByFlush(idOf(a, "Volume"), -9.0);
    const std::vector<double> values = valuesOf(a);
    const auto before = a.save();
    const char* const names[] = {"Volume", "Master Tune", "Sound Id", "Reverb Type", "Reverb On", "EFX1 Type"};
    EventList events;
    for (const char* name : names)
    {
        a.setByFlush(idOf(a, name), std::nan(""));
        events.param(0, idOf(a, name), std::nan(""));
    }
    a.activate();
    a.process(512, events);
    EXPECT_EQ(valuesOf(a), values);
    EXPECT_EQ(a.save(), before);
}

TEST_F(ClapProduct, ActivatesAndPlaysNotes)
{
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    a.setByFlush(idOf(a, "Reverb On"), 0.0);
    a.activate();

    // Silence without notes, with or without banks.
    const auto quiet = a.render(4800, {512, 100, 64});
    EXPECT_NE(a.lastStatus, CLAP_PROCESS_ERROR);
    EXPECT_EQ(audio::peak(quiet), 0.0);

    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName()
                     << " (an installed factory folder is left alone, or the location is not writable)";

    EventList on;
    on.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8);
    const auto held = a.render(24000, {512, 100}, on);
    const double level = audio::rms(held.data() + 4800, 19200);
    EXPECT_GT(audio::toDecibels(level), -40.0);
    EXPECT_NEAR(audio::centsBetween(audio::zeroCrossingFrequency(held.data() + 4800, 19200, kRate), kToneHz), 0.0,
                5.0);

    EventList off;
    off.note(CLAP_EVENT_NOTE_OFF, 0, 60, 0.0);
    const auto release = a.render(48000, {512}, off);
    EXPECT_LT(audio::rms(release.data() + 33600, 14400), level * 1e-3) << "silent after the release";
}
// JUCE's timer thread wakes ten times a second for good once started: an instance that plays
// without an editor leaves it unstarted, however long the host serves its loop.
TEST_F(ClapProduct, AnInstanceWithoutAnEditorStartsNoTimerThread)
{
    const auto timerThreads = [] { return testsupport::threadsNamed("JUCE Timer"); };
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    a.activate();
    EventList on;
    on.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8);
    a.render(4800, {512}, on);
    // Served until the thread shows (the old way, at the first turn of the loop) or for a second.
    EXPECT_FALSE(a.serveLoopUntil(
        [&] {
            a.render(512, {512});
            return timerThreads() > 0;
        },
        std::chrono::seconds(1)));
}

// Every Master Tune the host sets plays what it says, to a tenth of a cent: the lowest (413.9 Hz),
// the usual baroque pitch (415.0 Hz) and the highest (466.1 Hz), against 440 Hz.
TEST_F(ClapProduct, EveryMasterTuneTheHostSetsPlaysWhatItSays)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    const auto pitchAt = [](double hertz) {
        Instance a(module().factory);
        EXPECT_TRUE(a.ready());
        a.setByFlush(idOf(a, "Reverb On"), 0.0);
        a.setByFlush(idOf(a, "Master Tune"), hertz);
        a.activate();
        EventList on;
        on.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8);
        const auto held = a.render(24000, { 512 }, on);
        return audio::zeroCrossingFrequency(held.data() + 4800, 19200, kRate);
    };
    const double at440 = pitchAt(440.0);
    ASSERT_GT(at440, 0.0);
    for (const double hertz : { 413.9, 415.0, 466.1 })
        EXPECT_NEAR(1200.0 * std::log2(hertz / 440.0), audio::centsBetween(pitchAt(hertz), at440), 0.1) << hertz << " Hz";
}

// A process call of no frames renders nothing but plays its events at once: a chord's note-offs
// (as note events or MIDI), All Notes Off (123) or All Sound Off (120) end the chord as a block's
// note-offs do, and a note-on starts its note.
TEST_F(ClapProduct, ACallOfNoFramesPlaysItsEvents)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName()
                     << " (an installed factory folder is left alone, or the location is not writable)";
    constexpr int16_t kChord[] = { 60, 64, 67 };
    struct Case
    {
        const char* name;
        bool noFrames;
        std::function<void(EventList&)> events;
        bool sounds;
    };
    const auto noteOffs = [&](EventList& e) {
        for (const int16_t key : kChord)
            e.note(CLAP_EVENT_NOTE_OFF, 0, key, 0.0);
    };
    const Case cases[] = {
        { "note-offs in a block", false, noteOffs, false },
        { "note-offs", true, noteOffs, false },
        { "MIDI note-offs", true,
          [&](EventList& e) {
              for (const int16_t key : kChord)
                  e.midi(0, 0x80, static_cast<uint8_t>(key), 0);
          },
          false },
        { "all notes off", true, [](EventList& e) { e.midi(0, 0xb0, 123, 0); }, false },
        { "all sound off", true, [](EventList& e) { e.midi(0, 0xb0, 120, 0); }, false },
        { "a note-on", true, [](EventList& e) { e.note(CLAP_EVENT_NOTE_ON, 0, 72, 0.8); }, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance a(module().factory);
        ASSERT_TRUE(a.ready());
        a.setByFlush(idOf(a, "Reverb On"), 0.0);
        a.activate();
        EventList chord;
        if (!c.sounds)
            for (const int16_t key : kChord)
                chord.note(CLAP_EVENT_NOTE_ON, 0, key, 0.8);
        const auto before = a.render(4800, { 512 }, chord);
        EventList events, none;
        c.events(events);
        if (c.noFrames)
        {
            const auto nothing = a.process(0, events);
            EXPECT_NE(a.lastStatus, CLAP_PROCESS_ERROR);
            EXPECT_TRUE(nothing.first.empty());
        }
        const auto after = a.render(48000, { 512 }, c.noFrames ? none : events);
        const double early = audio::rms(after.data() + 2400, 9600);
        const double late = audio::rms(after.data() + 33600, 14400);
        if (c.sounds)
        {
            EXPECT_EQ(audio::peak(before), 0.0);
            EXPECT_GT(audio::toDecibels(early), -40.0) << "the note sounds";
            EXPECT_GT(late, early * 1e-2) << "and is held";
        }
        else
        {
            EXPECT_GT(audio::toDecibels(audio::rms(before.data() + 2400, 2400)), -40.0) << "the chord sounds";
            EXPECT_LT(late, audio::rms(before.data() + 2400, 2400) * 1e-3) << "silent after the release";
        }
    }
}

// The largest step between neighbouring samples: a click shows as a step far above the note's own.
double largestStep(const std::vector<float>& audio, size_t from, size_t to)
{
    double step = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, audio.size()); ++i)
        step = std::max(step, static_cast<double>(std::abs(audio[i] - audio[i - 1])));
    return step;
}

// A choke of one key stops it within a few milliseconds, whether the sustain pedal, the
// sostenuto pedal or nothing holds it, fading as All Sound Off does rather than stepping, and
// with no key-off noise; the note's own ids and a wildcard key choke alike.
TEST_F(ClapProduct, AChokeStopsItsKeyAtOncePedalOrNot)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    struct Case
    {
        const char* name;
        uint8_t pedal;    // controller holding the key, 0 for none
        int16_t key;      // of the choke
        int32_t noteId;   // of the choke
    };
    for (const Case& c : { Case { "under the sustain pedal", 64, 60, -1 }, Case { "under the sostenuto pedal", 66, 60, -1 },
                           Case { "without a pedal", 0, 60, -1 }, Case { "by its note id", 64, -1, 7 },
                           Case { "by its key and note id", 64, 60, 7 } })
    {
        SCOPED_TRACE(c.name);
        Instance a(module().factory);
        ASSERT_TRUE(a.ready());
        a.setByFlush(idOf(a, "Reverb On"), 0.0);
        a.activate();
        EventList on;
        on.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8, 0, 7);
        if (c.pedal != 0)
            on.midi(10, 0xB0, c.pedal, 127);
        const auto held = a.render(24000, {512}, on);
        const double level = audio::rms(held.data() + 12000, 12000);
        ASSERT_GT(audio::toDecibels(level), -40.0);

        // The choke 100 frames into a block.
        EventList choke;
        choke.note(CLAP_EVENT_NOTE_CHOKE, 100, c.key, 0.0, 0, c.noteId);
        const auto after = a.render(24000, {512}, choke);
        const size_t fewMs = 100 + static_cast<size_t>(0.005 * kRate) + 64;
        const double rest = audio::rms(after.data() + fewMs, 4800);
        std::printf("%-28s held %+6.1f dBFS, 5 ms after the choke %+6.1f dBFS\n", c.name, audio::toDecibels(level),
                    audio::toDecibels(rest));
        EXPECT_LT(rest, level * 1e-3) << "still sounding a few milliseconds after the choke";
        EXPECT_LT(audio::rms(after.data() + 4800, 19200), level * 1e-4) << "a noise after the choke";
        EXPECT_LT(largestStep(after, 0, fewMs), 2.0 * largestStep(held, 12000, 24000)) << "the choke clicks";
    }
}

// A note-off or a choke addresses notes as CLAP has it: a note id a note has means that note alone,
// whatever key is given, a key means the notes on it, and only both wildcards mean every note.
TEST_F(ClapProduct, NoteEndsMatchTheirNoteIdsAndKeys)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    const double fifth = kToneHz * std::pow(2.0, 7.0 / 12.0);
    struct Case
    {
        const char* name;
        uint16_t type;
        int16_t key;
        int32_t noteId;
        bool endsC, endsG;
    };
    for (const Case& c : { Case { "note-off of id 60, wildcard key", CLAP_EVENT_NOTE_OFF, -1, 60, true, false },
                           Case { "choke of id 67, wildcard key", CLAP_EVENT_NOTE_CHOKE, -1, 67, false, true },
                           Case { "note-off of an id no note has", CLAP_EVENT_NOTE_OFF, -1, 5, false, false },
                           Case { "note-off of key 67 with key 60's note id", CLAP_EVENT_NOTE_OFF, 67, 60, true, false },
                           Case { "note-off of key 67, wildcard id", CLAP_EVENT_NOTE_OFF, 67, -1, false, true },
                           Case { "note-off of every key", CLAP_EVENT_NOTE_OFF, -1, -1, true, true } })
    {
        SCOPED_TRACE(c.name);
        Instance a(module().factory);
        ASSERT_TRUE(a.ready());
        a.setByFlush(idOf(a, "Reverb On"), 0.0);
        a.activate();
        EventList on;
        on.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8, 0, 60);
        on.note(CLAP_EVENT_NOTE_ON, 0, 67, 0.8, 0, 67);
        const auto held = a.render(24000, {512}, on);
        EventList end;
        end.note(c.type, 0, c.key, 0.0, 0, c.noteId);
        const auto after = a.render(48000, {512}, end);
        const auto magnitude = [](const std::vector<float>& audio, double hz) {
            return audio::toneMagnitude(audio.data() + audio.size() - 9600, 9600, hz, kRate);
        };
        for (const auto& [hz, ends] : { std::pair { kToneHz, c.endsC }, std::pair { fifth, c.endsG } })
        {
            SCOPED_TRACE(hz);
            if (ends)
                EXPECT_LT(magnitude(after, hz), magnitude(held, hz) * 1e-2) << "the note sounds on";
            else
                EXPECT_GT(magnitude(after, hz), magnitude(held, hz) * 0.5) << "a note it does not address ended";
        }
    }
}

// Events at frames past the block play at its last frame in the order they came, as the LV2 plays
// them: a note-off at frame 2^31 or 2^32 - 1 of the block its note-on starts in at frame 100 ends
// the note, and so does a note-off at 511 listed after a note-on at 600.
TEST_F(ClapProduct, FramesPastTheBlockPlayAtItsEnd)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    struct Case
    {
        const char* name;
        uint32_t onAt;
        int64_t offAt; // -1: no note-off
        bool rings;
    };
    for (const Case& c : { Case { "no note-off", 100, -1, true }, Case { "a note-off at frame 2^31", 100, int64_t(1) << 31, false },
                           Case { "a note-off at frame 2^32 - 1", 100, (int64_t(1) << 32) - 1, false },
                           Case { "a note-on at 600 listed before a note-off at 511", 600, 511, false } })
    {
        SCOPED_TRACE(c.name);
        Instance a(module().factory);
        ASSERT_TRUE(a.ready());
        a.activate();
        EventList events;
        events.note(CLAP_EVENT_NOTE_ON, c.onAt, 60, 0.8);
        if (c.offAt >= 0)
            events.note(CLAP_EVENT_NOTE_OFF, static_cast<uint32_t>(c.offAt), 60, 0.0);
        const auto out = a.render(96000, { 512 }, events);
        const double late = audio::rms(out.data() + 72000, 24000);
        std::printf("%-50s 1.5 s on: %+6.1f dBFS\n", c.name, audio::toDecibels(late));
        if (c.rings)
            EXPECT_GT(audio::toDecibels(late), -40.0) << "a held note is heard";
        else
            EXPECT_LT(audio::toDecibels(late), -60.0) << "the note rings on";
    }
}

// Every voice the host opens with a note-on ends with one note-end of its own port, channel, key
// and note id, in the block whose render lets the last of its sound go: after a release, a choke,
// the sustain pedal going up, All Notes Off (as the controller and as a note-off of every key) or
// All Sound Off; a key struck again while its first voice rings, a note without an id, notes on
// two channels and a MIDI note-on alike. None comes while the note sounds, none twice, none for a
// voice nobody opened (a deactivation's note-ends: NothingSoundsOnAfterAReactivationOrAReset).
TEST_F(ClapProduct, EveryVoiceTheHostOpenedEndsOnceWhenItsSoundEnds)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    constexpr uint32_t kFrames = 512;
    constexpr int kBlocks = 140;
    constexpr int kEnding = 20; // the block of the event that ends the notes (the last one, if several)
    struct Opened
    {
        int16_t port, channel, key;
        int32_t id;
        bool operator<(const Opened& o) const
        {
            return std::tie(port, channel, key, id) < std::tie(o.port, o.channel, o.key, o.id);
        }
    };
    struct Case
    {
        const char* name;
        std::map<int, std::function<void(EventList&)>> blocks;
        std::vector<Opened> opened;
        int ending = kEnding;
    };
    const auto on = [](int16_t key, int32_t id, int16_t channel = 0) {
        return [=](EventList& e) { e.note(CLAP_EVENT_NOTE_ON, 100, key, 0.8, channel, id); };
    };
    const auto off = [](int16_t key, int32_t id, int16_t channel = 0) {
        return [=](EventList& e) { e.note(CLAP_EVENT_NOTE_OFF, 300, key, 0.5, channel, id); };
    };
    const auto both = [](std::function<void(EventList&)> a, std::function<void(EventList&)> b) {
        return [=](EventList& e) { a(e); b(e); };
    };
    const auto controller = [](uint8_t number, uint8_t value) {
        return [=](EventList& e) { e.midi(300, 0xB0, number, value); };
    };
    std::vector<Case> cases = {
        { "a release", { { 0, on(60, 11) }, { kEnding, off(60, 11) } }, { { 0, 0, 60, 11 } } },
        { "a release of the note's id, wildcard key", { { 0, on(60, 11) }, { kEnding, off(-1, 11) } },
          { { 0, 0, 60, 11 } } },
        { "a choke", { { 0, on(60, 12) }, { kEnding, [](EventList& e) { e.note(CLAP_EVENT_NOTE_CHOKE, 300, 60, 0.0, 0, 12); } } },
          { { 0, 0, 60, 12 } } },
        { "a choke of the note's id under the pedal",
          { { 0, both(on(60, 13), controller(64, 127)),  }, { kEnding, [](EventList& e) { e.note(CLAP_EVENT_NOTE_CHOKE, 300, -1, 0.0, 0, 13); } } },
          { { 0, 0, 60, 13 } } },
        { "the sustain pedal up", { { 0, both(on(60, 14), controller(64, 127)) }, { 10, off(60, 14) }, { 40, controller(64, 0) } },
          { { 0, 0, 60, 14 } }, 40 },
        { "All Notes Off", { { 0, both(on(60, 15), on(64, 16)) }, { kEnding, controller(123, 0) } },
          { { 0, 0, 60, 15 }, { 0, 0, 64, 16 } } },
        { "a note-off of every key and channel",
          { { 0, both(on(60, 17), on(64, 18, 3)) }, { kEnding, [](EventList& e) { e.note(CLAP_EVENT_NOTE_OFF, 300, -1, 0.5, -1, -1); } } },
          { { 0, 0, 60, 17 }, { 0, 3, 64, 18 } } },
        { "All Notes Off under the pedal, then the pedal up",
          { { 0, both(on(60, 19), controller(64, 127)) }, { 10, controller(123, 0) }, { 40, controller(64, 0) } },
          { { 0, 0, 60, 19 } }, 40 },
        { "All Sound Off under the pedal", { { 0, both(on(60, 20), controller(64, 127)) }, { kEnding, controller(120, 0) } },
          { { 0, 0, 60, 20 } } },
        { "a key struck again while it rings", { { 0, on(60, 21) }, { 10, off(60, 21) }, { 11, on(60, 22) }, { kEnding, off(60, 22) } },
          { { 0, 0, 60, 21 }, { 0, 0, 60, 22 } } },
        { "notes without an id on two channels", { { 0, both(on(60, -1), on(67, -1, 5)) }, { kEnding, both(off(60, -1), off(67, -1, 5)) } },
          { { 0, 0, 60, -1 }, { 0, 5, 67, -1 } } },
        { "a MIDI note-on and note-off", { { 0, [](EventList& e) { e.midi(100, 0x92, 62, 100); } }, { kEnding, [](EventList& e) { e.midi(300, 0x82, 62, 0); } } },
          { { 0, 2, 62, -1 } } },
        { "a note-on and its note-off in one block", { { kEnding, both(on(60, 23), off(60, 23)) } }, { { 0, 0, 60, 23 } } },
    };
    // One key struck twelve times under the pedal, each a voice of its own, all let go with the pedal.
    Case repeated { "a key struck twelve times under the pedal", { { 0, controller(64, 127) }, { 40, controller(64, 0) } }, {}, 40 };
    for (int32_t strike = 0; strike < 12; ++strike)
    {
        repeated.blocks[1 + 2 * strike] = on(60, 100 + strike);
        repeated.blocks[2 + 2 * strike] = off(60, 100 + strike);
        repeated.opened.push_back({ 0, 0, 60, 100 + strike });
    }
    cases.push_back(repeated);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance a(module().factory);
        ASSERT_TRUE(a.ready());
        a.setByFlush(idOf(a, "Reverb On"), 0.0);
        a.activate();
        std::vector<double> peaks;
        std::map<Opened, std::vector<int>> ends; // the blocks each voice was ended in
        int stray = 0;
        for (int block = 0; block < kBlocks; ++block)
        {
            EventList events;
            if (const auto found = c.blocks.find(block); found != c.blocks.end())
                found->second(events);
            clapTest::OutputEvents out;
            const auto [left, right] = a.process(kFrames, events, &out);
            peaks.push_back(std::max(audio::peak(left), audio::peak(right)));
            for (size_t i = 0; i < out.events.size(); ++i)
            {
                const clap_event_header_t& header = out.at(i);
                if (header.type != CLAP_EVENT_NOTE_END)
                    continue;
                ASSERT_EQ(sizeof(clap_event_note_t), header.size);
                EXPECT_LT(header.time, kFrames);
                const auto& note = reinterpret_cast<const clap_event_note_t&>(header);
                const Opened voice{ note.port_index, note.channel, note.key, note.note_id };
                if (std::find_if(c.opened.begin(), c.opened.end(), [&](const Opened& o) { return !(o < voice) && !(voice < o); })
                    == c.opened.end())
                    ++stray;
                ends[voice].push_back(block);
            }
        }
        const double held = *std::max_element(peaks.begin(), peaks.begin() + c.ending + 1);
        ASSERT_GT(audio::toDecibels(held), -40.0) << "the notes sound";
        EXPECT_EQ(0, stray) << "note-ends of voices nobody opened";
        int last = 0;
        for (const Opened& voice : c.opened)
        {
            SCOPED_TRACE("key " + std::to_string(voice.key) + ", id " + std::to_string(voice.id));
            const auto found = ends.find(voice);
            ASSERT_NE(found, ends.end()) << "no note-end";
            ASSERT_EQ(1u, found->second.size()) << "note-ends: " << found->second.size();
            const int at = found->second.front();
            EXPECT_GE(at, c.ending) << "a note-end before the note was let go";
            last = std::max(last, at);
        }
        // Not early: nothing of the notes is heard after the block of the last note-end. In time:
        // at most a block after the output fell under -100 dBFS (a voice ends under -104 dB; the
        // engine's last 64 frames may be carried over into the next block).
        double after = 0.0;
        for (int block = last + 1; block < kBlocks; ++block)
            after = std::max(after, peaks[static_cast<size_t>(block)]);
        int silentFrom = c.ending;
        while (silentFrom < kBlocks && peaks[static_cast<size_t>(silentFrom)] > 1e-5)
            ++silentFrom;
        std::printf("%-50s held %+6.1f dBFS, last note-end in block %d (released in %d, silent from %d), "
                    "after it %+6.1f dBFS\n",
                    c.name, audio::toDecibels(held), last, c.ending, silentFrom, audio::toDecibels(after));
        EXPECT_LT(after, held * 1e-3) << "the notes sound on after their note-ends";
        EXPECT_LE(last, silentFrom + 1) << "the note-end comes blocks after the notes fell silent";
    }
}

// All Notes Off, as a MIDI controller or as a CLAP note-off for every key, lets the key up as its
// own note-off does: the sustain or sostenuto pedal holds it as loud as after that note-off,
// until the pedal goes up, Reset All Controllers comes or All Sound Off comes.
TEST_F(ClapProduct, AllNotesOffLeavesWhatThePedalsHold)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    enum Release
    {
        kNoteOff,
        kAllNotesOff,
        kWildcardNoteOff
    };
    const auto take = [](uint8_t pedal, Release release, uint8_t ending, uint8_t endingValue) {
        Instance a(module().factory);
        EXPECT_TRUE(a.ready());
        a.setByFlush(idOf(a, "Reverb On"), 0.0);
        a.activate();
        EventList on;
        on.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8);
        on.midi(10, 0xB0, pedal, 127);
        std::vector<float> audio = a.render(24000, {512}, on);
        EventList up;
        if (release == kNoteOff)
            up.note(CLAP_EVENT_NOTE_OFF, 0, 60, 0.5);
        else if (release == kAllNotesOff)
            up.midi(0, 0xB0, 123, 0);
        else
            up.note(CLAP_EVENT_NOTE_OFF, 0, -1, 0.5, -1);
        const auto held = a.render(72000, {512}, up);
        audio.insert(audio.end(), held.begin(), held.end());
        EventList end;
        end.midi(0, 0xB0, ending, endingValue);
        const auto after = a.render(48000, {512}, end);
        audio.insert(audio.end(), after.begin(), after.end());
        return audio;
    };
    struct Ending
    {
        const char* name;
        uint8_t controller, value;
    };
    for (const uint8_t pedal : { 64, 66 })
        for (const Ending& ending : { Ending { "the pedal up", pedal, 0 }, Ending { "reset all controllers", 121, 0 },
                                      Ending { "all sound off", 120, 0 } })
        {
            SCOPED_TRACE(std::string(pedal == 64 ? "sustain" : "sostenuto") + ", then " + ending.name);
            const auto control = take(pedal, kNoteOff, ending.controller, ending.value);
            const double controlLevel = audio::rms(control.data() + 36000, 48000);
            ASSERT_GT(audio::toDecibels(controlLevel), -40.0) << "the pedal does not hold the note";
            for (const Release release : { kAllNotesOff, kWildcardNoteOff })
            {
                SCOPED_TRACE(release == kAllNotesOff ? "controller 123" : "a note-off of every key");
                const auto audio = take(pedal, release, ending.controller, ending.value);
                const double level = audio::rms(audio.data() + 36000, 48000);
                std::printf("%s, %-22s held %+6.1f dBFS (after a note-off %+6.1f), at the end %+6.1f dBFS\n",
                            pedal == 64 ? "sustain  " : "sostenuto", ending.name, audio::toDecibels(level),
                            audio::toDecibels(controlLevel), audio::toDecibels(audio::rms(audio.data() + 129600, 14400)));
                EXPECT_NEAR(audio::toDecibels(level), audio::toDecibels(controlLevel), 0.5)
                    << "the pedal does not hold the key as after its note-off";
                EXPECT_LT(audio::rms(audio.data() + 129600, 14400), controlLevel * 1e-3) << "still sounding at the end";
            }
        }
}


// A fresh instance played by a host's audio thread of its own makes no heap call from its very
// first block on: the block that takes over the banks, the first note-on (its tone's zones and
// pitch worked out), its release and the next note. The host's buffers and events are made
// before, so only the plug-in's own calls are counted.
TEST_F(ClapProduct, AFreshInstanceMakesNoHeapCallFromItsFirstBlockOn)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    a.activate();

    const struct
    {
        const char* name;
        std::vector<std::array<uint8_t, 3>> midi;
    } blocks[] = {
        { "first block", {} },
        { "second block", {} },
        { "first note-on", { { 0x90, 60, 100 } } },
        { "block after the note-on", {} },
        { "note-off", { { 0x80, 60, 0 } } },
        { "second note-on", { { 0x90, 67, 90 } } },
        { "pitch bend", { { 0xE0, 0, 100 } } },
    };
    std::vector<EventList> events(std::size(blocks));
    for (size_t i = 0; i < std::size(blocks); ++i)
        for (const auto& m : blocks[i].midi)
            events[i].midi(0, m[0], m[1], m[2]);
    clapTest::StereoOut out(512);
    clapTest::OutputEvents sink;
    sink.events.reserve(4096);
    std::vector<long> heapCalls(std::size(blocks), -1);
    float heard = 0.0f;
    bool tonesNeverReady = false;

    const auto play = [&](size_t i) {
        g_countedThread = std::this_thread::get_id();
        g_heapCalls = 0;
        g_mallocCalls = 0;
        g_counting = true;
        a.processInto(512, out.buffer, events[i], sink);
        g_counting = false;
        heapCalls[i] = std::max<long>(heapCalls[i], g_heapCalls.load() + g_mallocCalls.load());
        heard = std::max(heard, static_cast<float>(audio::peak(out.left)));
    };
    std::thread audio([&] {
        for (size_t i = 0; i < std::size(blocks); ++i)
        {
            play(i);
            // The banks' instruments are built off the audio thread after the first block: the
            // second is played again, and counted, until they are.
            if (i == 1 && !a.playUntilTonesReady([&] { play(1); }, false))
                tonesNeverReady = true;
        }
    });
    audio.join();
    ASSERT_FALSE(tonesNeverReady) << "the instance never said its tones were ready";
    for (size_t i = 0; i < std::size(blocks); ++i)
        EXPECT_EQ(0, heapCalls[i]) << blocks[i].name;
    EXPECT_GT(heard, 0.01f) << "the first note sounds";
}

// A host whose musician removes seven of eight tracks gets their memory back while the eighth
// plays on: the process then holds about what it held with that one instance alone. (The C
// library would keep what they freed for later otherwise; what the eight add over the one shows
// that the bound can tell the two apart.)
TEST_F(ClapProduct, InstancesFreedWhileAnotherLivesGiveTheirMemoryBack)
{
    clapTest::StereoOut out(256);
    clapTest::OutputEvents sink;
    const auto played = [&] {
        auto instance = std::make_unique<Instance>(module().factory);
        if (!instance->ready())
            return std::unique_ptr<Instance>();
        instance->activate();
        EventList chord;
        chord.midi(0, 0x90, 60, 100);
        chord.midi(0, 0x90, 64, 100);
        for (int block = 0; block < 40; ++block)
            instance->processInto(256, out.buffer, block == 1 ? chord : EventList(), sink);
        sink.events.clear();
        return instance;
    };
    std::vector<std::unique_ptr<Instance>> instances;
    instances.push_back(played());
    ASSERT_NE(nullptr, instances.back());
    const double one = privateMegabytes();
    while (instances.size() < 8)
    {
        instances.push_back(played());
        ASSERT_NE(nullptr, instances.back());
    }
    const double eight = privateMegabytes();
    instances.resize(1);
    // The memory goes back on the plug-in's own thread once the frees are over.
    EXPECT_TRUE(waitForFreedMemoryReturn()) << "the freed memory was never given back";
    const double freed = privateMegabytes();
    std::printf("private memory: one instance %.1f MB, eight %.1f MB, seven of them freed %.1f MB\n", one, eight, freed);
    EXPECT_GT(eight - one, kFreedInstancesSlackMb);
    EXPECT_LT(freed - one, kFreedInstancesSlackMb);
}

// A host that loads both plug-ins in one process (an old project's LV2 track beside a CLAP
// track): an instance of each format freed while an instance of either plays, each module's
// thread then owing a return, and none is made while the player holds its chord, longer than a
// return waits for a silence; once its host stops running it, the return is made.
TEST_F(ClapProduct, FreedMemoryWaitsWhileAnInstanceOfEitherFormatPlays)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    using Lv2Midi = std::vector<std::pair<int64_t, std::array<uint8_t, 3>>>;
    clapTest::StereoOut out(256);
    clapTest::OutputEvents sink;
    for (const bool clapPlays : { true, false })
    {
        SCOPED_TRACE(clapPlays ? "the CLAP instance plays" : "the LV2 instance plays");
        // One instance of each format lives on (the LV2 module stays loaded), one of them plays.
        Instance clap(module().factory);
        ASSERT_TRUE(clap.ready());
        clap.activate();
        Lv2Binary lv2;
        ASSERT_TRUE(lv2.ready()) << dlerror();
        lv2.startAudio();
        EventList clapChord;
        Lv2Midi lv2Chord;
        // Under the pedal.
        const Lv2Midi chord = { { 0, { 0xb0, 64, 127 } }, { 0, { 0x90, 60, 100 } }, { 0, { 0x90, 64, 100 } } };
        if (clapPlays)
            for (const auto& [frame, bytes] : chord)
                clapChord.midi(static_cast<uint32_t>(frame), bytes[0], bytes[1], bytes[2]);
        else
            lv2Chord = chord;
        float clapPeak = 0.0f;
        float lv2Peak = 0.0f;
        const auto block = [&](bool first) {
            clap.processInto(256, out.buffer, first ? clapChord : EventList(), sink);
            sink.events.clear();
            clapPeak = static_cast<float>(audio::peak(out.left));
            lv2Peak = 0.0f;
            for (const float sample : lv2.run(1.0f, first ? lv2Chord : Lv2Midi{}))
                lv2Peak = std::max(lv2Peak, std::abs(sample));
        };
        block(true);
        {
            Instance freedClap(module().factory);
            ASSERT_TRUE(freedClap.ready());
            freedClap.activate();
            freedClap.processInto(256, out.buffer, EventList(), sink);
            Lv2Binary freedLv2;
            ASSERT_TRUE(freedLv2.ready());
            freedLv2.startAudio();
            freedLv2.run(1.0f, Lv2Midi{});
        }
        const int before = g_memoryReturns.load();
        const auto end = std::chrono::steady_clock::now()
                         + std::chrono::milliseconds(q7r::FreedMemory::kQuietMs + q7r::FreedMemory::kSilentMs + 1000);
        while (std::chrono::steady_clock::now() < end)
        {
            block(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(clapPlays ? clapPeak : lv2Peak, 1.0e-3f) << "the chord no longer sounds: the case shows nothing";
        EXPECT_EQ(before, g_memoryReturns.load()) << "memory was returned while an instance played";
        EXPECT_TRUE(waitForFreedMemoryReturn()) << "the freed memory was never given back";
        EXPECT_GT(g_memoryReturns.load(), before) << "the return was never made";
    }
}

// Tone changes as a host automates them, with two instances in one process on one audio thread
// (each one's first change included), and states a host loads on another thread between blocks:
// no block calls the heap or the kernel's memory calls (brk, mmap, munmap, mprotect). Notes and
// the sustain pedal keep the tones before a change sounding meanwhile.
TEST_F(ClapProduct, ToneChangesAndStateLoadsCallNeitherTheHeapNorTheKernelForMemory)
{
    Instance a(module().factory);
    Instance b(module().factory);
    ASSERT_TRUE(a.ready() && b.ready());
    const clap_id soundId = idOf(a, "Sound Id");
    a.activate();
    b.activate();
    std::vector<std::vector<uint8_t>> states;
    for (const double id : { 1.0, 0.0 })
    {
        a.setByFlush(soundId, id);
        states.push_back(a.save());
    }
    a.setByFlush(soundId, 0.0);
    b.setByFlush(soundId, 0.0);
    // The first blocks take over the banks, whose instruments are then built.
    clapTest::StereoOut warmUp(256);
    clapTest::OutputEvents warmUpSink;
    for (Instance* instance : { &a, &b })
        instance->processInto(256, warmUp.buffer, EventList(), warmUpSink);
    for (Instance* instance : { &a, &b })
        ASSERT_TRUE(instance->playUntilTonesReady(
            [&] {
                for (Instance* each : { &a, &b })
                    each->processInto(256, warmUp.buffer, EventList(), warmUpSink);
                warmUpSink.events.clear();
            },
            true))
            << "an instance never said its tones were ready";

    constexpr int kBlocks = 240;
    // Block i: a change of the Sound Id every block for the first third, every 10th after; a key
    // struck every 4th block and released 2 later; the pedal down through the first half.
    std::vector<EventList> events(kBlocks);
    for (int i = 0; i < kBlocks; ++i)
    {
        EventList& e = events[static_cast<size_t>(i)];
        if (i % 4 == 0)
            e.midi(0, 0x90, static_cast<uint8_t>(48 + (i / 4) % 24), 100);
        if (i % 4 == 2)
            e.midi(8, 0x80, static_cast<uint8_t>(48 + (i / 4) % 24), 0);
        if (i == 0 || i == kBlocks / 2)
            e.midi(4, 0xB0, 64, i == 0 ? 127 : 0);
        if (i < kBlocks / 3 || i % 10 == 0)
            e.param(16, soundId, i % 2 == 0 ? 1.0 : 0.0);
    }
    clapTest::StereoOut out(256);
    clapTest::OutputEvents sink;
    sink.events.reserve(1 << 16);
    std::vector<MemoryCallCount> costs;
    costs.reserve(4 * kBlocks);
    bool watched = false;
    float heard = 0.0f;
    const auto counted = [&](Instance& instance, const EventList& e) {
        MemoryCallCount::start();
        instance.processInto(256, out.buffer, e, sink);
        costs.push_back(MemoryCallCount::stop());
        heard = std::max(heard, static_cast<float>(audio::peak(out.left)));
    };

    long seenByTheCounter = 0;
    std::thread audio([&] {
        watched = watchThisThread();
        // The counter sees what the C library maps for a large block: larger than the most it
        // ever serves from its heap, however large the blocks freed before (large states).
        g_memorySyscalls = 0;
        g_memoryCounting = true;
        std::free(std::malloc(64 << 20));
        g_memoryCounting = false;
        seenByTheCounter = g_memorySyscalls.load();
        // At about a host's pace: the banks' instruments are built off the audio thread.
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < events.size(); ++i)
        {
            counted(a, events[i]);
            counted(b, events[i]);
            std::this_thread::sleep_until(start + (i + 1) * std::chrono::microseconds(5333));
        }
    });
    audio.join();
    // State loads from the host's main thread, each followed by blocks on the audio thread.
    const EventList none;
    std::thread loads;
    for (int load = 0; load < 20; ++load)
    {
        clapTest::ByteStream stream;
        stream.bytes = states[static_cast<size_t>(load) % states.size()];
        ASSERT_TRUE(a.state->load(a.plugin, &stream.is));
        std::thread blocks([&] {
            watchThisThread();
            for (int i = 0; i < 4; ++i)
            {
                counted(a, none);
                counted(b, none);
            }
        });
        blocks.join();
        int served = 0;
        a.serveLoopUntil([&] { return ++served > 2; });
    }
    if (!watched)
        std::printf("memory system calls not counted: no filter for the thread here\n");
    else
        EXPECT_GE(seenByTheCounter, 2) << "a large block's mmap and munmap";
    MemoryCallCount total;
    for (const MemoryCallCount& cost : costs)
    {
        total.heapCalls += cost.heapCalls;
        total.memoryCalls += cost.memoryCalls;
        total.atexitCalls += cost.atexitCalls;
        total.guardCalls += cost.guardCalls;
    }
    EXPECT_EQ(0, total.heapCalls) << "over " << costs.size() << " blocks";
    EXPECT_EQ(0, total.memoryCalls) << "over " << costs.size() << " blocks";
    EXPECT_EQ(0, total.atexitCalls) << "over " << costs.size() << " blocks";
    EXPECT_EQ(0, total.guardCalls) << "over " << costs.size() << " blocks";
    EXPECT_GT(heard, 0.01f);
}

// The values a host steps through while a note plays (the Sound Id, a sound control, the
// volume) take no lock on its audio thread beyond the one every block takes (the processor's
// callback lock, which the message thread takes only to suspend it), and wake no thread: neither
// the message thread nor the engine's own, which find the news and a new tone's work by looking; the
// framework's listener calls would take two locks per change. The host is not told of its own values, and
// the one it set last is what the instance saves, before and after its message loop ran.
TEST_F(ClapProduct, HostValuesWhilePlayingTakeNoLockNorWake)
{
    const struct
    {
        const char* name;
        int first, step, modulo;  // the values set: (first + step * i) % modulo
    } cases[] = {
        { "Sound Id", 0, 7, 71 },
        { "Q7R Control 3", -64, 11, 127 },
        { "Volume", -40, 3, 40 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance a(module().factory);
        ASSERT_TRUE(a.ready());
        const clap_id id = idOf(a, c.name);
        a.activate();

        constexpr int kChanges = 12;
        const auto valueAt = [&c](int i) { return static_cast<double>(c.first + (c.step * i) % c.modulo); };
        // Block 0 plays a note; then an idle block before each change, as the change's reference.
        std::vector<EventList> events(2 + 2 * kChanges);
        events[0].midi(0, 0x90, 60, 100);
        for (int i = 1; i <= kChanges; ++i)
            events[static_cast<size_t>(2 * i + 1)].param(static_cast<uint32_t>(i * 16), id, valueAt(i));
        clapTest::StereoOut out(256);
        clapTest::OutputEvents sink;
        sink.events.reserve(4096);
        std::vector<long> locks(events.size(), -1);
        std::vector<long> wakes(events.size(), -1);

        // Each change and its reference on the host's audio thread, with the message loop served
        // in between as a host serves it, so no news is left waiting.
        for (size_t from = 0; from < events.size(); from += 2)
        {
            std::thread audio([&] {
                for (size_t i = from; i < std::min(from + 2, events.size()); ++i)
                {
                    g_lockCountedThread = std::this_thread::get_id();
                    g_lockCalls = 0;
                    g_wakeCalls = 0;
                    g_lockCounting = true;
                    a.processInto(256, out.buffer, events[i], sink);
                    g_lockCounting = false;
                    locks[i] = g_lockCalls.load();
                    wakes[i] = g_wakeCalls.load();
                }
            });
            audio.join();
            int served = 0;
            a.serveLoopUntil([&] { return ++served > 8; });
        }
        EXPECT_LE(locks[0], 1) << "a block with a note only";
        for (size_t i = 3; i < events.size(); i += 2)
        {
            EXPECT_EQ(locks[0], locks[i]) << "block " << i;
            EXPECT_EQ(0, wakes[i]) << "block " << i;
        }
        const double last = valueAt(kChanges);
        EXPECT_EQ(last, a.value(id));
        const auto saves = [&] {
            const auto bytes = a.save();
            const std::string text(bytes.begin(), bytes.end());
            const auto name = c.name == std::string("Sound Id") ? "soundId" : c.name == std::string("Volume") ? "masterVolume" : "q7rcontrol3";
            const auto at = text.find("\"" + std::string(name) + "\"");
            const auto end = text.find('>', at);
            const std::string value = "value=\"" + std::to_string(static_cast<int>(last));
            return at != std::string::npos
                   && (text.find(value + "\"", at) < end || text.find(value + ".0\"", at) < end);
        };
        EXPECT_TRUE(saves()) << "saved before the message loop ran";
        // Long enough for the message loop's look for news to have come round more than once.
        int served = 0;
        a.serveLoopUntil([&] { return ++served > 10; });
        EXPECT_TRUE(saves()) << "saved after it ran";
        for (size_t i = 0; i < sink.events.size(); ++i)
        {
            const auto& event = sink.at(i);
            EXPECT_FALSE(event.type == CLAP_EVENT_PARAM_VALUE
                         && reinterpret_cast<const clap_event_param_value_t&>(event).param_id == id)
                << "echoed to the host";
        }
        EXPECT_EQ(a.host.flushRequests, 0) << "host changes are not echoed back to the host";
    }
}

// A macro the host sets (the reverb type), in a block or by a flush, rewrites the parameters of
// its catalogue entry, and each one it moves goes back to the host as a value event of that call,
// as the plug-in's own changes do; the host's own value and the values the macro leaves as they
// were are not sent.
TEST_F(ClapProduct, AMacroTheHostSetsReportsTheParametersItMoves)
{
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    const clap_id type = idOf(a, "Reverb Type");
    const clap_id damping = idOf(a, "Reverb Dampening");
    const clap_id size = idOf(a, "Reverb Room Size");
    const clap_id predelay = idOf(a, "Reverb Predelay");
    a.activate();
    const struct
    {
        double type;
        bool byFlush;
        std::map<clap_id, double> moved;
    } steps[] = {
        // Hall (the default) to Cathedral, then to Wooden Room.
        { 5, false, { { damping, 100 }, { size, 112 }, { predelay, 90 } } },
        { 12, true, { { damping, 127 }, { size, 62 }, { predelay, 8 } } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.type);
        clapTest::EventList events;
        events.param(0, type, step.type);
        clapTest::OutputEvents sink;
        if (step.byFlush)
        {
            a.params->flush(a.plugin, &events.in, &sink.out);
        }
        else
        {
            clapTest::StereoOut out(256);
            a.processInto(256, out.buffer, events, sink);
        }
        std::map<clap_id, double> sent;
        for (size_t i = 0; i < sink.events.size(); ++i)
            if (sink.at(i).type == CLAP_EVENT_PARAM_VALUE)
            {
                const auto& value = reinterpret_cast<const clap_event_param_value_t&>(sink.at(i));
                sent[value.param_id] = value.value;
            }
        EXPECT_EQ(step.moved, sent);
        EXPECT_EQ(step.type, a.value(type));
    }
}

// Plays a host's script through the instance; returns the left output. The note-ends the plug-in
// sends go to `ends` as (block, note id, frame) when asked.
struct NoteEnd
{
    size_t block;
    int32_t noteId;
    uint32_t time;
};
std::vector<float> playScript(Instance& a, const hostscript::Script& script, std::vector<NoteEnd>* ends = nullptr)
{
    std::vector<float> out;
    for (size_t b = 0; b < script.size(); ++b)
    {
        const hostscript::Block& block = script[b];
        EventList events;
        for (const auto& [id, value] : block.values)
            events.param(0, clapTest::fnv1a(id.c_str()), value);
        for (const auto& bytes : block.midi)
            events.midi(0, bytes[0], bytes[1], bytes[2]);
        clapTest::OutputEvents sent;
        const auto left = a.process(block.frames, events, &sent).first;
        out.insert(out.end(), left.begin(), left.end());
        for (size_t i = 0; ends != nullptr && i < sent.events.size(); ++i)
            if (sent.at(i).type == CLAP_EVENT_NOTE_END)
            {
                const auto& note = reinterpret_cast<const clap_event_note_t&>(sent.at(i));
                ends->push_back({ b, note.note_id, note.header.time });
            }
    }
    return out;
}

// A host deactivates the plug-in and activates it again (for another rate or block size, a
// restart of its audio engine, the plug-in switched off and on), or resets it, while a key is
// held under the pedal through a delay at its longest feedback: nothing of it sounds afterwards,
// and the voice the host opened ends at the first frame of its next process. A note struck again
// on that key is a voice of its own and ends when its sound does.
TEST_F(ClapProduct, NothingSoundsOnAfterAReactivationOrAReset)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    struct Case
    {
        const char* name;
        double rate;
        uint32_t frames;
        bool reset;
    };
    const Case cases[] = {
        { "deactivated and activated alike", kRate, 512, false },
        { "activated again for blocks of 64 frames", kRate, 64, false },
        { "activated again at 44.1 kHz", 44100.0, 512, false },
        { "reset", kRate, 512, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance a(module().factory);
        ASSERT_TRUE(a.ready());
        a.activate();
        EventList held;
        held.param(0, clapTest::fnv1a("efx1Type"), 8);
        held.param(0, clapTest::fnv1a("EFX0type8param2"), 48);
        held.midi(0, 0xB0, 64, 127);
        held.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8, 0, 10);
        const auto before = a.render(24000, { 512 }, held);
        const double level = audio::rms(before.data() + 12000, 12000);
        ASSERT_GT(audio::toDecibels(level), -40.0) << "the note sounds";
        if (c.reset)
            a.plugin->reset(a.plugin);
        else
        {
            a.plugin->stop_processing(a.plugin);
            a.plugin->deactivate(a.plugin);
            ASSERT_TRUE(a.plugin->activate(a.plugin, c.rate, 1, c.frames));
            ASSERT_TRUE(a.plugin->start_processing(a.plugin));
        }

        hostscript::Script empty;
        const int second = static_cast<int>(c.rate) / static_cast<int>(c.frames);
        for (int b = 0; b < 3 * second; ++b)
            empty.push_back({ c.frames, {}, {} });
        std::vector<NoteEnd> ends;
        const auto after = playScript(a, empty, &ends);
        const size_t third = 2 * static_cast<size_t>(second) * c.frames;
        const double late = audio::rms(after.data() + third, after.size() - third);
        std::printf("%-40s held %+6.1f dBFS, in the third second after %+7.1f dBFS\n", c.name,
                    audio::toDecibels(level), audio::toDecibels(late));
        EXPECT_LT(audio::peak(after.data() + third, after.size() - third), 1e-5) << "still sounding";
        EXPECT_EQ(1u, ends.size()) << "note-ends of the held voice";
        if (ends.size() != 1)
            continue;
        EXPECT_EQ(10, ends[0].noteId);
        EXPECT_EQ(0u, ends[0].block);
        EXPECT_EQ(0u, ends[0].time);

        // Struck again (id 11) for a quarter second, then let go, with the delay switched off so
        // that what sounds after the note's end is only what the note itself rang.
        EventList struck;
        struck.param(0, clapTest::fnv1a("efx1On"), 0);
        struck.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8, 0, 11);
        clapTest::OutputEvents first;
        a.process(c.frames, struck, &first);
        for (size_t i = 0; i < first.events.size(); ++i)
            EXPECT_NE(CLAP_EVENT_NOTE_END, first.at(i).type) << "a note-end as the key is struck again";
        hostscript::Script again(static_cast<size_t>(second / 4), { c.frames, {}, {} });
        again.push_back({ c.frames, { { 0x80, 60, 0 } }, {} });
        again.resize(again.size() + static_cast<size_t>(second), { c.frames, {}, {} });
        ends.clear();
        const auto next = playScript(a, again, &ends);
        EXPECT_GT(audio::toDecibels(audio::rms(next.data(), static_cast<size_t>(second / 8) * c.frames)), -40.0)
            << "the key struck again sounds";
        ASSERT_EQ(1u, ends.size()) << "note-ends after the key was struck again";
        EXPECT_EQ(11, ends[0].noteId);
        EXPECT_GT(ends[0].block, static_cast<size_t>(second / 4)) << "ended as it was let go, before its release";
        EXPECT_LT(audio::peak(next.data() + (ends[0].block + 1) * c.frames,
                              next.size() - (ends[0].block + 1) * c.frames), 1e-5) << "sounds on after its note-end";
    }
}

// Slot 1 changes from the Tremolo to the Delay under a held note, and a host's automation ramps
// the Delay's parameters to their targets in blocks of 64 frames while the slot crossfades: the
// output equals a host's that sent only the targets, for any number of parameters and ramp steps.
TEST_F(ClapProduct, ARampThroughAnEffectTypeChangeLandsAsItsTargets)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    hostscript::expectRampsLandAsTheirTargets([](const hostscript::Script& script) {
        Instance a(module().factory);
        EXPECT_TRUE(a.ready());
        a.activate();
        return playScript(a, script);
    });
}

// A host gives the Delay's values and then, in the same block, slot 1's type (a preset-like
// burst): the values land as when the type comes first, and the host reads back what it gave.
TEST_F(ClapProduct, ValuesGivenJustBeforeAnEffectTypeChangeLand)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    hostscript::expectValuesBeforeATypeChangeLand([](const hostscript::Script& script) {
        Instance a(module().factory);
        EXPECT_TRUE(a.ready());
        a.activate();
        auto out = playScript(a, script);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(hostscript::kDelayTargets[k], a.value(clapTest::fnv1a(hostscript::delayParameter(k).c_str())))
                << hostscript::delayParameter(k);
        return out;
    });

    // An instance that plays no blocks: a value given in one flush is kept by a type change in
    // that flush, and forgotten by the next one, as between blocks.
    Instance a(module().factory);
    ASSERT_TRUE(a.ready());
    const clap_id type = clapTest::fnv1a("efx1Type");
    const clap_id delayL = clapTest::fnv1a(hostscript::delayParameter(0).c_str());
    a.setByFlush(type, 8);
    a.setByFlush(delayL, 120);
    a.setByFlush(type, 12);
    a.setByFlush(type, 8);
    EXPECT_EQ(hostscript::kDelayDefaults[0], a.value(delayL)) << "a type change in a later flush";
    a.setByFlush(type, 12);
    EventList burst;
    burst.param(0, delayL, 120);
    burst.param(0, type, 8);
    clapTest::OutputEvents sink;
    a.params->flush(a.plugin, &burst.in, &sink.out);
    EXPECT_EQ(120, a.value(delayL)) << "a type change in the same flush";

    hostscript::expectValuesBeforeAMacroLand([](const hostscript::Script& script, const std::vector<std::string>& ids) {
        Instance b(module().factory);
        EXPECT_TRUE(b.ready());
        b.activate();
        playScript(b, script);
        std::vector<double> values;
        for (const std::string& id : ids)
            values.push_back(b.value(clapTest::fnv1a(id.c_str())));
        return values;
    });
}

// Each MIDI channel's key is a note of its own: one channel letting a key go (its note-off, All
// Notes Off) leaves the key another channel holds sounding; so do a CLAP note's release and choke
// by its note id, whatever channel and key they give, and a release of every key of a channel. Each voice the host opened ends once
// the key's sound has.
TEST_F(ClapProduct, EachChannelsKeyIsItsOwnNote)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    hostscript::expectEachChannelsKeyIsItsOwnNote([](const hostscript::Script& script) {
        Instance a(module().factory);
        EXPECT_TRUE(a.ready());
        a.activate();
        return playScript(a, script);
    });

    struct Case
    {
        const char* name;
        uint16_t type;
        int16_t key;
        int32_t noteId;
        int16_t channel = 1; // of the event that lets go (-1: every channel)
        int32_t firstId = 1; // channel 1's note id (-1: none)
    };
    const Case cases[] = {
        { "a release of note id 2", CLAP_EVENT_NOTE_OFF, 60, 2 },
        { "a release of note id 2 by id alone", CLAP_EVENT_NOTE_OFF, -1, 2 },
        { "a choke of note id 2", CLAP_EVENT_NOTE_CHOKE, 60, 2 },
        // The id names its note alone: the key channel 1 struck without one is not it.
        { "a release of note id 2 on any channel", CLAP_EVENT_NOTE_OFF, 60, 2, -1, -1 },
        { "a choke of note id 2 on any channel", CLAP_EVENT_NOTE_CHOKE, 60, 2, -1, -1 },
        // Whatever channel and key it gives, even those of another note without an id.
        { "a release of note id 2 on another channel and key", CLAP_EVENT_NOTE_OFF, 64, 2, 3 },
        { "a choke of note id 2 on another channel and key", CLAP_EVENT_NOTE_CHOKE, 64, 2, 3 },
        { "a release of note id 2 on channel 0's key", CLAP_EVENT_NOTE_OFF, 60, 2, 0, -1 },
        { "a choke of note id 2 on channel 0's key", CLAP_EVENT_NOTE_CHOKE, 60, 2, 0, -1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance a(module().factory);
        ASSERT_TRUE(a.ready());
        a.activate();
        EventList struck;
        struck.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8, 0, c.firstId);
        struck.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8, 1, 2);
        a.process(512, struck);
        a.render(12000, { 512 });
        EventList second;
        second.note(c.type, 0, c.key, 0.0, c.channel, c.noteId);
        a.process(512, second);
        const auto on = a.render(24000, { 512 });
        EXPECT_GT(audio::toDecibels(audio::rms(on, 12000, 12000)), -40.0) << "channel 1's key went silent";
        EventList last;
        last.note(CLAP_EVENT_NOTE_OFF, 0, 60, 0.0, 0, c.firstId);
        hostscript::Script after{ { 512, {}, {} } };
        hostscript::addSilence(after, 1.0);
        std::vector<NoteEnd> ends;
        clapTest::OutputEvents sent;
        a.process(512, last, &sent);
        const auto out = playScript(a, after, &ends);
        EXPECT_LT(audio::peak(out.data() + out.size() - 12000, 12000), 1e-5) << "sounds on after both let go";
        std::vector<int32_t> ended;
        for (const NoteEnd& end : ends)
            ended.push_back(end.noteId);
        std::sort(ended.begin(), ended.end());
        EXPECT_EQ((std::vector<int32_t>{ c.firstId, 2 }), ended) << "the voices' note-ends once the key fell silent";
    }
}

// The echoes an insert effect still rings end with it: a tone change (the host's Sound Id, a
// saved state of another tone) replaces the effect once the notes it played have ended, and it
// fades out instead of ringing on for minutes (a delay at its longest feedback, a reverb, a chorus
// or flanger fed back); an effect switched off and on again brings back nothing it held; a reset
// stops every effect and the reverb.
TEST_F(ClapProduct, AnEffectReplacedSwitchedOffOrResetRingsNoLonger)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    enum Step
    {
        kSoundId,
        kState,
        kSwitchedOffAndOn,
        kReset
    };
    struct Case
    {
        Step step;
        const hostscript::RingingEffect& effect;
    };
    std::vector<Case> cases;
    for (const auto& effect : hostscript::ringingEffects())
        cases.push_back({ kSoundId, effect });
    for (const Step step : { kState, kSwitchedOffAndOn, kReset })
        cases.push_back({ step, hostscript::ringingEffects().front() });
    const char* const stepNames[] = { "the Sound Id", "a state of another tone", "switched off and on", "a reset" };

    Instance other(module().factory);
    ASSERT_TRUE(other.ready());
    other.setByFlush(clapTest::fnv1a("soundId"), 1.0);
    const auto otherTone = other.save();
    for (const Case& c : cases)
    {
        const std::string name = std::string(c.effect.name) + ", " + stepNames[c.step];
        SCOPED_TRACE(name);
        Instance a(module().factory);
        ASSERT_TRUE(a.ready());
        // Offline, the new tone takes over in the block that asks for it, however loaded the machine.
        a.renderOffline();
        a.activate();
        const auto chord = playScript(a, hostscript::chordThrough(c.effect, c.step == kReset));
        const double level = audio::rms(chord, hostscript::kChordHeldFrom, hostscript::kChordHeldFrames);
        ASSERT_GT(audio::toDecibels(level), -40.0) << "the chord sounds";
        hostscript::Script after;
        switch (c.step)
        {
        case kSoundId:
            after.push_back({ 512, {}, { { "soundId", 1 } } });
            break;
        case kState:
        {
            ByteStream in;
            in.bytes = otherTone;
            in.chunk = 1 << 20;
            ASSERT_TRUE(a.state->load(a.plugin, &in.is));
            break;
        }
        case kSwitchedOffAndOn:
            after.push_back({ 512, {}, { { "efx1On", 0 } } });
            hostscript::addSilence(after, 1.0);
            after.push_back({ 512, {}, { { "efx1On", 1 } } });
            break;
        case kReset:
            a.plugin->reset(a.plugin);
            break;
        }
        hostscript::addSilence(after, 3.0);
        const auto out = playScript(a, after);
        const size_t from = out.size() - 24000;
        const double late = audio::rms(out.data() + from, 24000);
        std::printf("%-40s the chord %+6.1f dBFS, 3 s after %+7.1f dBFS\n", name.c_str(), audio::toDecibels(level),
                    audio::toDecibels(late));
        EXPECT_LT(audio::peak(out.data() + from, 24000), 1e-5) << "the effect rings on";
    }
}

// A host frees an instance right after it restored a state of another tone, and makes a new one
// at once (a project closed and another opened, a preset browser's previews): what the freed one
// shared with the process (its ready instruments, the effects' stocked memory) leaves the new
// instance's first chord sounding, whichever tone each plays, however the host renders, and
// whether the freed one played its new tone or not.
TEST_F(ClapProduct, AnInstanceMadeAsAnotherGoesPlaysItsFirstChord)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    std::vector<uint8_t> tones[2];
    for (int tone = 0; tone < 2; ++tone)
    {
        Instance other(module().factory);
        ASSERT_TRUE(other.ready());
        other.setByFlush(clapTest::fnv1a("soundId"), tone);
        tones[tone] = other.save();
    }
    const hostscript::RingingEffect& delay = hostscript::ringingEffects().front();
    for (const bool offline : { true, false })
        for (const int from : { 0, 1 })
            for (const double playedAfter : { 0.0, 3.0 })
            {
                const std::string name = std::string(offline ? "offline" : "live") + ", tone " + std::to_string(from)
                                         + " to " + std::to_string(1 - from) + (playedAfter > 0 ? ", played on" : ", freed at once");
                SCOPED_TRACE(name);
                {
                    Instance a(module().factory);
                    ASSERT_TRUE(a.ready());
                    if (offline)
                        a.renderOffline();
                    a.setByFlush(clapTest::fnv1a("soundId"), from);
                    a.activate();
                    playScript(a, hostscript::chordThrough(delay, false));
                    ByteStream in;
                    in.bytes = tones[1 - from];
                    in.chunk = 1 << 20;
                    ASSERT_TRUE(a.state->load(a.plugin, &in.is));
                    hostscript::Script after;
                    hostscript::addSilence(after, playedAfter);
                    playScript(a, after);
                }
                Instance b(module().factory);
                ASSERT_TRUE(b.ready());
                if (offline)
                    b.renderOffline();
                b.activate();
                const auto chord = playScript(b, hostscript::chordThrough(delay, false));
                const double level = audio::rms(chord, hostscript::kChordHeldFrom, hostscript::kChordHeldFrames);
                std::printf("%-40s the new instance's first chord %+7.1f dBFS\n", name.c_str(), audio::toDecibels(level));
                EXPECT_GT(audio::toDecibels(level), -40.0) << "the first chord is silent";
                EXPECT_LT(audio::peak(chord), 4.0) << "the first chord is no chord";
            }
}

// A controller from the host's MIDI reaches its mirrored parameter through the plug-in's message
// loop, however the host runs it: a timer, descriptors it watches, or main-thread callbacks only.
class ClapProductLoops : public ::testing::TestWithParam<clapTest::HostOffers>
{
};

TEST_P(ClapProductLoops, MirroredControllersReachTheParameters)
{
    ASSERT_NE(module().factory, nullptr) << dlerror();
    Instance a(module().factory, GetParam());
    ASSERT_TRUE(a.ready());
    const clap_id modulation = idOf(a, "Modulation");
    const clap_id send = idOf(a, "Reverb Send");
    a.activate();
    EventList first;
    first.midi(0, 0xB0, 1, 20);
    first.midi(8, 0xB0, 91, 30);
    a.process(64, first);
    EventList second;
    second.midi(0, 0xB0, 121, 0);
    second.midi(8, 0xB0, 1, 90);
    a.process(64, second);
    EXPECT_EQ(a.value(modulation), 0.0) << "only the message loop moves it";
    {
        // A host that saves before its loop has turned keeps what was played.
        clapTest::ByteStream saved{a.save()};
        Instance b(module().factory, GetParam());
        ASSERT_TRUE(b.ready());
        ASSERT_TRUE(b.state->load(b.plugin, &saved.is));
        EXPECT_EQ(b.value(modulation), 90.0) << "the wheel played before the save";
        EXPECT_EQ(b.value(send), 30.0) << "the reverb send played before the save";
    }
    EXPECT_TRUE(a.serveLoopUntil([&] { return a.value(modulation) == 90.0 && a.value(send) == 30.0; }))
        << a.value(modulation) << ", " << a.value(send);

    // A sweep of the sound controls 106-111 writes to no descriptor to wake the message thread
    // from the host's audio thread, and still reaches the parameters.
    clap_id controls[6] = {};
    for (int i = 0; i < 6; ++i)
        controls[i] = idOf(a, ("Q7R Control " + std::to_string(i + 1)).c_str());
    for (int step = 0; step <= 16; ++step)
    {
        EventList sweep;
        for (uint8_t i = 0; i < 6; ++i)
            sweep.midi(i * 8u, 0xB0, static_cast<uint8_t>(106 + i), static_cast<uint8_t>((step * 8 + i * 20) % 128));
        g_lockCountedThread = std::this_thread::get_id();
        g_descriptorWrites = 0;
        g_lockCounting = true;
        a.process(64, sweep);
        g_lockCounting = false;
        EXPECT_EQ(0, g_descriptorWrites.load()) << "step " << step;
        // The news of the step before is taken, as a host's loop takes it between blocks.
        int served = 0;
        a.serveLoopUntil([&] { return ++served > 6; });
    }
    EXPECT_TRUE(a.serveLoopUntil([&] {
        for (int i = 0; i < 6; ++i)
            if (a.value(controls[i]) != static_cast<double>((16 * 8 + i * 20) % 128 - 64))
                return false;
        return true;
    })) << a.value(controls[0]) << ", " << a.value(controls[5]);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ClapProductLoops,
                         ::testing::Values(clapTest::HostOffers{true, false}, clapTest::HostOffers{false, true},
                                           clapTest::HostOffers{false, false}),
                         [](const ::testing::TestParamInfo<clapTest::HostOffers>& info) {
                             return std::string(info.param.timer ? "Timer" : info.param.fd ? "Fd" : "CallbacksOnly");
                         });
} // namespace

// A saved state's record names its preset's own Sound Id where another tone plays; an attribute
// that names none (not a whole number, or beyond the parameter's range) reads as a state without
// one: the tone the state restored is the preset's, and a save after the load claims no other.
TEST_F(ClapProduct, AStateWhoseRecordNamesNoSoundIdTakesTheToneItRestoredAsThePresets)
{
    if (dataFolders() == nullptr || !dataFolders()->fixtureWritten())
        GTEST_SKIP() << "no test bank in " << cPluginPath().getFactorySoundFolder().getFullPathName();
    struct Case
    {
        const char* attribute;
        const char* savedBack; // the attribute the next save writes, or "" for none
    };
    for (const Case& c : { Case { "0", "0" }, Case { " 70 ", "70" }, Case { "-5", "" }, Case { "99999999999", "" }, Case { "71", "" },
                           Case { "abc", "" }, Case { "", "" }, Case { "0x10", "" }, Case { "1e9", "" } })
    {
        SCOPED_TRACE(std::string("soundId=\"") + c.attribute + "\"");
        Instance a(module().factory);
        ASSERT_TRUE(a.ready());
        const clap_id soundId = idOf(a, "Sound Id");
        a.activate();
        const auto saved = a.save();
        ASSERT_GT(saved.size(), 9u);
        std::string text(saved.begin() + 8, saved.end() - 1);
        const auto record = text.find("<preset_data");
        ASSERT_NE(std::string::npos, record);
        ASSERT_EQ(std::string::npos, text.find("soundId=", record)) << "the preset's own tone plays";
        text.insert(record + 12, std::string(" soundId=\"") + c.attribute + "\"");
        // The state's tree plays tone 1.
        const auto tone = text.find("<PARAM id=\"soundId\" value=\"");
        ASSERT_NE(std::string::npos, tone);
        text.replace(tone, text.find("/>", tone) - tone, "<PARAM id=\"soundId\" value=\"1\"");
        const std::string bytes = hostileXml::framed(text);
        ByteStream in;
        in.bytes.assign(bytes.begin(), bytes.end());
        in.chunk = 1 << 20;
        ASSERT_TRUE(a.state->load(a.plugin, &in.is));
        EXPECT_EQ(1.0, a.value(soundId));
        EventList on;
        on.note(CLAP_EVENT_NOTE_ON, 0, 60, 0.8);
        const auto out = a.render(24000, { 512 }, on);
        EXPECT_GT(audio::toDecibels(audio::rms(out.data() + 12000, 12000)), -40.0) << "the note sounds";
        const auto again = a.save();
        const std::string back(again.begin() + 8, again.end() - 1);
        const auto backRecord = back.find("<preset_data");
        ASSERT_NE(std::string::npos, backRecord);
        const auto end = back.find('>', backRecord);
        const auto attribute = back.find(" soundId=\"", backRecord);
        const std::string written = attribute < end ? back.substr(attribute + 10, back.find('"', attribute + 10) - attribute - 10)
                                                    : std::string();
        EXPECT_EQ(c.savedBack, written);
    }
}
