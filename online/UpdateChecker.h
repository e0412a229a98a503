#pragma once

#include <atomic>
#include <memory>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

// How the update checker reports to its owner, on the message thread.
class UpdateCheckerDelegate
{
public:
    virtual void updateAvailable() {}
    virtual void updateCheckFailed(juce::String message) { juce::ignoreUnused(message); }

protected:
    ~UpdateCheckerDelegate() = default;
};

// Asks the maker's version endpoint once whether a newer release exists (an HTTP POST of the
// form parameters "app" and "os", answered by XML whose root holds <version number link>) and
// reports on the message thread. Destruction cancels a running check and joins it.
class UpdateChecker : public juce::Thread, private juce::AsyncUpdater, private juce::Timer
{
public:
    static constexpr int kBufferSize = 32768;
    static constexpr int kConnectionTimeoutMs = 3000;
    // The whole check, from the start to the last byte: a reply that trickles in is cut off.
    static constexpr int kDeadlineMs = 10000;

    UpdateChecker();
    ~UpdateChecker() override;

    // Starts the check; the delegate is set first. Once per checker.
    void checkForUpdates();

    void run() override;

    // Fetches and parses the reply, keeps the latest version and link; true when newer.
    bool checkReply();
    // The reply text, or empty when anything went wrong (no connection, error, a status other
    // than 200 (redirects are not followed), cut short, past the deadline, larger than the
    // buffer, not UTF-8).
    juce::String fetchVersionInfo();

    static juce::URL getVersionCheckUrl();
    static juce::String getOsName() { return "Linux"; }
    // Reads "major.minor.patch" as the checker does everywhere: missing parts are 0, each part
    // stops at its first non-digit.
    static void parseVersion(const juce::String& text, int& major, int& minor, int& patch);
    // The same version as "major.minor.patch" of whole digit strings (leading zeros dropped),
    // however many digits a part has.
    static juce::String normaliseVersion(const juce::String& text);
    // Below, equal to or above zero as version a is older than, equal to or newer than b; each
    // part compared as a number of any length, without overflow.
    static int compareVersions(const juce::String& a, const juce::String& b);

    // The download link may be opened only when it is an https address on the maker's host,
    // with no credentials, port, spaces or control characters.
    static bool isTrustedDownloadLink(const juce::String& link);
    // Opens the download link in the desktop's browser, without a shell; false (nothing
    // started) for a link that is not trusted or when the browser could not be started.
    bool openDownloadLink() const;
    // Test seam: what starts the browser, given the trusted link.
    static bool (*launchBrowser)(const juce::String& link);

    // The overall deadline of a check; tests shorten it.
    int deadlineMs = kDeadlineMs;

    bool newerVersionFound = false;
    juce::String errorMessage;
    UpdateCheckerDelegate* delegate = nullptr;
    int currentMajor = 0, currentMinor = 0, currentPatch = 0;
    int latestMajor = 0, latestMinor = 0, latestPatch = 0;
    // The announced version as normaliseVersion gives it: what the musician is offered.
    juce::String latestVersion;
    // The newer version as the offer names it: latestVersion, or the three numbers where only
    // they were set.
    juce::String getLatestVersionText() const;
    juce::String downloadLink;

private:
    void handleAsyncUpdate() override;
    // Message thread: ends a check that has run past its deadline.
    void timerCallback() override;
    void cancelStream();
    static bool launchWithoutShell(const juce::String& link);

    std::atomic<bool> timedOut { false };
    // The version address is https and its certificate was not accepted.
    bool certificateRefused = false;
    juce::uint32 deadline = 0;

    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> stream;

    JUCE_DECLARE_NON_COPYABLE(UpdateChecker)
};
