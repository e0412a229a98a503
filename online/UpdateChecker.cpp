/*
 * Checks for a newer release and opens its download page. checkForUpdates starts a background
 * thread that fetches a short XML reply from the version address, reads the "number" and "link" of
 * its "version" element, and compares that number with the running version. A 100 ms timer on the
 * calling thread cancels the shared stream once the deadline passes. streamLock guards the stream,
 * which the worker creates and the timer and destructor cancel. When the worker ends without being
 * told to exit, an async update hands the delegate the news or the error text. openDownloadLink
 * accepts only an https link on the maker's host and hands it to the opener.
 */
#include "online/UpdateChecker.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/runtime/cLog.h"
#include "online/WebRequestThread.h"
#include "plugin/cAppEnvironment.h"
#include "plugin/userdata/cUserXml.h"
#include "plugin/cUtf8.h"

namespace
{
// The running program's version, as the processor reports it.
constexpr const char* kCurrentVersion = "2.0.0";
// Given when no "version" element came back and no refused certificate was detected.
constexpr const char* kCheckFailed = "Error while checking for updates!";
constexpr const char* kCertificateRefused =
    "Error while checking for updates: the update server's certificate was not accepted, so no secure connection "
    "was made. Check the system's date and certificates, or a proxy that intercepts secure connections.";
// Longer links are refused by isTrustedDownloadLink before any character is inspected.
constexpr int kMaxLinkLength = 2048;
// Far beyond any release number (three parts of ten digits each with room to spare); a longer
// text is not a version, and is neither compared nor shown.
constexpr int kMaxVersionLength = 40;
}

// A plain function pointer that can be reassigned; openDownloadLink opens nothing while it is
// null.
bool (*UpdateChecker::launchBrowser)(const juce::String& link) = &UpdateChecker::launchWithoutShell;

UpdateChecker::UpdateChecker() : juce::Thread("Updating")
{
    // The running version is split once here. It is the reference for every later check.
    parseVersion(kCurrentVersion, currentMajor, currentMinor, currentPatch);
}

UpdateChecker::~UpdateChecker()
{
    // A running check is cancelled rather than waited out; the join then takes a moment.
    stopTimer();
    // The order matters. The worker is told to exit, then the stream is cancelled so a blocked
    // connect or read returns, and only then is the thread joined with no time limit.
    signalThreadShouldExit();
    cancelStream();
    stopThread(-1);
    {
        const juce::ScopedLock sl(streamLock);
        // The stream is released only after the worker has stopped. Until then it may still be
        // reading through its raw pointer.
        stream.reset();
    }
    // A completion already queued must not reach the delegate through a destroyed object.
    cancelPendingUpdate();
}

void UpdateChecker::checkForUpdates()
{
    timedOut = false;
    // The deadline lives on the wrapping 32-bit millisecond counter. A negative deadlineMs counts
    // as 0.
    deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(juce::jmax(0, deadlineMs));
    if (startThread(juce::Thread::Priority::background))
        startTimer(100);
}

void UpdateChecker::cancelStream()
{
    const juce::ScopedLock sl(streamLock);
    if (stream != nullptr)
        stream->cancel();
}

void UpdateChecker::timerCallback()
{
    if (!isThreadRunning())
    {
        stopTimer();
        return;
    }
    // The signed difference stays correct across the counter's wrap. With deadline 4294967290 and
    // now 10, the unsigned difference is 16, which is positive, so the check counts as late.
    // timedOut makes the cancel and the log happen once.
    if (static_cast<juce::int32>(juce::Time::getMillisecondCounter() - deadline) > 0 && !timedOut)
    {
        cLog::getInstance().log(2, "Update check cancelled: no complete answer in %d ms", deadlineMs);
        timedOut = true;
        cancelStream();
    }
}

void UpdateChecker::run()
{
    newerVersionFound = checkReply();
    // The result is stored before the async update, so handleAsyncUpdate reads it on the message
    // thread.
    if (!threadShouldExit())
        triggerAsyncUpdate();
}

void UpdateChecker::handleAsyncUpdate()
{
    if (newerVersionFound && delegate != nullptr)
        delegate->updateAvailable();
    if (errorMessage.isNotEmpty() && delegate != nullptr)
        delegate->updateCheckFailed(errorMessage);
}

juce::URL UpdateChecker::getVersionCheckUrl()
{
    return juce::URL(cAppEnvironment::getVersionCheckUrl());
}

void UpdateChecker::parseVersion(const juce::String& text, int& major, int& minor, int& patch)
{
    // Double quotes act as quote characters and absent parts become 0. For example, "2.1" gives 2,
    // 1 and 0.
    const auto tokens = juce::StringArray::fromTokens(text, ".", "\"");
    auto part = [&tokens](int index) {
        return index < tokens.size() ? cUserXml::parseInt(tokens[index]) : 0;
    };
    major = part(0);
    minor = part(1);
    patch = part(2);
}

juce::String UpdateChecker::getLatestVersionText() const
{
    if (latestVersion.isNotEmpty())
        return latestVersion;
    return juce::String(latestMajor) + "." + juce::String(latestMinor) + "." + juce::String(latestPatch);
}

juce::String UpdateChecker::normaliseVersion(const juce::String& text)
{
    const auto tokens = juce::StringArray::fromTokens(text, ".", "\"");
    juce::StringArray parts;
    for (int index = 0; index < 3; ++index)
    {
        const auto token = index < tokens.size() ? tokens[index].trimStart() : juce::String();
        // Each part keeps its leading digits without leading zeros. For example, "2.010.x3"
        // becomes "2.10.0".
        auto digits = token.initialSectionContainingOnly("0123456789").trimCharactersAtStart("0");
        parts.add(digits.isEmpty() ? juce::String("0") : digits);
    }
    return parts.joinIntoString(".");
}

int UpdateChecker::compareVersions(const juce::String& a, const juce::String& b)
{
    const auto left = juce::StringArray::fromTokens(normaliseVersion(a), ".", "");
    const auto right = juce::StringArray::fromTokens(normaliseVersion(b), ".", "");
    for (int index = 0; index < 3; ++index)
    {
        // Without leading zeros, the longer number is the larger; of equal length, the text
        // order of digits is the number order.
        const auto& l = left[index];
        const auto& r = right[index];
        // For example, "10" against "9" has lengths 2 and 1, so it returns 1. Plain text order
        // would put "10" first.
        if (l.length() != r.length())
            return l.length() < r.length() ? -1 : 1;
        if (const int order = l.compare(r); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

juce::String UpdateChecker::fetchVersionInfo()
{
    const auto address = getVersionCheckUrl()
                             .withParameter("app", cAppEnvironment::getInfo()->productId)
                             .withParameter("os", getOsName());
    juce::WebInputStream* active = nullptr;
    {
        const juce::ScopedLock sl(streamLock);
        // The exit and time-out flags are checked under the same lock the timer cancels under. A
        // cancel that came before the stream existed is therefore not missed.
        if (threadShouldExit() || timedOut)
            return {};
        stream = std::make_unique<juce::WebInputStream>(address, true);
        // A redirect could lead anywhere; the answer must come from the version address itself.
        stream->withConnectionTimeout(kConnectionTimeoutMs).withNumRedirectsToFollow(0);
        active = stream.get();
    }
    // active stays valid after the lock is released, because only the destructor resets the
    // stream, and it does so after the join.
    const bool connected = active->connect(nullptr);
    // No status at all: the network library alone can tell a certificate it refused.
    if (active->getStatusCode() <= 0 && !threadShouldExit() && !timedOut)
        certificateRefused = WebRequestThread::isCertificateRefused(address, kConnectionTimeoutMs);
    if (!connected || threadShouldExit() || timedOut || active->isError())
        return {};
    if (active->getStatusCode() != 200)
    {
        cLog::getInstance().log(2, "Update check: the version address answered with status %d",
                                active->getStatusCode());
        return {};
    }

    // One byte stays free for the terminating zero; a longer reply is no version answer.
    juce::HeapBlock<char> buffer(kBufferSize, true);
    const auto announced = active->getTotalLength();
    // A length of -1 means none was announced. Any announced length that cannot fit with its
    // terminating zero is refused before reading.
    if (announced >= kBufferSize)
        return {};
    int filled = 0;
    bool overflow = false;
    while (!active->isExhausted())
    {
        if (active->isError() || threadShouldExit() || timedOut)
            break;
        const int room = kBufferSize - 1 - filled;
        if (room <= 0)
        {
            overflow = true;
            break;
        }
        // With a known length, a read never asks past it. For example, with 100 announced and 60
        // filled, the read asks for 40.
        const int wanted = announced >= 0 ? juce::jmin(static_cast<int>(announced) - filled, room) : room;
        const int count = active->read(buffer + filled, wanted);
        if (count < 0 || threadShouldExit() || active->isError())
            break;
        filled += count;
        if (count == 0 || filled == announced)
            break;
    }
    // A reply shorter than it announced is treated as no reply.
    if (overflow || threadShouldExit() || timedOut || active->isError() || (announced > 0 && filled < announced))
        return {};
    juce::String text;
    cUtf8::toString(buffer, static_cast<size_t>(filled), text);
    return text;
}

bool UpdateChecker::checkReply()
{
    // Line breaks and tabs are dropped before the XML reader sees the text.
    const auto text = fetchVersionInfo().removeCharacters("\r\n\t");
    auto document = text.isNotEmpty() ? cUserXml::parseText(text, "version reply") : nullptr;
    auto* version = document != nullptr ? cUserXml::findChild(*document, "version") : nullptr;
    if (version == nullptr)
    {
        errorMessage = certificateRefused ? kCertificateRefused : kCheckFailed;
        return false;
    }
    const auto number = version->getStringAttribute("number");
    // This is checked before any parsing, so an absurd number is neither compared nor shown.
    if (number.length() > kMaxVersionLength)
    {
        cLog::getInstance().log(2, "Update check: the announced version is %d characters long, not a version",
                                number.length());
        errorMessage = kCheckFailed;
        return false;
    }
    parseVersion(number, latestMajor, latestMinor, latestPatch);
    latestVersion = normaliseVersion(number);
    downloadLink = version->getStringAttribute("link");

    // The raw number is compared. compareVersions normalises both sides itself.
    const bool newer = compareVersions(number, kCurrentVersion) > 0;
    // An update is offered only with a link the opener will open: otherwise its download
    // button would do nothing.
    if (newer && !isTrustedDownloadLink(downloadLink))
    {
        cLog::getInstance().log(2, "Update check: a newer version is announced without a link to the maker's site");
        return false;
    }
    return newer;
}

bool UpdateChecker::isTrustedDownloadLink(const juce::String& link)
{
    if (link.length() > kMaxLinkLength || !link.startsWith("https://"))
        return false;
    for (auto p = link.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c <= 0x20 || c >= 0x7f || c == '\\')
            return false;
    }
    const auto rest = link.substring(8);
    const int end = rest.indexOfAnyOf("/?#");
    const auto authority = end < 0 ? rest : rest.substring(0, end);
    return authority.equalsIgnoreCase(cAppEnvironment::getMakerHost());
}

bool UpdateChecker::openDownloadLink() const
{
    if (!isTrustedDownloadLink(downloadLink))
    {
        cLog::getInstance().log(2, "Update link not opened: not an https address on the maker's host");
        return false;
    }
    return launchBrowser != nullptr && launchBrowser(downloadLink);
}

bool UpdateChecker::launchWithoutShell(const juce::String& link)
{
    // The link is one argument of the opener, never a command line; the opener runs as a
    // grandchild so that no zombie is left behind, without the host's open files.
    const std::string address = link.toStdString();
    // execvp takes non-const pointers, so the opener's name and the argument are writable copies.
    char opener[] = "xdg-open";
    std::string argument = address;
    char* const argv[] = { opener, argument.data(), nullptr };
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        // The child forks the opener and exits at once. The grandchild is then reparented and
        // reaped outside this process.
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
        {
            ::close_range(3, ~0U, 0);
            ::execvp(opener, argv);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    // The wait is retried after a signal. ECHILD, where the child was already reaped elsewhere,
    // counts as success.
    while (::waitpid(child, &status, 0) < 0)
    {
        if (errno != EINTR)
            return errno == ECHILD;
    }
    // Success means the child forked the grandchild. It does not tell whether the opener itself
    // ran.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
