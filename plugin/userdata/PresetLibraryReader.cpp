#include "plugin/userdata/PresetLibraryReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/runtime/cLog.h"
#include "plugin/userdata/cUserFile.h"
#include "plugin/cUtf8.h"

namespace
{
using Json = nlohmann::json;
constexpr auto npos = std::string::npos;

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == npos;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A record was read: false once the read is to stop.
bool goOn(const std::atomic<bool>* cancel)
{
    if (cancel == nullptr)
        return true;
    if (const auto& hook = PresetLibraryReader::recordHook())
        hook(cancel);
    return !cancel->load();
}

// Builds the framework's value of a JSON text from the events of a parser that reads standard
// JSON only: no quote but '"', no comments, nothing after the value, strict UTF-8 in strings,
// no number beyond its type. That parser keeps its nesting on a stack of its own, so nesting
// reaches no recursion; it is bounded here as it is met.
class VarBuilder
{
public:
    juce::var root;
    juce::String why;
    // What was read other than as it stands: keys without a name, keys given twice.
    juce::StringArray notes;
    // Asked between the records of the library's list whether to go on.
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;

    bool null() { return add({}); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value)
    {
        return add(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()
                       ? juce::var(static_cast<int>(value))
                       : juce::var(static_cast<juce::int64>(value)));
    }
    bool number_unsigned(Json::number_unsigned_t value)
    {
        if (value <= static_cast<Json::number_unsigned_t>(std::numeric_limits<int>::max()))
            return add(static_cast<int>(value));
        if (value <= static_cast<Json::number_unsigned_t>(std::numeric_limits<juce::int64>::max()))
            return add(static_cast<juce::int64>(value));
        return add(static_cast<double>(value));
    }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
    bool string(Json::string_t& value)
    {
        if (value.find('\0') != std::string::npos)
            return fail("a string holds a NUL character");
        return add(juce::String::fromUTF8(value.data(), static_cast<int>(value.size())));
    }
    bool binary(Json::binary_t&) { return fail("binary data"); }
    bool start_object(std::size_t) { return open(juce::var(new juce::DynamicObject())); }
    bool key(Json::string_t& name)
    {
        auto& level = m_levels.back();
        if (name.empty() || name.find('\0') != std::string::npos)
        {
            // The framework has no name for it; what it holds is left out, and told.
            level.key = juce::Identifier();
            note("a key without a name is left out");
            return true;
        }
        level.key = juce::Identifier(juce::String::fromUTF8(name.data(), static_cast<int>(name.size())));
        if (level.value.getDynamicObject()->hasProperty(level.key))
            note("the key \"" + level.key.toString() + "\" is given twice"
                 + (isRecordList(level) ? juce::String(", the records of each are read") : ", the last is read"));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(juce::var(juce::Array<juce::var>())); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        return fail(error.what());
    }

private:
    static const juce::Identifier& recordsKey()
    {
        static const juce::Identifier key("presets");
        return key;
    }
    struct Level
    {
        juce::var value;
        juce::Identifier key;
    };
    std::vector<Level> m_levels;

    // The library's own "presets" key of the whole text.
    bool isRecordList(const Level& level) const
    {
        return m_levels.size() == 1 && &level == &m_levels.front() && level.key == juce::Identifier("presets");
    }
    void note(const juce::String& text)
    {
        // Inside a record of the library's list: which one.
        if (m_levels.size() >= 3 && m_levels[0].key == juce::Identifier("presets") && m_levels[1].value.isArray())
            notes.add("record " + juce::String(m_levels[1].value.size() + 1) + ": " + text);
        else
            notes.add(text);
    }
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
        if (m_levels.empty())
        {
            if (!value.isObject() && !value.isArray())
                return fail("not an object or array");
            root = value;
            return true;
        }
        auto& level = m_levels.back();
        if (auto* array = level.value.getArray())
            array->add(value);
        else if (level.key.isValid())
        {
            auto* object = level.value.getDynamicObject();
            // A list given twice: the records of both are read, none is lost.
            if (isRecordList(level) && value.isArray() && object->getProperty(level.key).isArray())
                object->getProperty(level.key).getArray()->addArray(*value.getArray());
            else
                object->setProperty(level.key, value);
        }
        return true;
    }
    bool open(const juce::var& container)
    {
        if (m_levels.size() >= static_cast<size_t>(PresetLibraryReader::maxDepth))
            return fail("it is nested too deeply");
        m_levels.push_back({ container, {} });
        return true;
    }
    bool close()
    {
        const auto finished = m_levels.back().value;
        m_levels.pop_back();
        if (!add(finished))
            return false;
        if (cancel != nullptr && m_levels.size() == 2 && m_levels[1].value.isArray() && m_levels[0].key == recordsKey()
            && !goOn(cancel))
        {
            cancelled = true;
            return fail("cancelled");
        }
        return true;
    }
};

// A framework string ends at a NUL, so an escaped one would drop its whole record; as U+FFFD it
// reads, and a name or file name keeps its place without the NUL.
std::string withoutNulEscapes(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    // From backslash to backslash: the runs between are copied whole.
    size_t from = 0;
    for (auto i = bytes.find('\\'); i != npos && i + 1 < bytes.size(); i = bytes.find('\\', from))
    {
        text.append(bytes, from, i - from);
        if (bytes.compare(i + 1, 5, "u0000") == 0)
        {
            text += "\\ufffd";
            from = i + 6;
        }
        else
        {
            // An escape's second character is never the start of another.
            text.append(bytes, i, 2);
            from = i + 2;
        }
    }
    if (from < bytes.size())
        text.append(bytes, from, npos);
    return text;
}

// The name a damaged record still shows, for the report; empty when none can be seen.
juce::String recordName(const std::string& element)
{
    const auto key = element.find("\"name\"");
    if (key == npos)
        return {};
    auto pos = element.find_first_not_of(" \t\r\n", key + 6);
    if (pos == npos || element[pos] != ':')
        return {};
    pos = element.find_first_not_of(" \t\r\n", pos + 1);
    if (pos == npos || element[pos] != '"')
        return {};
    auto end = pos + 1;
    while (end < element.size() && element[end] != '"' && element[end] != '\n' && element[end] != '\r')
        end += element[end] == '\\' ? 2 : 1;
    if (end >= element.size())
        return {};
    // A name broken by a line break shows what comes before it. In an array: the reader takes
    // only an object or an array as the whole text.
    const auto quoted = "[" + element.substr(pos, end - pos) + "\"]";
    juce::var value;
    juce::String why;
    if (!PresetLibraryReader::parseJson(quoted, value, why))
        return {};
    return value[0].toString();
}

// Where the JSON value that starts at pos ends (one past it), scanned strictly: a string ends
// only at its closing quote and holds no raw line break, every bracket closes the one
// opened last, and the nesting stays within the reader's depth. npos when the value breaks
// before it ends. Each byte looked at is taken from budget, which bounds the work of a file
// built to make the search for records start over and over.
size_t valueEnd(const std::string& bytes, size_t pos, juce::int64& budget)
{
    std::string nesting;
    bool inString = false;
    const bool scalar = bytes[pos] != '{' && bytes[pos] != '[' && bytes[pos] != '"';
    for (size_t i = pos; i < bytes.size(); ++i)
    {
        if (--budget < 0)
            return npos;
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (scalar)
        {
            if (c == ',' || c == ']' || c == '}' || isSpace(static_cast<char>(c)))
                return i;
            continue;
        }
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
            {
                inString = false;
                if (nesting.empty())
                    return i + 1;
            }
            else if (c == '\n' || c == '\r')
                return npos;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
        {
            if (nesting.size() >= static_cast<size_t>(PresetLibraryReader::maxDepth))
                return npos;
            nesting += static_cast<char>(c);
        }
        else if (c == '}' || c == ']')
        {
            if (nesting.empty() || (c == '}') != (nesting.back() == '{'))
                return npos;
            nesting.pop_back();
            if (nesting.empty())
                return i + 1;
        }
    }
    return npos;
}

// Where the "presets" array whose key starts at or after from opens (at its '['); npos when
// no such key with an array follows.
size_t recordList(const std::string& bytes, size_t from)
{
    for (auto key = bytes.find("\"presets\"", from); key != npos; key = bytes.find("\"presets\"", key + 1))
    {
        auto pos = bytes.find_first_not_of(" \t\r\n", key + 9);
        if (pos == npos || bytes[pos] != ':')
            continue;
        pos = bytes.find_first_not_of(" \t\r\n", pos + 1);
        if (pos != npos && bytes[pos] == '[')
            return pos;
    }
    return npos;
}

// Whether the '[' at pos opens a "presets" array.
bool opensRecordList(const std::string& bytes, size_t pos, size_t from)
{
    auto before = pos;
    while (before > from && isSpace(bytes[before - 1]))
        --before;
    if (before <= from || bytes[before - 1] != ':')
        return false;
    --before;
    while (before > from && isSpace(bytes[before - 1]))
        --before;
    return before >= from + 9 && bytes.compare(before - 9, 9, "\"presets\"") == 0;
}

// Where the next record starts after a broken one: an object that opens with a key and follows
// a comma (a nested object follows a colon), or the first record of a "presets" list given
// again. npos when none follows.
size_t nextRecord(const std::string& bytes, size_t from)
{
    for (auto pos = bytes.find('{', from); pos != npos; pos = bytes.find('{', pos + 1))
    {
        auto before = pos;
        while (before > from && isSpace(bytes[before - 1]))
            --before;
        const auto after = bytes.find_first_not_of(" \t\r\n", pos + 1);
        if (before > from && after != npos && bytes[after] == '"'
            && (bytes[before - 1] == ',' || (bytes[before - 1] == '[' && opensRecordList(bytes, before - 1, from))))
            return pos;
    }
    return npos;
}

// Reads the "presets" arrays of a text that does not parse as a whole record by record: a list
// given twice is read twice, as a text that parses reads it. False when no "presets" array is
// found.
bool readRecordByRecord(const std::string& bytes, PresetLibraryReader::Read& read, const std::atomic<bool>* cancel)
{
    auto pos = recordList(bytes, 0);
    if (pos == npos)
        return false;

    juce::int64 budget = 16 * static_cast<juce::int64>(bytes.size()) + 1024 * 1024;
    int number = 0;
    for (++pos;;)
    {
        pos = bytes.find_first_not_of(" \t\r\n", pos);
        if (pos == npos)
            return true;
        if (bytes[pos] == ']')
        {
            // The list ends; another one of the same key may follow.
            pos = recordList(bytes, pos + 1);
            if (pos == npos)
                return true;
            read.problems.add("the key \"presets\" is given twice, the records of each are read");
            ++pos;
            continue;
        }
        // A stray or trailing comma loses no record.
        if (bytes[pos] == ',')
        {
            ++pos;
            continue;
        }
        if (number > 0 && !goOn(cancel))
        {
            read.cancelled = true;
            return true;
        }
        ++number;
        const auto prefix = "record " + juce::String(number);
        juce::var value;
        juce::String problem = "it is cut short, or a quote or bracket in it does not match";
        juce::StringArray notes;
        const auto end = valueEnd(bytes, pos, budget);
        if (end != npos)
        {
            if (PresetLibraryReader::parseJson(bytes.substr(pos, end - pos), value, problem, &notes))
            {
                read.records.add(value);
                for (const auto& note : notes)
                    read.problems.add(prefix + ": " + note);
                if (value.getDynamicObject() == nullptr)
                    read.problems.add(prefix + ": not an object, listed with default values");
                pos = end;
                continue;
            }
        }
        // Broken: it reaches up to where the next record starts, and reading picks up there.
        const auto next = budget > 0 ? nextRecord(bytes, pos + 1) : npos;
        auto last = next == npos ? bytes.size() : bytes.find_last_of(",[", next);
        const auto name = recordName(bytes.substr(pos, last - pos));
        read.problems.add(prefix + (name.isNotEmpty() ? " (\"" + name + "\")" : juce::String()) + ": " + problem);
        if (next != npos && bytes[bytes.find_last_not_of(" \t\r\n", next - 1)] == '[')
            read.problems.add("the key \"presets\" is given twice, the records of each are read");
        if (next == npos)
        {
            if (budget <= 0)
                read.problems.add("the rest of the file is not read: it is damaged too often");
            return true;
        }
        pos = next;
    }
}

const char* path(const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

// The first maxSize bytes of a regular file, read straight into the text the parser takes (a
// library of hundreds of megabytes is held once); false for anything else or when it fails.
bool readPrefix(const juce::File& file, juce::int64 maxSize, std::string& bytes, const std::atomic<bool>* cancel)
{
    // In blocks, so that a cancel is heard while a large file is read.
    constexpr size_t kBlock = 8 * 1024 * 1024;
    const auto limit = static_cast<size_t>(maxSize);
    const int fd = ::open(path(file), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Room for what the file holds and a byte, so that one that grew meanwhile shows; only
    // reserved, and filled a block at a time: the first touch of hundreds of megabytes is a cost
    // of its own that a cancel is heard between. The text never grows past its room: growing it
    // would copy all of it at once, a second or more for hundreds of megabytes that no cancel is
    // heard in.
    const auto roomFor = [limit](juce::int64 size, size_t atLeast) {
        return std::min(limit, std::max(atLeast, static_cast<size_t>(std::max<juce::int64>(size, 0)) + 1));
    };
    bytes.clear();
    if (ok)
        bytes.reserve(roomFor(info.st_size, 1));
    size_t got = 0;
    while (ok && got < limit)
    {
        if (cancel != nullptr && cancel->load())
        {
            ok = false;
            break;
        }
        if (got == bytes.capacity())
        {
            // The file grew while it was read (another program writes it): it is read again from
            // its start into room for what it holds now, in blocks as before. At least twice the
            // room each time, so a file that keeps growing is read again a few times at most.
            if (::fstat(fd, &info) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
            {
                ok = false;
                break;
            }
            std::string().swap(bytes);
            bytes.reserve(roomFor(info.st_size, 2 * got));
            got = 0;
            continue;
        }
        bytes.resize(got + std::min({ kBlock, bytes.capacity() - got, limit - got }));
        const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = n == 0;
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(ok ? got : 0);
    return ok;
}
}

namespace
{
enum class TextCheck
{
    ok,
    nul,
    notUtf8,
    cancelled
};

// Whether a text holds no NUL byte and is strict UTF-8, a block at a time so that a text of
// hundreds of megabytes hears a cancel between blocks. Each block ends where a character starts,
// so the blocks are strict exactly when the whole text is.
TextCheck checkText(const std::string& bytes, const std::atomic<bool>* cancel)
{
    constexpr size_t kBlock = 4 * 1024 * 1024;
    const auto isContinuation = [&bytes](size_t i) { return (static_cast<unsigned char>(bytes[i]) & 0xc0) == 0x80; };
    for (size_t start = 0; start < bytes.size();)
    {
        if (start > 0 && !goOn(cancel))
            return TextCheck::cancelled;
        auto end = std::min(bytes.size(), start + kBlock);
        // A character is at most four bytes long: three steps back reach its first.
        for (int back = 0; back < 3 && end < bytes.size() && end > start + 1 && isContinuation(end); ++back)
            --end;
        const auto size = end - start;
        if (std::memchr(bytes.data() + start, 0, size) != nullptr)
            return TextCheck::nul;
        if (!cUtf8::isStrict(bytes.data() + start, size))
            return TextCheck::notUtf8;
        start = end;
    }
    return TextCheck::ok;
}

bool parseText(const std::string& original, juce::var& value, juce::String& why, juce::StringArray* notes,
               const std::atomic<bool>* cancel, bool& cancelled)
{
    value = juce::var();
    // A library of hundreds of megabytes is copied only when it holds such an escape.
    std::string replaced;
    if (original.find("\\u0000") != npos)
        replaced = withoutNulEscapes(original);
    const auto& bytes = replaced.empty() ? original : replaced;
    switch (checkText(bytes, cancel))
    {
        case TextCheck::ok: break;
        case TextCheck::nul: why = "it holds a NUL byte"; return false;
        case TextCheck::notUtf8: why = "it is not UTF-8 text"; return false;
        case TextCheck::cancelled:
            cancelled = true;
            why = "cancelled";
            return false;
    }
    VarBuilder builder;
    builder.cancel = cancel;
    bool parsed = false;
    try
    {
        parsed = Json::sax_parse(bytes, &builder, nlohmann::detail::input_format_t::json, true, false);
    }
    catch (const std::exception& e)
    {
        // The parser reports through the builder; nothing may throw into a host regardless.
        builder.why = e.what();
    }
    cancelled = builder.cancelled;
    if (!parsed)
    {
        why = builder.why.isNotEmpty() ? builder.why : juce::String("not JSON");
        return false;
    }
    value = builder.root;
    if (notes != nullptr)
        notes->addArray(builder.notes);
    return true;
}
}

bool PresetLibraryReader::parseJson(const std::string& original, juce::var& value, juce::String& why,
                                    juce::StringArray* notes)
{
    bool cancelled = false;
    return parseText(original, value, why, notes, nullptr, cancelled);
}

std::function<void(const std::atomic<bool>*)>& PresetLibraryReader::recordHook()
{
    static std::function<void(const std::atomic<bool>*)> hook;
    return hook;
}

PresetLibraryReader::Read PresetLibraryReader::read(const juce::File& file, const std::atomic<bool>* cancel)
{
    // What is at the path, without reading it: the text is read once, below.
    const auto content = cUserFile::read(file, 0);
    if (content.status == cUserFile::ReadStatus::missing)
        return {};
    std::string bytes;
    const bool readable = content.ok() || content.status == cUserFile::ReadStatus::tooLarge;
    const bool got = readable && readPrefix(file, maxSize + 1, bytes, cancel);
    if (cancel != nullptr && cancel->load())
    {
        Read read;
        read.cancelled = true;
        return read;
    }
    if (!got)
    {
        Read read;
        read.damaged = true;
        read.fileProblem = readable ? juce::String("it could not be read") : content.reason;
        cLog::getInstance().log(3, "Preset database not read: %s (%s)", path(file), read.fileProblem.toRawUTF8());
        return read;
    }
    if (static_cast<juce::int64>(bytes.size()) > maxSize)
    {
        // Not all of it is read: the records within the bound keep everything they hold.
        bytes.resize(static_cast<size_t>(maxSize));
        const auto reason = "larger than " + juce::String(maxSize) + " bytes";
        auto read = readBytes(bytes, file.getFullPathName(), cancel);
        if (read.cancelled)
            return read;
        read.damaged = true;
        read.tooLarge = true;
        read.fileProblem = reason;
        read.problems.add("only its first " + juce::String(maxSize) + " bytes are read");
        cLog::getInstance().log(3, "Preset database read in part: %s (%s)", path(file), reason.toRawUTF8());
        return read;
    }
    return readBytes(bytes, file.getFullPathName(), cancel);
}

PresetLibraryReader::Read PresetLibraryReader::readBytes(const std::string& bytes, const juce::String& fileName,
                                                         const std::atomic<bool>* cancel)
{
    Read read;
    auto& log = cLog::getInstance();
    const auto name = fileName.toRawUTF8();
    if (isBlank(bytes))
    {
        // An empty file holds nothing that a rewrite could lose.
        log.log(2, "Preset database is empty: %s", name);
        return read;
    }

    juce::var root;
    juce::String why;
    juce::StringArray notes;
    bool cancelled = false;
    const bool parsed = parseText(bytes, root, why, &notes, cancel, cancelled);
    if (cancelled)
    {
        read.cancelled = true;
        return read;
    }
    if (parsed)
    {
        const auto presets = root.getProperty("presets", {});
        if (auto* list = presets.getArray(); list != nullptr && root.getDynamicObject() != nullptr)
        {
            read.records = *list;
            // Read, but not as it stands: the rewrite would change the file, so it is kept.
            read.problems = notes;
            for (int i = 0; i < list->size(); ++i)
                if (list->getReference(i).getDynamicObject() == nullptr)
                    read.problems.add("record " + juce::String(i + 1) + ": not an object, listed with default values");
            read.damaged = !read.problems.isEmpty();
            for (const auto& problem : read.problems)
                log.log(3, "Preset database %s: %s", name, problem.toRawUTF8());
            return read;
        }
        why = "it has no \"presets\" array";
    }

    // Damaged: every record that still parses on its own is read, and each one that does not
    // is named.
    read.damaged = true;
    read.fileProblem = why;
    const bool found = readRecordByRecord(bytes, read, cancel);
    if (read.cancelled)
    {
        read = {};
        read.cancelled = true;
        return read;
    }
    if (!found)
    {
        log.log(3, "Preset database not read: %s (%s)", name, why.toRawUTF8());
        return read;
    }
    log.log(3, "Preset database damaged, reading its records one by one: %s (%s)", name, why.toRawUTF8());
    for (const auto& problem : read.problems)
        log.log(3, "Preset database %s: %s", name, problem.toRawUTF8());
    return read;
}
