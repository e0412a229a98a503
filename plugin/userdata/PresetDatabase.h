#pragma once

#include <map>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>

#include "plugin/userdata/PresetEntry.h"
#include "plugin/userdata/PresetJournal.h"
#include "plugin/userdata/PresetLibraryReader.h"
#include "plugin/userdata/cUserFile.h"

// The preset library: the factory and the user "presets.kqdb" records in one list (factory
// first) and the ".kqb" preset files beside them. Changes happen on the message thread; the
// list and the current record are also read under a lock from the host's threads.
class PresetDatabase
{
public:
    static constexpr const char* databaseFileName = "presets.kqdb";
    static constexpr const char* presetExtension = ".kqb";
    // Held while the user database is read, changed and replaced, by every program that shares
    // the user folder.
    static constexpr const char* lockFileName = ".presets.lock";
    // The change under way, kept while the database and the preset files change (PresetJournal).
    static constexpr const char* journalFileName = PresetJournal::fileName;
    // How long the message thread waits for another program's lock before it says the library
    // is busy; elsewhere the wait is longer, and a save or delete from the editor waits on a
    // thread of its own (storePreset, deletePresetWhenFree).
    static constexpr int messageThreadLockWaitMs = 50;
    static constexpr int lockWaitMs = 10000;
    // Preset file names stay this far below the file-system limit of 255 bytes, leaving room for
    // the number the free-name rule may append.
    static constexpr int maxStemBytes = 200;
    // Database files are never written larger than this, and of a larger one only this much is
    // read; deeper JSON nesting is refused.
    static constexpr juce::int64 maxDatabaseSize = PresetLibraryReader::maxSize;
    static constexpr int maxJsonDepth = PresetLibraryReader::maxDepth;

    PresetDatabase();
    virtual ~PresetDatabase();

    // Whether there is a window to show an error in (asked on the thread that reports it). A
    // plug-in opens none of its own before its editor, where a host may run without a display:
    // an error then goes to the log and getLastError only. Unset: always.
    void setWindowShown(std::function<bool()> shown) { windowShown = std::move(shown); }

    void loadDatabases();
    void clearEntries();
    void addEntryFromJson(const juce::var& json, int type);

    // Rewrites the user database from the user entries. False when it was not written; a damaged
    // user database is kept as a copy beside it ("presets.kqdb.damaged") as soon as it is read,
    // and one that cannot be copied is never replaced.
    bool writeUserDatabase();
    // The user database text: the user entries of the list, CR LF line breaks.
    juce::String createUserDatabaseText() const;
    // Compact: without line breaks or indentation, for a library near maxDatabaseSize.
    static juce::String createDatabaseText(const juce::Array<PresetEntry>& list, bool compact = false);

    // What could not be read at load (files, records and why, and where a damaged database was
    // kept), once: empty afterwards and when everything was read.
    juce::String takeLoadReport();
    // Shows that report as an "Error" alert, once; the editor calls it when it opens.
    void showLoadReport();

    // Index of the first user entry with exactly this name, or -1: the preset a save of that
    // name replaces.
    int findUserPresetNamed(const juce::String& name) const;
    // A file-name stem cut (at a whole character) to maxStemBytes of UTF-8.
    static juce::String shortenStem(const juce::String& stem);

    // Index of the first entry whose name matches (case and spaces ignored), or -1.
    int findPresetByName(const juce::String& name) const;
    bool contains(const PresetEntry& record) const;
    // Index of the first entry equal to the record (same type and file name), or -1.
    int indexOf(const PresetEntry& record) const;
    // 0 when a user preset was deleted (its file and its record), 1 when nothing was done (why
    // is then the last error; no alert is shown).
    int deletePreset(const PresetEntry& record);
    // The compact JSON digest of every entry that the AI assistant sends.
    juce::String getPresetListJson() const;

    // The parsed preset file of a record, or none. The current record follows only a file that
    // parsed as a parameter tree.
    std::unique_ptr<juce::XmlElement> readPresetFile(const PresetEntry& record);
    // Stores a new user preset; record receives its dates, type, file name and id. False when
    // stored, true when it failed (an alert says why; nothing changed).
    bool addPreset(PresetEntry& record, const juce::XmlElement& element);
    // Replaces an existing user preset. False when stored, true when refused or failed (an alert
    // says why; nothing changed).
    bool overwritePreset(const PresetEntry& record, const juce::XmlElement& element);

    // Stores a preset as addPreset (or overwritePreset) does, called on the message thread. When
    // the library is free the store happens at once and done is called before this returns;
    // when another program holds it, the store waits its turn off the message thread (up to
    // lockWaitMs) and done is called on the message thread when it ends. done gets whether the
    // preset was stored, and the record as stored. When the library is destroyed first, the wait
    // ends at once and the store is left in the folder for the next program that takes the lock
    // (done is not called).
    using StoreDone = std::function<void(bool stored, const PresetEntry& record)>;
    void storePreset(const PresetEntry& record, std::unique_ptr<juce::XmlElement> element, bool overwrite,
                     StoreDone done);
    // A store or delete is waiting or running off the message thread.
    bool isStoring() const { return storesPending.load() > 0; }
    // Deletes a user preset as deletePreset does, waiting its turn as storePreset does while
    // another program writes; done gets whether it was deleted (why not is the last error). When
    // the library is destroyed first, the delete is left in the folder as a store is.
    void deletePresetWhenFree(const PresetEntry& record, std::function<void(bool deleted)> done);
    // How long a change waiting its turn holds on for the lock at a time before it looks again
    // whether the program is closing.
    static constexpr int waitTurnMs = 50;

    // Copies taken under the lock, for callers off the message thread.
    int getNumEntries() const;
    juce::String getEntryName(int index) const;
    PresetEntry getEntry(int index) const;
    PresetEntry getCurrentPreset() const;
    void setCurrentPreset(const PresetEntry& record);

    // Logs an error and shows it to the user; the last one stays readable.
    void reportError(const juce::String& message);
    juce::String getLastError() const;

    // One path component that stays inside its folder: not empty, no separator, not "." or "..".
    static bool isSafeFileName(const juce::String& filename);
    // The file of a name inside a folder, or an invalid file when the name would leave it.
    static juce::File getChildFile(const juce::File& folder, const juce::String& filename);
    // The first free name in the folder: stem + suffix, else a number appended to the stem (after
    // an underscore when the stem ends in a digit; a bracketed number counts on in brackets).
    // An invalid file when the name would leave the folder.
    static juce::File getNonexistentChildFile(const juce::File& folder, const juce::String& stem,
                                              const juce::String& suffix);
    // The deepest nesting of arrays and objects in a JSON text, counted without parsing it; for
    // a parser that reads only standard JSON ('"' strings).
    static int measureJsonDepth(const juce::String& text);
    // One JSON object or array of a database text, as the framework's value. False, with why,
    // for anything but standard JSON in strict UTF-8 nested at most maxJsonDepth deep
    // (PresetLibraryReader::parseJson).
    static bool parseJson(const std::string& bytes, juce::var& value, juce::String& why);

    juce::File userDatabaseFile;
    juce::File factoryDatabaseFile;
    juce::File userPresetFolder;
    juce::File factoryPresetFolder;
    // Message thread: read directly; changed only under entriesLock.
    juce::Array<PresetEntry> entries;
    PresetEntry currentPreset;
    std::function<bool()> windowShown;

protected:
    // Shows an error to the user: an asynchronous alert titled "Error" with the button "Ok".
    virtual void showError(const juce::String& message);

private:
    using DatabaseRead = PresetLibraryReader::Read;
    // The user database; a damaged one is kept as a copy before anything can replace it. One
    // that cannot be copied is moved aside whole only when the caller holds the lock.
    DatabaseRead readUserDatabase(bool locked);
    juce::File getLockFile() const;
    juce::File getJournalFile() const;
    juce::String lockMessage(const cUserFile::ScopedLock& lock) const;
    // The lock's wait: short on the message thread, which must not freeze.
    static int lockWait();

    // Records the change about to be made; false, with the reason in writeError, when it cannot.
    bool writeJournal(const char* operation, const PresetEntry& record, const juce::File& staged = {});
    void removeJournal();
    // The end of a change: the pending change it stored (pendingUnderWay) is removed, then the journal.
    void finishChange();
    // With the lock held: a change that a crash cut short is finished. A journal that names
    // anything but the library's own files is set aside and replays nothing; what was done
    // goes to journalReport.
    void finishInterrupted();
    // A folder or anything but a file at the journal's path is moved aside and reported; true
    // when something was there.
    bool setJournalAsideUnlessFile();
    // With the lock held, at start: temporary files of interrupted writes are removed, files
    // of interrupted deletes of earlier versions finished or put back, and preset files that no
    // record names taken back into the library. The records taken back; what was done goes to
    // the report.
    juce::Array<PresetEntry> tidyUserFolder(const DatabaseRead& user, juce::String& report);
    // The user records of a database read, each preset file once (the first record of it).
    static juce::Array<PresetEntry> userEntries(const DatabaseRead& read);
    // Sets the last error of a delete and logs it; 1.
    int deleteFailed(const PresetEntry& record, const juce::String& why);
    // The part of deletePreset after the lock is taken.
    int deleteLocked(const PresetEntry& record);

    bool writeEntries(const juce::Array<PresetEntry>& list);
    // The list as the files hold it now: the factory entries as loaded, then the user database
    // as it is on disk, where another instance of the plug-in may have stored or deleted
    // presets since this one read it. Every change starts from it, so that no instance's
    // rewrite drops another's records.
    // Called with the lock held.
    juce::Array<PresetEntry> readCurrentEntries();
    // A library moved aside (userDatabaseMoved) whose records could not be written in its place
    // goes back there, so that no later start reads less of it; true when it went back.
    bool putBackMovedDatabase();
    juce::File getPresetLocation(const PresetEntry& record) const;

    // Runs a change (true when it was made) at once when the library is free; otherwise a
    // thread of its own waits its turn and answer gets the result on the message thread. When
    // the library closes first, the thread calls closed instead and no answer comes.
    void runWhenFree(std::function<bool()> change, std::function<void()> closed, std::function<void(bool)> answer);
    void waitTurn(const std::function<bool()>& change, const std::function<void()>& closed,
                  const std::function<void(bool)>& answer);
    // The lock was found held while a change waits its turn quietly: marked, and true.
    bool markedBusy(const cUserFile::ScopedLock& lock);
    int changeLockWait() const;
    // The parts of addPreset and overwritePreset after the lock is taken.
    bool prepareAdd(PresetEntry& record, juce::String& stem);
    bool addLocked(PresetEntry& record, const juce::XmlElement& element, const juce::String& stem);
    bool overwriteLocked(const PresetEntry& record, const juce::XmlElement& element);
    // A store whose program closes before its turn is kept in the folder as a pending file
    // (PresetJournal::isPendingName); the next change or start, with the lock, stores it.
    // A delete likewise (element null). asked: when the change was asked for (ms since 1970).
    void stagePending(const char* operation, const PresetEntry& record, const juce::XmlElement* element,
                      juce::int64 asked);
    void finishPendingStores();
    // When a preset's file was last written (ms since 1970; 0 when there is none).
    juce::int64 writtenAt(const PresetEntry& record) const;
    void setWrittenAt(const PresetEntry& record, juce::int64 time) const;
    // Whether the preset was saved again after the change under way was asked for: by another
    // program before this one took the lock (writtenBefore), or by a pending change stored since.
    bool savedSinceAsked(const PresetEntry& record, juce::int64 writtenBefore) const;
    juce::String savedSinceMessage(const PresetEntry& record) const;
    // An empty file "<prefix><time>-<preset name>.lost" left by a program that closed with a
    // change it could not keep (a full disk): the next start names the preset.
    static constexpr const char* lostSavePrefix = ".q7r-lost-save-";
    static constexpr const char* lostDeletePrefix = ".q7r-lost-delete-";
    void finishJournal();
    static int findUserNameIn(const juce::Array<PresetEntry>& list, const juce::String& name);
    // The library is busy with a store of this program: what a change refused meanwhile says.
    juce::String busyMessage() const;

    juce::CriticalSection entriesLock;
    // Held by every change, so that a store off the message thread and a change on it never run
    // at once; the message thread never waits for it (it finds the library busy instead).
    juce::CriticalSection operationLock;
    // The lock wait of the change under way when a store sets it; -1: lockWait(). Under operationLock.
    int storeLockWaitMs = -1;
    // The last store found the lock held and said nothing. Under operationLock.
    bool storeFoundBusy = false;
    // A change waiting its turn: a held lock is marked (storeFoundBusy), not told. Under operationLock.
    bool waitingQuietly = false;
    // The library is being destroyed: changes waiting their turn stop waiting.
    std::atomic<bool> closing { false };
    std::atomic<int> storesPending { 0 };
    std::vector<std::thread> storeThreads;
    // False once the library is gone, for the answers still on their way to the message thread.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    // The user database is damaged and no copy of it could be kept: it is never replaced.
    bool userDatabaseUnsafe = false;
    // The damaged user database was moved aside whole (too large to copy, or no copy could be
    // made): the library read from it is written in its place at start.
    bool userDatabaseMoved = false;
    juce::File damagedCopy;
    juce::String journalReport;
    // The pending change (its file name) that the change under way stores; recorded in its
    // journal and removed with it, so that a kill at any step stores it once.
    juce::String pendingUnderWay;
    // When the save or delete under way was asked for (ms since 1970; 0 for none), whether it
    // waited its turn, and
    // the time each preset file was saved for by the pending changes stored meanwhile: a change
    // asked before its preset was saved again is not made over it.
    juce::int64 changeAsked = 0;
    bool changeWaited = false;
    std::map<juce::String, juce::int64> pendingStoredAt;
    juce::String loadReport;
    juce::String writeError;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE(PresetDatabase)
};
