#include "plugin/userdata/cUserFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "plugin/cUtf8.h"

namespace
{
constexpr int kMaxLinkHops = 40;
// errno of a lock file that is not a regular file (no system error says it).
constexpr int kLockNotRegular = 1 << 20;

std::string pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

juce::String errorText(int error)
{
    return juce::String(std::strerror(error));
}

juce::String describeKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder, not a file";
    if (S_ISFIFO(mode))
        return "a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a regular file";
    if (S_ISSOCK(mode))
        return "a socket, not a regular file";
    if (S_ISLNK(mode))
        return "a chain of links too long to follow";
    return "not a regular file";
}

void setReason(juce::String* reason, const juce::String& text)
{
    if (reason != nullptr)
        *reason = text;
}

bool writeAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const auto written = ::write(fd, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// writeAll a block at a time, each on the disk before the next, so that a write of hundreds of
// megabytes hears cancel between blocks and leaves its final flush little to wait for.
bool writeHearing(int fd, const void* data, size_t size, const std::atomic<bool>& cancel, bool& cancelled)
{
    constexpr size_t kBlock = 8 * 1024 * 1024;
    const auto* bytes = static_cast<const char*>(data);
    for (size_t done = 0;;)
    {
        if (cancel.load())
        {
            cancelled = true;
            return false;
        }
        if (done == size)
            return true;
        const auto block = std::min(kBlock, size - done);
        if (!writeAll(fd, bytes + done, block))
            return false;
        (void) ::sync_file_range(fd, static_cast<off64_t>(done), static_cast<off64_t>(block),
                                 SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        done += block;
    }
}

// A descriptor closed on every way out, a test's stand-in for a crash (a throw from a step) too.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Closes it now, with what the close says.
    int close()
    {
        const int result = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return result;
    }
};

// Whether the descriptor is still the file at the path (nobody removed or replaced it).
bool stillAt(int fd, const std::string& path)
{
    struct stat open {}, there {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &there) == 0 && open.st_dev == there.st_dev
           && open.st_ino == there.st_ino;
}

// Opens a new temporary file in the folder under a short name, so that a target whose own name
// is near the file-system limit can still be replaced. It is locked while it lives, so that a
// program tidying the folder leaves it to its writer (removeAbandoned); one that such a tidy
// took between its creation and its lock is left to the tidy, and another name is taken.
int createTemporary(const juce::File& folder, int mode, std::string& path)
{
    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        path = pathOf(folder.getChildFile(".q7r-" + juce::String::toHexString(random.nextInt64()) + ".tmp"));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                              static_cast<mode_t>(mode));
        if (fd < 0 && errno != EEXIST)
            return fd;
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            if (stillAt(fd, path))
                return fd;
        }
        else if (errno != EWOULDBLOCK)
            return fd; // a file system without locks: written as ever
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}
}

cUserFile::ReadResult cUserFile::read(const juce::File& file, juce::int64 maxSize, bool followLinks)
{
    ReadResult result;
    const auto path = pathOf(file);
    // Non-blocking: opening a FIFO for reading must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
    {
        const int error = errno;
        struct stat link {};
        if (!followLinks && error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        {
            result.status = ReadStatus::notRegular;
            result.reason = "a symbolic link, not followed";
        }
        else if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        {
            result.status = ReadStatus::danglingLink;
            result.reason = "a symbolic link that leads nowhere";
        }
        else if (error == ENOENT || error == ENOTDIR)
        {
            result.status = ReadStatus::missing;
            result.reason = "no such file";
        }
        else
        {
            result.status = ReadStatus::failed;
            result.reason = errorText(error);
        }
        return result;
    }

    struct stat info {};
    if (::fstat(fd, &info) != 0)
    {
        result.status = ReadStatus::failed;
        result.reason = errorText(errno);
    }
    else if (!S_ISREG(info.st_mode))
    {
        result.status = ReadStatus::notRegular;
        result.reason = describeKind(info.st_mode);
    }
    else if (info.st_size > maxSize)
    {
        result.status = ReadStatus::tooLarge;
        result.reason = "larger than " + juce::String(maxSize) + " bytes";
    }
    else
    {
        // Read straight into a block of the file's size: a large file is held once, not copied
        // again. The size may change while it is read; never more than the limit is taken.
        juce::MemoryBlock data(static_cast<size_t>(info.st_size));
        size_t used = 0;
        result.status = ReadStatus::ok;
        for (;;)
        {
            if (used == data.getSize())
            {
                // It grew since: room for more, and one byte past the limit shows it is too large.
                const auto room = std::max<juce::int64>(1, std::min<juce::int64>(std::max<size_t>(used, 16384),
                                                                                  maxSize + 1 - static_cast<juce::int64>(used)));
                data.setSize(used + static_cast<size_t>(room));
            }
            const auto got = ::read(fd, static_cast<char*>(data.getData()) + used, data.getSize() - used);
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                result.status = ReadStatus::failed;
                result.reason = errorText(errno);
                break;
            }
            if (got == 0)
                break;
            if (static_cast<juce::int64>(used) + got > maxSize)
            {
                result.status = ReadStatus::tooLarge;
                result.reason = "larger than " + juce::String(maxSize) + " bytes";
                break;
            }
            used += static_cast<size_t>(got);
        }
        if (result.ok())
        {
            data.setSize(used);
            result.data = std::move(data);
        }
    }
    ::close(fd);
    return result;
}

juce::File cUserFile::resolveLinks(const juce::File& file)
{
    auto current = file;
    for (int hop = 0; hop < kMaxLinkHops; ++hop)
    {
        const auto path = pathOf(current);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        char target[4096];
        const auto length = ::readlink(path.c_str(), target, sizeof(target) - 1);
        if (length <= 0)
            return current;
        target[length] = 0;
        // A target that is no strict UTF-8 cannot be named: the link itself is what a write
        // then meets, and refuses.
        juce::String text;
        if (!cUtf8::toString(target, static_cast<size_t>(length), text) || text.isEmpty())
            return current;
        current = text.startsWithChar('/') ? juce::File(text) : current.getParentDirectory().getChildFile(text);
    }
    return current;
}

bool cUserFile::isTemporaryName(const juce::String& name)
{
    if (!name.startsWith(".q7r-") || !name.endsWith(".tmp"))
        return false;
    const auto digits = name.substring(5, name.length() - 4);
    return digits.length() >= 1 && digits.length() <= 16 && digits.containsOnly("0123456789abcdefABCDEF");
}

bool cUserFile::removeAbandoned(const juce::File& file)
{
    const auto path = pathOf(file);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // Its writer holds its lock until it has renamed it: a file still locked is being written.
    const bool abandoned = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
                           && stillAt(fd, path);
    const bool removed = abandoned && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

namespace
{
cUserFile::Identity identityOf(const struct stat& info)
{
    cUserFile::Identity identity;
    identity.device = static_cast<juce::uint64>(info.st_dev);
    identity.inode = static_cast<juce::uint64>(info.st_ino);
    identity.size = static_cast<juce::int64>(info.st_size);
    identity.modifiedNs = static_cast<juce::int64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return identity;
}
}

cUserFile::Identity cUserFile::identify(const juce::File& file)
{
    struct stat info {};
    if (::stat(pathOf(file).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return identityOf(info);
}

namespace
{
// Writes a temporary file beside target and renames it over target's name (a link there is
// replaced itself). existing is what lstat found at the name, if anything; its mode and group
// carry over when it is a regular file.
bool replaceAt(const juce::File& target, const struct stat* existing, const void* data, size_t size,
               juce::String* reason, int newFileMode, const std::function<bool()>& unchanged,
               cUserFile::Identity* written, const std::atomic<bool>* cancel)
{
    const auto targetPath = pathOf(target);
    const bool exists = existing != nullptr && S_ISREG(existing->st_mode);
    struct stat info {};
    if (exists)
        info = *existing;

    std::string tempPath;
    Descriptor temporary { createTemporary(target.getParentDirectory(), exists ? 0600 : newFileMode, tempPath) };
    const int fd = temporary.fd;
    if (fd < 0)
    {
        setReason(reason, errorText(errno));
        return false;
    }
    cUserFile::step("temporary file created");
    // The replaced file's group and mode carry over (the group first: a change of group clears
    // the set-group-ID bit); set on our own new file, through its descriptor. A group the user
    // is not in cannot be given, and the file then takes the user's own.
    if (exists)
    {
        (void) ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
        (void) ::fchmod(fd, info.st_mode & 07777);
    }
    bool cancelled = false;
    bool ok = cancel == nullptr ? writeAll(fd, data, size) : writeHearing(fd, data, size, *cancel, cancelled);
    ok = ok && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (cancelled)
    {
        ::unlink(tempPath.c_str());
        setReason(reason, cUserFile::givenUp);
        return false;
    }
    // The temporary file stays locked through a second descriptor until it is renamed: a close
    // is where some file systems report a failed write.
    Descriptor held { ::dup(fd) };
    if (temporary.close() != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    if (ok)
        cUserFile::step("temporary file written");
    if (ok && unchanged && !unchanged())
    {
        ::unlink(tempPath.c_str());
        setReason(reason, cUserFile::changedMeanwhile);
        return false;
    }
    struct stat writtenInfo {};
    if (ok && written != nullptr)
        *written = held.fd >= 0 && ::fstat(held.fd, &writtenInfo) == 0 ? identityOf(writtenInfo) : cUserFile::Identity();
    if (ok && ::rename(tempPath.c_str(), targetPath.c_str()) != 0)
    {
        ok = false;
        error = errno;
    }
    held.close();
    if (!ok)
    {
        ::unlink(tempPath.c_str());
        setReason(reason, errorText(error));
        return false;
    }
    // The rename itself reaches the disk with its folder.
    const int folder = ::open(pathOf(target.getParentDirectory()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        (void) ::fsync(folder);
        ::close(folder);
    }
    return true;
}
}

bool cUserFile::replace(const juce::File& file, const void* data, size_t size, juce::String* reason, int newFileMode,
                        const std::function<bool()>& unchanged, Identity* written, const std::atomic<bool>* cancel)
{
    const auto target = resolveLinks(file);
    struct stat info {};
    const bool exists = ::lstat(pathOf(target).c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
    {
        setReason(reason, describeKind(info.st_mode));
        return false;
    }
    return replaceAt(target, exists ? &info : nullptr, data, size, reason, newFileMode, unchanged, written, cancel);
}

bool cUserFile::replaceOwn(const juce::File& file, const void* data, size_t size, juce::String* reason,
                           int newFileMode, juce::File* setAside)
{
    if (setAside != nullptr)
        *setAside = juce::File();
    const auto path = pathOf(file);
    struct stat info {};
    bool exists = ::lstat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
    {
        // It could never be written, and opening it could wait (a FIFO): set aside whole, unopened.
        juce::String why;
        const auto aside = moveAside(file, "aside", &why);
        if (aside == juce::File())
        {
            setReason(reason, describeKind(info.st_mode) + ", and " + why);
            return false;
        }
        if (setAside != nullptr)
            *setAside = aside;
        exists = ::lstat(path.c_str(), &info) == 0;
        if (exists && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        {
            setReason(reason, describeKind(info.st_mode));
            return false;
        }
    }
    // A link's own mode says nothing: the new file takes newFileMode.
    return replaceAt(file, exists && S_ISREG(info.st_mode) ? &info : nullptr, data, size, reason, newFileMode, {},
                     nullptr, nullptr);
}

juce::File cUserFile::keepCopy(const juce::File& file, const juce::String& label, juce::String* reason,
                               juce::int64 maxSize)
{
    const auto original = read(file, maxSize);
    if (!original.ok())
    {
        setReason(reason, original.reason);
        return {};
    }
    for (int n = 1; n <= kMaxKeptCopies; ++n)
    {
        const auto copy = keptName(file, label, n);
        struct stat info {};
        const bool taken = ::lstat(pathOf(copy).c_str(), &info) == 0;
        // Only a copy of the same size can hold the same bytes: no other is read.
        if (taken && S_ISREG(info.st_mode) && info.st_size == static_cast<off_t>(original.data.getSize()))
        {
            const auto existing = read(copy, maxSize);
            if (existing.ok() && existing.data == original.data)
                return copy;
        }
        // Only a name that holds nothing at all is written: whatever is there stays as it is.
        if (!taken)
        {
            // Owner-only: the copy may hold what the user keeps private, and nobody chose its mode.
            return replace(copy, original.data.getData(), original.data.getSize(), reason, 0600) ? copy
                                                                                                  : juce::File();
        }
    }
    setReason(reason, juce::String(kMaxKeptCopies) + " copies are kept already, none of them is overwritten");
    return {};
}

juce::File cUserFile::setAsideUnlessRegular(const juce::File& file, const juce::String& label, juce::String* reason)
{
    struct stat info {};
    if (::stat(pathOf(file).c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return {};
    juce::String why;
    const auto aside = moveAside(file, label, &why);
    if (aside == juce::File())
        setReason(reason, describeKind(info.st_mode) + ", and " + why);
    return aside;
}

juce::File cUserFile::keptName(const juce::File& file, const juce::String& label, int n)
{
    return file.getSiblingFile(file.getFileName() + "." + label + (n > 1 ? "-" + juce::String(n) : ""));
}

juce::File cUserFile::moveAside(const juce::File& file, const juce::String& label, juce::String* reason, bool ownerOnly)
{
    const auto path = pathOf(file);
    for (int n = 1; n <= kMaxKeptCopies; ++n)
    {
        const auto aside = keptName(file, label, n);
        struct stat taken {};
        if (::lstat(pathOf(aside).c_str(), &taken) == 0)
            continue;
        if (::rename(path.c_str(), pathOf(aside).c_str()) == 0)
        {
            if (ownerOnly)
            {
                // Opened without following a link or waiting on a FIFO: only a regular file's mode changes.
                const int fd = ::open(pathOf(aside).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                struct stat info {};
                if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
                    (void) ::fchmod(fd, 0600);
                if (fd >= 0)
                    ::close(fd);
            }
            return aside;
        }
        setReason(reason, "it cannot be moved aside: " + errorText(errno));
        return {};
    }
    setReason(reason, "every name to move it aside to is taken");
    return {};
}

std::function<void(const char*)>& cUserFile::stepHook()
{
    static std::function<void(const char*)> hook;
    return hook;
}

namespace
{
// The lock file opened: created when missing (readable by everyone, so that a program run by
// another user, root say, can lock it too), read-only when it may not be written (a lock needs no
// more). -1 with errno when it cannot be; a link is never followed.
int openLockFile(const std::string& path)
{
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
    {
        // A lock file that is not there cannot be made: that is why, not that it is missing.
        const int cannotCreate = errno;
        fd = ::open(path.c_str(), O_RDONLY | flags);
        if (fd < 0 && errno == ENOENT)
            errno = cannotCreate;
    }
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        errno = kLockNotRegular;
        return -1;
    }
    return fd;
}

// Whether the descriptor still holds the file at the path: a lock file set aside meanwhile locks
// nobody else out.
bool stillThere(int fd, const std::string& path)
{
    struct stat held {};
    struct stat there {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &there) == 0 && held.st_dev == there.st_dev
           && held.st_ino == there.st_ino;
}

bool deadlinePassed(juce::uint32 deadline)
{
    return static_cast<juce::int32>(juce::Time::getMillisecondCounter() - deadline) >= 0;
}

// Takes an advisory lock, waiting for another holder until the deadline. 0 taken, EWOULDBLOCK
// still held elsewhere, another errno where the file system takes no locks.
int lockUntil(int fd, juce::uint32 deadline, const std::atomic<bool>* giveUp)
{
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR)
            return error;
        if (deadlinePassed(deadline) || (giveUp != nullptr && giveUp->load(std::memory_order_acquire)))
            return EWOULDBLOCK;
        juce::Thread::sleep(2);
    }
}
}

// A lock file that cannot be opened (not a regular file, or one this user may not open: made
// by another user, mode 000) would leave every program without the lock for good: it is moved
// aside whole and a new one made. Programs repair one at a time, under a lock on the folder,
// and each looks again under it, so that no lock file another program just made, or holds, is
// ever moved aside.
bool cUserFile::ScopedLock::setAsideUnusable(const juce::File& lockFile, juce::uint32 deadline)
{
    const auto path = pathOf(lockFile);
    const int folder = ::open(pathOf(lockFile.getParentDirectory()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
    {
        m_reason = "the lock file cannot be opened, and its folder cannot be locked to move it aside: " + errorText(errno);
        return false;
    }
    const int locked = lockUntil(folder, deadline, m_giveUp);
    if (locked == EWOULDBLOCK)
    {
        // Another program repairs it still: as busy as a lock held.
        ::close(folder);
        return false;
    }
    bool usable = true;
    if (const int fd = openLockFile(path); fd >= 0)
        ::close(fd);
    else if (errno != ENOENT)
    {
        const auto what = errno == kLockNotRegular ? juce::String("not a regular file") : errorText(errno);
        usable = false;
        for (int n = 1; n <= kMaxKeptCopies && !usable && m_reason.isEmpty(); ++n)
        {
            const auto aside = keptName(lockFile, "aside", n);
            struct stat taken {};
            if (::lstat(pathOf(aside).c_str(), &taken) == 0)
                continue;
            if (::rename(path.c_str(), pathOf(aside).c_str()) == 0)
            {
                m_setAside = aside;
                m_setAsideBecause = what;
                usable = true;
            }
            else
                m_reason = "the lock file cannot be used (" + what + ") nor moved aside: " + errorText(errno);
        }
        if (!usable && m_reason.isEmpty())
            m_reason = "the lock file cannot be used (" + what + "), and every name to move it to is taken";
    }
    // A folder that takes no lock is repaired all the same: the check above is the best there is.
    if (locked == 0)
        ::flock(folder, LOCK_UN);
    ::close(folder);
    return usable;
}

cUserFile::ScopedLock::ScopedLock(const juce::File& lockFile, int timeoutMs, const std::atomic<bool>* giveUp)
    : m_giveUp(giveUp)
{
    const auto path = pathOf(lockFile);
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(juce::jmax(0, timeoutMs));
    // A few rounds: each ends with the lock, or with a lock file that changed under it (set
    // aside by a repair), which is opened anew.
    for (int round = 0; round < 16; ++round)
    {
        const int fd = openLockFile(path);
        if (fd < 0)
        {
            const int error = errno;
            struct stat there {};
            const bool present = ::lstat(path.c_str(), &there) == 0;
            if (!present || (error != kLockNotRegular && error != EACCES && error != EPERM && error != ELOOP
                             && error != EISDIR && error != ENXIO))
            {
                m_reason = present || error == ENOENT ? errorText(error)
                                                      : "no lock file can be created there: " + errorText(error);
                return;
            }
            if (!setAsideUnusable(lockFile, deadline))
                return;
            continue;
        }
        const int locked = lockUntil(fd, deadline, m_giveUp);
        if (locked == 0 && stillThere(fd, path))
        {
            m_fd = fd;
            return;
        }
        ::close(fd);
        if (locked == EWOULDBLOCK)
            return;
        if (locked != 0)
        {
            m_reason = "the file system takes no locks (" + errorText(locked) + ")";
            m_unsupported = true;
            return;
        }
    }
    m_reason = "the lock file kept being replaced";
}

cUserFile::ScopedLock::~ScopedLock()
{
    if (m_fd >= 0)
    {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}
