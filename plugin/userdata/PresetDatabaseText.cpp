#include "plugin/userdata/PresetDatabase.h"

#include "plugin/Parameters.h"
#include "plugin/userdata/PresetLibraryHelpers.h"

using namespace presetLibrary;

namespace
{
namespace Id = Parameters::PresetId;
using Json = nlohmann::json;

std::string text(const juce::String& s)
{
    return s.toStdString();
}
}

juce::String PresetDatabase::createUserDatabaseText() const
{
    return createDatabaseText(entries);
}

juce::String PresetDatabase::createDatabaseText(const juce::Array<PresetEntry>& list, bool compact)
{
    auto presets = Json::array();
    for (const auto& entry : list)
        if (entry.type == PresetEntry::user)
            presets.push_back(userRecord(entry));
    Json root = Json::object();
    root["presets"] = std::move(presets);
    return compact ? dump(root, -1) : dump(root, 4, true);
}

juce::String PresetDatabase::getPresetListJson() const
{
    auto presets = Json::array();
    {
        const juce::ScopedLock sl(entriesLock);
        for (const auto& entry : entries)
        {
            auto object = Json::object();
            object[Id::name] = text(entry.name);
            if (!entry.id.isNull())
                object[Id::id] = text(entry.id.toString());
            if (entry.description.isNotEmpty())
                object[Id::description] = text(entry.description);
            if (entry.instrument.isNotEmpty())
                object[Id::instrument] = text(entry.instrument);
            if (!entry.tags.isEmpty())
                object[Id::tags] = text(PresetEntry::joinTags(entry.tags));
            if (entry.author.isNotEmpty())
                object[Id::author] = text(entry.author);
            if (entry.favorite)
                object[Id::favorite] = true;
            presets.push_back(std::move(object));
        }
    }
    Json root = Json::object();
    root["presets"] = std::move(presets);
    return dump(root, -1);
}

int PresetDatabase::measureJsonDepth(const juce::String& text)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (c == '\\')
            {
                ++p;
                if (p.isEmpty())
                    break;
            }
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            deepest = juce::jmax(deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}
