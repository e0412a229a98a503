/*
 * Keeps the plugin's preset library: JSON databases of records in a factory folder and a user
 * folder, read at construction into an in-memory list that callers query by index or name. Reading
 * is tolerant: text is checked, then parsed by a depth-bounded SAX builder, and a damaged database
 * is split record by record so intact records survive, with a copy kept and a report made for the
 * user. Adding, overwriting and deleting a preset each take a lock file, reread the user database
 * from disk to merge other instances' records, change the preset file, then write the whole
 * database, undoing the preset file change if that write fails. The in-memory list, current
 * preset, last error and load report are guarded by entriesLock.
 */
#include "plugin/PresetDatabase.h"

#include <limits>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>
#include <nlohmann/json.hpp>

#include "core/runtime/cLog.h"
#include "plugin/Parameters.h"
#include "plugin/cPluginPath.h"
#include "plugin/cUserFile.h"
#include "plugin/cUserXml.h"
#include "plugin/cUtf8.h"

namespace
{
namespace Id = Parameters::PresetId;
using Json = nlohmann::json;

const char* path(const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

// Splits the "presets" array of a database text that does not parse as a whole into the texts
// of its elements, so that every record that is intact can still be read. Strings end at a line
// break as well as at their closing quote (a JSON string holds no raw line break), so one broken
// record cannot swallow the ones after it. False when no "presets" array is found.
bool splitPresetArray(const std::string& bytes, std::vector<std::string>& elements)
{
    // Only the first occurrence of the quoted key is used; the offset 9 below is the length of
    // "\"presets\"" with its quotes, so the scan resumes just after the key.
    const auto key = bytes.find("\"presets\"");
    if (key == std::string::npos)
        return false;
    auto pos = bytes.find_first_not_of(" \t\r\n", key + 9);
    if (pos == std::string::npos || bytes[pos] != ':')
        return false;
    pos = bytes.find_first_not_of(" \t\r\n", pos + 1);
    if (pos == std::string::npos || bytes[pos] != '[')
        return false;

    // Each element ends at a ',' or ']' met outside strings while no bracket is open; for
    // {"presets": [{"a":1}, {"b":[2,3]}]} the elements are {"a":1} and " {\"b\":[2,3]}",
    // whitespace kept, which the later parse ignores.
    std::string nesting; // the open brackets inside the array
    std::string current;
    bool inString = false;
    for (++pos; pos < bytes.size(); ++pos)
    {
        const char c = bytes[pos];
        if (inString)
        {
            // An escape copies the backslash and the character it protects, so an escaped quote
            // does not end the string; a backslash before a line break is not paired, so the break
            // still ends it.
            if (c == '\\' && pos + 1 < bytes.size() && bytes[pos + 1] != '\n')
            {
                current += c;
                current += bytes[++pos];
                continue;
            }
            if (c == '"' || c == '\n')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            nesting += c;
        else if ((c == '}' || c == ']') && !nesting.empty())
        {
            // A bracket that does not close the last one opened belongs to a damaged record.
            if ((c == '}') == (nesting.back() == '{'))
                nesting.pop_back();
        }
        else if (nesting.empty() && (c == ',' || c == ']'))
        {
            // The separator itself is not copied into the element; a ']' at this level closes the
            // presets array and ends the split.
            elements.push_back(current);
            current.clear();
            if (c == ']')
                return true;
            continue;
        }
        current += c;
    }
    // Truncated: what is left is the last, incomplete element.
    elements.push_back(current);
    // A text cut off mid-array still counts as split; the cut element fails its own parse later
    // and is reported by its number.
    return true;
}

// True for an empty string as well, since find_first_not_of then finds nothing.
bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Builds the framework's value of a JSON text from the events of a parser that reads standard
// JSON only: no quote but '"', no comments, nothing after the value, strict UTF-8 in strings,
// no number beyond its type. That parser keeps its nesting on a stack of its own, so nesting
// reaches no recursion; it is bounded here as it is met.
class VarBuilder
{
public:
    // The finished top-level object or array, set when the outermost container closes.
    juce::var root;
    // The first failure reason; fail() keeps it against any later one.
    juce::String why;

    bool null() { return add({}); }
    bool boolean(bool value) { return add(value); }
    // Values within int range are stored as int, others as int64; 3000000000, for example, becomes
    // an int64.
    bool number_integer(Json::number_integer_t value)
    {
        return add(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()
                       ? juce::var(static_cast<int>(value))
                       : juce::var(static_cast<juce::int64>(value)));
    }
    // The same widening for unsigned values, with a double as last resort, so a value above the
    // int64 maximum is kept only approximately.
    bool number_unsigned(Json::number_unsigned_t value)
    {
        if (value <= static_cast<Json::number_unsigned_t>(std::numeric_limits<int>::max()))
            return add(static_cast<int>(value));
        if (value <= static_cast<Json::number_unsigned_t>(std::numeric_limits<juce::int64>::max()))
            return add(static_cast<juce::int64>(value));
        return add(static_cast<double>(value));
    }
    // The parser's raw number text is ignored; only the parsed double is stored.
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
    bool string(Json::string_t& value)
    {
        if (value.find('\0') != std::string::npos)
            return fail("a string holds a NUL character");
        return add(juce::String::fromUTF8(value.data(), static_cast<int>(value.size())));
    }
    // The parser's SAX interface requires this callback; any binary value fails the parse.
    bool binary(Json::binary_t&) { return fail("binary data"); }
    // The size hint is unused; the new object becomes the innermost level and receives values
    // until end_object.
    bool start_object(std::size_t) { return open(juce::var(new juce::DynamicObject())); }
    // An empty or NUL-holding name fails the whole parse. The name waits on the open level for its
    // value, and a repeated name overwrites the earlier value through setProperty.
    bool key(Json::string_t& name)
    {
        if (name.empty() || name.find('\0') != std::string::npos)
            return fail("a property without a name");
        m_levels.back().key = juce::Identifier(juce::String::fromUTF8(name.data(), static_cast<int>(name.size())));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(juce::var(juce::Array<juce::var>())); }
    bool end_array() { return close(); }
    // Called by the parser on a syntax error; its message becomes the reason unless a callback
    // failed first.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        return fail(error.what());
    }

private:
    // One open container, and for an object the name still awaiting its value.
    struct Level
    {
        juce::var value;
        juce::Identifier key;
    };
    // Open containers, outermost first; its size is the current depth that open() checks.
    std::vector<Level> m_levels;

    // Returns false in every case so a callback can stop the parser by returning its result.
    bool fail(const juce::String& reason)
    {
        if (why.isEmpty())
            why = reason;
        return false;
    }
    // A value goes into the object or array open around it; a finished array or object goes in as
    // it closes, so nothing is shared while it is built.
    bool add(const juce::var& value)
    {
        // With nothing open this value is the whole document: a lone scalar such as 42 is refused,
        // while a closing container becomes root.
        if (m_levels.empty())
        {
            if (!value.isObject() && !value.isArray())
                return fail("not an object or array");
            root = value;
            return true;
        }
        // Inside a container, arrays append and objects store under the name set by the last key()
        // call.
        auto& level = m_levels.back();
        if (auto* array = level.value.getArray())
            array->add(value);
        else
            level.value.getDynamicObject()->setProperty(level.key, value);
        return true;
    }
    // Refuses a container once maxJsonDepth are open; with a limit of 2, [[1]] parses and [[[1]]]
    // fails at its third '['.
    bool open(const juce::var& container)
    {
        if (m_levels.size() >= static_cast<size_t>(PresetDatabase::maxJsonDepth))
            return fail("it is nested too deeply");
        m_levels.push_back({ container, {} });
        return true;
    }
    // Pops before adding, so the finished container goes into its parent, or becomes root when it
    // was outermost.
    bool close()
    {
        const auto finished = m_levels.back().value;
        m_levels.pop_back();
        return add(finished);
    }
};
}

// Parses a whole JSON text whose top level must be an object or array; on failure value is void
// and why holds the first reason, with NUL bytes and non-UTF-8 text refused before parsing begins.
bool PresetDatabase::parseJson(const std::string& bytes, juce::var& value, juce::String& why)
{
    value = juce::var();
    if (bytes.find('\0') != std::string::npos)
    {
        why = "it holds a NUL byte";
        return false;
    }
    if (!cUtf8::isStrict(bytes.data(), bytes.size()))
    {
        why = "it is not UTF-8 text";
        return false;
    }
    VarBuilder builder;
    bool parsed = false;
    try
    {
        // Strict mode requires the text to end after the value and false leaves comments
        // disallowed; parsing stops as soon as a callback returns false.
        parsed = Json::sax_parse(bytes, &builder, nlohmann::detail::input_format_t::json, true, false);
    }
    catch (const std::exception& e)
    {
        // The parser reports through the builder; nothing may throw into a host regardless.
        builder.why = e.what();
    }
    if (!parsed)
    {
        // "not JSON" covers a failure for which no reason was recorded.
        why = builder.why.isNotEmpty() ? builder.why : juce::String("not JSON");
        return false;
    }
    value = builder.root;
    return true;
}

// Reads one database file into records and problems; a missing or blank file is neither damaged
// nor holds records. Records come from the whole JSON when it is an object with a presets array,
// and otherwise from the split elements that still parse on their own.
PresetDatabase::DatabaseRead PresetDatabase::readDatabase(const juce::File& file)
{
    DatabaseRead read;
    auto& log = cLog::getInstance();
    const auto content = cUserFile::read(file, maxDatabaseSize);
    if (content.status == cUserFile::ReadStatus::missing)
        return read;
    // Every status but missing that is not ok marks the file damaged with the reader's reason and
    // no records.
    if (!content.ok())
    {
        read.damaged = true;
        read.fileProblem = content.reason;
        log.log(3, "Preset database not read: %s (%s)", path(file), content.reason.toRawUTF8());
        return read;
    }
    // Copied into a std::string for the byte-level parse and split that follow.
    const std::string bytes(static_cast<const char*>(content.data.getData()), content.data.getSize());
    if (isBlank(bytes))
    {
        // An empty file holds nothing that a rewrite could lose.
        log.log(2, "Preset database is empty: %s", path(file));
        return read;
    }

    juce::var root;
    juce::String why;
    if (parseJson(bytes, root, why))
    {
        const auto presets = root.getProperty("presets", {});
        // Both must hold; a root that is an array, or a presets value that is not an array, falls
        // through to the record-by-record read.
        if (auto* list = presets.getArray(); list != nullptr && root.getDynamicObject() != nullptr)
        {
            // Every element is kept, object or not, so record positions stay those of the file.
            read.records = *list;
            for (int i = 0; i < list->size(); ++i)
                if (list->getReference(i).getDynamicObject() == nullptr)
                {
                    // Listed with default values; the file keeps what it held as a copy.
                    read.damaged = true;
                    // Numbered from one: the third element is reported as record 3.
                    read.problems.add("record " + juce::String(i + 1) + ": not an object, listed with default values");
                    log.log(3, "Preset database %s: %s", path(file), read.problems[read.problems.size() - 1].toRawUTF8());
                }
            return read;
        }
        why = "it has no \"presets\" array";
    }

    // Damaged: every record that still parses on its own is read, and each one that does not
    // is named.
    read.damaged = true;
    std::vector<std::string> elements;
    // With no presets array in the text there is nothing to read record by record, so only the
    // reason is kept.
    if (!splitPresetArray(bytes, elements))
    {
        read.fileProblem = why;
        log.log(3, "Preset database not read: %s (%s)", path(file), why.toRawUTF8());
        return read;
    }
    read.fileProblem = why;
    log.log(3, "Preset database damaged, reading its records one by one: %s (%s)", path(file), why.toRawUTF8());
    // Numbers count blank elements too, so for the elements {..}, a blank one and {bad the broken
    // record is reported as record 3.
    for (size_t i = 0; i < elements.size(); ++i)
    {
        const auto& element = elements[i];
        // A stray or trailing comma loses no record.
        if (isBlank(element))
            continue;
        juce::var value;
        juce::String problem;
        if (parseJson(element, value, problem))
        {
            // A value that parses but is not an object is still listed, as in the intact case, and
            // reported as well.
            read.records.add(value);
            if (value.getDynamicObject() != nullptr)
                continue;
            problem = "not an object, listed with default values";
        }
        const auto line = "record " + juce::String(static_cast<int>(i) + 1) + ": " + problem;
        read.problems.add(line);
        log.log(3, "Preset database %s: %s", path(file), line.toRawUTF8());
    }
    return read;
}

namespace
{
// Converts a framework value back to JSON for a record's extra fields; arrays and objects convert
// recursively, and any other kind, such as void, becomes null.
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

// Extra fields read with the record go in first, so a known field of the same name is overwritten
// by the entry's own value. The default nlohmann object keeps its keys sorted, so the file lists
// fields alphabetically whatever the insertion order.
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
    // Tags are stored as one joined string, not as an array.
    object[Id::tags] = text(PresetEntry::joinTags(entry.tags));
    return object;
}

// The JSON text, with CR LF line breaks when asked; empty when it cannot be made.
juce::String dump(const Json& json, int indent, bool crlf = false)
{
    // Invalid UTF-8 cannot come out of juce::String, but a throw here must never reach a host.
    try
    {
        // An indent of -1 gives a single line; non-ASCII stays UTF-8 and invalid UTF-8 is replaced
        // rather than thrown on.
        const auto text = json.dump(indent, ' ', false, Json::error_handler_t::replace);
        if (!crlf)
            return juce::String::fromUTF8(text.c_str());
        // In one pass: replacing in place costs a copy of the rest of the text per line.
        std::string converted;
        // A dump holds raw line breaks only between tokens, since strings escape theirs; the
        // reserve adds a sixteenth for the inserted CRs.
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

juce::String timeText()
{
    // Local date and time, with seconds and a 24-hour clock, stored as text in creation and
    // lastModified.
    return juce::Time::getCurrentTime().toString(true, true, true, true);
}

// The C library's lower-casing follows the process locale, which a host may leave at "C"; the
// Latin, Greek and Cyrillic letters of preset names are folded here whatever the locale.
juce::juce_wchar lowerCase(juce::juce_wchar c)
{
    // ASCII: only A to Z change, each moving up by 32.
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    // In these ranges the small letter lies 32 above its capital; the two excluded code points are
    // left as they are.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    // In this range the small letter lies 0x50 above.
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    // Pairs whose capital has the even code point: setting bit 0 gives the small letter, so 0x100
    // becomes 0x101 and an odd code point stays.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c | 1;
    // Pairs whose capital is odd: it moves up by one, so 0x139 becomes 0x13A, and an even code
    // point stays.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) != 0 ? c + 1 : c;
    if (c == 0x178)
        return 0xFF;
    // Everything else goes to the framework's own lower-casing.
    return juce::CharacterFunctions::toLowerCase(c);
}

// Key for loose name matching: case is folded and every plain space dropped, so "My Pad", "mypad"
// and "MY  PAD" all give "mypad".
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

// Both folders come from cPluginPath and both databases are read at once; when anything loads, the
// first entry becomes the current preset, a factory one if the factory file gave records.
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

// Loads factory records, then user records, into entries in that order, and builds the report that
// takeLoadReport later hands out once.
void PresetDatabase::loadDatabases()
{
    const auto factory = readDatabase(factoryDatabaseFile);
    DatabaseRead user;
    {
        // Only so that a copy of a damaged database is not made twice by two instances at once;
        // reading needs no lock, the file is only ever replaced whole.
        const cUserFile::ScopedLock lock(getLockFile(), 2000);
        user = readUserDatabase();
    }

    for (const auto& element : factory.records)
        addEntryFromJson(element, PresetEntry::factory);
    for (const auto& element : user.records)
        addEntryFromJson(element, PresetEntry::user);

    juce::String report;
    // Adds nothing for an undamaged read; otherwise the file's reason, at most eight problem
    // lines, a count of the rest and where the copy went. With 11 problems, eight lines are
    // listed, then "... and 3 more".
    const auto describe = [&report](const juce::File& file, const DatabaseRead& read, const juce::File& copy) {
        if (!read.damaged)
            return;
        report << "The preset database " << file.getFullPathName() << " is damaged";
        if (read.fileProblem.isNotEmpty())
            report << " (" << read.fileProblem << ")";
        report << ".\n";
        for (int i = 0; i < juce::jmin(8, read.problems.size()); ++i)
            report << read.problems[i] << "\n";
        if (read.problems.size() > 8)
            report << "... and " << (read.problems.size() - 8) << " more\n";
        if (copy != juce::File())
            report << "The file as it was is kept as " << copy.getFullPathName() << ".\n";
    };
    // No copy is ever made of the factory database, so none is named for it.
    describe(factoryDatabaseFile, factory, {});
    describe(userDatabaseFile, user, damagedCopy);
    // Set by readUserDatabase when the copy failed; writeEntries refuses to write while it stays
    // set.
    if (userDatabaseUnsafe)
        report << "It cannot be kept as a copy, so no preset can be saved until it is moved away.\n";
    const juce::ScopedLock sl(entriesLock);
    // Trailing line break removed; stored under entriesLock, which takeLoadReport takes too.
    loadReport = report.trimEnd();
}

// Reads the user database and, when it is damaged, keeps a copy before anything can rewrite it.
// The unsafe flag is reset on every call, so a later read that is intact, or whose copy succeeds,
// allows writing again.
PresetDatabase::DatabaseRead PresetDatabase::readUserDatabase()
{
    auto read = readDatabase(userDatabaseFile);
    userDatabaseUnsafe = false;
    // A link that leads nowhere has no content to copy, so no copy is tried and writes stay
    // allowed.
    if (!read.damaged || read.fileProblem == "a symbolic link that leads nowhere")
        return read;
    juce::String why;
    damagedCopy = cUserFile::keepCopy(userDatabaseFile, "damaged", &why);
    if (damagedCopy == juce::File())
    {
        // What cannot be copied is never replaced.
        userDatabaseUnsafe = true;
        cLog::getInstance().log(3, "Cannot keep a copy of the damaged preset database %s (%s); it is not overwritten",
                                path(userDatabaseFile), why.toRawUTF8());
    }
    else
        cLog::getInstance().log(2, "Damaged preset database kept as %s", path(damagedCopy));
    return read;
}

// The lock file lives in the user folder, so every instance sharing that folder contends for the
// same file.
juce::File PresetDatabase::getLockFile() const
{
    return userPresetFolder.getChildFile(lockFileName);
}

// Hands the report out once: it is cleared under the lock, so a second call returns an empty
// string.
juce::String PresetDatabase::takeLoadReport()
{
    const juce::ScopedLock sl(entriesLock);
    auto report = loadReport;
    loadReport = {};
    return report;
}

void PresetDatabase::showLoadReport()
{
    const auto report = takeLoadReport();
    if (report.isNotEmpty())
        showError(report);
}

// A record whose file name is unsafe is still listed and only logged; getChildFile refuses that
// name whenever its file is opened, written or deleted.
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

// Only user entries are written, as {"presets": [...]} indented by four with CR LF line breaks;
// the result always holds that wrapper, so an empty string means serialisation failed.
juce::String PresetDatabase::createDatabaseText(const juce::Array<PresetEntry>& list)
{
    auto presets = Json::array();
    for (const auto& entry : list)
        if (entry.type == PresetEntry::user)
            presets.push_back(userRecord(entry));
    Json root = Json::object();
    root["presets"] = std::move(presets);
    return dump(root, 4, true);
}

// Builds the list a write should save: factory entries from memory, then user records read from
// disk now, so records saved by other instances since loading are kept. Each caller here holds the
// lock file while this runs, as readUserDatabase may also copy a damaged file.
juce::Array<PresetEntry> PresetDatabase::readCurrentEntries()
{
    juce::Array<PresetEntry> list;
    for (const auto& entry : entries)
        if (entry.type == PresetEntry::factory)
            list.add(entry);

    const auto user = readUserDatabase();
    // An existing, intact file with no records counts as a full list, so user entries deleted
    // elsewhere do not come back from memory; a missing file does not count.
    const bool present = !user.records.isEmpty() || (!user.damaged && userDatabaseFile.exists());
    for (const auto& element : user.records)
    {
        PresetEntry entry;
        entry.fromJson(element);
        entry.type = PresetEntry::user;
        list.add(entry);
    }
    // A file that is missing or damaged gives no full list: what this instance holds is kept
    // as well, so that no record it read is dropped by the rewrite.
    if (!present || user.damaged)
        for (const auto& entry : entries)
            if (entry.type == PresetEntry::user && !list.contains(entry))
                list.add(entry);
    return list;
}

// Replaces the whole user database with the list's user entries; on failure writeError holds the
// reason for the caller's message.
bool PresetDatabase::writeEntries(const juce::Array<PresetEntry>& list)
{
    if (userDatabaseUnsafe)
    {
        writeError = "the file there cannot be kept as a copy first";
        return false;
    }
    const auto body = createDatabaseText(list);
    if (body.isEmpty())
    {
        writeError = "the records could not be written as JSON";
        return false;
    }
    // sizeInBytes counts the terminating zero, so one byte fewer is written.
    const auto bytes = body.toUTF8();
    juce::String why;
    if (!cUserFile::replace(userDatabaseFile, bytes.getAddress(), bytes.sizeInBytes() - 1, &why))
    {
        writeError = why;
        cLog::getInstance().log(3, "Cannot write preset database: %s (%s)", path(userDatabaseFile), why.toRawUTF8());
        return false;
    }
    return true;
}

// Writes the in-memory list as it is, without rereading the file, and only while the lock file is
// held; a busy lock is logged rather than shown.
bool PresetDatabase::writeUserDatabase()
{
    const cUserFile::ScopedLock lock(getLockFile());
    if (!lock.isLocked())
    {
        cLog::getInstance().log(3, "%s", lockMessage(lock).toRawUTF8());
        return false;
    }
    return writeEntries(entries);
}

// Exact, case-sensitive match against user entries only; -1 when there is none.
int PresetDatabase::findUserPresetNamed(const juce::String& name) const
{
    const juce::ScopedLock sl(entriesLock);
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getReference(i).type == PresetEntry::user && entries.getReference(i).name == name)
            return i;
    return -1;
}

// Cuts a stem longer than maxStemBytes of UTF-8 at a character boundary. If the limit were 10,
// "abcdefghi" followed by a two-byte character would stop after 9 bytes, since 11 exceeds it;
// trailing spaces the cut exposes are trimmed.
juce::String PresetDatabase::shortenStem(const juce::String& stem)
{
    if (stem.getNumBytesAsUTF8() <= static_cast<size_t>(maxStemBytes))
        return stem;
    // Whole characters only; the free-name rule then keeps the shortened name unique.
    size_t bytes = 0;
    auto p = stem.getCharPointer();
    const auto start = p;
    while (!p.isEmpty())
    {
        const auto size = juce::CharPointer_UTF8::getBytesRequiredFor(*p);
        if (bytes + size > static_cast<size_t>(maxStemBytes))
            break;
        bytes += size;
        ++p;
    }
    return juce::String(start, p).trimEnd();
}

// A reason means locking failed outright; no reason means another program holds the lock.
juce::String PresetDatabase::lockMessage(const cUserFile::ScopedLock& lock) const
{
    if (lock.getReason().isNotEmpty())
        return "Cannot lock the preset library in " + userPresetFolder.getFullPathName() + " (" + lock.getReason()
               + ")";
    return "The preset library is busy in another program, try again: " + userPresetFolder.getFullPathName();
}

// Loose match through nameKey over all entries, factory and user; the index returned is that of
// the first entry equal to the match.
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

// Returns 0 on success and 1 on any failure; factory records and records no longer in the database
// on disk are refused.
int PresetDatabase::deletePreset(const PresetEntry& record)
{
    if (record.type == PresetEntry::factory)
        return 1;
    const cUserFile::ScopedLock lock(getLockFile());
    if (!lock.isLocked())
    {
        cLog::getInstance().log(3, "%s", lockMessage(lock).toRawUTF8());
        return 1;
    }
    // Works on a fresh merge from disk, so the record must still be in the file.
    auto remaining = readCurrentEntries();
    const int index = remaining.indexOf(record);
    if (index < 0)
        return 1;
    remaining.remove(index);

    // The file is moved aside first so that it can come back if the database cannot be written.
    const auto file = getChildFile(userPresetFolder, record.filename);
    juce::File aside;
    // An unsafe name still lets the record leave the database; only the file is left alone.
    if (file == juce::File())
        cLog::getInstance().log(2, "Preset file name outside the preset folder, no file deleted: %s",
                                record.filename.toRawUTF8());
    else if (file.existsAsFile())
    {
        // A name not yet taken in the same folder, so the move never leaves the folder.
        aside = userPresetFolder.getNonexistentChildFile(".deleting", ".tmp", false);
        if (!file.moveFileTo(aside))
        {
            cLog::getInstance().log(3, "Cannot delete preset file: %s", path(file));
            return 1;
        }
    }

    // On failure the file goes back to its name; if that move fails too, it stays under the aside
    // name and is logged.
    if (!writeEntries(remaining))
    {
        if (aside != juce::File() && !aside.moveFileTo(file))
            cLog::getInstance().log(3, "Cannot restore preset file %s from %s", path(file), path(aside));
        return 1;
    }
    if (aside != juce::File() && !aside.deleteFile())
        cLog::getInstance().log(2, "Cannot remove deleted preset file: %s", path(aside));

    const juce::ScopedLock sl(entriesLock);
    // The in-memory list takes the written one only after the database is saved.
    entries.swapWith(remaining);
    return 0;
}

// Compact one-line JSON of every entry, factory and user: name always, other fields only when set
// and favorite only when true; file names and types are left out.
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

// An empty File when getChildFile refuses the record's name.
juce::File PresetDatabase::getPresetLocation(const PresetEntry& record) const
{
    return getChildFile(record.type == PresetEntry::factory ? factoryPresetFolder : userPresetFolder,
                        record.filename);
}

// Returns the parsed document, or null; the record becomes the current preset only when the root
// is the parameter tree, and a document with another root is still returned.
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
        cLog::getInstance().log(3, "Preset file not found: %s", path(file));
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

// Returns true on failure and false on success. On success record carries its new file name, a new
// id and both times, and becomes the current preset; fields set before a failure stay changed in
// the caller's record.
bool PresetDatabase::addPreset(PresetEntry& record, const juce::XmlElement& element)
{
    const auto now = timeText();
    record.lastModified = now;
    record.creation = now;
    record.type = PresetEntry::user;

    auto filename = record.filename;
    if (!filename.endsWith(presetExtension))
        filename += presetExtension;
    // The stem is the name without its last four characters, then shortened to maxStemBytes.
    const auto stem = shortenStem(filename.dropLastCharacters(4));
    // Both stem and full name must be safe; a name that is only an extension leaves an empty stem.
    if (stem.isEmpty() || !isSafeFileName(stem) || !isSafeFileName(filename))
    {
        reportError("Invalid preset file name: " + record.filename);
        return true;
    }

    // The free name is chosen and taken under the lock, so two programs never pick the same.
    const cUserFile::ScopedLock lock(getLockFile());
    if (!lock.isLocked())
    {
        reportError(lockMessage(lock));
        return true;
    }
    // If "Pad" with the extension is taken, the tries go on with "Pad2", "Pad3" and so on.
    const auto file = getNonexistentChildFile(userPresetFolder, stem, presetExtension);
    if (file == juce::File())
    {
        reportError("Invalid preset file name: " + record.filename);
        return true;
    }
    record.filename = file.getFileName();
    record.id = juce::Uuid();

    juce::String why;
    if (!cUserXml::writeFile(element, file, &why))
    {
        reportError("Error while writing preset file " + file.getFullPathName() + " (" + why + ")");
        return true;
    }

    // Reread under the same lock so the new record joins the latest list on disk.
    auto updated = readCurrentEntries();
    updated.add(record);
    if (!writeEntries(updated))
    {
        // The new file is taken back so that nothing refers to a preset the library lacks.
        file.deleteFile();
        reportError("Error while writing preset database " + userDatabaseFile.getFullPathName() + " (" + writeError
                    + ")");
        return true;
    }

    const juce::ScopedLock sl(entriesLock);
    entries.swapWith(updated);
    currentPreset = record;
    return false;
}

// Same return convention as addPreset. The record must still be in the database on disk; its file
// is rewritten and its lastModified renewed in the list.
bool PresetDatabase::overwritePreset(const PresetEntry& record, const juce::XmlElement& element)
{
    if (record.type == PresetEntry::factory)
    {
        reportError("Cannot overwrite factory presets");
        return true;
    }
    const cUserFile::ScopedLock lock(getLockFile());
    if (!lock.isLocked())
    {
        reportError(lockMessage(lock));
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
    // The old content comes back if the database cannot follow.
    const auto previous = cUserFile::read(file, cUserXml::kMaxFileSize);
    if (previous.status == cUserFile::ReadStatus::missing || previous.status == cUserFile::ReadStatus::danglingLink)
    {
        reportError("Error, file to overwrite does not exist: " + file.getFullPathName());
        return true;
    }
    if (previous.status == cUserFile::ReadStatus::notRegular)
    {
        reportError("Error while writing preset file " + file.getFullPathName() + " (" + previous.reason + ")");
        return true;
    }

    juce::String why;
    if (!cUserXml::writeFile(element, file, &why))
    {
        reportError("Error while writing preset file " + file.getFullPathName() + " (" + why + ")");
        return true;
    }

    auto updatedEntry = record;
    updatedEntry.lastModified = timeText();
    // Only the list's copy carries the new lastModified.
    updated.set(index, updatedEntry);
    if (!writeEntries(updated))
    {
        // Restoring needs the old bytes; when the earlier read was not ok, the new content stays
        // and the failure is logged.
        if (!previous.ok() || !cUserFile::replace(file, previous.data.getData(), previous.data.getSize()))
            cLog::getInstance().log(3, "Cannot restore preset file: %s", path(file));
        reportError("Error while writing preset database " + userDatabaseFile.getFullPathName() + " (" + writeError
                    + ")");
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
    // An index out of range gives an empty name.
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

// Accepts one plain path component: no separator of either kind, not . or .., and no NUL.
bool PresetDatabase::isSafeFileName(const juce::String& filename)
{
    return filename.isNotEmpty() && filename != "." && filename != ".." && !filename.containsAnyOf("/\\")
           && !filename.containsChar(0);
}

// Returns folder/filename, or an empty File when the name is unsafe, the folder is empty, or the
// built path resolves to another parent or name.
juce::File PresetDatabase::getChildFile(const juce::File& folder, const juce::String& filename)
{
    if (!isSafeFileName(filename) || folder == juce::File())
        return {};
    // Built by hand: the framework would take a name starting with '~' as a home folder.
    const juce::File file(folder.getFullPathName() + juce::File::getSeparatorString() + filename);
    // Catches any normalisation of the path, so a returned file always sits directly in folder
    // under exactly that name.
    if (file.getParentDirectory() != folder || file.getFileName() != filename)
        return {};
    return file;
}

// Returns a child of folder named stem plus suffix that does not exist, numbering the stem when
// needed, or an empty File when a name is refused. "Pad (3)" goes on with "Pad (4)", "Take1" with
// "Take1_2", "Pad" with "Pad2".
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
    // A stem ending in ')' is numbered in brackets; when they hold only digits counting continues
    // from them, otherwise from 1, so "Mix (a)" gives "Mix (a)(2)".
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
    // Loops until a name is free or refused, raising the counter by one on each pass.
    for (;;)
    {
        auto name = prefix;
        if (brackets)
            name << '(' << juce::String(++number) << ')';
        else
        {
            // The underscore keeps a trailing digit from merging with the counter.
            if (juce::CharacterFunctions::isDigit(prefix.getLastCharacter()))
                name << '_';
            name << juce::String(++number);
        }
        file = getChildFile(folder, name + suffix);
        if (file == juce::File() || !file.exists())
            return file;
    }
}

// Deepest bracket nesting outside strings: [{"a":[1]}] gives 3, and a text without brackets gives
// 0.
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
            // An escape skips the character after it, so an escaped quote does not end the string.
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

// Logs the message, keeps it for getLastError and shows it; each caller here returns its failure
// result right after.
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
    // When no message manager exists nothing is shown.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    // The alert is posted to the message thread and does not block the caller; the message is
    // captured by value.
    juce::MessageManager::callAsync([message] {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Error", message, "Ok");
    });
}
