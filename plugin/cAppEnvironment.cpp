/*
 * Keeps the product's service addresses, with an override that only accepts loopback HTTP and is
 * guarded by a mutex, and stores the user's chat key in a small XML file. Reading goes through
 * cUserFile and cUserXml and checks the key's characters. It then tightens the file's mode with
 * POSIX calls before the key is returned. Writing builds the XML, writes it to an owner-only
 * temporary sibling created with O_EXCL, syncs it and renames it over the target. Every failure
 * path logs a fixed message and yields an empty key or false.
 */
#include "plugin/cAppEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "core/runtime/cLog.h"
#include "plugin/cPluginPath.h"
#include "plugin/userdata/cUserFile.h"
#include "plugin/userdata/cUserXml.h"

namespace
{
// Owner read and write, nothing for group or others (0600); used both for fchmod and as the
// temporary file's creation mode.
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// Empty strings mean no override, and the getters then fall back to the Info record; one mutex
// guards both strings so a reader never sees one changed without the other.
struct ServiceOverride
{
    std::mutex lock;
    juce::String chatUrl;
    juce::String versionUrl;
};

// Function-local static: built on first use, with thread-safe initialisation, and kept until
// program exit.
ServiceOverride& getOverride()
{
    static ServiceOverride instance;
    return instance;
}

bool isLoopbackHttp(const juce::String& url)
{
    if (!url.startsWith("http://127.0.0.1:"))
        return false;
    const auto rest = url.substring(17);
    const auto port = rest.upToFirstOccurrenceOf("/", false, false);
    return port.isNotEmpty() && port.containsOnly("0123456789") && port.length() <= 5;
}

// write may take fewer bytes than asked, so the loop advances by what was written until nothing is
// left; any error returns false, possibly after part of the data went out.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write(fd, data, size);
        if (written < 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}
}

cAppEnvironment::cAppEnvironment() {}

cAppEnvironment::~cAppEnvironment() {}

const cAppEnvironment::Info* cAppEnvironment::getInfo()
{
    // Built once and returned by address, so callers may keep the pointer for the life of the
    // process.
    static const Info info {
        "Q7RElectricPiano",
        "https://store.kestrano.com/en-gb/product/Q7R-Electric-Piano",
        "https://store.kestrano.com/API/version.php",
        "https://openrouter.ai/api/v1/chat/completions",
        "@preset/q7r-electric-piano-prod",
    };
    return &info;
}

juce::String cAppEnvironment::getChatServiceUrl()
{
    auto& o = getOverride();
    const std::lock_guard<std::mutex> sl(o.lock);
    return o.chatUrl.isNotEmpty() ? o.chatUrl : juce::String(getInfo()->chatServiceUrl);
}

juce::String cAppEnvironment::getVersionCheckUrl()
{
    auto& o = getOverride();
    const std::lock_guard<std::mutex> sl(o.lock);
    return o.versionUrl.isNotEmpty() ? o.versionUrl : juce::String(getInfo()->versionCheckUrl);
}

juce::String cAppEnvironment::getMakerHost()
{
    return juce::String(getInfo()->productPageUrl).fromFirstOccurrenceOf("https://", false, false)
        .upToFirstOccurrenceOf("/", false, false);
}

bool cAppEnvironment::setServiceAddressOverride(const juce::String& chatUrl, const juce::String& versionUrl)
{
    // Both addresses are checked before either is stored, so a refused pair leaves the previous
    // override as it was.
    if (!isLoopbackHttp(chatUrl) || !isLoopbackHttp(versionUrl))
        return false;
    auto& o = getOverride();
    const std::lock_guard<std::mutex> sl(o.lock);
    o.chatUrl = chatUrl;
    o.versionUrl = versionUrl;
    return true;
}

void cAppEnvironment::clearServiceAddressOverride()
{
    auto& o = getOverride();
    const std::lock_guard<std::mutex> sl(o.lock);
    o.chatUrl = {};
    o.versionUrl = {};
}

juce::File cAppEnvironment::getConfigFile()
{
    return cPluginPath().getUserSettingFolder().getChildFile("environment.xml");
}

juce::String cAppEnvironment::getChatApiKey()
{
    return readChatApiKey(getConfigFile());
}

bool cAppEnvironment::setChatApiKey(const juce::String& key)
{
    return writeChatApiKey(getConfigFile(), key);
}

bool cAppEnvironment::isUsableKey(const juce::String& key)
{
    return key.isNotEmpty() && key.length() <= 256
        && key.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.");
}

juce::String cAppEnvironment::readChatApiKey(const juce::File& configFile)
{
    auto& log = cLog::getInstance();
    const auto content = cUserFile::read(configFile);
    // A missing file is the ordinary no-key case and is logged at level 1; every other unusable
    // case below is logged at level 3.
    if (content.status == cUserFile::ReadStatus::missing)
    {
        log.log(1, "No chat service key configured");
        return {};
    }
    std::unique_ptr<juce::XmlElement> root;
    // A read failure leaves root null, so it takes the same branch as broken XML or a wrong root
    // name.
    if (!content.ok())
        log.log(3, "Environment file not read: %s (%s)", configFile.getFullPathName().toRawUTF8(),
                content.reason.toRawUTF8());
    else
        root = cUserXml::parseBytes(content.data.getData(), content.data.getSize(), configFile.getFullPathName());
    if (root == nullptr || !cUserXml::isNamed(*root, "environment"))
    {
        log.log(3, "Unreadable environment file, no chat service key");
        return {};
    }
    auto* element = cUserXml::findChild(*root, "chatApiKey");
    // A missing child or attribute gives an empty string, which isUsableKey refuses.
    const auto key = element != nullptr ? element->getStringAttribute("value").trim() : juce::String();
    if (!isUsableKey(key))
    {
        log.log(3, "No usable chat service key in the environment file");
        return {};
    }
    // A key that was read correctly is still dropped when the file cannot be made, or shown to be,
    // owner-only.
    return makeOwnerOnly(configFile) ? key : juce::String();
}

bool cAppEnvironment::makeOwnerOnly(const juce::File& configFile)
{
    auto& log = cLog::getInstance();
    const auto path = configFile.getFullPathName().toStdString();
    // Never through a link: the mode of a file elsewhere is not this program's to change.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // With O_NOFOLLOW, a link as the last path part makes open fail with ELOOP. Only then is the
    // target checked with stat, which follows the link; it is accepted, unchanged, when group and
    // others have no mode bits.
    if (fd < 0)
    {
        struct stat target {};
        if (errno != ELOOP)
            log.log(3, "The chat service key file could not be opened again, key not used");
        else if (::stat(path.c_str(), &target) == 0 && (target.st_mode & (S_IRWXG | S_IRWXO)) == 0)
            return true;
        else
            log.log(3, "The chat service key file is a link to a file others may read, key not used; make its "
                       "target owner-only (mode 600)");
        return false;
    }
    struct stat info {};
    // fstat works on the descriptor already opened, so the mode is checked and changed on that
    // same file, not on whatever the path names later; a non-regular file is refused.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    {
        log.log(2, "The chat service key file was readable by others; it is now owner-only");
        ok = ::fchmod(fd, kOwnerOnly) == 0;
        if (!ok)
            log.log(3, "The chat service key file could not be made owner-only, key not used");
    }
    ::close(fd);
    return ok;
}

bool cAppEnvironment::writeChatApiKey(const juce::File& configFile, const juce::String& key)
{
    auto& log = cLog::getInstance();
    const auto trimmed = key.trim();
    // An empty or all-blank key means remove; a file that is already absent counts as success.
    if (trimmed.isEmpty())
    {
        if (!configFile.exists())
            return true;
        const bool removed = configFile.deleteFile();
        log.log(removed ? 1 : 3, removed ? "Chat service key removed" : "The chat service key file could not be removed");
        return removed;
    }
    if (!isUsableKey(trimmed))
    {
        log.log(3, "Chat service key not stored: it is not a plain token");
        return false;
    }

    juce::XmlElement root("environment");
    root.createNewChildElement("chatApiKey")->setAttribute("value", trimmed);
    const auto text = root.toString().toStdString();

    cPluginPath().createFolder(configFile.getParentDirectory());
    const auto target = configFile.getFullPathName().toStdString();
    // The temporary file sits beside the target, in the same folder, so rename can replace the
    // target in one step.
    const auto temp = configFile.getSiblingFile(configFile.getFileName() + ".tmp").getFullPathName().toStdString();
    ::unlink(temp.c_str());
    // Any leftover temporary file is unlinked first so that O_EXCL can create a fresh one. O_EXCL
    // also fails rather than open a file or link already there, and mode 0600 applies from
    // creation.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
    if (fd < 0)
    {
        log.log(3, "Chat service key not stored: the file could not be created");
        return false;
    }
    // fsync before rename puts the new content on disk before it replaces the old file.
    const bool written = writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // On any failure the temporary file is removed and the existing target is left untouched.
    if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0)
    {
        ::unlink(temp.c_str());
        log.log(3, "Chat service key not stored: the file could not be written");
        return false;
    }
    log.log(1, "Chat service key stored");
    return true;
}
