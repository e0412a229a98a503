#include "plugin/userdata/PresetDatabase.h"

#include <limits>
#include <set>
#include <utility>

#include "core/runtime/cLog.h"
#include "plugin/ErrorAlerts.h"
#include "plugin/Parameters.h"
#include "plugin/cPluginPath.h"
#include "plugin/cUtf8.h"
#include "plugin/userdata/PresetLibraryHelpers.h"
#include "plugin/userdata/cUserXml.h"

using namespace presetLibrary;

namespace
{
namespace Id = Parameters::PresetId;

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
    order.setFolder(userPresetFolder);
    order.onSetAside = [this](const juce::String& message) { reportError(message); };
    if (loadsLater(userDatabaseFile))
        loadOnThread();
    else
        loadDatabases();
    const juce::ScopedLock sl(entriesLock);
    if (!entries.isEmpty() && currentPreset.filename.isEmpty())
        currentPreset = entries.getReference(0);
}

PresetDatabase::~PresetDatabase()
{
    stopThread();
    alive->store(false);
    // Not answered here: the next start tells it.
    releaseKeptTelling();
}

void PresetDatabase::clearEntries()
{
    const juce::ScopedLock sl(entriesLock);
    entries.clear();
}

int PresetDatabase::startLockWait()
{
    return juce::MessageManager::existsAndIsCurrentThread() ? messageThreadLockWaitMs : startLockWaitMs;
}

void PresetDatabase::loadDatabases(bool patient)
{
    // What the changes finished here meant goes to the load report.
    juce::String changes;
    const juce::ScopedValueSetter<juce::String*> reporting(startReport, &changes);
    DatabaseRead factory;
    const auto factoryEntries = readLibraryEntries(factoryDatabaseFile, PresetEntry::factory, false, factory);
    DatabaseRead user;
    juce::Array<PresetEntry> userList;
    juce::String tidyReport;
    {
        // Reading needs no lock, the file is only ever replaced whole. With it, a change a crash
        // cut short is finished and what it left is tidied, and a copy of a damaged database is
        // not made twice by two instances at once; a library busy elsewhere is tidied next time.
        auto held = std::make_unique<cUserFile::ScopedLock>(getLockFile(), startLockWait());
        while (patient && !held->isLocked() && held->getReason().isEmpty() && !closing.load())
        {
            held.reset();
            held = std::make_unique<cUserFile::ScopedLock>(getLockFile(), waitTurnMs);
        }
        const auto& lock = *held;
        if (lock.isLocked())
        {
            recoverSetAside(tidyReport);
            finishInterrupted(std::numeric_limits<juce::int64>::max());
        }
        else
            setJournalAsideUnlessFile();
        userList = readLibraryEntries(userDatabaseFile, PresetEntry::user, lock.isLocked(), user);
        // The instance closes while its library loads: nothing of the read is kept or written,
        // the next start reads the library as it stands.
        if (user.cancelled || closing.load())
        {
            cLog::getInstance().log(2, "Preset library load given up: the instance closes");
            return;
        }
        if (lock.isLocked())
        {
            tellKeptAside(tidyReport);
            userList = tidyUserFolder(userList, user, tidyReport);
        }
        else if (lock.getReason().isNotEmpty())
            // No program can take the lock (a read-only folder): told by every start, as it
            // cannot be noted as told either, rather than by none.
            tellKeptAside(tidyReport);
    }

    // Listed anew: a pending store finished above may have changed the list already.
    {
        const juce::ScopedLock sl(entriesLock);
        entries = factoryEntries;
        entries.addArray(userList);
    }

    juce::String report;
    const auto keptLine = [](const juce::File& copy) { return "The file as it was is kept as " + copy.getFullPathName(); };
    const auto describe = [&report, &keptLine](const juce::File& file, const DatabaseRead& read, const juce::File& copy) {
        if (!read.damaged)
            return;
        if (read.tooLarge)
        {
            // In few words: what was set aside follows, and the report has room for it.
            report << "The preset library was larger than the " << juce::String(maxDatabaseSize / (1024 * 1024))
                   << " MB it is ever written with";
            if (copy != juce::File())
                report << ": it is kept whole as " << copy.getFullPathName() << ", and a new one lists every preset.\n";
            else
                report << " (" << file.getFullPathName() << "): the records within them are read.\n";
            return;
        }
        report << "The preset database " << file.getFullPathName() << " is damaged";
        if (read.fileProblem.isNotEmpty())
            report << " (" << cUtf8::shortened(read.fileProblem, 160) << ")";
        report << ".\n";
        for (int i = 0; i < juce::jmin(4, read.problems.size()); ++i)
            report << cUtf8::shortened(read.problems[i], 160) << "\n";
        if (read.problems.size() > 4)
            report << "... and " << (read.problems.size() - 4) << " more\n";
        if (copy != juce::File())
            report << keptLine(copy) << ".\n";
    };
    describe(factoryDatabaseFile, factory, {});
    describe(userDatabaseFile, user, damagedCopy);
    if (userDatabaseUnsafe)
        report << "It cannot be kept as a copy, so no preset can be saved until it is moved away.\n";
    report << changes << tidyReport;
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

juce::Array<PresetEntry> PresetDatabase::readLibraryEntries(const juce::File& file, int type, bool locked,
                                                            DatabaseRead& read)
{
    auto& snapshot = type == PresetEntry::user ? userSnapshot : factorySnapshot;
    read = {};
    const auto before = cUserFile::identify(file);
    if (auto kept = presetLibraryCache::find(before))
    {
        if (type == PresetEntry::user)
            userDatabaseUnsafe = userDatabaseMoved = false;
        snapshot = kept;
        return *kept;
    }
    read = type == PresetEntry::user ? readUserDatabase(locked) : PresetLibraryReader::read(file);
    if (read.cancelled)
        return {};
    juce::Array<PresetEntry> list;
    if (type == PresetEntry::user)
        list = userEntries(read);
    else
        for (const auto& element : read.records)
            list.add([&element] {
                PresetEntry entry;
                entry.fromJson(element);
                return entry;
            }());
    for (auto& entry : list)
    {
        entry.type = type;
        if (!isSafeFileName(entry.filename))
            cLog::getInstance().log(2, "Preset \"%s\" names a file outside the preset folder: %s",
                                    entry.name.toRawUTF8(), entry.filename.toRawUTF8());
    }
    // Only a file read whole as it stood, and still standing so, is shared.
    if (!read.damaged && before.isValid() && cUserFile::identify(file) == before)
    {
        snapshot = std::make_shared<const juce::Array<PresetEntry>>(list);
        presetLibraryCache::remember(before, snapshot);
    }
    return list;
}

PresetDatabase::DatabaseRead PresetDatabase::readUserDatabase(bool locked)
{
    auto read = PresetLibraryReader::read(userDatabaseFile, &closing);
    userDatabaseUnsafe = false;
    userDatabaseMoved = false;
    if (read.cancelled || !read.damaged || read.fileProblem == "a symbolic link that leads nowhere")
        return read;
    juce::String why;
    damagedCopy = cUserFile::keepCopy(userDatabaseFile, "damaged", &why, maxDatabaseSize);
    if (damagedCopy == juce::File())
    {
        // A plain file too large to copy, or one no copy can be made of: the file itself is
        // kept whole aside as the new library takes its place (writeEntries), so that one or
        // the other is always there. Through a link the file it leads to is kept in its own
        // folder, and the link stays to lead to the new one. Anything else there (a folder, a
        // device) stays where it is, and nothing replaces it. Only with the lock held, by a
        // caller that then writes the library read from it.
        const auto target = cUserFile::resolveLinks(userDatabaseFile);
        if (locked && target.existsAsFile() && !target.isSymbolicLink())
        {
            cLog::getInstance().log(2, "Preset database that cannot be copied (%s) is kept aside as it is written anew",
                                    why.toRawUTF8());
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
    juce::String report;
    juce::Array<juce::File> told, pendings;
    {
        const juce::ScopedLock sl(entriesLock);
        report = std::exchange(loadReport, {});
        if (report.isNotEmpty())
        {
            told.swapWith(keptToTell);
            pendings.swapWith(pendingToTell);
        }
    }
    markKeptTold(told);
    markPendingTold(pendings);
    return report;
}

void PresetDatabase::showLoadReport()
{
    juce::String report;
    juce::Array<juce::File> kept, pendings;
    {
        const juce::ScopedLock sl(entriesLock);
        report = std::exchange(loadReport, {});
        if (report.isNotEmpty())
        {
            kept.swapWith(keptToTell);
            pendings.swapWith(pendingToTell);
        }
    }
    if (report.isEmpty())
        return;
    // An alert raised as the program closes may never be read: the next start tells it again.
    std::function<void()> seen;
    if (!kept.isEmpty() || !pendings.isEmpty())
        seen = [this, kept, pendings, flag = alive] {
            if (!flag->load())
                return;
            markKeptTold(kept);
            markPendingTold(pendings);
        };
    showReport(report, std::move(seen));
}

void PresetDatabase::tell(const juce::String& message)
{
    cLog::getInstance().log(3, "Preset library: %s", message.trimEnd().replace("\n", " ").toRawUTF8());
    {
        const juce::ScopedLock sl(entriesLock);
        loadReport = boundedReport(loadReport + "\n" + message, {});
    }
    // Where no window can show it, it waits for the editor.
    if (!windowShown || windowShown())
        showLoadReport();
}

void PresetDatabase::reportChange(const juce::String& message, bool made)
{
    if (startReport != nullptr)
        *startReport << message << "\n";
    else if (made)
        cLog::getInstance().log(2, "Preset library: %s", message.toRawUTF8());
    else
        tell(message);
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

int PresetDatabase::findUserPresetNamed(const juce::String& name) const
{
    const juce::ScopedLock sl(entriesLock);
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getReference(i).type == PresetEntry::user && entries.getReference(i).name == name)
            return i;
    return -1;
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

int PresetDatabase::indexOfId(const juce::Uuid& id) const
{
    if (id.isNull())
        return -1;
    const juce::ScopedLock sl(entriesLock);
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getReference(i).storedId.isNotEmpty() && entries.getReference(i).id == id)
            return i;
    return -1;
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

std::atomic<int> PresetDatabase::messageThreadPeeks { 0 };

std::unique_ptr<juce::XmlElement> PresetDatabase::peekPresetFile(const PresetEntry& record) const
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        ++messageThreadPeeks;
    const auto file = getPresetLocation(record);
    if (file == juce::File() || !file.existsAsFile())
        return nullptr;
    return cUserXml::parseFile(file);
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
    raise(message, {});
}

void PresetDatabase::showReport(const juce::String& report, std::function<void()> seen)
{
    raise(report, std::move(seen));
}

void PresetDatabase::raise(const juce::String& message, std::function<void()> seen)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || (windowShown && !windowShown()))
        return;
    // The hook is read on the message thread, where it is set.
    juce::MessageManager::callAsync([this, message, seen = std::move(seen), flag = alive] {
        if (!flag->load())
            return;
        if (alert)
            alert(message, seen);
        else
            errorAlerts::show(message, nullptr, {}, seen);
    });
}
