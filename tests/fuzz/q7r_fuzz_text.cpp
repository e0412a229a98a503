// libFuzzer target for the readers of text from outside. The first byte of an input picks the
// reader, the rest is the text: a user XML document (settings, tables, sound list, preset files),
// the preset library's JSON (the parser, then a library loaded from it as the factory's and the
// user's), a host's saved state through the processor's restore, and what the processor then
// saves back through it again, or a settings file as the salvage scan reads a damaged one. Whatever a reader takes must hold strict UTF-8 only: any other
// string is a fault even where it does not crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/runtime/cLog.h"
#include "plugin/PluginProcessor.h"
#include "plugin/userdata/PresetDatabase.h"
#include "plugin/cPluginPath.h"
#include "plugin/userdata/cSettings.h"
#include "plugin/userdata/cUserXml.h"
#include "plugin/cUtf8.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
enum Reader : uint8_t
{
    kXml,
    kJson,
    kState,
    kSettings,
    kReaderCount
};

void requireStrict(const juce::String& text)
{
    if (!cUtf8::isStrict(text))
        __builtin_trap();
}

void checkTree(const juce::XmlElement& element)
{
    if (element.isTextElement())
    {
        requireStrict(element.getText());
        return;
    }
    requireStrict(element.getTagName());
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        requireStrict(element.getAttributeName(i));
        requireStrict(element.getAttributeValue(i));
    }
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        checkTree(*child);
}

void checkValue(const juce::var& value, int depth)
{
    if (depth > PresetDatabase::maxJsonDepth + 1)
        __builtin_trap();
    if (value.isString())
        requireStrict(value.toString());
    else if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
            checkValue(element, depth + 1);
    }
    else if (auto* object = value.getDynamicObject())
    {
        for (const auto& property : object->getProperties())
        {
            requireStrict(property.name.toString());
            checkValue(property.value, depth + 1);
        }
    }
}

class QuietDatabase : public PresetDatabase
{
protected:
    void showError(const juce::String&) override {}
    void showReport(const juce::String&, std::function<void()>) override {}
};

// Data folders of its own for the life of the process, and one processor that every state goes to.
struct Rig
{
    juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("q7r-fuzz-text-" + juce::String(juce::Time::currentTimeMillis()));
    std::unique_ptr<AudioPluginAudioProcessor> processor;

    Rig()
    {
        cLog::getInstance().disableAll();
        root.getChildFile("common").createDirectory();
        root.getChildFile("user").createDirectory();
        cPluginPath::setBaseFolderOverride(root.getChildFile("common"), root.getChildFile("user"));
        processor.reset(dynamic_cast<AudioPluginAudioProcessor*>(createPluginFilter()));
        if (processor == nullptr)
            __builtin_trap();
        processor->prepareToPlay(48000.0, 64);
    }
    ~Rig()
    {
        processor = nullptr;
        cPluginPath::clearBaseFolderOverride();
        root.deleteRecursively();
    }

    juce::File library(bool factory) const
    {
        return root.getChildFile(factory ? "common" : "user")
            .getChildFile("Kestrano")
            .getChildFile("Q7R Electric Piano")
            .getChildFile("Preset")
            .getChildFile(PresetDatabase::databaseFileName);
    }
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static Rig rig;
    const auto* text = data + 1;
    const size_t length = size - 1;
    switch (data[0] % kReaderCount)
    {
        case kXml:
            if (auto root = cUserXml::parseBytes(text, length, "fuzz input"))
                checkTree(*root);
            break;
        case kJson:
        {
            juce::var value;
            juce::String why;
            if (PresetDatabase::parseJson(std::string(reinterpret_cast<const char*>(text), length), value, why))
                checkValue(value, 0);
            for (const bool factory : { true, false })
            {
                const auto file = rig.library(factory);
                file.getParentDirectory().createDirectory();
                file.replaceWithData(text, length);
                QuietDatabase library;
                for (int i = 0; i < library.getNumEntries(); ++i)
                    requireStrict(library.getEntryName(i));
                file.getParentDirectory().deleteRecursively();
            }
            break;
        }
        case kSettings:
        {
            // Only entries it can read, and a channel in range.
            const auto entries = cSettings::scan(std::string(reinterpret_cast<const char*>(text), length));
            if ((entries.channel && (*entries.channel < 1 || *entries.channel > cSettings::kAnyChannel))
                || (entries.channel && !entries.channelSeen) || (entries.updateCheck && !entries.updateCheckSeen))
                __builtin_trap();
            break;
        }
        default:
            // What the processor writes after a state it took, its reader takes back (or it
            // writes nothing, which fails the host's save).
            if (rig.processor->restoreState(text, static_cast<int>(length)))
            {
                juce::MemoryBlock saved;
                rig.processor->getStateInformation(saved);
                if (saved.getSize() > 0 && !rig.processor->restoreState(saved.getData(), static_cast<int>(saved.getSize())))
                    __builtin_trap();
            }
            break;
    }
    return 0;
}
