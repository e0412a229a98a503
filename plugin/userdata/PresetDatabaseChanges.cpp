#include "plugin/userdata/PresetDatabase.h"

#include <juce_events/juce_events.h>

#include "core/runtime/cLog.h"
#include "plugin/userdata/PresetLibraryHelpers.h"
#include "plugin/userdata/cUserXml.h"

using namespace presetLibrary;

int PresetDatabase::lockWait()
{
    return juce::MessageManager::existsAndIsCurrentThread() ? messageThreadLockWaitMs : lockWaitMs;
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

juce::String PresetDatabase::lockMessage(const cUserFile::ScopedLock& lock) const
{
    if (lock.getReason().isNotEmpty())
        return "Cannot lock the preset library in " + userPresetFolder.getFullPathName() + " (" + lock.getReason()
               + ")";
    return "The preset library is busy in another program, try again: " + userPresetFolder.getFullPathName();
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
