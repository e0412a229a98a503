#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <juce_core/juce_core.h>

#include "plugin/userdata/PresetEntry.h"
#include "plugin/userdata/PresetJournal.h"
#include "plugin/userdata/PresetLibraryCache.h"
#include "plugin/userdata/PresetLibraryReader.h"
#include "plugin/userdata/PresetRequestOrder.h"
#include "plugin/userdata/cUserFile.h"

// The preset library: the factory and the user "presets.kqdb" records in one list (factory
// first) and the ".kqb" preset files beside them. The editor's saves and deletes are made on the
// library's own thread, each in its turn; the list and the current record are read under a lock
// from any thread.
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
    // How long the message thread waits for another program's lock (at start, and in the calls
    // that answer at once) before it goes on without it; a start elsewhere waits startLockWaitMs
    // before it reads the library without tidying it. The library's own thread waits as long as
    // another program holds the lock, in turns of waitTurnMs.
    static constexpr int messageThreadLockWaitMs = 50;
    static constexpr int startLockWaitMs = 10000;
    static constexpr int waitTurnMs = 50;
    // Preset file names stay this far below the file-system limit of 255 bytes, leaving room for
    // the number the free-name rule may append.
    static constexpr int maxStemBytes = 200;
    // Database files are never written larger than this, and of a larger one only this much is
    // read; deeper JSON nesting is refused.
    static constexpr juce::int64 maxDatabaseSize = PresetLibraryReader::maxSize;
    static constexpr int maxJsonDepth = PresetLibraryReader::maxDepth;
    // A library found beyond maxDatabaseSize is kept aside whole and a new one written in its
    // place with every preset, holding at most this much, so that saves have room again: records
    // are kept whole in their order as far as they fit, the notes of the rest are left in the
    // kept file.
    static constexpr juce::int64 setAsideDatabaseSize = maxDatabaseSize / 4 * 3;

    PresetDatabase();
    virtual ~PresetDatabase();

    // Whether there is a window to show an error in (asked on the thread that reports it). A
    // plug-in opens none of its own before its editor, where a host may run without a display:
    // an error then waits for the editor (showLoadReport) and goes to the log and getLastError.
    // Unset: always.
    void setWindowShown(std::function<bool()> shown) { windowShown = std::move(shown); }
    // How an error is shown, on the message thread (a plug-in's editor takes it along when it
    // closes); seen, when given, is to run once the musician has answered it. Unset: an "Error"
    // alert of its own. Set on the message thread.
    using Alert = std::function<void(const juce::String& message, std::function<void()> seen)>;
    void setAlert(Alert show) { alert = std::move(show); }

    // Reads the factory and user libraries, finishing and tidying what was left, as a start does.
    // patient: waits for another program's or instance's lock as long as it is held.
    void loadDatabases(bool patient = false);
    void clearEntries();
    // A user library larger than threadLoadSize takes longer to read (and one beyond
    // maxDatabaseSize to set aside) than a host or a window may wait: it is loaded on the
    // library's own thread, so that the instance answers at once. Meanwhile the list holds the
    // factory presets, changes asked wait their turn after the load, and onLoaded runs on the
    // message thread once the list is whole (the load report is shown then where a window can
    // show it). Destroyed meanwhile, the library gives the load up between two records, and
    // nothing is written. waitUntilLoaded returns once the list is whole (false when timeoutMs,
    // if not negative, passed first); never call it on the audio thread.
    static constexpr juce::int64 threadLoadSize = 1024 * 1024;
    bool isLoading() const { return loading.load(); }
    bool waitUntilLoaded(int timeoutMs = -1) const;
    std::function<void()> onLoaded;
    void addEntryFromJson(const juce::var& json, int type);

    // Rewrites the user database from the user entries. False when it was not written; a damaged
    // user database is kept as a copy beside it ("presets.kqdb.damaged") as soon as it is read,
    // and one that cannot be copied is never replaced.
    bool writeUserDatabase();
    // The user database text: the user entries of the list, CR LF line breaks.
    juce::String createUserDatabaseText() const;
    // Compact: without line breaks or indentation, for a library near maxDatabaseSize.
    static juce::String createDatabaseText(const juce::Array<PresetEntry>& list, bool compact = false);
    // The same as the bytes of a file, made record by record: no second copy of the library.
    // Empty too when cancel, given, is set before the last record.
    static std::string createDatabaseBytes(const juce::Array<PresetEntry>& list, bool compact = false,
                                           const std::atomic<bool>* cancel = nullptr);

    // What the musician is still to be told: what could not be read at load (files, records and
    // why, and where a damaged database was kept), and every change of the library that was not
    // made while no window could show it. Once: empty afterwards and when all was well; a library
    // kept aside that it names counts as told.
    juce::String takeLoadReport();
    // Shows that report as an "Error" alert, once; the editor calls it when it opens. A library
    // kept aside that it names counts as told only once the musician answers the alert: one that
    // a closing program or editor takes down unanswered is told again at the next start.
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
    // Index of the first entry whose stored id is this one, or -1. A record the library holds
    // without an id is given a new one at each load, so no other program's id names it.
    int indexOfId(const juce::Uuid& id) const;
    // 0 when a user preset was deleted (its file and its record), 1 when nothing was done (why
    // is then the last error; no alert is shown).
    int deletePreset(const PresetEntry& record);
    // The compact JSON digest of every entry that the AI assistant sends.
    juce::String getPresetListJson() const;

    // The parsed preset file of a record, or none. The current record follows only a file that
    // parsed as a parameter tree.
    std::unique_ptr<juce::XmlElement> readPresetFile(const PresetEntry& record);
    // The same, with nothing else done: no alert, no log, the current record stays. Any thread.
    std::unique_ptr<juce::XmlElement> peekPresetFile(const PresetEntry& record) const;
    // The peeks made on the message thread, in the whole process: a library read there in
    // passing would hold the editor, so none should be; the tests watch it.
    static std::atomic<int> messageThreadPeeks;
    // Stores a new user preset; record receives its dates, type, file name and id. False when
    // stored, true when it failed (an alert says why; nothing changed).
    bool addPreset(PresetEntry& record, const juce::XmlElement& element);
    // Replaces an existing user preset. False when stored, true when refused or failed (an alert
    // says why; nothing changed).
    // These two and deletePreset answer at once, for tools and tests: off the message thread they
    // wait for another program's lock as long as it is held; on it, only briefly, and then say the
    // library is busy. The editor saves and deletes through storePreset and deletePresetWhenFree.
    bool overwritePreset(const PresetEntry& record, const juce::XmlElement& element);

    // The editor's save: asked on the message thread, made on the library's own thread in its
    // turn, after every change asked before it in this program, waiting as long as other
    // programs hold the library; done is called on the message thread when it ends, with whether
    // the preset was stored and the record as stored. When the library is destroyed first (or the
    // process ends), a change not begun is left in the folder for the next program that takes the
    // lock (done is not called).
    using StoreDone = std::function<void(bool stored, const PresetEntry& record)>;
    void storePreset(const PresetEntry& record, std::unique_ptr<juce::XmlElement> element, bool overwrite,
                     StoreDone done);
    // The editor's delete, made as storePreset makes a save; done gets whether it was deleted
    // (why not is the last error).
    void deletePresetWhenFree(const PresetEntry& record, std::function<void(bool deleted)> done);
    // A store or delete is waiting or running on the library's thread.
    bool isStoring() const { return storesPending.load() > 0; }
    // The process ends with the library alive: its thread stops as the destructor stops it.
    void stopForProcessEnd();

    // Copies taken under the lock, for any thread.
    int getNumEntries() const;
    juce::String getEntryName(int index) const;
    PresetEntry getEntry(int index) const;
    PresetEntry getCurrentPreset() const;
    void setCurrentPreset(const PresetEntry& record);

    // Logs an error and shows it to the user; the last one stays readable.
    void reportError(const juce::String& message);
    // What the musician must be told of a change not made: shown now where a window can show it,
    // else kept for the editor (showLoadReport). Logged either way.
    void tell(const juce::String& message);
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
    // Changed only under entriesLock, by the library's thread too: read it where no change runs.
    juce::Array<PresetEntry> entries;
    PresetEntry currentPreset;
    std::function<bool()> windowShown;
    Alert alert;

protected:
    // Shows an error to the user: an asynchronous alert titled "Error" with the button "Ok".
    virtual void showError(const juce::String& message);
    // Shows the load report as showError shows an error; seen, when given, runs on the message
    // thread once the musician has answered it.
    virtual void showReport(const juce::String& report, std::function<void()> seen);

private:
    using DatabaseRead = PresetLibraryReader::Read;
    void raise(const juce::String& message, std::function<void()> seen);
    // A save or delete, made at once (addPreset, overwritePreset, deletePreset) or asked from the
    // editor and made in its turn on the library's thread.
    struct Request
    {
        enum class Kind
        {
            add,
            overwrite,
            remove
        };
        Kind kind = Kind::add;
        PresetEntry record;
        std::unique_ptr<juce::XmlElement> element;
        // Its place in the library's order (PresetRequestOrder), 0 until it is taken; and when it
        // was asked (ms since 1970), which earlier versions order a change left pending by.
        juce::int64 number = 0;
        juce::int64 asked = juce::Time::currentTimeMillis();
        StoreDone answer;
        bool made = false;
    };

    // ---- the list and the files (PresetDatabase.cpp) ----
    // The user database; a damaged one is kept as a copy before anything can replace it. One
    // that cannot be copied is moved aside whole only when the caller holds the lock.
    DatabaseRead readUserDatabase(bool locked);
    // The records of a library file of that type as it stands now: from this process's copy
    // while the file is the one it read or wrote last (read is then empty), else read (the
    // user file as readUserDatabase reads it).
    juce::Array<PresetEntry> readLibraryEntries(const juce::File& file, int type, bool locked, DatabaseRead& read);
    juce::File getLockFile() const;
    juce::File getJournalFile() const;
    static int startLockWait();
    // The user records of a database read, each preset file once (the first record of it).
    static juce::Array<PresetEntry> userEntries(const DatabaseRead& read);
    juce::File getPresetLocation(const PresetEntry& record) const;
    // What a change of the library made by whoever noticed it meant: at start, for the load
    // report; later, logged where it was made, told (tell) where it was not.
    void reportChange(const juce::String& message, bool made);

    // ---- changes under the lock (PresetDatabaseChanges.cpp) ----
    juce::String lockMessage(const cUserFile::ScopedLock& lock) const;
    juce::String busyMessage() const;
    // The lock wait of a change made at once: short on the message thread, -1 (as long as
    // another program holds it) elsewhere.
    static int lockWait();
    // Takes the library's lock for a change made at once; false with why.
    bool lockNow(std::unique_ptr<cUserFile::ScopedLock>& lock, juce::String& why);
    // A change made at once: takes its place in the order, waits for the lock as lockWait says,
    // and makes it. False when it was not made (why is told as the change's kind tells it).
    bool changeNow(Request& request);
    // With the lock held: whatever a crash cut short and the changes closing programs left that
    // were asked before this one are finished, then this one is made, then the ones asked after
    // it. False when it was not made.
    bool makeChange(Request& request);
    // Once cancel, given, is set the write is given up between records or blocks (writeError
    // says so) and the library stays as it was.
    bool writeEntries(const juce::Array<PresetEntry>& list, const std::atomic<bool>* cancel = nullptr);
    // The list as the files hold it now: the factory entries as loaded, then the user database
    // as it is on disk, where another instance of the plug-in may have stored or deleted
    // presets since this one read it. Every change starts from it, so that no instance's
    // rewrite drops another's records.
    // Called with the lock held.
    juce::Array<PresetEntry> readCurrentEntries();
    // Writes the list in the place of a library to keep aside (userDatabaseMoved), fitted within
    // setAsideDatabaseSize when it was read beyond the bound; one that cannot be written goes
    // back (putBackMovedDatabase). The list becomes what was written; what was left out or went
    // wrong goes to the report. True when written. A start's write gives up as the instance
    // closes (cancel), leaving the library where it was, untold, for the next start.
    bool keepMovedLibrary(juce::Array<PresetEntry>& list, const DatabaseRead& read, juce::String& report,
                          const std::atomic<bool>* cancel = nullptr);
    // A library kept aside whose records could not be written in its place goes back (or loses
    // its second name), so that no later start reads less of it; true when it is in its place.
    bool putBackMovedDatabase();
    // As the new library is about to replace it: the old one kept aside (damagedCopy); false,
    // with why in writeError, when it could not be.
    bool keepOldLibrary();
    // With the lock held, at start: a library whose setting aside a kill cut short is made whole
    // again (a second name beside the library it still is goes; one kept aside with no library
    // in its place goes back there, to be set aside anew); what was done goes to the report.
    void recoverSetAside(juce::String& report);
    // At start, with the lock held or where no program can take it (a read-only folder): a
    // library kept aside that the musician has not been told of (its program stopped first, or
    // nobody saw its report) goes to the report, with how to get its records back. Told once:
    // noted beside it (markKeptTold) when the report is taken; where it cannot be noted, at
    // every start.
    void tellKeptAside(juce::String& report);
    void markKeptTold(const juce::Array<juce::File>& told);
    // A kept library in this instance's report is held for it in the process until answered
    // (markKeptTold) or until the instance goes; false when another instance holds it.
    bool holdKeptTelling(const juce::File& aside) const;
    // Those of `told`, or all this instance holds.
    void releaseKeptTelling(const juce::Array<juce::File>* told = nullptr) const;
    juce::File getKeptToldFile() const;
    // A delete that was not made: its last error, told as a failed save is (why as it stands when
    // whole, else after the preset's name), or only logged while a closing program's change is
    // finished (that reports its own); 1.
    int deleteFailed(const PresetEntry& record, const juce::String& why, bool whole = false);
    // A save that was not made, told with the preset's name; true.
    bool saveFailed(const PresetEntry& record, const juce::String& why);
    // A change of a preset that a change asked after it has made already is refused and told;
    // true when refused.
    bool changedSinceAsked(const PresetEntry& record, juce::int64 number, bool deleting);
    // The parts of the changes after the lock is taken; the first two true when they failed.
    bool prepareAdd(PresetEntry& record, juce::String& stem);
    bool addLocked(PresetEntry& record, const juce::XmlElement& element, const juce::String& stem);
    bool overwriteLocked(const PresetEntry& record, const juce::XmlElement& element);
    int deleteLocked(const PresetEntry& record);
    static int findUserNameIn(const juce::Array<PresetEntry>& list, const juce::String& name);

    // ---- the editor's changes, in turn on the library's thread (PresetDatabaseQueue.cpp) ----
    static bool loadsLater(const juce::File& userDatabase);
    void loadOnThread();
    void loadedOnThread();
    void ask(std::unique_ptr<Request> request);
    void serveRequests();
    // The first change waiting, with the library's lock: true when it had its turn (made or
    // failed), false while another program holds the library.
    bool takeTurn(Request& request);
    void stopThread();

    // ---- what crashes, closing programs and oversized libraries left (PresetDatabaseRecovery.cpp) ----
    // Records the change about to be made; false, with the reason in writeError, when it cannot.
    bool writeJournal(const char* operation, const PresetEntry& record, const juce::File& staged = {});
    void removeJournal();
    // The end of a change: the pending change it stored (pendingUnderWay) is removed, then the journal.
    void finishChange();
    // With the lock held: a change that a crash cut short is finished, then the changes closing
    // programs left that were asked up to the number'th of the library's order. A journal that
    // names anything but the library's own files is set aside and replays nothing.
    void finishInterrupted(juce::int64 upTo);
    void finishJournal();
    // A folder or anything but a file at the journal's path is moved aside and reported; true
    // when something was there.
    bool setJournalAsideUnlessFile();
    // With the lock held, at start: temporary files of interrupted writes are removed, files
    // of interrupted deletes of earlier versions finished or put back, and preset files that no
    // record names taken back into the library, which is written where it changed or was moved
    // aside. The user records as they stand after it; what was done goes to the report.
    juce::Array<PresetEntry> tidyUserFolder(const juce::Array<PresetEntry>& records, const DatabaseRead& read,
                                            juce::String& report);

    // ---- the text of the library (PresetDatabaseText.cpp) ----
    // The list within setAsideDatabaseSize: every preset keeps its name and file, and in the
    // library's order as many keep their whole record, or all but their notes, as the room
    // leaves; what was left out goes to the report.
    juce::Array<PresetEntry> fitAfterSetAside(juce::Array<PresetEntry> list, juce::String& report,
                                              const std::atomic<bool>* cancel = nullptr) const;

    // ---- changes left by closing programs (PresetDatabasePending.cpp) ----
    // A change whose program closes before its turn is kept in the folder as a pending file
    // (PresetJournal::isPendingName); the next change or start, with the lock, makes it.
    void stagePending(const Request& request);
    // Makes the changes left pending that were asked up to the number'th of the library's order.
    void finishPendingStores(juce::int64 upTo);
    // A pending change that could not be made stays to be tried again; told once.
    void pendingNotMade(const juce::File& file, const PresetEntry& record, bool deleting, const juce::String& why);
    // Those told of in an alert the musician answered: not told again.
    void markPendingTold(const juce::Array<juce::File>& pendings);
    // An empty file "<prefix><time>-<preset name>.lost" left by a program that closed with a
    // change it could not keep (a full disk): the next program that takes the library names the
    // preset.
    static constexpr const char* lostSavePrefix = ".q7r-lost-save-";
    static constexpr const char* lostDeletePrefix = ".q7r-lost-delete-";
    juce::String savedSinceMessage(const PresetEntry& record, bool stillThere) const;

    juce::CriticalSection entriesLock;
    // Held by every change, so that the library's thread and a call that answers at once never
    // change the library together; the message thread never waits for it (it finds the library
    // busy instead).
    juce::CriticalSection operationLock;

    // The library's thread and the changes waiting for it, in the order asked.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<std::unique_ptr<Request>> queue;
    std::thread worker;
    // The library is being destroyed: changes waiting their turn stop waiting.
    std::atomic<bool> closing { false };
    std::atomic<int> storesPending { 0 };
    std::atomic<bool> loading { false };
    mutable std::mutex loadMutex;
    mutable std::condition_variable loadDone;
    // False once the library is gone, for the answers still on their way to the message thread.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    // The order of the changes of every program that shares the folder.
    PresetRequestOrder order;
    // The user and factory records as this process last read or wrote them, shared with its
    // other instances.
    presetLibraryCache::Records userSnapshot;
    presetLibraryCache::Records factorySnapshot;

    // The user database is damaged and no copy of it could be kept: it is never replaced.
    bool userDatabaseUnsafe = false;
    // The damaged user database was moved aside whole (too large to copy, or no copy could be
    // made): the library read from it is written in its place at start.
    bool userDatabaseMoved = false;
    juce::File damagedCopy;
    // At start: what the changes finished meant, for the load report. Otherwise null: news is
    // logged, and a change not made is told (tell).
    juce::String* startReport = nullptr;
    // The pending change (its file name) that the change under way stores; recorded in its
    // journal and removed with it, so that a kill at any step stores it once.
    juce::String pendingUnderWay;
    juce::String loadReport;
    // The libraries kept aside that loadReport tells of (under entriesLock).
    juce::Array<juce::File> keptToTell;
    // The pending changes not made that loadReport tells of, and those told this run (under
    // entriesLock).
    juce::Array<juce::File> pendingToTell;
    juce::Array<juce::File> pendingReported;
    juce::String writeError;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE(PresetDatabase)
};
