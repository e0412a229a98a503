#pragma once

#include <atomic>
#include <functional>

#include <juce_core/juce_core.h>

// The one way the user's files are read and written. Reads open only regular files and never
// wait (a FIFO, device or folder at a user-file path is refused, not opened for reading);
// writes replace the file atomically through a temporary file in the same folder, keep the
// mode and group of the file they replace and, where the path is a symbolic link, write through to the
// link's target so that a synced or shared file stays where it lives. Modes are only ever set
// through a descriptor: on the temporary file this class creates, or on a regular file moved
// aside to be kept (owner-only, as a kept copy is).
class cUserFile
{
public:
    static constexpr juce::int64 kMaxSize = 16 * 1024 * 1024;

    enum class ReadStatus
    {
        ok,
        missing,      // nothing there
        danglingLink, // a symbolic link that leads nowhere
        notRegular, // a FIFO, device, socket or folder
        tooLarge,
        failed      // there, but it could not be opened or read
    };

    struct ReadResult
    {
        ReadStatus status = ReadStatus::missing;
        juce::MemoryBlock data;
        // Why it was not read, for a log line or an alert.
        juce::String reason;
        bool ok() const { return status == ReadStatus::ok; }
    };

    virtual ~cUserFile() = default;

    // The whole file when it is a regular file of at most maxSize bytes. Without followLinks a
    // symbolic link at the path is not followed and reads as notRegular.
    static ReadResult read(const juce::File& file, juce::int64 maxSize = kMaxSize, bool followLinks = true);

    // A regular file as it stands: which file it is, its size and when its content last changed,
    // so that a file replaced or written since has another identity.
    struct Identity
    {
        juce::uint64 device = 0;
        juce::uint64 inode = 0;
        juce::int64 size = -1;
        juce::int64 modifiedNs = 0;
        bool isValid() const { return size >= 0; }
        bool operator==(const Identity& other) const
        {
            return device == other.device && inode == other.inode && size == other.size
                   && modifiedNs == other.modifiedNs;
        }
        bool operator!=(const Identity& other) const { return !operator==(other); }
    };
    // The identity of the regular file a path leads to (links followed); invalid for anything else.
    static Identity identify(const juce::File& file);

    // Atomically replaces the file's content: temporary file beside the real target, flushed to
    // disk, then renamed over it. A new file gets newFileMode (less the umask); an existing one
    // keeps its mode and, where the user may give it, its group. False, with the reason and the old file as it was, when it failed; a path
    // that holds something other than a regular file is refused.
    // unchanged, when given, is asked just before the new content takes the file's place: false
    // leaves the file as it is (another program changed it since it was read) and replace fails.
    // written, when given, receives the identity of the file written.
    // cancel, when given, is heard between blocks of the write until the temporary file is
    // whole: once set, replace gives up with givenUp, removes the temporary file and leaves the
    // file (and unchanged) untouched.
    static bool replace(const juce::File& file, const void* data, size_t size, juce::String* reason = nullptr,
                        int newFileMode = 0644, const std::function<bool()>& unchanged = {},
                        Identity* written = nullptr, const std::atomic<bool>* cancel = nullptr);
    // replace for a small file of the program's own (a marker, a record of its state) at a name
    // nobody is meant to point elsewhere: the name itself is replaced, a symbolic link there
    // included, so nothing a link leads to is ever written. Anything else but a regular file at
    // the name (a folder, FIFO, device, socket) is moved aside to "<name>.aside" (numbered when
    // taken) first, once, rather than refuse every write; setAside, when given, receives where
    // it went (an invalid file when nothing was moved). A new file gets newFileMode.
    static bool replaceOwn(const juce::File& file, const void* data, size_t size, juce::String* reason = nullptr,
                           int newFileMode = 0644, juce::File* setAside = nullptr);
    static constexpr const char* changedMeanwhile = "another program changed it meanwhile";
    static constexpr const char* givenUp = "given up as the program closes";

    // Whether a name is one of the temporary files replace makes (".q7r-", hex digits, ".tmp"):
    // what a write cut short leaves in a folder.
    static bool isTemporaryName(const juce::String& name);
    // Removes such a temporary file when no write holds it any more (its writer ended before
    // renaming it); one still being written, by this program or another, is left to its writer.
    // True when it was removed.
    static bool removeAbandoned(const juce::File& file);

    // The file a path finally names after following its symbolic links (the path itself when it
    // is none); a relative link counts from the folder that holds it.
    static juce::File resolveLinks(const juce::File& file);

    // Keeps a copy of a file of at most maxSize bytes beside it under a name that says what it
    // is ("<name>.<label>", then "<name>.<label>-2", ...). A sibling that already holds the same
    // bytes is reused, so a file kept once is not copied again. A copy already there is evidence
    // and is never overwritten: once kMaxKeptCopies names are taken, no new copy is made. The
    // copy, or an invalid file when it failed. The same bound holds for every numbered name a
    // file is moved aside to (moveAside, a lock file set aside): past it, nothing more is kept.
    static constexpr int kMaxKeptCopies = 32;
    static juce::File keepCopy(const juce::File& file, const juce::String& label, juce::String* reason = nullptr,
                               juce::int64 maxSize = kMaxSize);

    // Moves whatever other than a regular file sits at the path (a FIFO, device, socket or
    // folder, or a link to one) aside to "<name>.<label>" (numbered when taken), without opening
    // it, so that code that opens the path itself never waits on it. The new place, or an
    // invalid file when nothing was moved; a failed move leaves the reason in reason.
    static juce::File setAsideUnlessRegular(const juce::File& file, const juce::String& label,
                                            juce::String* reason = nullptr);

    // The numbered name a copy or a file moved aside takes: "<name>.<label>", then
    // "<name>.<label>-2", ... up to kMaxKeptCopies.
    static juce::File keptName(const juce::File& file, const juce::String& label, int n);

    // Moves whatever sits at the path (a link itself, not what it leads to) aside to
    // "<name>.<label>" (numbered when taken) in one rename, opening nothing: all it held stays
    // there. The new place, or an invalid file with the reason. ownerOnly: a regular file moved
    // aside is made readable by its owner alone, as a kept copy is (it may hold what the user
    // keeps private); its mode is set through a descriptor of the file moved, never through a link.
    static juce::File moveAside(const juce::File& file, const juce::String& label, juce::String* reason = nullptr,
                                bool ownerOnly = false);

    // Called at each step of a write that a crash could cut short (a temporary file made,
    // written, renamed into place; the preset library's steps). Empty in the program; a test
    // sets it to stop a write there, as a crash would.
    static std::function<void(const char* step)>& stepHook();
    static void step(const char* name)
    {
        if (auto& hook = stepHook())
            hook(name);
    }

    // An advisory lock between processes on a lock file (created readable by everyone when
    // missing, so that a program of another user can lock it too). It waits at most timeoutMs for
    // another holder; isLocked tells whether it got the lock. A lock file that cannot be opened
    // (a folder, a FIFO, a link, dangling or not, or a file this user may not open: another
    // user's, mode 000) is moved aside to "<name>.aside" and a lock file made in its place, so
    // that no program goes on without the lock for good; programs do that one at a time, under a
    // lock on the folder. A read-only lock file is locked as it is. The lock is held only on the
    // file still at the path, so a holder never shares it with a program that locked the new one.
    // giveUp, when given, ends the wait early once set (the program closes): not locked, as when
    // another holder kept it too long.
    class ScopedLock
    {
    public:
        explicit ScopedLock(const juce::File& lockFile, int timeoutMs = 10000,
                            const std::atomic<bool>* giveUp = nullptr);
        ~ScopedLock();
        bool isLocked() const { return m_fd >= 0; }
        // Why the lock could not be had; empty when another holder kept it too long.
        const juce::String& getReason() const { return m_reason; }
        // The file system takes no locks at all (a network share without them): waiting changes
        // nothing.
        bool isUnsupported() const { return m_unsupported; }
        // What was at the lock file's path and was moved here to make way for a lock file, and
        // why it could not be used; an invalid file when nothing was.
        const juce::File& getSetAside() const { return m_setAside; }
        const juce::String& getSetAsideReason() const { return m_setAsideBecause; }

    private:
        // False when the lock file at the path cannot be used and stays; true when it was moved
        // aside, or another program made it usable meanwhile.
        bool setAsideUnusable(const juce::File& lockFile, juce::uint32 deadline);

        int m_fd = -1;
        const std::atomic<bool>* m_giveUp = nullptr;
        bool m_unsupported = false;
        juce::String m_reason;
        juce::File m_setAside;
        juce::String m_setAsideBecause;
        JUCE_DECLARE_NON_COPYABLE(ScopedLock)
    };
};
