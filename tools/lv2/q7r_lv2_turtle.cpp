// The LV2 bundle's Turtle, written on each link of the plug-in (in place of JUCE's helper program,
// whose name this build step takes). Usage: q7r_lv2_turtle PLUGIN-LIBRARY.
//
// JUCE's own Turtle writer, compiled in here, describes a processor created in this process; that
// processor finds its data in folders of this step's own beside the bundle, which hold the demo
// recipe's sound list and factory presets, so the bundle lists one preset per demo tone in the
// order the installed library gives them, whatever the build machine has installed, and nothing
// reads or writes the builder's home or /opt. Then the Turtle is corrected:
//
// - A release version: LV2 reads minor 0 or an odd minor as a development version, so the
//   minor version is 2 × (100 × major + minor) and the micro version the patch number.
// - The plug-in is a doap:Project (the domain of its maintainer and release) with the maker's
//   licence; no empty mailbox.
// - Parameters carry no port properties (those belong to ports); they get their unit where their
//   value is counted in it, and scale points naming the values of every choice (as the CLAP
//   names them). Their ranges, defaults and values are written as float literals, as their
//   atom:Float range declares them (JUCE writes 70 for 70.0f, which reads as an integer). A
//   parameter kept from hosts ("Dummy") is not listed as writable or readable.
// - The UI lists options' interface as extension data only, and no feature as extension data;
//   nor the deprecated ui:resize (a host sizes the editor's window; the window's size hints say
//   what it takes).
// - The "Program" state property of the presets is declared and labelled. Without a preset
//   library the processor reports one placeholder program that selects nothing; it is not
//   listed as a preset.

#include "demo/DemoFiles.h"
#include "demo/DemoRecipe.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/userdata/PresetDatabase.h"
#include "plugin/cPluginPath.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// JUCE's LV2 client, compiled into this program: its descriptor offers the Turtle writer as
// extension data.
extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace
{
// The maker's licence terms for the instrument.
constexpr const char* kLicense = "https://kestrano.example/license";

struct ScalePoint
{
    int value;
    juce::String label;
};

// The LV2 unit of a parameter's label, for the labels this instrument uses.
juce::String unitUri(const juce::String& label)
{
    static const std::map<juce::String, juce::String> units = {
        { "Hz", "units:hz" }, { "dB", "units:db" }, { "cent", "units:cent" }, { "semi", "units:semitone12TET" },
        { "%", "units:pc" },  { "ms", "units:ms" }, { "deg", "units:degree" }
    };
    const auto it = units.find(label);
    return it != units.end() ? it->second : juce::String();
}

// A unit belongs to the value only where the text shows the value itself in that unit; texts
// such as "66%" for a stored 33 show a scaled value and get no unit.
bool textCountsValueInUnit(const juce::RangedAudioParameter& p)
{
    const auto range = p.getNormalisableRange();
    const double span = static_cast<double>(range.end - range.start);
    const int samples = 64;
    for (int i = 0; i <= samples; ++i)
    {
        const float normalised = static_cast<float>(i) / samples;
        const double plain = p.convertFrom0to1(normalised);
        const auto text = p.getText(normalised, 1024).trim();
        if (!text.endsWith(p.getLabel()))
            return false;
        if (std::abs(text.getDoubleValue() - plain) > 1.0e-4 * std::max(1.0, span))
            return false;
    }
    return true;
}

// The names of a choice's values, as the parameter shows them (the CLAP names them so too).
// The Sound Id names the tones of the sound list installed where the instrument runs, which a
// bundle built elsewhere cannot know: it is no choice.
std::vector<ScalePoint> valueNames(const juce::RangedAudioParameter& p)
{
    std::vector<ScalePoint> points;
    if (!Parameters::isChoice(p))
        return points;
    const auto& range = p.getNormalisableRange();
    for (int value = static_cast<int>(range.start); value <= static_cast<int>(range.end); ++value)
        points.push_back({ value, p.getText(p.convertTo0to1(static_cast<float>(value)), 1024) });
    return points;
}

// A number of JUCE's Turtle written as a float literal: "70" becomes "70.0".
juce::String floatLiteral(const juce::String& number)
{
    return number.containsAnyOf(".eE") ? number : number + ".0";
}

// Every "NAME number" of a block (lv2:default, lv2:minimum, lv2:maximum, rdf:value) as a float.
void writeFloats(juce::String& block)
{
    for (const char* name : { "lv2:default ", "lv2:minimum ", "lv2:maximum ", "rdf:value " })
        for (int at = block.indexOf(name); at >= 0; at = block.indexOf(at + 1, name))
        {
            const int start = at + static_cast<int>(std::strlen(name));
            int end = start;
            while (end < block.length() && juce::String("+-0123456789.eE").containsChar(block[end]))
                ++end;
            if (end > start)
                block = block.substring(0, start) + floatLiteral(block.substring(start, end)) + block.substring(end);
        }
}

juce::String quoted(const juce::String& text)
{
    return "\"" + text.replace("\\", "\\\\").replace("\"", "\\\"") + "\"";
}

// One parameter's block, from "plug:ID" up to and including its closing " .".
bool patchParameter(juce::String& ttl, const juce::String& id, const juce::String& unit,
                    const std::vector<ScalePoint>* points)
{
    const auto head = "plug:" + id + "\n\ta lv2:Parameter ;";
    const int start = ttl.indexOf(head);
    if (start < 0)
        return false;
    const int end = ttl.indexOf(start, " .\n");
    if (end < 0)
        return false;
    auto block = ttl.substring(start, end);

    // Port properties do not apply to parameters; JUCE's own scale points of switches stay.
    const int property = block.indexOf("\tlv2:portProperty");
    if (property >= 0)
    {
        const int lineEnd = block.indexOf(property, "\n");
        block = block.substring(0, property) + block.substring(lineEnd + 1);
    }
    block = block.trimEnd();
    if (block.endsWith(";"))
        block = block.dropLastCharacters(1).trimEnd();

    if (unit.isNotEmpty() && !block.contains("units:unit"))
        block << " ;\n\tunits:unit " << unit;
    if (points != nullptr && !points->empty() && !block.contains("lv2:scalePoint"))
    {
        block << " ;\n\tlv2:scalePoint ";
        for (size_t i = 0; i < points->size(); ++i)
            block << (i != 0 ? ", " : "") << "[\n\t\trdfs:label " << quoted((*points)[i].label) << " ;\n\t\trdf:value "
                  << (*points)[i].value << " ;\n\t]";
    }
    writeFloats(block);
    ttl = ttl.substring(0, start) + block + ttl.substring(end);
    return true;
}

bool replaceOnce(juce::String& text, const juce::String& from, const juce::String& to)
{
    const int at = text.indexOf(from);
    if (at < 0)
        return false;
    text = text.substring(0, at) + to + text.substring(at + from.length());
    return true;
}

// Replaces the value of a "\tNAME value ;" line.
bool setLineValue(juce::String& text, const juce::String& name, const juce::String& value)
{
    const int at = text.indexOf("\t" + name + " ");
    if (at < 0)
        return false;
    const int lineEnd = text.indexOf(at, " ;");
    if (lineEnd < 0)
        return false;
    text = text.substring(0, at) + "\t" + name + " " + value + text.substring(lineEnd);
    return true;
}

// Takes a parameter out of the plug-in's patch:writable and patch:readable lists, where JUCE
// writes it as one line of each, neither list's first or last.
bool unlist(juce::String& ttl, const juce::String& id)
{
    const auto line = "\t\tplug:" + id + " ,\n";
    bool found = false;
    while (replaceOnce(ttl, line, ""))
        found = true;
    return found;
}

bool patchDsp(juce::String& ttl, juce::AudioProcessor& processor, const juce::StringArray& version)
{
    const int major = version[0].getIntValue();
    const int minor = version[1].getIntValue();
    const int patch = version[2].getIntValue();
    bool ok = setLineValue(ttl, "lv2:minorVersion", juce::String(2 * (100 * major + minor)));
    ok = setLineValue(ttl, "lv2:microVersion", juce::String(patch)) && ok;

    if (!ttl.contains("doap:Project"))
    {
        ok = (replaceOnce(ttl, "\ta lv2:InstrumentPlugin ;", "\ta lv2:InstrumentPlugin , doap:Project ;") ||
              replaceOnce(ttl, "\ta lv2:Plugin ;", "\ta lv2:Plugin , doap:Project ;")) &&
             ok;
    }
    replaceOnce(ttl, "\t\tfoaf:mbox <> ;\n", "");
    if (!ttl.contains("doap:license"))
        ok = replaceOnce(ttl, "\tdoap:name ", "\tdoap:license <" + juce::String(kLicense) + "> ;\n\tdoap:name ") && ok;

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto uri = unitUri(ranged->getLabel());
        const auto unit = uri.isNotEmpty() && textCountsValueInUnit(*ranged) ? uri : juce::String();
        const auto names = valueNames(*ranged);
        if (!patchParameter(ttl, ranged->getParameterID(), unit, &names))
        {
            std::fprintf(stderr, "q7r_lv2_turtle: parameter %s not found in dsp.ttl\n",
                         ranged->getParameterID().toRawUTF8());
            ok = false;
        }
        if (Parameters::isHiddenFromHosts(*ranged) && !unlist(ttl, ranged->getParameterID()))
        {
            std::fprintf(stderr, "q7r_lv2_turtle: parameter %s not found in the plug-in's lists\n",
                         ranged->getParameterID().toRawUTF8());
            ok = false;
        }
    }
    return ok;
}

bool patchUi(juce::String& ttl)
{
    // The first list is the extension data, the last the optional features.
    const int features = ttl.indexOf("\tlv2:optionalFeature");
    if (features < 0)
        return false;
    auto data = ttl.substring(0, features);
    auto rest = ttl.substring(features);
    replaceOnce(data, "\t\tui:noUserResize ,\n", "");
    replaceOnce(rest, "\t\topts:interface ,\n", "");
    // ui:resize closes the extension data's list and opens the features'.
    const bool unlisted = replaceOnce(data, "\t\topts:interface ,\n\t\tui:resize ;", "\t\topts:interface ;")
                          && replaceOnce(rest, "\t\tui:resize ,\n", "");
    ttl = data + rest;
    return unlisted;
}

bool patchManifest(juce::String& ttl, const juce::String& pluginUri, bool placeholderProgram)
{
    if (placeholderProgram)
    {
        const int start = ttl.indexOf("<" + pluginUri + ":preset1>\n");
        const int end = start >= 0 ? ttl.indexOf(start, " ; ] .\n") : -1;
        if (start >= 0 && end >= 0)
            ttl = ttl.substring(0, start).trimEnd() + "\n" + ttl.substring(end + 7);
    }
    const auto property = "<" + pluginUri + ":Program>";
    if (ttl.contains("a pset:Preset") && !ttl.contains(property + "\n"))
    {
        if (!ttl.contains("@prefix rdf:"))
            ttl = "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n" + ttl;
        ttl << "\n" << property << "\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n"
            << "\trdfs:comment \"Index of the program that the preset selects.\" ;\n\trdfs:range xsd:int .\n";
    }
    return true;
}

// JUCE's Turtle writer: writes manifest.ttl, dsp.ttl and ui.ttl beside the library.
struct TurtleRecall
{
    int (*doRecall)(const char* libraryPath);
};

bool writeJuceTurtle(const juce::File& library)
{
    const auto* descriptor = lv2_descriptor(0);
    const auto* recall = descriptor != nullptr && descriptor->extension_data != nullptr
                             ? static_cast<const TurtleRecall*>(
                                   descriptor->extension_data("https://lv2-extensions.juce.com/turtle_recall"))
                             : nullptr;
    if (recall == nullptr || recall->doRecall == nullptr)
    {
        std::fprintf(stderr, "q7r_lv2_turtle: JUCE's LV2 client offers no Turtle writer\n");
        return false;
    }
    return recall->doRecall(library.getFullPathName().toRawUTF8()) == 0;
}

// The demo recipe's sound list and factory presets, where the processor of this step looks.
bool writeDemoData(juce::String& error)
{
    cPluginPath path;
    const auto sound = path.getFactorySoundFolder();
    const auto presets = path.getFactoryPresetFolder();
    if (sound.createDirectory().failed() || presets.createDirectory().failed())
    {
        error = "cannot create " + path.getFactoryRoot().getFullPathName();
        return false;
    }
    return demo::writeSoundList(demo::getTones(), sound, error) && demo::writePresets(demo::getTones(), presets, error);
}

int countPresets(const juce::String& manifest)
{
    int count = 0;
    for (int at = manifest.indexOf("a pset:Preset"); at >= 0; at = manifest.indexOf(at + 1, "a pset:Preset"))
        ++count;
    return count;
}

bool rewrite(const juce::File& file, const std::function<bool(juce::String&)>& patch)
{
    auto text = file.loadFileAsString();
    if (text.isEmpty() || !patch(text))
    {
        std::fprintf(stderr, "q7r_lv2_turtle: cannot correct %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    return file.replaceWithText(text, false, false, "\n");
}

// Everything from the processor's construction on, inside the data folders of this step.
bool writeBundle(const juce::File& library, const juce::StringArray& version)
{
    const auto bundle = library.getParentDirectory();
    juce::String error;
    if (!writeDemoData(error))
    {
        std::fprintf(stderr, "q7r_lv2_turtle: %s\n", error.toRawUTF8());
        return false;
    }
    if (!writeJuceTurtle(library))
        return false;

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    if (processor == nullptr)
        return false;

    bool ok = rewrite(bundle.getChildFile("dsp.ttl"),
                      [&](juce::String& ttl) { return patchDsp(ttl, *processor, version); });
    ok = rewrite(bundle.getChildFile("ui.ttl"), patchUi) && ok;
    auto* instrument = dynamic_cast<AudioPluginAudioProcessor*>(processor.get());
    const bool placeholder = instrument != nullptr && instrument->getPresetDatabase().getNumEntries() == 0;
    ok = rewrite(bundle.getChildFile("manifest.ttl"),
                 [&](juce::String& ttl) { return patchManifest(ttl, JucePlugin_LV2URI, placeholder); }) &&
         ok;
    processor.reset();

    const int expected = static_cast<int>(demo::getTones().size());
    const int listed = countPresets(bundle.getChildFile("manifest.ttl").loadFileAsString());
    if (listed != expected)
    {
        std::fprintf(stderr, "q7r_lv2_turtle: manifest.ttl lists %d presets, the demo recipe has %d tones\n", listed,
                     expected);
        ok = false;
    }
    return ok;
}
// JUCE's desktop support asks the desktop settings (it runs gsettings, which opens dconf, when
// there is no X settings daemon) and fontconfig keeps a cache: with the builder's HOME and no
// XDG_RUNTIME_DIR, as in a build chroot, those land in the builder's home. Every home, XDG folder
// and the settings backend of this process and its children point into `data` instead.
bool useOwnHome(const juce::File& data)
{
    const juce::File home = data.getChildFile("home"), runtime = data.getChildFile("runtime");
    if (!home.createDirectory() || !runtime.createDirectory()
        || ::chmod(runtime.getFullPathName().toRawUTF8(), S_IRWXU) != 0)
        return false;
    const std::pair<const char*, juce::File> folders[] = {
        { "HOME", home },
        { "XDG_RUNTIME_DIR", runtime },
        { "XDG_CONFIG_HOME", home.getChildFile(".config") },
        { "XDG_CACHE_HOME", home.getChildFile(".cache") },
        { "XDG_DATA_HOME", home.getChildFile(".local/share") },
        { "XDG_STATE_HOME", home.getChildFile(".local/state") },
    };
    for (const auto& [name, folder] : folders)
        if (::setenv(name, folder.getFullPathName().toRawUTF8(), 1) != 0)
            return false;
    return ::setenv("GSETTINGS_BACKEND", "memory", 1) == 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: q7r_lv2_turtle PLUGIN-LIBRARY\n");
        return 2;
    }
    const juce::File library(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const auto version = juce::StringArray::fromTokens(Q7R_VERSION, ".", "");
    if (version.size() != 3)
    {
        std::fprintf(stderr, "q7r_lv2_turtle: the version must be major.minor.patch\n");
        return 2;
    }

    // A folder of this step's own beside the bundle stands for both application-data folders, and
    // for the home and runtime folders of this process and its children.
    const juce::File data = library.getParentDirectory().getSiblingFile(
        library.getParentDirectory().getFileName() + ".turtle-data");
    data.deleteRecursively();
    if (!useOwnHome(data))
    {
        std::fprintf(stderr, "q7r_lv2_turtle: cannot make its own folders in %s\n", data.getFullPathName().toRawUTF8());
        return 1;
    }
    bool ok = false;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        cPluginPath::setBaseFolderOverride(data.getChildFile("common"), data.getChildFile("user"));
        ok = writeBundle(library, version);
        cPluginPath::clearBaseFolderOverride();
    }
    data.deleteRecursively();
    return ok ? 0 : 1;
}
