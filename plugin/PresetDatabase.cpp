#include "plugin/PresetDatabase.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <nlohmann/json.hpp>

#include "core/runtime/cLog.h"
#include "plugin/Parameters.h"
#include "plugin/cPluginPath.h"
#include "plugin/cUserXml.h"

namespace
{
namespace Id = Parameters::PresetId;
using Json = nlohmann::json;

const char* path(const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

// The "presets" array of a database file. A missing file gives none and counts as readable;
// a file that exists but cannot be read, parsed or understood gives none and sets unreadable.
juce::var readPresetArray(const juce::File& file, bool& unreadable)
{
    unreadable = false;
    if (!file.exists())
        return {};
    auto& log = cLog::getInstance();
    unreadable = true;
    if (!file.existsAsFile() || file.getSize() > PresetDatabase::maxDatabaseSize)
    {
        log.log(3, "Preset database is not a readable file: %s", path(file));
        return {};
    }
    juce::FileInputStream in(file);
    if (in.failedToOpen())
    {
        log.log(3, "Cannot open preset database: %s", path(file));
        return {};
    }
    const auto text = in.readEntireStreamAsString();
    if (text.trim().isEmpty())
    {
        // An empty file holds nothing that a rewrite could lose.
        unreadable = false;
        log.log(2, "Preset database is empty: %s", path(file));
        return {};
    }
    if (PresetDatabase::measureJsonDepth(text) > PresetDatabase::maxJsonDepth)
    {
        log.log(3, "Preset database nested too deeply: %s", path(file));
        return {};
    }
    juce::var root;
    const auto result = juce::JSON::parse(text, root);
    if (result.failed())
    {
        log.log(3, "Preset database is not valid JSON: %s (%s)", path(file), result.getErrorMessage().toRawUTF8());
        return {};
    }
    const auto presets = root.getProperty("presets", {});
    if (!root.isObject() || !presets.isArray())
    {
        log.log(3, "Preset database has no \"presets\" array: %s", path(file));
        return {};
    }
    unreadable = false;
    return presets;
}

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

Json userRecord(const PresetEntry& entry)
{
    auto object = Json::object();
    for (const auto& extra : entry.extraFields)
        object[extra.name.toString().toStdString()] = toJson(extra.value);
    object[Id::author] = text(entry.author);
    object[Id::color] = entry.color;
    object[Id::creation] = text(entry.creation);
    object[Id::description] = text(entry.description);
    object[Id::favorite] = entry.favorite;
    object[Id::filename] = text(entry.filename);
    object[Id::id] = text(entry.id.toString());
    object[Id::img] = entry.img;
    object[Id::instrument] = text(entry.instrument);
    object[Id::lastModified] = text(entry.lastModified);
    object[Id::name] = text(entry.name);
    object[Id::tags] = text(PresetEntry::joinTags(entry.tags));
    return object;
}

juce::String dump(const Json& json, int indent)
{
    // Invalid UTF-8 cannot come out of juce::String, but a throw here must never reach a host.
    try
    {
        return juce::String::fromUTF8(json.dump(indent, ' ', false, Json::error_handler_t::replace).c_str());
    }
    catch (const std::exception& e)
    {
        cLog::getInstance().log(3, "Cannot serialise preset records: %s", e.what());
        return {};
    }
}

juce::String timeText()
{
    return juce::Time::getCurrentTime().toString(true, true, true, true);
}

bool writeBytesAtomically(const juce::File& file, const void* data, size_t size)
{
    juce::TemporaryFile temp(file);
    {
        juce::FileOutputStream out(temp.getFile());
        if (!out.openedOk() || !out.write(data, size))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

// The C library's lower-casing follows the process locale, which a host may leave at "C"; the
// Latin, Greek and Cyrillic letters of preset names are folded here whatever the locale.
juce::juce_wchar lowerCase(juce::juce_wchar c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) != 0 ? c + 1 : c;
    if (c == 0x178)
        return 0xFF;
    return juce::CharacterFunctions::toLowerCase(c);
}

juce::String nameKey(const juce::String& name)
{
    juce::String key;
    key.preallocateBytes(name.getNumBytesAsUTF8());
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c != ' ')
            key += juce::String::charToString(lowerCase(c));
    }
    return key;
}
}

PresetDatabase::PresetDatabase()
{
    cPluginPath paths;
    userPresetFolder = paths.getPath(cPluginPath::kUserPreset);
    factoryPresetFolder = paths.getPath(cPluginPath::kFactoryPreset);
    userDatabaseFile = userPresetFolder.getChildFile(databaseFileName);
    factoryDatabaseFile = factoryPresetFolder.getChildFile(databaseFileName);
    loadDatabases();
    if (!entries.isEmpty())
        currentPreset = entries.getReference(0);
}

PresetDatabase::~PresetDatabase() {}

void PresetDatabase::clearEntries()
{
    const juce::ScopedLock sl(entriesLock);
    entries.clear();
}

void PresetDatabase::loadDatabases()
{
    bool factoryUnreadable = false;
    const auto factory = readPresetArray(factoryDatabaseFile, factoryUnreadable);
    const auto user = readPresetArray(userDatabaseFile, userDatabaseUnreadable);
    if (userDatabaseUnreadable)
        cLog::getInstance().log(3, "User presets unavailable; the database is kept until it can be backed up: %s",
                                path(userDatabaseFile));

    if (auto* list = factory.getArray())
        for (const auto& element : *list)
            addEntryFromJson(element, PresetEntry::factory);
    if (auto* list = user.getArray())
        for (const auto& element : *list)
            addEntryFromJson(element, PresetEntry::user);
}

void PresetDatabase::addEntryFromJson(const juce::var& json, int type)
{
    PresetEntry entry;
    entry.fromJson(json);
    entry.type = type;
    if (!isSafeFileName(entry.filename))
        cLog::getInstance().log(2, "Preset \"%s\" names a file outside the preset folder: %s",
                                entry.name.toRawUTF8(), entry.filename.toRawUTF8());
    const juce::ScopedLock sl(entriesLock);
    entries.add(entry);
}

juce::String PresetDatabase::createUserDatabaseText() const
{
    return createDatabaseText(entries);
}

juce::String PresetDatabase::createDatabaseText(const juce::Array<PresetEntry>& list)
{
    auto presets = Json::array();
    for (const auto& entry : list)
        if (entry.type == PresetEntry::user)
            presets.push_back(userRecord(entry));
    Json root = Json::object();
    root["presets"] = std::move(presets);
    const auto body = dump(root, 4);
    if (body.isEmpty())
        return {};
    return body.replace("\n", "\r\n");
}

juce::Array<PresetEntry> PresetDatabase::readCurrentEntries()
{
    juce::Array<PresetEntry> list;
    for (const auto& entry : entries)
        if (entry.type == PresetEntry::factory)
            list.add(entry);

    bool unreadable = false;
    const auto user = readPresetArray(userDatabaseFile, unreadable);
    const auto* array = user.getArray();
    if (array == nullptr)
    {
        // A missing, empty or unreadable file gives nothing to merge: what this instance holds
        // is kept, and a file that is there but cannot be read is backed up before the write.
        userDatabaseUnreadable = userDatabaseUnreadable || unreadable;
        for (const auto& entry : entries)
            if (entry.type == PresetEntry::user)
                list.add(entry);
        return list;
    }
    for (const auto& element : *array)
    {
        PresetEntry entry;
        entry.fromJson(element);
        entry.type = PresetEntry::user;
        list.add(entry);
    }
    return list;
}

bool PresetDatabase::backUpUnreadableUserDatabase()
{
    if (!userDatabaseUnreadable)
        return true;
    if (!userDatabaseFile.exists())
    {
        userDatabaseUnreadable = false;
        return true;
    }
    const auto backup = userDatabaseFile.getSiblingFile("presets.kqdb.bak").getNonexistentSibling(false);
    if (!userDatabaseFile.copyFileTo(backup))
    {
        cLog::getInstance().log(3, "Cannot back up the unreadable preset database %s; it is not overwritten",
                                path(userDatabaseFile));
        return false;
    }
    cLog::getInstance().log(2, "Unreadable preset database kept as %s", path(backup));
    userDatabaseUnreadable = false;
    return true;
}

bool PresetDatabase::writeEntries(const juce::Array<PresetEntry>& list)
{
    if (!backUpUnreadableUserDatabase())
        return false;

    const auto body = createDatabaseText(list);
    if (body.isEmpty())
        return false;

    const auto bytes = body.toUTF8();
    if (!writeBytesAtomically(userDatabaseFile, bytes.getAddress(), bytes.sizeInBytes() - 1))
    {
        cLog::getInstance().log(3, "Cannot write preset database: %s", path(userDatabaseFile));
        return false;
    }
    return true;
}

bool PresetDatabase::writeUserDatabase()
{
    return writeEntries(entries);
}

int PresetDatabase::findPresetByName(const juce::String& name) const
{
    const auto key = nameKey(name);
    const juce::ScopedLock sl(entriesLock);
    for (int i = 0; i < entries.size(); ++i)
        if (nameKey(entries.getReference(i).name) == key)
            return entries.indexOf(entries.getReference(i));
    return -1;
}

bool PresetDatabase::contains(const PresetEntry& record) const
{
    const juce::ScopedLock sl(entriesLock);
    return entries.contains(record);
}

int PresetDatabase::indexOf(const PresetEntry& record) const
{
    const juce::ScopedLock sl(entriesLock);
    return entries.indexOf(record);
}

int PresetDatabase::deletePreset(const PresetEntry& record)
{
    if (record.type == PresetEntry::factory)
        return 1;
    auto remaining = readCurrentEntries();
    const int index = remaining.indexOf(record);
    if (index < 0)
        return 1;
    remaining.remove(index);

    // The file is moved aside first so that it can come back if the database cannot be written.
    const auto file = getChildFile(userPresetFolder, record.filename);
    juce::File aside;
    if (file == juce::File())
        cLog::getInstance().log(2, "Preset file name outside the preset folder, no file deleted: %s",
                                record.filename.toRawUTF8());
    else if (file.existsAsFile())
    {
        aside = userPresetFolder.getNonexistentChildFile(".deleting", ".tmp", false);
        if (!file.moveFileTo(aside))
        {
            cLog::getInstance().log(3, "Cannot delete preset file: %s", path(file));
            return 1;
        }
    }

    if (!writeEntries(remaining))
    {
        if (aside != juce::File() && !aside.moveFileTo(file))
            cLog::getInstance().log(3, "Cannot restore preset file %s from %s", path(file), path(aside));
        return 1;
    }
    if (aside != juce::File() && !aside.deleteFile())
        cLog::getInstance().log(2, "Cannot remove deleted preset file: %s", path(aside));

    const juce::ScopedLock sl(entriesLock);
    entries.swapWith(remaining);
    return 0;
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

juce::File PresetDatabase::getPresetLocation(const PresetEntry& record) const
{
    return getChildFile(record.type == PresetEntry::factory ? factoryPresetFolder : userPresetFolder,
                        record.filename);
}

std::unique_ptr<juce::XmlElement> PresetDatabase::readPresetFile(const PresetEntry& record)
{
    const auto file = getPresetLocation(record);
    if (file == juce::File())
    {
        cLog::getInstance().log(3, "Refusing preset file name outside the preset folder: %s",
                                record.filename.toRawUTF8());
        reportError("Couldn't find preset file");
        return nullptr;
    }
    if (!file.existsAsFile())
    {
        reportError("Couldn't find preset file");
        return nullptr;
    }
    auto document = cUserXml::parseFile(file);
    if (document != nullptr && cUserXml::isNamed(*document, Parameters::treeId))
        setCurrentPreset(record);
    else if (document != nullptr)
        cLog::getInstance().log(2, "Preset file holds no parameter tree: %s", path(file));
    return document;
}

bool PresetDatabase::addPreset(PresetEntry& record, const juce::XmlElement& element)
{
    const auto now = timeText();
    record.lastModified = now;
    record.creation = now;
    record.type = PresetEntry::user;

    auto filename = record.filename;
    if (!filename.endsWith(presetExtension))
        filename += presetExtension;
    const auto stem = filename.dropLastCharacters(4);
    if (stem.isEmpty() || !isSafeFileName(stem) || !isSafeFileName(filename))
    {
        reportError("Invalid preset file name: " + record.filename);
        return true;
    }

    const auto file = getNonexistentChildFile(userPresetFolder, stem, presetExtension);
    if (file == juce::File())
    {
        reportError("Invalid preset file name: " + record.filename);
        return true;
    }
    record.filename = file.getFileName();
    record.id = juce::Uuid();

    if (!cUserXml::writeFile(element, file))
    {
        reportError("Error while writing preset file " + file.getFullPathName());
        return true;
    }

    auto updated = readCurrentEntries();
    updated.add(record);
    if (!writeEntries(updated))
    {
        // The new file is taken back so that nothing refers to a preset the library lacks.
        file.deleteFile();
        reportError("Error while writing preset database " + userDatabaseFile.getFullPathName());
        return true;
    }

    const juce::ScopedLock sl(entriesLock);
    entries.swapWith(updated);
    currentPreset = record;
    return false;
}

bool PresetDatabase::overwritePreset(const PresetEntry& record, const juce::XmlElement& element)
{
    if (record.type == PresetEntry::factory)
    {
        reportError("Cannot overwrite factory presets");
        return true;
    }
    auto updated = readCurrentEntries();
    const int index = updated.indexOf(record);
    if (index < 0)
    {
        reportError("Error finding preset to overwrite, try restarting the plugin");
        return true;
    }

    const auto file = getChildFile(userPresetFolder, record.filename);
    if (file == juce::File())
    {
        reportError("Invalid preset file name: " + record.filename);
        return true;
    }
    if (!file.existsAsFile())
    {
        reportError("Error, file to overwrite does not exist: " + file.getFullPathName());
        return true;
    }

    // The old content comes back if the database cannot follow.
    juce::MemoryBlock previous;
    const bool havePrevious = file.getSize() <= cUserXml::kMaxFileSize && file.loadFileAsData(previous);

    if (!cUserXml::writeFile(element, file))
    {
        reportError("Error while writing preset file " + file.getFullPathName());
        return true;
    }

    auto updatedEntry = record;
    updatedEntry.lastModified = timeText();
    updated.set(index, updatedEntry);
    if (!writeEntries(updated))
    {
        if (!havePrevious || !writeBytesAtomically(file, previous.getData(), previous.getSize()))
            cLog::getInstance().log(3, "Cannot restore preset file: %s", path(file));
        reportError("Error while writing preset database " + userDatabaseFile.getFullPathName());
        return true;
    }

    const juce::ScopedLock sl(entriesLock);
    entries.swapWith(updated);
    currentPreset = record;
    return false;
}

int PresetDatabase::getNumEntries() const
{
    const juce::ScopedLock sl(entriesLock);
    return entries.size();
}

juce::String PresetDatabase::getEntryName(int index) const
{
    const juce::ScopedLock sl(entriesLock);
    return juce::isPositiveAndBelow(index, entries.size()) ? entries.getReference(index).name : juce::String();
}

PresetEntry PresetDatabase::getEntry(int index) const
{
    const juce::ScopedLock sl(entriesLock);
    return juce::isPositiveAndBelow(index, entries.size()) ? entries.getReference(index) : PresetEntry();
}

PresetEntry PresetDatabase::getCurrentPreset() const
{
    const juce::ScopedLock sl(entriesLock);
    return currentPreset;
}

void PresetDatabase::setCurrentPreset(const PresetEntry& record)
{
    const juce::ScopedLock sl(entriesLock);
    currentPreset = record;
}

bool PresetDatabase::isSafeFileName(const juce::String& filename)
{
    return filename.isNotEmpty() && filename != "." && filename != ".." && !filename.containsAnyOf("/\\")
           && !filename.containsChar(0);
}

juce::File PresetDatabase::getChildFile(const juce::File& folder, const juce::String& filename)
{
    if (!isSafeFileName(filename) || folder == juce::File())
        return {};
    // Built by hand: the framework would take a name starting with '~' as a home folder.
    const juce::File file(folder.getFullPathName() + juce::File::getSeparatorString() + filename);
    if (file.getParentDirectory() != folder || file.getFileName() != filename)
        return {};
    return file;
}

juce::File PresetDatabase::getNonexistentChildFile(const juce::File& folder, const juce::String& stem,
                                                  const juce::String& suffix)
{
    // The framework's rule, kept here because the framework resolves a name starting with '~'
    // against the home folders.
    auto file = getChildFile(folder, stem + suffix);
    if (file == juce::File() || !file.exists())
        return file;
    auto prefix = stem;
    juce::int64 number = 1;
    bool brackets = false;
    if (prefix.trim().endsWithChar(')'))
    {
        brackets = true;
        const int open = prefix.lastIndexOfChar('(');
        const int close = prefix.lastIndexOfChar(')');
        if (open > 0 && close > open && prefix.substring(open + 1, close).containsOnly("0123456789"))
        {
            number = cUserXml::parseInt(prefix.substring(open + 1, close));
            prefix = prefix.substring(0, open);
        }
    }
    for (;;)
    {
        auto name = prefix;
        if (brackets)
            name << '(' << juce::String(++number) << ')';
        else
        {
            if (juce::CharacterFunctions::isDigit(prefix.getLastCharacter()))
                name << '_';
            name << juce::String(++number);
        }
        file = getChildFile(folder, name + suffix);
        if (file == juce::File() || !file.exists())
            return file;
    }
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

void PresetDatabase::reportError(const juce::String& message)
{
    cLog::getInstance().log(3, "%s", message.toRawUTF8());
    {
        const juce::ScopedLock sl(entriesLock);
        lastError = message;
    }
    showError(message);
}

juce::String PresetDatabase::getLastError() const
{
    const juce::ScopedLock sl(entriesLock);
    return lastError;
}

void PresetDatabase::showError(const juce::String& message)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    juce::MessageManager::callAsync([message] {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Error", message, "Ok");
    });
}
