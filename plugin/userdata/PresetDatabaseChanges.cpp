#include "plugin/userdata/PresetDatabase.h"

#include <juce_events/juce_events.h>

#include <limits>
#include <utility>

#include "core/runtime/cLog.h"
#include "plugin/cUtf8.h"
#include "plugin/userdata/PresetLibraryHelpers.h"
#include "plugin/userdata/cUserXml.h"

using namespace presetLibrary;

int PresetDatabase::lockWait()
{
    return juce::MessageManager::existsAndIsCurrentThread() ? messageThreadLockWaitMs : -1;
}

bool PresetDatabase::lockNow(std::unique_ptr<cUserFile::ScopedLock>& lock, juce::String& why)
{
    // Off the message thread as long as another program holds it; on it, only briefly.
    const int wait = lockWait();
    for (;;)
    {
        lock = std::make_unique<cUserFile::ScopedLock>(getLockFile(), wait < 0 ? waitTurnMs : wait);
        if (lock->isLocked())
            return true;
        if (wait >= 0 || lock->getReason().isNotEmpty() || closing.load())
            break;
    }
    why = lockMessage(*lock);
    return false;
}

juce::Array<PresetEntry> PresetDatabase::readCurrentEntries()
{
    juce::Array<PresetEntry> list;
    for (const auto& entry : entries)
        if (entry.type == PresetEntry::factory)
            list.add(entry);

    DatabaseRead user;
    const auto users = readLibraryEntries(userDatabaseFile, PresetEntry::user, true, user);
    const bool present = !users.isEmpty() || (!user.damaged && userDatabaseFile.exists());
    list.addArray(users);
    // A file that is missing or damaged gives no full list: what this instance holds is kept
    // as well, so that no record it read is dropped by the rewrite.
    if (!present || user.damaged)
        for (const auto& entry : entries)
            if (entry.type == PresetEntry::user && !list.contains(entry))
                list.add(entry);
    // Moved aside just now: its place holds what was read of it before this change goes on,
    // whether the change then writes or not.
    if (userDatabaseMoved)
    {
        juce::String report;
        const bool kept = keepMovedLibrary(list, user, report);
        report = "The preset database " + userDatabaseFile.getFullPathName() + " could not be read whole ("
                 + cUtf8::shortened(user.fileProblem, 160) + ")"
                 + (kept ? ": the file as it was is kept as " + damagedCopy.getFullPathName() : juce::String()) + ".\n"
                 + report;
        reportChange(report.trimEnd(), false);
    }
    return list;
}

bool PresetDatabase::keepMovedLibrary(juce::Array<PresetEntry>& list, const DatabaseRead& read, juce::String& report,
                                      const std::atomic<bool>* cancel)
{
    // Beyond the bound: what fits is written, with room left for saves.
    juce::String fitted;
    auto kept = read.tooLarge ? fitAfterSetAside(list, fitted, cancel) : list;
    if (writeEntries(kept, cancel))
    {
        report << fitted;
        list.swapWith(kept);
        if (read.tooLarge)
            report << "To get back what is only in the file kept, copy it from there into the presets (a text editor "
                      "opens it).\n";
        return true;
    }
    if (cancel != nullptr && cancel->load())
    {
        // Nothing was set aside yet: the next start finds the library as it was.
        putBackMovedDatabase();
        cLog::getInstance().log(2, "Setting the preset library aside given up: the instance closes");
        return false;
    }
    cLog::getInstance().log(3, "Cannot write the preset library read from %s (%s)", path(userDatabaseFile),
                            writeError.toRawUTF8());
    // Listed all the same: a preset the library cannot record yet is not hidden.
    report << "The preset library could not be written (" << writeError << ")";
    // What was kept aside goes back, so that the next start reads every record again.
    if (putBackMovedDatabase())
        report << "; it stays as it was";
    report << ".\n";
    return false;
}

bool PresetDatabase::putBackMovedDatabase()
{
    if (!userDatabaseMoved)
        return false;
    userDatabaseMoved = false;
    const auto target = cUserFile::resolveLinks(userDatabaseFile);
    const auto aside = std::exchange(damagedCopy, juce::File());
    // Kept aside by a second name only: the library is still in its place.
    if (aside == juce::File() || (target.existsAsFile() && cUserFile::identify(target) == cUserFile::identify(aside)))
    {
        if (aside != juce::File())
            aside.deleteFile();
        return target.existsAsFile();
    }
    if (target.exists() || target.isSymbolicLink() || std::rename(path(aside), path(target)) != 0)
        return false;
    cLog::getInstance().log(2, "Preset library that could not be written again put back: %s", path(target));
    return true;
}

bool PresetDatabase::keepOldLibrary()
{
    const auto target = cUserFile::resolveLinks(userDatabaseFile);
    bool moved = false;
    damagedCopy = linkAside(target, "kept", moved);
    if (damagedCopy == juce::File())
    {
        writeError = "the library as it was could not be kept aside";
        return false;
    }
    cLog::getInstance().log(2, "Preset library as it was %s %s", moved ? "moved aside to" : "kept as", path(damagedCopy));
    {
        // Told in the report that says why; once that is taken, no later start tells it again.
        const juce::ScopedLock sl(entriesLock);
        keptToTell.addIfNotAlreadyThere(damagedCopy);
    }
    holdKeptTelling(damagedCopy);
    cUserFile::step("library kept aside");
    return true;
}

bool PresetDatabase::writeEntries(const juce::Array<PresetEntry>& list, const std::atomic<bool>* cancel)
{
    if (userDatabaseUnsafe)
    {
        writeError = "the file there cannot be kept as a copy first";
        return false;
    }
    const auto givenUp = [this, cancel] {
        if (cancel == nullptr || !cancel->load())
            return false;
        writeError = cUserFile::givenUp;
        return true;
    };
    auto bytes = createDatabaseBytes(list, false, cancel);
    if (givenUp())
        return false;
    if (bytes.empty())
    {
        writeError = "the records could not be written as JSON";
        return false;
    }
    // A library near the bound in its usual form may have been read in a compact one: written
    // compactly too, whatever it reads whole it writes back.
    if (static_cast<juce::int64>(bytes.size()) > maxDatabaseSize)
    {
        bytes = {};
        bytes = createDatabaseBytes(list, true, cancel);
        if (givenUp())
            return false;
    }
    // Never larger than a library that is read back.
    if (bytes.empty() || static_cast<juce::int64>(bytes.size()) > maxDatabaseSize)
    {
        writeError = "the library would grow beyond " + juce::String(maxDatabaseSize / (1024 * 1024))
                     + " MB: delete presets you no longer need or shorten long notes, then save again";
        return false;
    }
    juce::String why;
    cUserFile::Identity written;
    // A library that cannot be copied is kept aside only once the new one is written whole, and
    // the new one takes its place in one rename.
    std::function<bool()> keepAside;
    bool keptAside = true;
    if (userDatabaseMoved && damagedCopy == juce::File())
        keepAside = [this, &keptAside] { return keptAside = keepOldLibrary(); };
    if (!cUserFile::replace(userDatabaseFile, bytes.data(), bytes.size(), &why, 0644, keepAside, &written, cancel))
    {
        // A write that failed before the old library was to be kept aside (a full disk) says why.
        if (keptAside)
            writeError = why;
        cLog::getInstance().log(3, "Cannot write preset database: %s (%s)", path(userDatabaseFile), writeError.toRawUTF8());
        return false;
    }
    // The records as a read of the file gives them back, for this program's next change and its
    // other instances.
    juce::Array<PresetEntry> users;
    for (const auto& entry : list)
        if (entry.type == PresetEntry::user)
        {
            users.add(entry);
            auto& stored = users.getReference(users.size() - 1);
            stored.tags = PresetEntry::splitTags(PresetEntry::joinTags(stored.tags));
            stored.storedId = stored.idText();
        }
    userSnapshot = std::make_shared<const juce::Array<PresetEntry>>(std::move(users));
    presetLibraryCache::remember(written, userSnapshot);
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
    std::unique_ptr<cUserFile::ScopedLock> lock;
    juce::String why;
    if (!lockNow(lock, why))
    {
        cLog::getInstance().log(3, "%s", why.toRawUTF8());
        return false;
    }
    return writeEntries(entries);
}

juce::String PresetDatabase::lockMessage(const cUserFile::ScopedLock& lock) const
{
    if (lock.getReason().isNotEmpty())
        return "Cannot lock the preset library in " + userPresetFolder.getFullPathName() + " (" + lock.getReason()
               + ")";
    return "The preset library is busy in another program, try again: " + userPresetFolder.getFullPathName();
}

int PresetDatabase::deleteFailed(const PresetEntry& record, const juce::String& why, bool whole)
{
    {
        const juce::ScopedLock sl(entriesLock);
        lastError = why;
    }
    // A change left by a closing program reports its own failure; any other is told as a failed
    // save is, whether or not the page that asked for it is still open.
    if (errorSink() != nullptr)
        cLog::getInstance().log(3, "Preset \"%s\" not deleted: %s", record.name.toRawUTF8(), why.toRawUTF8());
    else
        tell(whole ? why : "The preset \"" + cUtf8::shortened(record.name, 80) + "\" was not deleted: " + why);
    return 1;
}

bool PresetDatabase::saveFailed(const PresetEntry& record, const juce::String& why)
{
    reportError("The preset \"" + cUtf8::shortened(record.name, 80) + "\" was not saved: " + why);
    return true;
}

bool PresetDatabase::changedSinceAsked(const PresetEntry& record, juce::int64 number, bool deleting)
{
    if (number <= 0 || order.lastChange(record.filename) <= number)
        return false;
    const auto message = savedSinceMessage(record, readCurrentEntries().contains(record));
    if (deleting)
        deleteFailed(record, message, true);
    else
        reportError(message);
    return true;
}

bool PresetDatabase::makeChange(Request& request)
{
    auto& record = request.record;
    const bool deleting = request.kind == Request::Kind::remove;
    if (record.type == PresetEntry::factory && request.kind != Request::Kind::add)
    {
        if (deleting)
            deleteFailed(record, "factory presets cannot be deleted");
        else
            reportError("Cannot overwrite factory presets");
        return false;
    }
    juce::String stem;
    if (request.kind == Request::Kind::add && !prepareAdd(record, stem))
        return false;
    // Whatever a crash or a closing program left, as far as it was asked before this change.
    finishInterrupted(request.number);
    bool made = false;
    if (request.kind == Request::Kind::add || !changedSinceAsked(record, request.number, deleting))
    {
        switch (request.kind)
        {
            case Request::Kind::add: made = !addLocked(record, *request.element, stem); break;
            case Request::Kind::overwrite: made = !overwriteLocked(record, *request.element); break;
            case Request::Kind::remove: made = deleteLocked(record) == 0; break;
        }
        if (made)
            order.changed(record.filename, request.number);
    }
    // What closing programs left that was asked after it comes after it.
    finishPendingStores(std::numeric_limits<juce::int64>::max());
    return made;
}

bool PresetDatabase::changeNow(Request& request)
{
    const bool deleting = request.kind == Request::Kind::remove;
    const ChangeGuard change(operationLock);
    if (!change.entered())
    {
        if (deleting)
            deleteFailed(request.record, busyMessage());
        else
            reportError(busyMessage());
        return false;
    }
    // Its place in the order is taken as it is asked, before it waits.
    request.number = order.take(lockWait() < 0 ? PresetRequestOrder::kWaitMs : messageThreadLockWaitMs);
    std::unique_ptr<cUserFile::ScopedLock> lock;
    juce::String why;
    if (!lockNow(lock, why))
    {
        if (deleting)
            deleteFailed(request.record, why);
        else
            saveFailed(request.record, why);
        return false;
    }
    return makeChange(request);
}

int PresetDatabase::deletePreset(const PresetEntry& record)
{
    Request request;
    request.kind = Request::Kind::remove;
    request.record = record;
    return changeNow(request) ? 0 : 1;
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
    Request request;
    request.record = record;
    request.element = std::make_unique<juce::XmlElement>(element);
    const bool made = changeNow(request);
    record = request.record;
    return !made;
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
        return saveFailed(record, writeError);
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
        return saveFailed(record, "the preset database " + userDatabaseFile.getFullPathName()
                                      + " could not be written (" + writeError + ")");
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
    Request request;
    request.kind = Request::Kind::overwrite;
    request.record = record;
    request.element = std::make_unique<juce::XmlElement>(element);
    return !changeNow(request);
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
        return saveFailed(record, writeError);
    }
    if (!writeEntries(updated))
    {
        staged.deleteFile();
        removeJournal();
        return saveFailed(record, "the preset database " + userDatabaseFile.getFullPathName()
                                      + " could not be written (" + writeError + ")");
    }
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
