#include "plugin/userdata/cUserFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Opens a new temporary file in the folder under a short name, so that a target whose own name
// is near the file-system limit can still be replaced.
int createTemporary(const juce::File& folder, int mode, std::string& path)
{
    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        path = pathOf(folder.getChildFile(".q7r-" + juce::String::toHexString(random.nextInt64()) + ".tmp"));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                              static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}
}

cUserFile::ReadResult cUserFile::read(const juce::File& file, juce::int64 maxSize)
{
    ReadResult result;
    const auto path = pathOf(file);
    // Non-blocking: opening a FIFO for reading must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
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
        // The size may change while it is read; never more than the limit is taken.
        juce::MemoryOutputStream out(static_cast<size_t>(info.st_size));
        char buffer[16384];
        result.status = ReadStatus::ok;
        for (;;)
        {
            const auto got = ::read(fd, buffer, sizeof(buffer));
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
            if (static_cast<juce::int64>(out.getDataSize()) + got > maxSize)
            {
                result.status = ReadStatus::tooLarge;
                result.reason = "larger than " + juce::String(maxSize) + " bytes";
                break;
            }
            out.write(buffer, static_cast<size_t>(got));
        }
        if (result.ok())
            result.data = out.getMemoryBlock();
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

bool cUserFile::replace(const juce::File& file, const void* data, size_t size, juce::String* reason, int newFileMode,
                        const std::function<bool()>& unchanged)
{
    const auto target = resolveLinks(file);
    const auto targetPath = pathOf(target);
    struct stat info {};
    const bool exists = ::lstat(targetPath.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
    {
        setReason(reason, describeKind(info.st_mode));
        return false;
    }

    std::string tempPath;
    const int fd = createTemporary(target.getParentDirectory(), exists ? 0600 : newFileMode, tempPath);
    if (fd < 0)
    {
        setReason(reason, errorText(errno));
        return false;
    }
    step("temporary file created");
    // The replaced file's group and mode carry over (the group first: a change of group clears
    // the set-group-ID bit); set on our own new file, through its descriptor. A group the user
    // is not in cannot be given, and the file then takes the user's own.
    if (exists)
    {
        (void) ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
        (void) ::fchmod(fd, info.st_mode & 07777);
    }
    bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    if (ok)
        step("temporary file written");
    if (ok && unchanged && !unchanged())
    {
        ::unlink(tempPath.c_str());
        setReason(reason, changedMeanwhile);
        return false;
    }
    if (ok && ::rename(tempPath.c_str(), targetPath.c_str()) != 0)
    {
        ok = false;
        error = errno;
    }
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
        const auto copy = file.getSiblingFile(file.getFileName() + "." + label + (n > 1 ? "-" + juce::String(n) : ""));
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
    const auto path = pathOf(file);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return {};
    for (int n = 1; n < 100; ++n)
    {
        const auto aside = file.getSiblingFile(file.getFileName() + "." + label + (n > 1 ? "-" + juce::String(n) : ""));
        struct stat taken {};
        if (::lstat(pathOf(aside).c_str(), &taken) == 0)
            continue;
        if (::rename(path.c_str(), pathOf(aside).c_str()) == 0)
            return aside;
        setReason(reason, describeKind(info.st_mode) + ", and it cannot be moved: " + errorText(errno));
        return {};
    }
    setReason(reason, describeKind(info.st_mode) + ", and every name to move it to is taken");
    return {};
}

std::function<void(const char*)>& cUserFile::stepHook()
{
    static std::function<void(const char*)> hook;
    return hook;
}

namespace
{
// The lock file opened: created when missing, read-only when it may not be written (a lock
// needs no more). -1 with errno when it cannot be; a link is never followed.
int openLockFile(const std::string& path)
{
    const int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_RDWR | flags, 0600);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_RDONLY | (flags & ~O_CREAT));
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
}

cUserFile::ScopedLock::ScopedLock(const juce::File& lockFile, int timeoutMs)
{
    const auto path = pathOf(lockFile);
    int fd = openLockFile(path);
    struct stat there {};
    if (fd < 0 && errno != EACCES && ::lstat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode))
    {
        // Not a lock file (a folder, a FIFO, a link): moved aside whole, never opened or
        // followed, and a lock file made in its place.
        for (int n = 1; n < 100 && m_setAside == juce::File(); ++n)
        {
            const auto aside = lockFile.getSiblingFile(lockFile.getFileName() + ".aside" + (n > 1 ? "-" + juce::String(n) : ""));
            struct stat taken {};
            if (::lstat(pathOf(aside).c_str(), &taken) == 0)
                continue;
            if (::rename(path.c_str(), pathOf(aside).c_str()) != 0)
                break;
            m_setAside = aside;
        }
        if (m_setAside != juce::File())
            fd = openLockFile(path);
        else
            errno = kLockNotRegular;
    }
    if (fd < 0)
    {
        m_reason = errno == kLockNotRegular ? juce::String("the lock file is not a regular file and cannot be moved aside")
                                        : errorText(errno);
        return;
    }
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(juce::jmax(0, timeoutMs));
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            m_fd = fd;
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() >= deadline)
            break;
        juce::Thread::sleep(2);
    }
    ::close(fd);
}

cUserFile::ScopedLock::~ScopedLock()
{
    if (m_fd >= 0)
    {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}
