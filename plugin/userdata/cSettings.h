#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <juce_core/juce_core.h>

#include "plugin/userdata/cUserFile.h"

// The user's two global preferences, stored in "settings.xml" in the user Setting folder: the
// MIDI receive channel (1 to 16, 17 = any) and the automatic update check.
class cSettings
{
public:
    static constexpr int kAnyChannel = 17;

    cSettings();
    virtual ~cSettings();

    // Channel 17 and update check on; the changed flag stays as it is.
    void reset();

    // Ignored while locked or when equal to the current channel. Not limited here.
    void setMidiChannel(int channel);
    // Read by the audio thread once per block.
    int getMidiChannel() const { return m_midiChannel.load(std::memory_order_relaxed); }
    static juce::String getMidiChannelName(int channel);

    void setUpdateCheck(bool on);
    bool getUpdateCheck() const { return m_updateCheck.load(); }

    // Set once, before load.
    void setLocked(bool locked) { m_locked = locked ? 1 : 0; }
    bool isLocked() const { return m_locked != 0; }
    bool isChanged() const;
    // The file there, or an entry of it, could not be read: a save keeps it as a copy and
    // writes what load took of it.

    bool isDamaged() const;

    // 0 written, -1 not written (the old file stays). A file or entry that load could not read
    // is kept as "settings.xml.damaged" first, and not replaced when that copy fails. Programs
    // save one at a time, each holding the lock file beside the settings from its read of the
    // file to its replace: only the entries this instance changed are written (the channel never
    // while locked), and every other entry and attribute stays as the file holds it then; an
    // entry the file no longer holds readably is written as a fresh load would read it. A save
    // that cannot have the lock within kLockWaitMs writes nothing (only where the file system
    // takes no locks at all does it go on without). After each write the same settings are kept
    // as "settings.xml.lastgood", which load falls back on. Any thread; the settings' values may
    // change meanwhile, and a change made during a save stays to be saved.
    int save();
    // Why the last save did not write, for the musician; empty after a save that wrote.
    juce::String getSaveError() const;

    // Saves on a thread of these settings, never on the caller's: the settings page's changes
    // wait neither for the file nor for another program's lock. Saves asked for while one runs
    // make one more. A save that does not write the changes it carried calls onSaveFailed with
    // the reason, on that thread, once for those changes.
    void saveLater();
    std::function<void(const juce::String& why)> onSaveFailed;
    // Ends the thread: a save in progress ends, one waiting for another program's lock gives up
    // (a change it carried stays unsaved, for saveBeforeClose).
    void finishSaves();
    // At close, on the host's or the window's thread, which never waits for another program's
    // lock: the saves asked for end, and a change still unsaved is tried once more while the lock
    // is free. One that cannot be written is merged into getUnsavedFile() under its own lock: the
    // entries other closing programs kept there stay. When that lock is held too, a writer of the
    // process merges it, waiting its turn (see finishKeptWrites). 0 saved or nothing to save, -1 not.
    int saveBeforeClose();
    // Waits, at most boundMs, for the changes handed to the process's writer at close to be kept;
    // true when none is left. Past the first part of the bound, a change still waiting its turn is
    // written without the lock, the last resort; one left after the bound is logged as lost. The
    // process's exit handler calls it (only in the process that started the writer, never in a
    // forked child).
    static bool finishKeptWrites(int boundMs = kKeptWriteBoundMs);
    // 0 read, 255 no file or not well-formed, 254 wrong root element. Each entry is read on its
    // own, whether the file reads whole or not (of a damaged file: comments and CDATA skipped,
    // only children of the root taken, any blanks between attributes, bytes that are not UTF-8
    // outside the entries ignored; an entry after damage that hides where it stands cannot be
    // read). A channel that is missing or cannot be read comes from the last good copy, else
    // stays Any; an update check that is missing or cannot be read stays off: a file is there, so
    // the musician has chosen, and the choice is unknown. Without a file both come from the last
    // good copy when there is one (its unreadable update check off). All but a first start
    // without either file is logged and told in the load report. A file or entry that cannot be
    // read is set aside at once, as a save would (its copy kept, the file replaced by what was
    // taken of it), unless another program holds the lock past kRepairWaitMs or changed the
    // file since: then isDamaged() stays true for a save to do it.
    int load();

    // A change kept at close by saveBeforeClose is used at once and told in the load report (a
    // plug-in instance leaves the channel to the standalone program), unless the setting was
    // changed since it was kept: then the newer value stands and the kept one is told as set
    // aside. The first save of any program merges it into the file under the settings lock and
    // removes it from the kept file; a program that used it then takes what the file holds.

    // What load found damaged and which values it kept, once: empty afterwards and when the
    // file read cleanly.
    juce::String takeLoadReport();

    static juce::File getFile();
    static juce::File getLastGoodFile();
    // "settings.xml.unsaved": a change a closing program could not save.
    static juce::File getUnsavedFile();
    // Taken by a program while it changes the kept file (after the settings lock, when both).
    static juce::File getUnsavedLockFile();
    // Taken by every program while it saves the settings.
    static juce::File getLockFile();
    static constexpr int kLockWaitMs = 2000;
    // How long the process's end waits for a change kept at close to find its turn.
    static constexpr int kKeptWriteBoundMs = 2 * kLockWaitMs + 2000;
    // How long a change waits out another program's lock before it is told (or kept at close).
    static constexpr juce::uint32 kBusyWaitMs = 30000;

    // The entries a settings text holds as far as they can be read, without an XML parser.
    struct Entries
    {
        // The first element is named "settings" (in any case).
        bool rootFound = false;
        std::optional<int> channel;
        std::optional<bool> updateCheck;
        // The entry is there, whether or not its value can be read.
        bool channelSeen = false;
        bool updateCheckSeen = false;
    };
    static Entries scan(std::string_view bytes);

private:
    // The entries of a document that parsed, by their exact names.
    static Entries entriesOf(const juce::XmlElement& root);
    // Takes what the entries hold (their channel is always in 1 to 17); the channel is used only
    // while unlocked, and kept as the stored one either way.
    void take(const Entries& entries);
    // The entries of the last good copy; none when it is missing or unreadable (found tells
    // whether a file is there at all).
    static Entries readLastGood(bool* found = nullptr);
    // What a load would take now of the file as read (and its entries), entry by entry: the
    // file's, else (channel) the last good copy's; without a file, the last good copy's update
    // check; none where nothing is there to take.
    struct Stored
    {
        std::optional<int> channel;
        std::optional<bool> updateCheck;
    };
    static Stored readStored(cUserFile::ReadStatus status, const Entries& fromFile);
    // The entries of the settings file's bytes: of the document when it parses with the right
    // root (handed back in parsed), else as far as a scan finds them.
    static Entries readEntries(const cUserFile::ReadResult& read, std::unique_ptr<juce::XmlElement>* parsed = nullptr);
    // Load without a settings file: from the last good copy when there is one.
    int loadLastGood();
    // One entry a closing program kept: its value, and what the settings file held when it was
    // kept (a kept value is merged only while the file still holds that; baseKnown is false in a
    // kept file of older versions, merged as it is).
    struct KeptEntry
    {
        int value = 0;
        bool baseKnown = false;
        std::optional<int> base;
        bool operator==(const KeptEntry& other) const
        {
            return value == other.value && baseKnown == other.baseKnown && base == other.base;
        }
        bool operator!=(const KeptEntry& other) const { return !operator==(other); }
    };
    // The kept file's entry for a setting as the first save of this program's change to it found
    // it: an entry other than that was kept after the change, so it is the newer choice.
    struct KeptBefore
    {
        bool known = false; // the change is still the one that save carried
        std::optional<KeptEntry> entry;
    };
    // What one save writes, as the settings were when it began.
    struct Wanted
    {
        std::optional<int> channel;      // changed here, and not locked
        std::optional<bool> updateCheck; // changed here
        bool locked = true;
        bool currentUpdateCheck = true;
        int storedChannel = kAnyChannel;
        // The setters' counts then: a change made after is not marked saved.
        unsigned channelEdits = 0;
        unsigned updateCheckEdits = 0;
        KeptBefore channelKeptBefore;
        KeptBefore updateCheckKeptBefore;
    };
    Wanted wanted() const;
    // With the lock, at load: temporary files of saves a kill cut short are removed.
    static void removeLeftovers();
    void saveLoop();
    // save, waiting up to lockWaitMs for another program's lock (given up once giveUp is set).
    int saveWaiting(int lockWaitMs, const std::atomic<bool>* giveUp);
    // Saves again while another program holds the lock, up to kBusyWaitMs; it stops early when
    // the program closes, which tries once more itself.
    int saveInTurn();
    // The settings file as read, then a change left unsaved at the last close.
    int loadFile();
    void takeUnsaved();

    struct Kept
    {
        std::optional<KeptEntry> channel;
        std::optional<KeptEntry> updateCheck; // 0 or 1
        bool unreadable = false;              // a file there that holds no readable entry
        // Something there that is no settings file at all (a folder, a device, a file too large
        // or not readable by this user, a link to nothing): it holds no change and is moved
        // aside whole rather than kept as damaged.
        bool blocked = false;
        juce::String reason;
        cUserFile::ReadResult read;
    };
    // moveBlockerAside (under the kept file's lock): what blocks the path is moved aside first.
    static Kept readKept(bool moveBlockerAside = false);
    // Writes the kept entries (removes the file when there are none), only while the file still
    // holds what was read into kept.
    static bool writeKept(const Kept& kept, juce::String& why);
    // Whether a kept entry still applies over the file's value: newer stands, equal is done.
    enum class KeptState
    {
        fresh,
        done,
        stale
    };
    static KeptState stateOf(const KeptEntry& entry, std::optional<int> inFile);
    // Merges this program's unsaved change into the kept file, under its lock, waiting up to
    // lockWaitMs for it. With busy given, a lock another program holds past that writes nothing
    // and sets *busy; without, the change is written without the lock then.
    static bool keepUnsaved(const Wanted& unsaved, juce::String& why, int lockWaitMs, bool* busy = nullptr);
    // keepUnsaved, waiting its turn, on the process's writer; logged as a close logs it (why: why
    // it was not saved).
    static void keepLater(const Wanted& unsaved, const juce::String& why);
    // Never written without the kept file's lock while another program holds it: it waits its
    // turn, for giveUpAfterMs (for ever when negative) or until the process's end can wait no
    // more, and only then is written without it.
    static void keepAndLog(const Wanted& unsaved, const juce::String& why, int lockWaitMs, int giveUpAfterMs);
    // What a merge under the settings lock made of the kept entries.
    struct Merged
    {
        std::optional<int> channel;     // applied over the file
        std::optional<int> updateCheck;
        // A kept entry newer than this program's own change is applied over it.
        bool channelOverOwn = false;
        bool updateCheckOverOwn = false;
        Kept left;                      // what stays in the kept file
        juce::StringArray setAside;
        std::optional<int> writtenChannel; // the file's entries once written
        std::optional<int> writtenUpdateCheck;
    };
    static Merged mergeKept(const Wanted& wanted, const Kept& kept, const Entries& inFile, bool locked);
    // One save over the file as read: 0 written, -1 not (why says why; changedMeanwhile when the
    // file no longer holds what was read).
    // Kept entries this program may write (the channel only while unlocked) are merged into it
    // as far as they still apply, and merged says what became of them.
    static int saveOver(const Wanted& wanted, const cUserFile::ReadResult& read, const Kept& kept, Merged& merged,
                        juce::String& why);
    // The same over what was already read of the file: its status, its entries and its document
    // when it parsed with the right root. unchanged tells whether the file still holds what was
    // read, asked just before it is replaced.
    static int writeOver(const Wanted& wanted, cUserFile::ReadStatus status, const Entries& fromFile,
                         const juce::XmlElement* parsed, const Kept& kept, Merged& merged, juce::String& why,
                         const std::function<bool()>& unchanged);
    // At load, the file found damaged as read (of that identity and read status, its entries, its
    // document when it parsed): its copy is kept (one too large to read is moved aside unread)
    // and it is replaced by what load took of it, under the writers' lock, so that no later
    // program or instance reads it again. False when another program holds the lock past
    // kRepairWaitMs or changed the file since, or when the copy or the write failed: the file
    // stays damaged, for a save to mend.
    bool mendAtLoad(const cUserFile::Identity& readAs, cUserFile::ReadStatus status, const Entries& fromFile,
                    const juce::XmlElement* parsed);
    // Long enough for another instance's mend of the same file; short, since the host's thread
    // that creates the instance waits on a program that keeps the lock (a save mends it later).
    static constexpr int kRepairWaitMs = 50;

    int m_locked = 1;
    std::atomic<int> m_midiChannel { kAnyChannel };
    std::atomic<bool> m_updateCheck { true };
    // The rest is shared by the setters and the saving thread.
    mutable std::mutex m_mutex;
    bool m_changed = false;
    // The entries a setter changed: the only ones a save writes over the file's.
    bool m_channelChanged = false;
    bool m_updateCheckChanged = false;
    unsigned m_channelEdits = 0;
    unsigned m_updateCheckEdits = 0;
    // The file there, or an entry in it, could not be read: it is kept as a copy before a save
    // replaces it.
    bool m_damaged = false;
    // The channel the settings hold for the standalone program, as load resolved it whether
    // locked or not: what a locked instance writes back when the file no longer holds one.
    int m_storedChannel = kAnyChannel;
    juce::String m_loadReport;
    juce::String m_saveError;
    // What the last save that failed was for, and the last failure told.
    Wanted m_failed;
    Wanted m_told;
    // A kept change is used here until a save merges it: the setters' counts when it was taken,
    // so that an entry changed here since keeps this program's value.
    bool m_keptInUse = false;
    unsigned m_keptChannelEdits = 0;
    unsigned m_keptUpdateCheckEdits = 0;
    // The kept entries as the first save of each change found them, with the setters' counts.
    struct KeptSeen
    {
        bool taken = false;
        unsigned edits = 0;
        std::optional<KeptEntry> entry;
    };
    KeptSeen m_channelKeptSeen;
    KeptSeen m_updateCheckKeptSeen;
    // One save at a time, whoever asks.
    std::mutex m_saving;
    // The saving thread and what it is asked.
    std::mutex m_laterMutex;
    std::condition_variable m_laterWake;
    bool m_saveAsked = false;
    bool m_finishing = false;
    // Set with m_finishing: a wait for another program's lock on the saving thread gives up.
    std::atomic<bool> m_closing { false };
    std::thread m_saver;
};
