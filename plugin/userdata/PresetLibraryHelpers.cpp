/*
 * Shared file handling of the preset library: giving a file a numbered "aside" sibling by rename
 * or hard link and finding those siblings later, turning a PresetEntry into its user-database JSON
 * object and that into text, and short message texts. toJson converts framework values for
 * userRecord, and dump serialises the result. ChangeGuard picks by thread whether to wait for the
 * library's lock or only try it.
 */
#include "plugin/userdata/PresetLibraryHelpers.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include <juce_events/juce_events.h>

#include "core/runtime/cLog.h"
#include "plugin/Parameters.h"
#include "plugin/cUtf8.h"

namespace presetLibrary
{
namespace
{
namespace Id = Parameters::PresetId;
using Json = nlohmann::json;

// Checked in this order, so a bool becomes a JSON boolean, not a number; any other kind of value
// becomes JSON null.
Json toJson(const juce::var& value)
{
    if (value.isBool())
        return static_cast<bool>(value);
    if (value.isInt())
        return static_cast<int>(value);
    if (value.isInt64())
        return static_cast<juce::int64>(value);
    if (value.isDouble())
        return static_cast<double>(value);
    if (value.isString())
        return value.toString().toStdString();
    if (auto* list = value.getArray())
    {
        auto array = Json::array();
        for (const auto& item : *list)
            array.push_back(toJson(item));
        return array;
    }
    if (auto* object = value.getDynamicObject())
    {
        auto result = Json::object();
        for (const auto& property : object->getProperties())
            result[property.name.toString().toStdString()] = toJson(property.value);
        return result;
    }
    return nullptr;
}

std::string text(const juce::String& s)
{
    return s.toStdString();
}
}

const char* path(const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

namespace
{
juce::File asideName(const juce::File& file, const juce::String& label, int n)
{
    // Example: for "db.json" and label "damaged", n 1 gives "db.json.damaged" and n 3 gives
    // "db.json.damaged-3".
    return file.getSiblingFile(file.getFileName() + "." + label + (n > 1 ? "-" + juce::String(n) : ""));
}
// The loops try n from 1 to 99.
constexpr int kAsideNames = 100;
}

juce::File moveAside(const juce::File& file, const juce::String& label)
{
    for (int n = 1; n < kAsideNames; ++n)
    {
        const auto aside = asideName(file, label, n);
        // isSymbolicLink catches a dangling link, which exists() does not report, so its name is
        // passed over.
        if (aside.exists() || aside.isSymbolicLink())
            continue;
        // A failed rename gives an invalid file at once; no further number is tried.
        return std::rename(path(file), path(aside)) == 0 ? aside : juce::File();
    }
    return {};
}

juce::File linkAside(const juce::File& file, const juce::String& label, bool& moved)
{
    moved = false;
    for (int n = 1; n < kAsideNames; ++n)
    {
        const auto aside = asideName(file, label, n);
        if (aside.exists() || aside.isSymbolicLink())
            continue;
        if (::link(path(file), path(aside)) == 0)
            return aside;
        // The name appeared after the check above, so the next number is tried.
        if (errno == EEXIST)
            continue;
        // Only these errors mean the file system cannot link this file; they fall back to a
        // rename, and any other error gives an invalid file.
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
            return {};
        moved = std::rename(path(file), path(aside)) == 0;
        return moved ? aside : juce::File();
    }
    return {};
}

juce::Array<juce::File> keptAside(const juce::File& file, const juce::String& label)
{
    juce::Array<juce::File> found;
    // Every number is checked, so a gap left by a removed sibling does not hide later ones; only
    // regular files are listed.
    for (int n = 1; n < kAsideNames; ++n)
        if (const auto aside = asideName(file, label, n); aside.existsAsFile())
            found.add(aside);
    return found;
}

Json userRecord(const PresetEntry& entry)
{
    auto object = Json::object();
    // Extra keys go in first, so a named field below replaces an extra key of the same name.
    for (const auto& extra : entry.extraFields)
        object[extra.name.toString().toStdString()] = toJson(extra.value);
    object[Id::author] = text(entry.author);
    object[Id::color] = entry.color;
    object[Id::creation] = text(entry.creation);
    object[Id::description] = text(entry.description);
    object[Id::favorite] = entry.favorite;
    object[Id::filename] = text(entry.filename);
    object[Id::id] = text(entry.idText());
    object[Id::img] = entry.img;
    object[Id::instrument] = text(entry.instrument);
    object[Id::lastModified] = text(entry.lastModified);
    object[Id::name] = text(entry.name);
    object[Id::tags] = text(PresetEntry::joinTags(entry.tags));
    return object;
}

juce::String dump(const Json& json, int indent, bool crlf)
{
    // Invalid UTF-8 cannot come out of juce::String, but a throw here must never reach a host.
    try
    {
        // Invalid UTF-8 is replaced instead of throwing; non-ASCII text is written as it stands,
        // not as escapes.
        const auto text = json.dump(indent, ' ', false, Json::error_handler_t::replace);
        if (!crlf)
            return juce::String::fromUTF8(text.c_str());
        // In one pass: replacing in place costs a copy of the rest of the text per line.
        std::string converted;
        // Room for about one CR per 16 characters, so most texts need no regrowth.
        converted.reserve(text.size() + text.size() / 16);
        for (const char c : text)
        {
            if (c == '\n')
                converted += '\r';
            converted += c;
        }
        return juce::String::fromUTF8(converted.c_str());
    }
    catch (const std::exception& e)
    {
        cLog::getInstance().log(3, "Cannot serialise preset records: %s", e.what());
        return {};
    }
}

juce::String*& errorSink()
{
    // A pointer to a String the caller owns; null, as at the start of each thread, means errors
    // are shown as alerts.
    static thread_local juce::String* sink = nullptr;
    return sink;
}

juce::String listed(const juce::StringArray& names, int maxCharacters)
{
    juce::String text;
    int shown = 0;
    for (const auto& name : names)
    {
        const auto item = cUtf8::shortened(name, 80);
        // The first name is always shown; a later one stops the list once it would pass the bound.
        // Example: "a", "b", "c" with a bound of 4 give "a, b and 1 more".
        if (shown > 0 && text.length() + item.length() + 2 > maxCharacters)
            break;
        text << (shown > 0 ? ", " : "") << item;
        ++shown;
    }
    if (shown < names.size())
        text << " and " << (names.size() - shown) << " more";
    return text;
}

juce::String timeText()
{
    // Date, time with seconds, on a 24-hour clock.
    return juce::Time::getCurrentTime().toString(true, true, true, true);
}

ChangeGuard::ChangeGuard(juce::CriticalSection& lock)
    : m_lock(lock), m_entered(juce::MessageManager::existsAndIsCurrentThread() ? lock.tryEnter() : (lock.enter(), true))
{
}

ChangeGuard::~ChangeGuard()
{
    // Only a lock this guard entered is left.
    if (m_entered)
        m_lock.exit();
}
}
