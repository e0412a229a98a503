#include "plugin/userdata/PresetRequestOrder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/runtime/cLog.h"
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
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
}

bool PresetRequestOrder::tryTake(juce::int64& number, int maxWaitMs) const
{
    const auto path = folder.getChildFile(sequenceFileName).getFullPathName().toStdString();
    const Descriptor file { ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600) };
    struct stat info {};
    if (folder == juce::File() || file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        cLog::getInstance().log(2, "The order of preset changes cannot be kept in %s: the clock orders them",
                                path.c_str());
        number = clockMicroseconds();
        return true;
    }
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(juce::jmax(0, maxWaitMs));
    while (::flock(file.fd, LOCK_EX | LOCK_NB) != 0)
    {
        if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep(1);
    }
    // Written in place, whole in one write: a program killed at any moment leaves the old number
    // or the new one (the lock goes with it).
    char text[kDigits + 2] = {};
    const auto got = ::pread(file.fd, text, kDigits, 0);
    const auto stored = got > 0 ? std::strtoll(text, nullptr, 10) : 0;
    number = juce::jmax<juce::int64>(stored, clockMicroseconds());
    std::snprintf(text, sizeof(text), "%0*lld\n", kDigits, static_cast<long long>(number + 1));
    if (::pwrite(file.fd, text, kDigits + 1, 0) != kDigits + 1)
        cLog::getInstance().log(2, "Cannot write %s: the clock orders the next preset change", path.c_str());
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
    const auto content = cUserFile::read(folder.getChildFile(changesFileName), kMostBytes);
    juce::var root;
    juce::String why;
    if (!content.ok()
        || !PresetLibraryReader::parseJson(std::string(static_cast<const char*>(content.data.getData()),
                                                       content.data.getSize()),
                                           root, why))
        return changes;
    if (auto* object = root.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (property.value.isInt() || property.value.isInt64())
                if (const auto number = static_cast<juce::int64>(property.value); number > 0)
                    changes[property.name.toString()] = number;
    return changes;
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
    if (!cUserFile::replace(folder.getChildFile(changesFileName), text.data(), text.size(), &why, 0600))
        cLog::getInstance().log(3, "Cannot record the last change of preset file %s: %s", presetFile.toRawUTF8(),
                                why.toRawUTF8());
}
