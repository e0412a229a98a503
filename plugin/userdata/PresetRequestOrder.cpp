#include "plugin/userdata/PresetRequestOrder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/runtime/cLog.h"
#include "plugin/userdata/PresetLibraryHelpers.h"
#include "plugin/userdata/PresetLibraryReader.h"
#include "plugin/userdata/cUserFile.h"

namespace
{
// Far above what the library writes (a few hundred kilobytes).
constexpr juce::int64 kMostBytes = 4 * 1024 * 1024;
// The sequence file holds the next number in this many digits and a line break, always.
constexpr int kDigits = 20;

juce::int64 clockMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

struct Descriptor
{
    int fd = -1;
    ~Descriptor() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// A number of the library's sequence: above 0 and not further ahead of the clock than any
// program of the library could have taken it.
bool plausible(juce::int64 number)
{
    return number > 0 && number <= clockMicroseconds() + PresetRequestOrder::kMostAhead;
}

// The sequence file's number, as the library writes it: kDigits digits and a line break. False
// when it holds anything else.
bool parseSequence(const char* text, ssize_t size, juce::int64& number)
{
    number = 0;
    if (size == 0)
        return true; // new: made by the program that now holds it, or by this one
    if (size != kDigits + 1 || text[kDigits] != '\n')
        return false;
    const auto [end, error] = std::from_chars(text, text + kDigits, number);
    return error == std::errc() && end == text + kDigits && plausible(number);
}
}

void PresetRequestOrder::setAside(const juce::File& file, const juce::String& what, const juce::String& why,
                                  bool keepInPlace) const
{
    // One that opens is copied and written over in place (under its lock); any other moved.
    const auto aside = keepInPlace ? cUserFile::keepCopy(file, "damaged") : presetLibrary::moveAside(file, "damaged");
    if (aside == juce::File() && !keepInPlace)
    {
        cLog::getInstance().log(3, "%s %s cannot be used (%s) nor set aside", what.toRawUTF8(),
                                file.getFullPathName().toRawUTF8(), why.toRawUTF8());
        return;
    }
    const auto message = what + " " + file.getFullPathName() + " could not be used (" + why + "); it was set aside"
                         + (aside != juce::File() ? " as " + aside.getFileName() : juce::String())
                         + " and a new one made. Until then a change asked earlier could land over a later one.";
    cLog::getInstance().log(3, "%s", message.toRawUTF8());
    if (onSetAside)
        onSetAside(message);
}

bool PresetRequestOrder::tryTake(juce::int64& number, int maxWaitMs) const
{
    const auto sequence = folder.getChildFile(sequenceFileName);
    const auto path = sequence.getFullPathName().toStdString();
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(juce::jmax(0, maxWaitMs));
    constexpr const char* what = "The order of preset changes";
    Descriptor file;
    // A file that cannot be opened or is not a file (another user's, mode 000, a folder, FIFO or
    // link) is set aside once and a new one made, so the sequence is not left to the clock for good.
    for (int attempt = 0; folder != juce::File() && attempt < 2; ++attempt)
    {
        file.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        const int error = errno;
        struct stat info {};
        if (file.fd >= 0 && ::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode))
            break;
        const bool opened = file.fd >= 0;
        const bool unusable = opened || error == EACCES || error == EPERM || error == ELOOP || error == EISDIR
                              || error == ENXIO || error == ETXTBSY;
        file.reset();
        if (!unusable || attempt > 0)
            break;
        setAside(sequence, what, opened ? juce::String("not a file") : juce::String(std::strerror(error)));
    }
    if (file.fd < 0)
    {
        cLog::getInstance().log(3, "The order of preset changes cannot be kept in %s: the clock orders them",
                                path.c_str());
        number = clockMicroseconds();
        return true;
    }
    while (::flock(file.fd, LOCK_EX | LOCK_NB) != 0)
    {
        if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep(1);
    }
    // Written in place, whole in one write: a program killed at any moment leaves the old number
    // or the new one (the lock goes with it).
    char text[kDigits + 2] = {};
    const auto got = ::pread(file.fd, text, kDigits + 1, 0);
    juce::int64 stored = 0;
    if (got < 0 || !parseSequence(text, got, stored))
    {
        setAside(sequence, what, "damaged", true);
        stored = 0;
    }
    number = juce::jmax<juce::int64>(stored, clockMicroseconds());
    std::snprintf(text, sizeof(text), "%0*lld\n", kDigits, static_cast<long long>(number + 1));
    if (::pwrite(file.fd, text, kDigits + 1, 0) != kDigits + 1)
        cLog::getInstance().log(3, "Cannot write %s: the clock orders the next preset change", path.c_str());
    return true;
}

juce::int64 PresetRequestOrder::take(int maxWaitMs) const
{
    juce::int64 number = 0;
    if (!tryTake(number, maxWaitMs))
        number = clockMicroseconds();
    return number;
}

std::map<juce::String, juce::int64> PresetRequestOrder::readChanges() const
{
    std::map<juce::String, juce::int64> changes;
    // Read without a lock: the file is only ever replaced whole.
    const auto file = folder.getChildFile(changesFileName);
    // A link at its name is none of the library's: set aside below, never read or written through.
    const auto content = cUserFile::read(file, kMostBytes, false);
    if (content.status == cUserFile::ReadStatus::missing)
        return changes;
    juce::var root;
    juce::String why = content.reason;
    bool usable = content.ok()
                  && PresetLibraryReader::parseJson(std::string(static_cast<const char*>(content.data.getData()),
                                                                content.data.getSize()),
                                                    root, why);
    if (auto* object = usable ? root.getDynamicObject() : nullptr)
    {
        for (const auto& property : object->getProperties())
        {
            const auto number = property.value.isInt() || property.value.isInt64() ? static_cast<juce::int64>(property.value)
                                                                                   : juce::int64 { 0 };
            if (!plausible(number))
            {
                usable = false;
                why = "a number out of range for " + property.name.toString().quoted();
                break;
            }
            changes[property.name.toString()] = number;
        }
    }
    else if (usable)
    {
        usable = false;
        why = "not a JSON object";
    }
    if (usable)
        return changes;
    // Left in place it would hold a preset against every change, or be cut to one entry by the
    // next record; without it, a change asked earlier may land over a later one until it is
    // written anew.
    setAside(file, "The record of each preset's last change", why.isNotEmpty() ? why : juce::String("unreadable"));
    return {};
}

juce::int64 PresetRequestOrder::lastChange(const juce::String& presetFile) const
{
    if (folder == juce::File())
        return 0;
    const auto changes = readChanges();
    const auto found = changes.find(presetFile);
    return found != changes.end() ? found->second : 0;
}

void PresetRequestOrder::changed(const juce::String& presetFile, juce::int64 number) const
{
    if (number <= 0 || presetFile.isEmpty() || folder == juce::File())
        return;
    auto changes = readChanges();
    auto& last = changes[presetFile];
    last = juce::jmax(last, number);
    if (static_cast<int>(changes.size()) > kMostRemembered)
    {
        // The oldest are forgotten: a change still waiting from before them all is rare enough.
        std::vector<juce::int64> numbers;
        for (const auto& entry : changes)
            numbers.push_back(entry.second);
        std::nth_element(numbers.begin(), numbers.end() - kMostRemembered, numbers.end());
        const auto oldestKept = *(numbers.end() - kMostRemembered);
        for (auto it = changes.begin(); it != changes.end();)
            it = it->second < oldestKept ? changes.erase(it) : std::next(it);
    }
    auto object = nlohmann::json::object();
    for (const auto& [name, value] : changes)
        object[name.toStdString()] = value;
    const auto text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    juce::String why;
    if (!cUserFile::replaceOwn(folder.getChildFile(changesFileName), text.data(), text.size(), &why, 0600))
        cLog::getInstance().log(3, "Cannot record the last change of preset file %s: %s", presetFile.toRawUTF8(),
                                why.toRawUTF8());
}
