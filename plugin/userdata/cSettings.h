#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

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
    bool getUpdateCheck() const { return m_updateCheck; }

    void setLocked(bool locked) { m_locked = locked ? 1 : 0; }
    bool isLocked() const { return m_locked != 0; }
    bool isChanged() const { return m_changed; }

    // 0 written, -1 not written (the old file stays). A file or entry that load could not read
    // is kept as "settings.xml.damaged" first, and not replaced when that copy fails. Programs
    // save one at a time (a lock file beside the settings), each reading the file afresh: only
    // the entries this instance changed are written (the channel never while locked), and every
    // other entry and attribute stays as the file holds it then; an entry the file no longer
    // holds readably is written as a fresh load would read it. After each write the same
    // settings are kept as "settings.xml.lastgood", which load falls back on.
    int save();
    // Why the last save did not write, for the musician; empty after a save that wrote.
    const juce::String& getSaveError() const { return m_saveError; }
    // 0 read, 255 no file or not well-formed, 254 wrong root element. Each entry is read on its
    // own, whether the file reads whole or not (of a damaged file: comments and CDATA skipped,
    // only children of the root taken, any blanks between attributes, bytes that are not UTF-8
    // outside the entries ignored; an entry after damage that hides where it stands cannot be
    // read). A channel that is missing or cannot be read comes from the last good copy, else
    // stays Any; an update check that is missing or cannot be read stays off: a file is there, so
    // the musician has chosen, and the choice is unknown. Without a file both come from the last
    // good copy when there is one (its unreadable update check off). All but a first start
    // without either file is logged and told in the load report.
    int load();

    // What load found damaged and which values it kept, once: empty afterwards and when the
    // file read cleanly.
    juce::String takeLoadReport();

    static juce::File getFile();
    static juce::File getLastGoodFile();
    // Taken by every program while it saves the settings.
    static juce::File getLockFile();
    static constexpr int kLockWaitMs = 2000;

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
    static Entries scan(const std::string& bytes);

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
    static Stored readStored(const cUserFile::ReadResult& read, const Entries& fromFile);
    // The entries of the settings file's bytes: of the document when it parses with the right
    // root (handed back in parsed), else as far as a scan finds them.
    static Entries readEntries(const cUserFile::ReadResult& read, std::unique_ptr<juce::XmlElement>* parsed = nullptr);
    // Load without a settings file: from the last good copy when there is one.
    int loadLastGood();
    // One save over the file as read: 0 written, -1 not (why says why; changedMeanwhile when the
    // file no longer holds what was read).
    int saveOver(const cUserFile::ReadResult& read, juce::String& why);
    // With the lock, at load: temporary files of saves a kill cut short are removed.
    static void removeLeftovers();

    int m_locked = 1;
    std::atomic<int> m_midiChannel { kAnyChannel };
    bool m_updateCheck = true;
    bool m_changed = false;
    // The entries a setter changed: the only ones a save writes over the file's.
    bool m_channelChanged = false;
    bool m_updateCheckChanged = false;
    // The file there, or an entry in it, could not be read: it is kept as a copy before a save
    // replaces it.
    bool m_damaged = false;
    // The channel the settings hold for the standalone program, as load resolved it whether
    // locked or not: what a locked instance writes back when the file no longer holds one.
    int m_storedChannel = kAnyChannel;
    juce::String m_loadReport;
    juce::String m_saveError;
};
