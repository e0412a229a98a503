#include "plugin/userdata/PresetDatabase.h"

#include <vector>

#include "core/runtime/cLog.h"
#include "plugin/Parameters.h"
#include "plugin/cUtf8.h"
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

// The indentation of a record in the list, as the whole object's four-space dump indents it.
constexpr const char* kRecordIndent = "\r\n        ";

// One record as the database text holds it: compact, or as the whole object's dump with four
// spaces per level writes it inside the list, with CR LF line breaks. Empty when it cannot be made.
std::string recordText(const PresetEntry& entry, bool compact)
{
    try
    {
        const auto dumped = userRecord(entry).dump(compact ? -1 : 4, ' ', false, Json::error_handler_t::replace);
        if (compact)
            return dumped;
        std::string indented;
        indented.reserve(dumped.size() + dumped.size() / 8);
        // Raw line breaks are only the dump's own: one inside a text is written "\n".
        for (const char c : dumped)
        {
            if (c == '\n')
                indented += kRecordIndent;
            else
                indented += c;
        }
        return indented;
    }
    catch (const std::exception& e)
    {
        // Invalid UTF-8 cannot come out of juce::String, but a throw here must never reach a host.
        cLog::getInstance().log(3, "Cannot serialise preset records: %s", e.what());
        return {};
    }
}

// A record's share of the database text: itself and what separates it from the one before.
juce::int64 recordBytes(const PresetEntry& entry)
{
    return static_cast<juce::int64>(recordText(entry, false).size() + std::char_traits<char>::length(kRecordIndent) + 1);
}
}

juce::String PresetDatabase::createUserDatabaseText() const
{
    return createDatabaseText(entries);
}

juce::String PresetDatabase::createDatabaseText(const juce::Array<PresetEntry>& list, bool compact)
{
    const auto bytes = createDatabaseBytes(list, compact);
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

std::string PresetDatabase::createDatabaseBytes(const juce::Array<PresetEntry>& list, bool compact,
                                                const std::atomic<bool>* cancel)
{
    // The whole object's dump, made a record at a time: {"presets": [...]}, with four spaces per
    // level and CR LF line breaks, or compact; no second copy of the records is ever made.
    size_t estimate = 64;
    for (const auto& entry : list)
        if (entry.type == PresetEntry::user)
            estimate += 512 + entry.name.getNumBytesAsUTF8() + entry.description.getNumBytesAsUTF8()
                        + entry.author.getNumBytesAsUTF8() + entry.filename.getNumBytesAsUTF8();
    std::string out;
    out.reserve(estimate);
    out += compact ? "{\"presets\":[" : "{\r\n    \"presets\": [";
    bool first = true;
    for (const auto& entry : list)
    {
        if (entry.type != PresetEntry::user)
            continue;
        if (cancel != nullptr && cancel->load())
            return {};
        const auto record = recordText(entry, compact);
        if (record.empty())
            return {};
        if (compact)
            out += first ? "" : ",";
        else
            out += first ? kRecordIndent : std::string(",") + kRecordIndent;
        out += record;
        first = false;
    }
    if (first)
        return compact ? "{\"presets\":[]}" : "{\r\n    \"presets\": []\r\n}";
    out += compact ? "]}" : "\r\n    ]\r\n}";
    return out;
}

juce::Array<PresetEntry> PresetDatabase::fitAfterSetAside(juce::Array<PresetEntry> list, juce::String& report,
                                                          const std::atomic<bool>* cancel) const
{
    // Every preset keeps at least its name and file; then, in the library's order, as many keep
    // their whole record, or all but their notes, as leave room for the presets after them.
    const auto withoutNotes = [](PresetEntry entry) {
        entry.description = {};
        entry.extraFields.clear();
        return entry;
    };
    const auto nameOnly = [](const PresetEntry& entry) {
        PresetEntry bare;
        bare.type = entry.type;
        bare.name = cUtf8::shortened(entry.name, 200);
        bare.filename = entry.filename;
        bare.id = entry.id;
        bare.storedId = entry.storedId;
        bare.creation = cUtf8::shortened(entry.creation, 40);
        bare.lastModified = cUtf8::shortened(entry.lastModified, 40);
        return bare;
    };
    std::vector<juce::int64> least(static_cast<size_t>(list.size()), 0);
    juce::int64 stillNeeded = 0;
    for (int i = 0; i < list.size(); ++i)
        if (list.getReference(i).type == PresetEntry::user)
            stillNeeded += least[static_cast<size_t>(i)] = recordBytes(nameOnly(list.getReference(i)));
    juce::int64 used = 0;
    juce::StringArray notesLeft, recordsLeft;
    for (int i = 0; i < list.size(); ++i)
    {
        auto& entry = list.getReference(i);
        if (entry.type != PresetEntry::user)
            continue;
        // Given up: the write that follows gives up too.
        if (cancel != nullptr && cancel->load())
            return list;
        stillNeeded -= least[static_cast<size_t>(i)];
        const auto room = setAsideDatabaseSize - used - stillNeeded;
        if (const auto whole = recordBytes(entry); whole <= room)
        {
            used += whole;
            continue;
        }
        const auto name = "\"" + cUtf8::shortened(entry.name, 80) + "\"";
        if (auto bare = withoutNotes(entry); recordBytes(bare) <= room)
        {
            used += recordBytes(bare);
            entry = std::move(bare);
            notesLeft.add(name);
            continue;
        }
        entry = nameOnly(entry);
        used += least[static_cast<size_t>(i)];
        recordsLeft.add(name);
    }
    if (!notesLeft.isEmpty())
        report << "To leave room for saves, the notes of " << notesLeft.size() << " presets are only in the file kept: "
               << listed(notesLeft) << ".\n";
    if (!recordsLeft.isEmpty())
        report << "To leave room for saves, " << recordsLeft.size()
               << " presets keep only their names and files; the rest of their records is in the file kept: "
               << listed(recordsLeft) << ".\n";
    return list;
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
