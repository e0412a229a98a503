#include "plugin/userdata/PresetDatabase.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include <unistd.h>

#include "core/runtime/cLog.h"
#include "plugin/Parameters.h"
#include "plugin/cUtf8.h"
#include "plugin/userdata/PresetLibraryHelpers.h"
#include "plugin/userdata/cUserXml.h"

using namespace presetLibrary;

namespace
{
// The name an earlier version gave a preset file it moved aside to delete it: ".deleting.tmp",
// then ".deleting2.tmp", ".deleting3.tmp" and on.
bool isEarlierDeleteName(const juce::String& name)
{
    if (!name.startsWith(".deleting") || !name.endsWith(".tmp"))
        return false;
    const auto number = name.substring(9, name.length() - 4);
    return number.isEmpty() || (number.length() <= 9 && number.containsOnly("0123456789"));
}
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
        || !cUserFile::replaceOwn(getJournalFile(), body.data(), body.size(), &why, 0600))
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
    // A link is never the library's own journal: what it leads to (a file anywhere, written by
    // anyone) must not be replayed as a change of this library.
    const bool link = journal.isSymbolicLink();
    if (!link && (!journal.exists() || journal.existsAsFile()))
        return false;
    // Nothing of the library's own: every save would fail to record its change there.
    const auto kind = link ? juce::String("a link") : journal.isDirectory() ? juce::String("a folder") : juce::String("not a file");
    juce::String why;
    const auto aside = link ? cUserFile::moveAside(journal, "aside", &why) : cUserFile::setAsideUnlessRegular(journal, "aside", &why);
    cLog::getInstance().log(3, "Preset journal is %s: %s", kind.toRawUTF8(), path(journal));
    if (aside != juce::File())
        reportChange("The preset library's journal " + journal.getFullPathName() + " was " + kind + "; it is moved to "
                         + aside.getFullPathName() + ".",
                     true);
    else
        reportChange("The preset library's journal " + journal.getFullPathName() + " is " + kind + " and cannot be moved ("
                         + why + "): no preset can be saved until it is moved away.",
                     false);
    return true;
}

void PresetDatabase::recoverSetAside(juce::String& report)
{
    const auto target = cUserFile::resolveLinks(userDatabaseFile);
    const auto kept = keptAside(target, "kept");
    if (kept.isEmpty())
        return;
    const auto library = cUserFile::identify(target);
    if (library.isValid())
    {
        // Kept aside by a second name, and stopped before the new library took its place: it is
        // set aside again from where it is, under its first free name.
        for (const auto& aside : kept)
            if (cUserFile::identify(aside) == library && ::unlink(path(aside)) == 0)
                cLog::getInstance().log(2, "Preset library whose setting aside was cut short is in its place: %s",
                                        path(aside));
        return;
    }
    if (target.exists() || target.isSymbolicLink())
        return;
    // Moved aside with no library written in its place (a file system without hard links, or an
    // earlier version): the newest one goes back, so that its names, notes, tags and favourites
    // are read again.
    const auto& newest = kept.getLast();
    if (std::rename(path(newest), path(target)) == 0)
    {
        cLog::getInstance().log(3, "Preset library put back from %s: a program stopped while it set it aside",
                                path(newest));
        report << "The preset library was being set aside as " << newest.getFullPathName()
               << " when a program stopped; it is back in its place.\n";
    }
    else
        report << "There is no preset library in its place; the last one set aside is " << newest.getFullPathName()
               << ": to get back the names, notes, tags and favourites it holds, copy it to " << target.getFullPathName()
               << ".\n";
}

namespace
{
// What names a kept library in the list of those told: its file, which a rename or an edit
// replaces, and its name.
juce::String toldKey(const juce::File& file)
{
    const auto id = cUserFile::identify(file);
    if (!id.isValid())
        return {};
    return juce::String(static_cast<juce::int64>(id.device)) + ":" + juce::String(static_cast<juce::int64>(id.inode)) + " "
           + file.getFileName();
}

// The kept libraries whose report an instance of this process holds, not yet answered, and that
// instance: the others leave them out of their own reports, so that the process tells each once.
struct KeptInTelling
{
    std::mutex lock;
    std::map<juce::String, const void*> holders; // by toldKey
};

KeptInTelling& keptInTelling()
{
    static KeptInTelling telling;
    return telling;
}
}

bool PresetDatabase::holdKeptTelling(const juce::File& aside) const
{
    const auto key = toldKey(aside);
    if (key.isEmpty())
        return true;
    auto& telling = keptInTelling();
    const std::lock_guard<std::mutex> lock(telling.lock);
    return telling.holders.emplace(key, this).first->second == this;
}

void PresetDatabase::releaseKeptTelling(const juce::Array<juce::File>* told) const
{
    auto& telling = keptInTelling();
    const std::lock_guard<std::mutex> lock(telling.lock);
    for (auto at = telling.holders.begin(); at != telling.holders.end();)
    {
        const bool mine = at->second == this;
        const bool named = told == nullptr
                           || std::any_of(told->begin(), told->end(),
                                          [&at](const juce::File& file) { return at->first.endsWith(" " + file.getFileName()); });
        at = mine && named ? telling.holders.erase(at) : std::next(at);
    }
}

juce::File PresetDatabase::getKeptToldFile() const
{
    const auto target = cUserFile::resolveLinks(userDatabaseFile);
    return target.getSiblingFile("." + target.getFileName() + ".kept.told");
}

void PresetDatabase::tellKeptAside(juce::String& report)
{
    const auto kept = keptAside(cUserFile::resolveLinks(userDatabaseFile), "kept");
    if (kept.isEmpty())
        return;
    // A link at the marker's name is none of the library's: it counts as no marker.
    juce::StringArray told;
    if (const auto content = cUserFile::read(getKeptToldFile(), 1024 * 1024, false); content.ok())
        told.addLines(content.data.toString());
    for (const auto& aside : kept)
    {
        const auto key = toldKey(aside);
        // Told, or in another instance's report that waits for its answer.
        if (key.isEmpty() || told.contains(key) || !holdKeptTelling(aside))
            continue;
        // Left by a program that stopped before it could tell, or by a start whose report
        // nobody saw.
        report << "A preset library set aside earlier is kept as " << aside.getFullPathName()
               << ": to get back names, notes, tags or favourites that only it holds, copy them from there into the "
                  "presets (a text editor opens it); delete it once nothing in it is needed.\n";
        const juce::ScopedLock sl(entriesLock);
        keptToTell.addIfNotAlreadyThere(aside);
    }
}

void PresetDatabase::markKeptTold(const juce::Array<juce::File>& told)
{
    if (told.isEmpty())
        return;
    // Answered here: noted below for the next starts; the instances running now need no hold.
    releaseKeptTelling(&told);
    const auto file = getKeptToldFile();
    juce::StringArray lines;
    if (const auto content = cUserFile::read(file, 1024 * 1024, false); content.ok())
        lines.addLines(content.data.toString());
    // Only the kept libraries still there are remembered.
    const auto kept = keptAside(cUserFile::resolveLinks(userDatabaseFile), "kept");
    juce::StringArray keys;
    for (const auto& aside : kept)
        keys.add(toldKey(aside));
    juce::StringArray still;
    for (const auto& line : lines)
        if (keys.contains(line))
            still.add(line);
    for (const auto& aside : told)
        if (const auto key = toldKey(aside); key.isNotEmpty() && keys.contains(key))
            still.addIfNotAlreadyThere(key);
    const auto text = still.joinIntoString("\n") + "\n";
    juce::String why;
    juce::File aside;
    // The marker's own name is replaced: never a file a link there leads to.
    const bool noted = cUserFile::replaceOwn(file, text.toRawUTF8(), text.getNumBytesAsUTF8(), &why, 0644, &aside);
    if (aside != juce::File())
        cLog::getInstance().log(2, "What was at %s could not note the kept preset library as told: moved aside to %s",
                                path(file), path(aside));
    if (!noted)
        cLog::getInstance().log(2, "Cannot note the kept preset library as told in %s (%s): the next start tells it again",
                                path(file), why.toRawUTF8());
}

void PresetDatabase::finishInterrupted(juce::int64 upTo)
{
    finishJournal();
    // A change still half done comes first.
    if (!getJournalFile().exists())
        finishPendingStores(upTo);
}

void PresetDatabase::finishJournal()
{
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
        log.log(3, "Preset journal refused: %s (%s)", path(journal), reason.toRawUTF8());
        if (aside == juce::File())
            removeJournal();
        reportChange("The preset library's journal " + journal.getFullPathName() + " was not followed: " + reason + "."
                         + (aside != juce::File() ? " It is kept as " + aside.getFullPathName() + "." : juce::String()),
                     false);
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

juce::Array<PresetEntry> PresetDatabase::tidyUserFolder(const juce::Array<PresetEntry>& records, const DatabaseRead& read,
                                                        juce::String& report)
{
    auto& log = cLog::getInstance();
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
        if (PresetJournal::isWriteTemporaryName(name))
        {
            // A write cut short: the file it was meant to replace is as it was. One still being
            // written (a closing program keeps its change here without the library's lock) is
            // left to its writer.
            if (cUserFile::removeAbandoned(child))
                log.log(2, "Removed the temporary file of an interrupted write: %s", path(child));
        }
        else if (PresetJournal::isStagedName(name))
        {
            // Staged only under the lock this start holds: what a change cut short left.
            if (child.deleteFile())
                log.log(2, "Removed the staged file of an interrupted overwrite: %s", path(child));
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
    orphans.sort();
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
    auto list = records;
    list.addArray(takenBack);
    if (!takenBack.isEmpty() && read.tooLarge)
        report << "The records of " << takenBack.size() << " presets lay beyond the first "
               << juce::String(maxDatabaseSize / (1024 * 1024)) << " MB: they are listed by their file names, "
               << listed(takenNames) << ".\n";
    else if (!takenBack.isEmpty())
        report << "Preset files that no record named are back in the library: " << listed(takenNames) << ".\n";
    if (userDatabaseMoved)
    {
        if (keepMovedLibrary(list, read, report, &closing) && !read.tooLarge)
            report << "The preset library " << userDatabaseFile.getFullPathName() << " now holds the "
                   << records.size() << " records that could be read.\n";
    }
    else if (!takenBack.isEmpty() && !writeEntries(list))
        // Listed all the same: a preset the library cannot record yet is not hidden.
        report << "The preset library could not be written (" << writeError << ").\n";
    if (!unreadable.isEmpty())
        report << "Files in " << userPresetFolder.getFullPathName()
               << " that no record names and that hold no preset: " << listed(unreadable) << ".\n";
    return list;
}
