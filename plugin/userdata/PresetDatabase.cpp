#include "plugin/userdata/PresetDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>
#include <nlohmann/json.hpp>

#include "core/runtime/cLog.h"
#include "plugin/ErrorAlerts.h"
#include "plugin/Parameters.h"
#include "plugin/userdata/PresetJournal.h"
#include "plugin/userdata/PresetLibraryReader.h"
#include "plugin/cPluginPath.h"
#include "plugin/userdata/cUserFile.h"
#include "plugin/userdata/cUserXml.h"
#include "plugin/cUtf8.h"

namespace
{
namespace Id = Parameters::PresetId;
using Json = nlohmann::json;

const char* path(const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

// The name an earlier version gave a preset file it moved aside to delete it: ".deleting.tmp",
// then ".deleting2.tmp", ".deleting3.tmp" and on.
bool isEarlierDeleteName(const juce::String& name)
{
    if (!name.startsWith(".deleting") || !name.endsWith(".tmp"))
        return false;
    const auto number = name.substring(9, name.length() - 4);
    return number.isEmpty() || (number.length() <= 9 && number.containsOnly("0123456789"));
}

// Enters a library's change: off the message thread it waits its turn, on it it only tries,
// so the message thread never waits for a store under way.
class ChangeGuard
{
public:
    explicit ChangeGuard(juce::CriticalSection& lock)
        : m_lock(lock), m_entered(juce::MessageManager::existsAndIsCurrentThread() ? lock.tryEnter() : (lock.enter(), true))
    {
    }
    ~ChangeGuard()
    {
        if (m_entered)
            m_lock.exit();
    }
    bool entered() const { return m_entered; }

private:
    juce::CriticalSection& m_lock;
    const bool m_entered;
    JUCE_DECLARE_NON_COPYABLE(ChangeGuard)
};

// Moves a file aside by renaming it to "<name>.<label>" (numbered when taken): nothing is read,
// so it works whatever its size. The new place, or an invalid file.
juce::File moveAside(const juce::File& file, const juce::String& label)
{
    for (int n = 1; n < 100; ++n)
    {
        const auto aside = file.getSiblingFile(file.getFileName() + "." + label + (n > 1 ? "-" + juce::String(n) : ""));
        if (aside.exists() || aside.isSymbolicLink())
            continue;
        return std::rename(path(file), path(aside)) == 0 ? aside : juce::File();
    }
    return {};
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
    object[Id::id] = text(entry.idText());
    object[Id::img] = entry.img;
    object[Id::instrument] = text(entry.instrument);
    object[Id::lastModified] = text(entry.lastModified);
    object[Id::name] = text(entry.name);
    object[Id::tags] = text(PresetEntry::joinTags(entry.tags));
    return object;
}

// The JSON text, with CR LF line breaks when asked; empty when it cannot be made.
juce::String dump(const Json& json, int indent, bool crlf = false)
{
    // Invalid UTF-8 cannot come out of juce::String, but a throw here must never reach a host.
    try
    {
        const auto text = json.dump(indent, ' ', false, Json::error_handler_t::replace);
        if (!crlf)
            return juce::String::fromUTF8(text.c_str());
        // In one pass: replacing in place costs a copy of the rest of the text per line.
        std::string converted;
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

// Where this thread's errors go instead of an alert while it finishes a pending store; none
// otherwise. Per thread: an error another thread reports meanwhile is shown as ever.
juce::String*& errorSink()
{
    static thread_local juce::String* sink = nullptr;
    return sink;
}

// Names as a message lists them: as many as fit in about maxCharacters, then how many more.
juce::String listed(const juce::StringArray& names, int maxCharacters = 200)
{
    juce::String text;
    int shown = 0;
    for (const auto& name : names)
    {
        const auto item = cUtf8::shortened(name, 80);
        if (shown > 0 && text.length() + item.length() + 2 > maxCharacters)
            break;
        text << (shown > 0 ? ", " : "") << item;
        ++shown;
    }
    if (shown < names.size())
        text << " and " << (names.size() - shown) << " more";
    return text;
}

// A report as an alert shows it: where a damaged library was kept near the top, each line shortened,
// and under 1,000 characters in all, with a count of the lines left to the log.
juce::String boundedReport(const juce::String& report, const juce::String& first)
{
    constexpr int kMostCharacters = 900;
    juce::StringArray lines;
    lines.addLines(report.trimEnd());
    lines.removeEmptyStrings();
    // Second, after the line that says what became of the file.
    if (first.isNotEmpty() && lines.indexOf(first) > 1)
        lines.move(lines.indexOf(first), 1);
    juce::String text;
    int shown = 0;
    for (const auto& line : lines)
    {
        // Room for two paths; what a line quotes from a file is shortened where it is quoted.
        const auto shortLine = cUtf8::shortened(line, 600);
        if (shown > 0 && text.length() + shortLine.length() + 1 > kMostCharacters)
            break;
        text << (shown > 0 ? "\n" : "") << shortLine;
        ++shown;
    }
    if (shown < lines.size())
        text << "\n... and " << (lines.size() - shown) << " more lines in the log.";
    return text;
}

juce::String timeText()
{
    return juce::Time::getCurrentTime().toString(true, true, true, true);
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

bool PresetDatabase::parseJson(const std::string& bytes, juce::var& value, juce::String& why)
{
    return PresetLibraryReader::parseJson(bytes, value, why);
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

PresetDatabase::~PresetDatabase()
{
    // A change under way ends first; one still waiting for another program stops waiting, and a
    // store is left for the next program that takes the lock (stagePending).
    closing.store(true);
    for (auto& thread : storeThreads)
        if (thread.joinable())
            thread.join();
    alive->store(false);
}

void PresetDatabase::clearEntries()
{
    const juce::ScopedLock sl(entriesLock);
    entries.clear();
}

void PresetDatabase::loadDatabases()
{
    const auto factory = PresetLibraryReader::read(factoryDatabaseFile);
    DatabaseRead user;
    juce::String tidyReport;
    juce::Array<PresetEntry> takenBack;
    journalReport = {};
    {
        // Reading needs no lock, the file is only ever replaced whole. With it, a change a crash
        // cut short is finished and what it left is tidied, and a copy of a damaged database is
        // not made twice by two instances at once; a library busy elsewhere is tidied next time.
        const cUserFile::ScopedLock lock(getLockFile(), lockWait());
        if (lock.isLocked())
            finishInterrupted();
        else
            setJournalAsideUnlessFile();
        user = readUserDatabase(lock.isLocked());
        if (lock.isLocked())
            takenBack = tidyUserFolder(user, tidyReport);
    }

    // Listed anew: a pending store finished above may have changed the list already.
    clearEntries();
    for (const auto& element : factory.records)
        addEntryFromJson(element, PresetEntry::factory);
    for (const auto& entry : userEntries(user))
    {
        if (!isSafeFileName(entry.filename))
            cLog::getInstance().log(2, "Preset \"%s\" names a file outside the preset folder: %s",
                                    entry.name.toRawUTF8(), entry.filename.toRawUTF8());
        const juce::ScopedLock sl(entriesLock);
        entries.add(entry);
    }
    {
        const juce::ScopedLock sl(entriesLock);
        entries.addArray(takenBack);
    }

    juce::String report;
    const auto keptLine = [](const juce::File& copy) { return "The file as it was is kept as " + copy.getFullPathName(); };
    const auto describe = [&report, &keptLine](const juce::File& file, const DatabaseRead& read, const juce::File& copy) {
        if (!read.damaged)
            return;
        if (read.tooLarge)
            report << "The preset database " << file.getFullPathName() << " is larger than the "
                   << juce::String(maxDatabaseSize / (1024 * 1024))
                   << " MB a library is ever written with: the records within them are read.\n";
        else
        {
            report << "The preset database " << file.getFullPathName() << " is damaged";
            if (read.fileProblem.isNotEmpty())
                report << " (" << cUtf8::shortened(read.fileProblem, 160) << ")";
            report << ".\n";
        }
        for (int i = 0; i < juce::jmin(4, read.problems.size()); ++i)
            report << cUtf8::shortened(read.problems[i], 160) << "\n";
        if (read.problems.size() > 4)
            report << "... and " << (read.problems.size() - 4) << " more\n";
        if (copy != juce::File())
            report << keptLine(copy)
                   << (read.tooLarge ? juce::String(": the records beyond the first ")
                                           + juce::String(maxDatabaseSize / (1024 * 1024))
                                           + " MB are there, their presets listed by their file names"
                                     : juce::String())
                   << ".\n";
    };
    describe(factoryDatabaseFile, factory, {});
    describe(userDatabaseFile, user, damagedCopy);
    if (userDatabaseUnsafe)
        report << "It cannot be kept as a copy, so no preset can be saved until it is moved away.\n";
    report << journalReport << tidyReport;
    if (report.isNotEmpty())
        cLog::getInstance().log(3, "Preset library: %s", report.trimEnd().replace("\n", " ").toRawUTF8());
    // The line that says where the damaged library is kept stays in sight, first.
    juce::String first;
    if (damagedCopy != juce::File())
    {
        juce::StringArray lines;
        lines.addLines(report);
        for (const auto& line : lines)
            if (line.startsWith(keptLine(damagedCopy)))
                first = line;
    }
    const juce::ScopedLock sl(entriesLock);
    loadReport = boundedReport(report, first);
}

PresetDatabase::DatabaseRead PresetDatabase::readUserDatabase(bool locked)
{
    auto read = PresetLibraryReader::read(userDatabaseFile);
    userDatabaseUnsafe = false;
    userDatabaseMoved = false;
    if (!read.damaged || read.fileProblem == "a symbolic link that leads nowhere")
        return read;
    juce::String why;
    damagedCopy = cUserFile::keepCopy(userDatabaseFile, "damaged", &why, maxDatabaseSize);
    if (damagedCopy == juce::File())
    {
        // A plain file too large to copy, or one no copy can be made of: the file itself moves
        // aside, kept whole, and a new library takes its place. Through a link the file it
        // leads to moves aside in its own folder, and the link stays to lead to the new one.
        // Anything else there (a folder, a device) stays where it is, and nothing replaces it.
        // Only with the lock held, by a caller that then writes the library read from it.
        const auto target = cUserFile::resolveLinks(userDatabaseFile);
        if (locked && target.existsAsFile() && !target.isSymbolicLink())
            damagedCopy = moveAside(target, "kept");
        if (damagedCopy != juce::File())
        {
            cLog::getInstance().log(2, "Preset database that cannot be copied (%s) moved aside to %s", why.toRawUTF8(),
                                    path(damagedCopy));
            userDatabaseMoved = true;
            return read;
        }
    }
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

juce::File PresetDatabase::getLockFile() const
{
    return userPresetFolder.getChildFile(lockFileName);
}

juce::File PresetDatabase::getJournalFile() const
{
    return userPresetFolder.getChildFile(journalFileName);
}

int PresetDatabase::lockWait()
{
    return juce::MessageManager::existsAndIsCurrentThread() ? messageThreadLockWaitMs : lockWaitMs;
}

bool PresetDatabase::writeJournal(const char* operation, const PresetEntry& record, const juce::File& staged)
{
    const auto recordText = dump(userRecord(record), -1);
    const auto body = PresetJournal::text(operation, recordText.toStdString(),
                                          staged != juce::File() ? staged.getFileName() : juce::String(),
                                          pendingUnderWay);
    juce::String why;
    // Never more than the journal's reader takes: a change it could not finish is not begun.
    if (static_cast<juce::int64>(body.size()) > PresetLibraryReader::maxSize)
        why = "the record would make it larger than " + juce::String(PresetLibraryReader::maxSize / (1024 * 1024))
              + " MB";
    if (why.isNotEmpty() || recordText.isEmpty()
        || !cUserFile::replace(getJournalFile(), body.data(), body.size(), &why, 0600))
    {
        writeError = "the change could not be recorded first in " + getJournalFile().getFullPathName() + " (" + why + ")";
        cLog::getInstance().log(3, "Cannot write %s: %s", path(getJournalFile()), why.toRawUTF8());
        return false;
    }
    cUserFile::step("journal written");
    return true;
}

void PresetDatabase::finishChange()
{
    // The pending change this one stores goes first: once the journal is gone, nothing would
    // tell the next start that it was stored.
    if (pendingUnderWay.isNotEmpty())
    {
        const auto pending = getChildFile(userPresetFolder, pendingUnderWay);
        if (pending != juce::File() && pending.existsAsFile() && !pending.isSymbolicLink() && pending.deleteFile())
            cUserFile::step("pending file removed");
    }
    removeJournal();
}

void PresetDatabase::removeJournal()
{
    if (!getJournalFile().deleteFile())
        cLog::getInstance().log(2, "Cannot remove %s", path(getJournalFile()));
}

bool PresetDatabase::setJournalAsideUnlessFile()
{
    const auto journal = getJournalFile();
    if (!journal.exists() || journal.existsAsFile())
        return false;
    // Nothing of the library's own: every save would fail to record its change there.
    const auto kind = journal.isDirectory() ? juce::String("a folder") : juce::String("not a file");
    juce::String why;
    const auto aside = cUserFile::setAsideUnlessRegular(journal, "aside", &why);
    if (aside != juce::File())
        journalReport << "The preset library's journal " << journal.getFullPathName() << " was " << kind
                      << "; it is moved to " << aside.getFullPathName() << ".\n";
    else
        journalReport << "The preset library's journal " << journal.getFullPathName() << " is " << kind
                      << " and cannot be moved (" << why << "): no preset can be saved until it is moved away.\n";
    cLog::getInstance().log(3, "Preset journal is not a file: %s", path(journal));
    return true;
}

void PresetDatabase::finishInterrupted()
{
    pendingStoredAt.clear();
    finishJournal();
    // A change still half done comes first.
    if (!getJournalFile().exists())
        finishPendingStores();
}

void PresetDatabase::finishJournal()
{
    // Told at start; a later change only logs it.
    journalReport = {};
    const auto journal = getJournalFile();
    if (setJournalAsideUnlessFile())
        return;
    const auto read = PresetJournal::read(journal);
    auto& log = cLog::getInstance();
    if (read.status == PresetJournal::Verdict::none)
        return;
    if (read.status == PresetJournal::Verdict::unreadable)
    {
        // Written whole or not at all, so only outside damage leaves it unreadable.
        log.log(3, "Unreadable record of an interrupted preset change removed: %s (%s)", path(journal),
                read.why.toRawUTF8());
        removeJournal();
        return;
    }
    // Not the library's own: nothing of it is done, and it is kept for whoever wrote it.
    const auto refuse = [&](const juce::String& reason) {
        const auto aside = moveAside(journal, "refused");
        journalReport << "The preset library's journal " << journal.getFullPathName()
                      << " was not followed: " << reason << ".";
        if (aside != juce::File())
            journalReport << " It is kept as " << aside.getFullPathName() << ".";
        journalReport << "\n";
        log.log(3, "Preset journal refused: %s (%s)", path(journal), reason.toRawUTF8());
        if (aside == juce::File())
            removeJournal();
    };
    if (read.status != PresetJournal::Verdict::ok)
    {
        refuse(read.why);
        return;
    }
    const auto& operation = read.change.operation;
    // The pending change it stores is done with it, and goes before the journal does.
    const juce::ScopedValueSetter<juce::String> pending(pendingUnderWay, read.change.pending);
    PresetEntry record;
    record.fromJson(read.change.record);
    record.type = PresetEntry::user;
    const auto file = getChildFile(userPresetFolder, record.filename);
    const auto& stagedName = read.change.staged;
    const auto staged = stagedName.isEmpty() ? juce::File() : getChildFile(userPresetFolder, stagedName);
    // The library stages a plain file of its own; a link there leads out of the folder.
    if (staged != juce::File() && (staged.isSymbolicLink() || (staged.exists() && !staged.existsAsFile())))
    {
        refuse("its staged file " + staged.getFullPathName() + " is a link or not a file, so not the library's own");
        return;
    }
    juce::String why;

    // Every change is finished as it was asked for: once recorded, it goes through.
    auto list = readCurrentEntries();
    const int index = list.indexOf(record);
    bool changed = false;
    if (operation == "add" && index < 0 && file.existsAsFile())
    {
        list.add(record);
        changed = true;
    }
    else if (operation == "add" && index < 0)
        // Cut short before its preset file was written: a pending store it made is made again.
        pendingUnderWay = {};
    else if (operation == "overwrite")
    {
        if (staged != juce::File() && staged.existsAsFile())
        {
            const auto bytes = cUserFile::read(staged, cUserXml::kMaxFileSize);
            if (!bytes.ok() || !cUserFile::replace(file, bytes.data.getData(), bytes.data.getSize(), &why))
            {
                log.log(3, "Cannot finish the interrupted overwrite of %s (%s)", path(file),
                        (bytes.ok() ? why : bytes.reason).toRawUTF8());
                return;
            }
            staged.deleteFile();
        }
        if (index >= 0)
        {
            list.set(index, record);
            changed = true;
        }
    }
    else if (operation == "delete" && index >= 0)
    {
        list.remove(index);
        changed = true;
    }
    if (changed && !writeEntries(list))
    {
        log.log(3, "Cannot finish the interrupted change of preset \"%s\" yet (%s)", record.name.toRawUTF8(),
                writeError.toRawUTF8());
        return;
    }
    if (operation == "delete" && list.indexOf(record) < 0)
        file.deleteFile();
    log.log(2, "Interrupted %s of preset \"%s\" finished", operation.toRawUTF8(), record.name.toRawUTF8());
    finishChange();
}

juce::Array<PresetEntry> PresetDatabase::tidyUserFolder(const DatabaseRead& user, juce::String& report)
{
    auto& log = cLog::getInstance();
    const auto records = userEntries(user);
    std::set<juce::String> named;
    for (const auto& entry : records)
        named.insert(entry.filename);

    juce::Array<juce::File> deleting;
    juce::Array<juce::File> orphans;
    for (const auto& child : userPresetFolder.findChildFiles(juce::File::findFiles, false))
    {
        const auto name = child.getFileName();
        // Only what the library's own writes leave, by their names, and never a link: those
        // writes make plain files. Anything else belongs to someone else.
        if (child.isSymbolicLink())
            continue;
        if (PresetJournal::isWriteTemporaryName(name) || PresetJournal::isStagedName(name))
        {
            // A write cut short: the file it was meant to replace is as it was.
            if (child.deleteFile())
                log.log(2, "Removed the temporary file of an interrupted write: %s", path(child));
        }
        else if (isEarlierDeleteName(name))
        {
            // An earlier version's delete moved a preset file aside: it holds a preset tree.
            const auto tree = cUserXml::parseFile(child);
            if (tree != nullptr && cUserXml::isNamed(*tree, Parameters::treeId))
                deleting.add(child);
        }
        // Where the factory presets share the folder, their files are no user's orphans.
        else if (name.endsWith(presetExtension) && named.count(name) == 0 && userPresetFolder != factoryPresetFolder)
            orphans.add(child);
    }

    // Earlier versions moved a file aside before the database dropped its record: a listed
    // preset whose file is missing is what such a delete left, the file aside its own.
    if (!deleting.isEmpty())
    {
        juce::Array<PresetEntry> missing;
        for (const auto& entry : records)
        {
            const auto file = getChildFile(userPresetFolder, entry.filename);
            if (file != juce::File() && !file.exists() && !file.isSymbolicLink())
                missing.add(entry);
        }
        if (missing.isEmpty())
        {
            juce::StringArray removed;
            for (const auto& file : deleting)
                if (file.deleteFile())
                {
                    removed.add(file.getFileName());
                    log.log(2, "Removed the file of an interrupted delete: %s", path(file));
                }
            if (!removed.isEmpty())
                report << "Removed what an interrupted delete of an earlier version left in "
                       << userPresetFolder.getFullPathName() << ": " << listed(removed) << ".\n";
        }
        else if (missing.size() == 1 && deleting.size() == 1)
        {
            const auto& entry = missing.getReference(0);
            if (deleting.getReference(0).moveFileTo(getChildFile(userPresetFolder, entry.filename)))
                report << "The preset \"" << cUtf8::shortened(entry.name, 80) << "\" was being deleted when a program stopped; it is kept.\n";
        }
        else
        {
            juce::StringArray names, files;
            for (const auto& entry : missing)
                names.add("\"" + entry.name + "\"");
            for (const auto& file : deleting)
                files.add(file.getFileName());
            report << "Presets whose files are missing: " << listed(names)
                   << ". Files that interrupted deletes left, kept in " << userPresetFolder.getFullPathName()
                   << ": " << listed(files) << ".\n";
        }
    }

    // A preset file no record names lost its record (to a damaged database, or a crash of an
    // earlier version): it comes back under its file's name.
    juce::Array<PresetEntry> takenBack;
    juce::StringArray takenNames, unreadable;
    for (const auto& file : orphans)
    {
        const auto tree = cUserXml::parseFile(file);
        if (tree == nullptr || !cUserXml::isNamed(*tree, Parameters::treeId))
        {
            unreadable.add(file.getFileName());
            continue;
        }
        PresetEntry entry;
        entry.type = PresetEntry::user;
        entry.filename = file.getFileName();
        entry.name = file.getFileNameWithoutExtension();
        entry.creation = entry.lastModified = file.getLastModificationTime().toString(true, true, true, true);
        entry.id = juce::Uuid();
        takenBack.add(entry);
        takenNames.add("\"" + entry.name + "\"");
    }
    // The library as read, with what came back: written at once where the damaged file moved
    // aside, so that no later start finds the records it held gone. Under the lock since it was
    // read, so the records read are the library's.
    if (!takenBack.isEmpty() || userDatabaseMoved)
    {
        auto list = records;
        list.addArray(takenBack);
        const bool written = writeEntries(list);
        if (!takenBack.isEmpty())
            report << "Preset files that no record named are back in the library: " << listed(takenNames) << ".\n";
        if (written && userDatabaseMoved)
            report << "The preset library " << userDatabaseFile.getFullPathName() << " now holds the "
                   << records.size() << " records that could be read.\n";
        else if (!written)
        {
            // Listed all the same: a preset the library cannot record yet is not hidden.
            report << "The preset library could not be written (" << writeError << ")";
            // What was moved aside goes back, so that the next start reads every record again.
            if (putBackMovedDatabase())
                report << "; it stays as it was";
            report << ".\n";
        }
    }
    if (!unreadable.isEmpty())
        report << "Files in " << userPresetFolder.getFullPathName()
               << " that no record names and that hold no preset: " << listed(unreadable) << ".\n";
    return takenBack;
}

juce::Array<PresetEntry> PresetDatabase::userEntries(const DatabaseRead& read)
{
    juce::Array<PresetEntry> list;
    std::set<juce::String> files;
    for (const auto& element : read.records)
    {
        PresetEntry entry;
        entry.fromJson(element);
        entry.type = PresetEntry::user;
        // A preset is its file: a record of a file listed before is the same preset again.
        // (Records that name no file are each kept, as they stand.)
        auto* object = element.getDynamicObject();
        if (object != nullptr && object->hasProperty(Id::filename) && !files.insert(entry.filename).second)
        {
            cLog::getInstance().log(2, "Preset file listed twice, read once: %s", entry.filename.toRawUTF8());
            continue;
        }
        list.add(entry);
    }
    return list;
}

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

juce::Array<PresetEntry> PresetDatabase::readCurrentEntries()
{
    juce::Array<PresetEntry> list;
    for (const auto& entry : entries)
        if (entry.type == PresetEntry::factory)
            list.add(entry);

    const auto user = readUserDatabase(true);
    const bool present = !user.records.isEmpty() || (!user.damaged && userDatabaseFile.exists());
    list.addArray(userEntries(user));
    // A file that is missing or damaged gives no full list: what this instance holds is kept
    // as well, so that no record it read is dropped by the rewrite.
    if (!present || user.damaged)
        for (const auto& entry : entries)
            if (entry.type == PresetEntry::user && !list.contains(entry))
                list.add(entry);
    // Moved aside just now: its place holds what was read of it before this change goes on,
    // whether the change then writes or not.
    if (userDatabaseMoved && !writeEntries(list))
    {
        cLog::getInstance().log(3, "Cannot write the preset library read from %s (%s)", path(damagedCopy),
                                writeError.toRawUTF8());
        putBackMovedDatabase();
    }
    return list;
}

bool PresetDatabase::putBackMovedDatabase()
{
    if (!userDatabaseMoved || damagedCopy == juce::File())
        return false;
    const auto target = cUserFile::resolveLinks(userDatabaseFile);
    if (target.exists() || target.isSymbolicLink() || std::rename(path(damagedCopy), path(target)) != 0)
        return false;
    cLog::getInstance().log(2, "Preset library that could not be written again put back: %s", path(target));
    userDatabaseMoved = false;
    damagedCopy = juce::File();
    return true;
}

bool PresetDatabase::writeEntries(const juce::Array<PresetEntry>& list)
{
    if (userDatabaseUnsafe)
    {
        writeError = "the file there cannot be kept as a copy first";
        return false;
    }
    auto body = createDatabaseText(list);
    if (body.isEmpty())
    {
        writeError = "the records could not be written as JSON";
        return false;
    }
    // A library near the bound in its usual form may have been read in a compact one: written
    // compactly too, whatever it reads whole it writes back.
    if (static_cast<juce::int64>(body.getNumBytesAsUTF8()) > maxDatabaseSize)
        body = createDatabaseText(list, true);
    const auto bytes = body.toUTF8();
    // Never larger than a library that is read back.
    if (body.isEmpty() || static_cast<juce::int64>(bytes.sizeInBytes() - 1) > maxDatabaseSize)
    {
        writeError = "the library would grow beyond " + juce::String(maxDatabaseSize / (1024 * 1024)) + " MB";
        return false;
    }
    juce::String why;
    if (!cUserFile::replace(userDatabaseFile, bytes.getAddress(), bytes.sizeInBytes() - 1, &why))
    {
        writeError = why;
        cLog::getInstance().log(3, "Cannot write preset database: %s (%s)", path(userDatabaseFile), why.toRawUTF8());
        return false;
    }
    return true;
}

bool PresetDatabase::writeUserDatabase()
{
    const ChangeGuard change(operationLock);
    if (!change.entered())
    {
        cLog::getInstance().log(3, "%s", busyMessage().toRawUTF8());
        return false;
    }
    const cUserFile::ScopedLock lock(getLockFile(), lockWait());
    if (!lock.isLocked())
    {
        cLog::getInstance().log(3, "%s", lockMessage(lock).toRawUTF8());
        return false;
    }
    return writeEntries(entries);
}

int PresetDatabase::findUserPresetNamed(const juce::String& name) const
{
    const juce::ScopedLock sl(entriesLock);
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getReference(i).type == PresetEntry::user && entries.getReference(i).name == name)
            return i;
    return -1;
}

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

juce::String PresetDatabase::lockMessage(const cUserFile::ScopedLock& lock) const
{
    if (lock.getReason().isNotEmpty())
        return "Cannot lock the preset library in " + userPresetFolder.getFullPathName() + " (" + lock.getReason()
               + ")";
    return "The preset library is busy in another program, try again: " + userPresetFolder.getFullPathName();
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

int PresetDatabase::deleteFailed(const PresetEntry& record, const juce::String& why)
{
    cLog::getInstance().log(3, "Preset \"%s\" not deleted: %s", record.name.toRawUTF8(), why.toRawUTF8());
    const juce::ScopedLock sl(entriesLock);
    lastError = why;
    return 1;
}

int PresetDatabase::deletePreset(const PresetEntry& record)
{
    if (record.type == PresetEntry::factory)
        return deleteFailed(record, "factory presets cannot be deleted");
    const ChangeGuard change(operationLock);
    if (!change.entered())
        return deleteFailed(record, busyMessage());
    const cUserFile::ScopedLock lock(getLockFile(), changeLockWait());
    if (!lock.isLocked())
        return markedBusy(lock) ? 1 : deleteFailed(record, lockMessage(lock));
    const auto writtenBefore = writtenAt(record);
    finishInterrupted();
    if (savedSinceAsked(record, writtenBefore))
        return deleteFailed(record, savedSinceMessage(record));
    return deleteLocked(record);
}

int PresetDatabase::deleteLocked(const PresetEntry& record)
{
    auto remaining = readCurrentEntries();
    const int index = remaining.indexOf(record);
    if (index < 0)
        return deleteFailed(record, "it is no longer in the library (another program may have deleted it)");
    remaining.remove(index);

    // The record goes first and the file after it, so that at no point is a listed preset
    // without its file; the journal finishes a delete that a crash cut short.
    const auto file = getChildFile(userPresetFolder, record.filename);
    if (!writeJournal("delete", record))
        return deleteFailed(record, writeError);
    if (!writeEntries(remaining))
    {
        removeJournal();
        return deleteFailed(record, "the preset database could not be written (" + writeError + ")");
    }
    cUserFile::step("database written");
    if (file == juce::File())
        cLog::getInstance().log(2, "Preset file name outside the preset folder, no file deleted: %s",
                                record.filename.toRawUTF8());
    else if ((file.exists() || file.isSymbolicLink()) && !file.deleteFile())
        cLog::getInstance().log(2, "Cannot remove deleted preset file: %s", path(file));
    cUserFile::step("preset file removed");
    finishChange();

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

bool PresetDatabase::prepareAdd(PresetEntry& record, juce::String& stem)
{
    const auto now = timeText();
    record.lastModified = now;
    record.creation = now;
    record.type = PresetEntry::user;

    auto filename = record.filename;
    if (!filename.endsWith(presetExtension))
        filename += presetExtension;
    stem = shortenStem(filename.dropLastCharacters(4));
    if (stem.isEmpty() || !isSafeFileName(stem) || !isSafeFileName(filename))
    {
        reportError("Invalid preset file name: " + record.filename);
        return false;
    }
    return true;
}

bool PresetDatabase::addPreset(PresetEntry& record, const juce::XmlElement& element)
{
    juce::String stem;
    if (!prepareAdd(record, stem))
        return true;

    const ChangeGuard change(operationLock);
    if (!change.entered())
    {
        reportError(busyMessage());
        return true;
    }
    // The free name is chosen and taken under the lock, so two programs never pick the same.
    const cUserFile::ScopedLock lock(getLockFile(), changeLockWait());
    if (!lock.isLocked())
    {
        if (!markedBusy(lock))
            reportError(lockMessage(lock));
        return true;
    }
    finishInterrupted();
    return addLocked(record, element, stem);
}

bool PresetDatabase::addLocked(PresetEntry& record, const juce::XmlElement& element, const juce::String& stem)
{
    auto updated = readCurrentEntries();
    // Another program may have saved this name since this one read the list: the list now
    // shows it, so a second save asks to replace it instead of adding a second record.
    for (const auto& entry : updated)
        if (entry.type == PresetEntry::user && entry.name == record.name)
        {
            {
                const juce::ScopedLock sl(entriesLock);
                entries.swapWith(updated);
            }
            reportError("A preset named \"" + record.name
                        + "\" was just saved by another program. Save again to replace it, or choose another name.");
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
    record.storedId = {};

    if (!writeJournal("add", record))
    {
        reportError("Error while saving the preset: " + writeError);
        return true;
    }
    juce::String why;
    if (!cUserXml::writeFile(element, file, &why))
    {
        removeJournal();
        reportError("Error while writing preset file " + file.getFullPathName() + " (" + why + ")");
        return true;
    }
    cUserFile::step("preset file written");

    updated.add(record);
    if (!writeEntries(updated))
    {
        // The new file is taken back so that nothing refers to a preset the library lacks.
        file.deleteFile();
        removeJournal();
        reportError("Error while writing preset database " + userDatabaseFile.getFullPathName() + " (" + writeError
                    + ")");
        return true;
    }
    cUserFile::step("database written");
    finishChange();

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
    const ChangeGuard change(operationLock);
    if (!change.entered())
    {
        reportError(busyMessage());
        return true;
    }
    const cUserFile::ScopedLock lock(getLockFile(), changeLockWait());
    if (!lock.isLocked())
    {
        if (!markedBusy(lock))
            reportError(lockMessage(lock));
        return true;
    }
    const auto writtenBefore = writtenAt(record);
    finishInterrupted();
    if (savedSinceAsked(record, writtenBefore))
    {
        reportError(savedSinceMessage(record));
        return true;
    }
    const bool failed = overwriteLocked(record, element);
    // A save that waited its turn: its file says when it was asked for, so that one asked later
    // elsewhere that still waits is not taken for an older one.
    if (!failed && changeWaited && changeAsked > 0)
        setWrittenAt(record, changeAsked);
    return failed;
}

bool PresetDatabase::overwriteLocked(const PresetEntry& record, const juce::XmlElement& element)
{
    auto updated = readCurrentEntries();
    const int index = updated.indexOf(record);
    if (index < 0)
    {
        reportError("Error finding preset to overwrite, try restarting the plugin");
        return true;
    }
    for (const auto& entry : updated)
        if (entry.type == PresetEntry::user && entry.name == record.name && entry != record)
        {
            reportError("A preset named \"" + record.name + "\" already exists.");
            return true;
        }

    const auto file = getChildFile(userPresetFolder, record.filename);
    if (file == juce::File())
    {
        reportError("Invalid preset file name: " + record.filename);
        return true;
    }
    const auto previous = cUserFile::read(file, 0);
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

    // The new content waits beside the file until the database holds the new record; the
    // journal then names both, so that a crash at any point ends with the old preset whole or
    // the new one whole.
    const auto staged = getChildFile(userPresetFolder, PresetJournal::newStagedName());
    juce::String why;
    if (!cUserXml::writeFile(element, staged, &why))
    {
        staged.deleteFile();
        reportError("Error while writing preset file " + file.getFullPathName() + " (" + why + ")");
        return true;
    }
    cUserFile::step("preset file staged");
    const auto before = updated;
    auto updatedEntry = record;
    updatedEntry.lastModified = timeText();
    updated.set(index, updatedEntry);
    const auto fail = [&](const juce::String& message) {
        staged.deleteFile();
        removeJournal();
        reportError(message);
        return true;
    };
    if (!writeJournal("overwrite", updatedEntry, staged))
    {
        staged.deleteFile();
        reportError("Error while saving the preset: " + writeError);
        return true;
    }
    if (!writeEntries(updated))
        return fail("Error while writing preset database " + userDatabaseFile.getFullPathName() + " (" + writeError
                    + ")");
    cUserFile::step("database written");
    // In place through the file's own path: a link stays a link, and the mode and group stay.
    const auto content = cUserFile::read(staged, cUserXml::kMaxFileSize);
    if (!content.ok() || !cUserFile::replace(file, content.data.getData(), content.data.getSize(), &why))
    {
        if (!writeEntries(before))
            cLog::getInstance().log(3, "Cannot restore the record of preset file %s", path(file));
        return fail("Error while writing preset file " + file.getFullPathName() + " ("
                    + (content.ok() ? why : content.reason) + ")");
    }
    cUserFile::step("preset file written");
    staged.deleteFile();
    finishChange();

    const juce::ScopedLock sl(entriesLock);
    entries.swapWith(updated);
    currentPreset = record;
    return false;
}

void PresetDatabase::storePreset(const PresetEntry& record, std::unique_ptr<juce::XmlElement> element, bool overwrite,
                                 StoreDone done)
{
    if (element == nullptr)
    {
        done(false, record);
        return;
    }
    struct Store
    {
        PresetEntry record;
        std::unique_ptr<juce::XmlElement> element;
    };
    auto store = std::make_shared<Store>(Store { record, std::move(element) });
    const auto asked = juce::Time::currentTimeMillis();
    runWhenFree(
        [this, store, overwrite, asked] {
            const juce::ScopedValueSetter<juce::int64> when(changeAsked, asked);
            const bool failed = overwrite ? overwritePreset(store->record, *store->element)
                                          : addPreset(store->record, *store->element);
            if (!failed && overwrite)
                store->record = getCurrentPreset();
            return !failed;
        },
        [this, store, overwrite, asked] {
            stagePending(overwrite ? "overwrite" : "add", store->record, store->element.get(), asked);
        },
        [store, done](bool stored) { done(stored, store->record); });
}

void PresetDatabase::deletePresetWhenFree(const PresetEntry& record, std::function<void(bool deleted)> done)
{
    const auto asked = juce::Time::currentTimeMillis();
    runWhenFree(
        [this, record, asked] {
            const juce::ScopedValueSetter<juce::int64> when(changeAsked, asked);
            return deletePreset(record) == 0;
        },
                [this, record, asked] { stagePending("delete", record, nullptr, asked); }, std::move(done));
}

void PresetDatabase::runWhenFree(std::function<bool()> change, std::function<void()> closed,
                                 std::function<void(bool)> answer)
{
    if (storesPending.load() == 0)
    {
        // The library free at once: changed now, as before.
        const ChangeGuard guard(operationLock);
        if (guard.entered())
        {
            const juce::ScopedValueSetter<int> wait(storeLockWaitMs, 0);
            const juce::ScopedValueSetter<bool> quiet(waitingQuietly, true);
            storeFoundBusy = false;
            const bool done = change();
            if (!storeFoundBusy)
            {
                answer(done);
                return;
            }
        }
    }
    // Another program writes: this change waits its turn off the message thread.
    if (storesPending.load() == 0)
    {
        // Every earlier change has ended: its thread is gone or about to be.
        for (auto& thread : storeThreads)
            thread.join();
        storeThreads.clear();
    }
    ++storesPending;
    storeThreads.emplace_back([this, change, closed, answer] { waitTurn(change, closed, answer); });
}

void PresetDatabase::waitTurn(const std::function<bool()>& change, const std::function<void()>& closed,
                              const std::function<void(bool)>& answer)
{
    bool done = false;
    bool ended = false;
    {
        const juce::ScopedLock guard(operationLock);
        // In short turns, so that closing the program ends the wait at once.
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(lockWaitMs);
        while (!closing.load())
        {
            const bool last = juce::Time::getMillisecondCounter() >= deadline;
            const juce::ScopedValueSetter<int> wait(storeLockWaitMs, last ? 0 : waitTurnMs);
            const juce::ScopedValueSetter<bool> quiet(waitingQuietly, !last);
            const juce::ScopedValueSetter<bool> waited(changeWaited, true);
            storeFoundBusy = false;
            done = change();
            if (!storeFoundBusy)
            {
                ended = true;
                break;
            }
        }
        // The program closes before the change had its turn: what is left to do is left where
        // the next program that takes the lock finds it.
        if (!ended)
            closed();
    }
    --storesPending;
    if (!ended)
        return;
    juce::MessageManager::callAsync([flag = alive, answer, done] {
        if (flag->load())
            answer(done);
    });
}

bool PresetDatabase::markedBusy(const cUserFile::ScopedLock& lock)
{
    if (!waitingQuietly || lock.getReason().isNotEmpty())
        return false;
    storeFoundBusy = true;
    return true;
}

int PresetDatabase::changeLockWait() const
{
    return storeLockWaitMs >= 0 ? storeLockWaitMs : lockWait();
}

void PresetDatabase::stagePending(const char* operation, const PresetEntry& record, const juce::XmlElement* element,
                                  juce::int64 asked)
{
    auto root = Json::object();
    root["operation"] = operation;
    root["record"] = userRecord(record);
    // When it was asked for: pending changes are made in that order, and one older than what
    // the preset has become since is not made.
    root["time"] = asked;
    std::string preset;
    if (element != nullptr)
    {
        preset = cUserXml::toText(*element);
        root["preset"] = preset;
    }
    const auto body = dump(root, -1).toStdString();
    // Never over another program's pending change.
    auto file = getChildFile(userPresetFolder, PresetJournal::newPendingName());
    for (int attempt = 0; attempt < 16 && (file.exists() || file.isSymbolicLink()); ++attempt)
        file = getChildFile(userPresetFolder, PresetJournal::newPendingName());
    juce::String why;
    // Never more than its readers take.
    if (body.empty() || static_cast<juce::int64>(body.size()) > PresetLibraryReader::maxSize
        || static_cast<juce::int64>(preset.size()) > cUserXml::kMaxFileSize)
        why = "it is too large to keep";
    else if (const auto refusal = cUserXml::checkText(juce::String::fromUTF8(preset.data(), static_cast<int>(preset.size())));
             element != nullptr && refusal.isNotEmpty())
        why = "it would be " + refusal;
    const bool deleting = element == nullptr;
    if (why.isEmpty() && cUserFile::replace(file, body.data(), body.size(), &why, 0600))
    {
        cLog::getInstance().log(2, "Preset \"%s\" waits in %s for the next program that takes the library",
                                record.name.toRawUTF8(), path(file));
        return;
    }
    cLog::getInstance().log(3, "Preset \"%s\" not %s: the program closed while it waited its turn, and it could "
                               "not be kept for later (%s)",
                            record.name.toRawUTF8(), deleting ? "deleted" : "saved", why.toRawUTF8());
    // No window is left to tell it in: an empty file, which a full disk still takes, names the
    // preset so that the next start tells it.
    const auto name = shortenStem(record.name.replaceCharacters("/\\", "__").removeCharacters(juce::String::charToString(0)))
                          .substring(0, 100);
    const auto marker = getChildFile(userPresetFolder, juce::String(deleting ? lostDeletePrefix : lostSavePrefix)
                                                           + juce::String::toHexString(asked) + "-" + name + ".lost");
    if (marker != juce::File())
        marker.create();
}

void PresetDatabase::finishPendingStores()
{
    auto& log = cLog::getInstance();
    // Changes that could not even be left here when their program closed: told once.
    for (const auto& file : userPresetFolder.findChildFiles(juce::File::findFiles, false, ".q7r-lost-*.lost"))
    {
        const auto fileName = file.getFileName();
        const bool deleting = fileName.startsWith(lostDeletePrefix);
        if (file.isSymbolicLink() || (!deleting && !fileName.startsWith(lostSavePrefix)))
            continue;
        const auto name = fileName.fromFirstOccurrenceOf(deleting ? lostDeletePrefix : lostSavePrefix, false, false)
                              .fromFirstOccurrenceOf("-", false, false)
                              .dropLastCharacters(5);
        journalReport << "The preset \"" << cUtf8::shortened(name, 80) << "\" was not "
                      << (deleting ? "deleted" : "saved")
                      << ": its program closed while it waited for the library, and the change could not be kept "
                         "in the folder (a full disk, a folder that cannot be written). "
                      << (deleting ? "Delete it again." : "Save it again.") << "\n";
        file.deleteFile();
    }
    struct Pending
    {
        juce::File file;
        juce::var root;
        std::unique_ptr<juce::XmlElement> tree;
        juce::int64 time = 0;
        // When the preset file it changes was last written, as the pending changes were taken up
        // (ms since 1970; 0 when there is none).
        juce::int64 presetChanged = 0;
    };
    std::vector<Pending> pendings;
    for (const auto& file : userPresetFolder.findChildFiles(juce::File::findFiles, false, ".q7r-pending-*"))
    {
        if (file.isSymbolicLink() || !PresetJournal::isPendingName(file.getFileName()))
            continue;
        const auto content = cUserFile::read(file, PresetLibraryReader::maxSize);
        Pending pending;
        pending.file = file;
        juce::String why = content.reason;
        bool readable = false;
        if (content.ok()
            && PresetLibraryReader::parseJson(std::string(static_cast<const char*>(content.data.getData()),
                                                          content.data.getSize()),
                                              pending.root, why))
        {
            const auto operation = pending.root.getProperty("operation", {}).toString();
            if (operation == "delete")
                readable = true;
            else if (operation == "add" || operation == "overwrite")
            {
                const auto text = pending.root.getProperty("preset", {}).toString().toStdString();
                pending.tree = cUserXml::parseBytes(text.data(), text.size(), file.getFullPathName());
                readable = pending.tree != nullptr && cUserXml::isNamed(*pending.tree, Parameters::treeId);
            }
        }
        if (!readable || pending.root.getProperty("record", {}).getDynamicObject() == nullptr)
        {
            const auto aside = moveAside(file, "refused");
            journalReport << "A preset change left to be made later in " << file.getFullPathName()
                          << " could not be read; it is kept as " << aside.getFullPathName() << ".\n";
            continue;
        }
        // Those of earlier versions carry no time: they come first; so does a damaged file's
        // number beyond what a 64-bit time holds (cast, it would be undefined).
        const auto time = pending.root.getProperty("time", {});
        pending.time = 0;
        if (time.isInt() || time.isInt64())
            pending.time = static_cast<juce::int64>(time);
        else if (const double value = time; time.isDouble() && std::abs(value) < 9.0e18)
            pending.time = static_cast<juce::int64>(value);
        const auto target = getChildFile(userPresetFolder, pending.root["record"].getProperty(Id::filename, {}).toString());
        // To the millisecond: the framework's file times are whole seconds.
        struct stat info {};
        if (target != juce::File() && ::stat(path(target), &info) == 0 && S_ISREG(info.st_mode))
            pending.presetChanged = static_cast<juce::int64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        pendings.push_back(std::move(pending));
    }
    // In the order they were asked for, so that the last save of a preset is the one it keeps.
    std::stable_sort(pendings.begin(), pendings.end(), [](const Pending& a, const Pending& b) {
        return a.time != b.time ? a.time < b.time : a.file.getFileName() < b.file.getFileName();
    });

    for (auto& pending : pendings)
    {
        const auto& file = pending.file;
        const auto& root = pending.root;
        PresetEntry record;
        record.fromJson(root.getProperty("record", {}));
        record.type = PresetEntry::user;
        const auto operation = root.getProperty("operation", {}).toString();
        const bool overwrite = operation == "overwrite";
        const bool deleting = operation == "delete";
        const auto list = readCurrentEntries();
        // A preset saved anew after this change was asked for keeps what it has become.
        if ((overwrite || deleting) && list.contains(record) && pending.time > 0
            && pending.presetChanged > pending.time)
        {
            const auto aside = moveAside(file, "older");
            journalReport << "The preset \"" << cUtf8::shortened(record.name, 80) << "\" was " << (deleting ? "to be deleted" : "saved")
                          << " as a program closed while it waited for the library, but it was saved again since: "
                          << "that is kept, and the older change is set aside as " << aside.getFullPathName() << ".\n";
            continue;
        }
        const juce::ScopedValueSetter<juce::String> underWay(pendingUnderWay, file.getFileName());
        if (deleting)
        {
            if (!list.contains(record))
            {
                file.deleteFile();
                log.log(2, "Preset \"%s\" to be deleted from %s is gone already", record.name.toRawUTF8(), path(file));
                continue;
            }
            if (deleteLocked(record) != 0)
            {
                log.log(3, "Preset \"%s\" waiting in %s not deleted yet: %s", record.name.toRawUTF8(), path(file),
                        getLastError().toRawUTF8());
                continue;
            }
            file.deleteFile();
            journalReport << "The preset \"" << cUtf8::shortened(record.name, 80)
                          << "\", deleted as a program closed while it waited for the library, is deleted now.\n";
            log.log(2, "Preset \"%s\" deleted from %s", record.name.toRawUTF8(), path(file));
            continue;
        }
        // Stored as the musician asked where it still can be: over its preset, else as a new one
        // under a name no other preset has.
        const bool over = overwrite && list.contains(record);
        const auto asked = record.name;
        if (!over)
            for (int n = 2; findUserNameIn(list, record.name) >= 0; ++n)
                record.name = asked + " (" + juce::String(n) + ")";
        const auto current = getCurrentPreset();
        juce::String errors;
        bool failed = true;
        {
            const juce::ScopedValueSetter<juce::String*> sink(errorSink(), &errors);
            juce::String stem;
            failed = over ? overwriteLocked(record, *pending.tree)
                          : !prepareAdd(record, stem) || addLocked(record, *pending.tree, stem);
        }
        setCurrentPreset(current);
        if (failed)
        {
            log.log(3, "Preset \"%s\" waiting in %s not saved yet: %s", record.name.toRawUTF8(), path(file),
                    errors.toRawUTF8());
            continue;
        }
        if (over && pending.time > 0)
        {
            // Its file carries when it was saved, not when it was stored: a change still waiting
            // elsewhere that was asked between the two is not taken for an older one.
            setWrittenAt(record, pending.time);
            auto& storedAt = pendingStoredAt[record.filename];
            storedAt = juce::jmax(storedAt, pending.time);
        }
        file.deleteFile();
        journalReport << "The preset \"" << cUtf8::shortened(record.name, 80)
                      << "\", saved as a program closed while it waited for the library, is stored now.\n";
        log.log(2, "Preset \"%s\" saved from %s", record.name.toRawUTF8(), path(file));
    }
}

juce::int64 PresetDatabase::writtenAt(const PresetEntry& record) const
{
    // To the millisecond: the framework's file times are whole seconds.
    struct stat info {};
    const auto file = getPresetLocation(record);
    if (file == juce::File() || ::stat(path(file), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<juce::int64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

void PresetDatabase::setWrittenAt(const PresetEntry& record, juce::int64 time) const
{
    const timespec times[2] = { { 0, UTIME_OMIT },
                                { static_cast<time_t>(time / 1000), static_cast<long>(time % 1000) * 1000000 } };
    ::utimensat(AT_FDCWD, path(getPresetLocation(record)), times, 0);
}

bool PresetDatabase::savedSinceAsked(const PresetEntry& record, juce::int64 writtenBefore) const
{
    // One made at once took the lock as it was asked for: nothing came between.
    if (!changeWaited || changeAsked <= 0)
        return false;
    const auto stored = pendingStoredAt.find(record.filename);
    return writtenBefore > changeAsked || (stored != pendingStoredAt.end() && stored->second > changeAsked);
}

juce::String PresetDatabase::savedSinceMessage(const PresetEntry& record) const
{
    return "The preset \"" + cUtf8::shortened(record.name, 80)
           + "\" was saved again in another program after this change was asked for; that is kept. Make the change "
             "again to replace it.";
}

int PresetDatabase::findUserNameIn(const juce::Array<PresetEntry>& list, const juce::String& name)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.getReference(i).type == PresetEntry::user && list.getReference(i).name == name)
            return i;
    return -1;
}

juce::String PresetDatabase::busyMessage() const
{
    return "The preset library is busy saving a preset, try again: " + userPresetFolder.getFullPathName();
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
    if (auto* sink = errorSink())
    {
        *sink << message << "\n";
        return;
    }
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
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || (windowShown && !windowShown()))
        return;
    juce::MessageManager::callAsync([message] {
        errorAlerts::show(message);
    });
}
