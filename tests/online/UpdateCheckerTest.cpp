/*
 * Exercises UpdateChecker end to end against a loopback HTTP server. Each check points the version
 * address override at the server, starts checkForUpdates, pumps the message loop until the
 * checker's thread stops, then reads the parsed fields and what the delegate received. The tests
 * cover how version strings compare, the exact form POST sent, and which replies count as
 * failures. They also check that redirects are not followed, that the deadline cuts off slow
 * replies, that destroying the checker mid-request cancels it silently, and which download links
 * are opened. The last test swaps xdg-open on PATH to see exactly what argument list the opener
 * gets.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "MessageLoop.h"
#include "online/UpdateChecker.h"
#include "plugin/cAppEnvironment.h"
#include "support/Patience.h"

namespace
{
using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

// Counts each kind of report; calls() adds them up so a test can require exactly one report of
// either kind, or none.
struct RecordingDelegate : UpdateCheckerDelegate
{
    void updateAvailable() override { ++available; }
    void updateCheckFailed(juce::String message) override { failures.add(message); }
    int available = 0;
    juce::StringArray failures;
    int calls() const { return available + failures.size(); }
};

class UpdateCheckerTest : public ::testing::Test
{
protected:
    // The address override is process-wide, so every test clears it when it ends.
    void TearDown() override { cAppEnvironment::clearServiceAddressOverride(); }

    void pointAt(const std::string& versionUrl)
    {
        // Only the version address matters to these tests; the chat address is filled with one the
        // checker never contacts.
        ASSERT_TRUE(cAppEnvironment::setServiceAddressOverride("http://127.0.0.1:1/unused", versionUrl));
    }
    // Runs one check to its report (or none, for an up-to-date answer).
    void check(UpdateChecker& checker, RecordingDelegate& delegate)
    {
        // The delegate must be set before the check starts, because reports come from the thread's
        // result.
        checker.delegate = &delegate;
        checker.checkForUpdates();
        // Waits until the worker thread ends, then drains briefly so any report it posted to the
        // message thread arrives before the assertions.
        ASSERT_TRUE(runMessageLoopUntil([&] { return !checker.isThreadRunning(); }));
        drainMessageLoop(50);
    }

    // Creates the message manager that runMessageLoopUntil and the checker's posted reports depend
    // on.
    juce::ScopedJuceInitialiser_GUI juce;
};

// XML with a version element under a release root; the default link uses https on the expected
// host, so a newer number here leads to an offer.
std::string versionReply(const std::string& number, const std::string& link = "https://store.kestrano.com/download/q7r")
{
    return "<?xml version=\"1.0\"?><release><version number=\"" + number + "\" link=\"" + link + "\"/></release>";
}

// Parts of any length compare as the numbers they are: a 20-digit part neither wraps nor
// saturates, and the version offered is the one announced.
TEST_F(UpdateCheckerTest, VersionsCompareWithoutOverflow)
{
    struct Case
    {
        const char* a;
        const char* b;
        int order;
    };
    // Parts compare numerically: 2.0.10 beats 2.0.9, 02.00.001 equals 2.0.1, and missing parts
    // count as zero, so "" equals 0.0.0 and 1.99 is below 2. 4294967297 is 2^32+1, so a 32-bit
    // wrap would turn the middle part into 1 and make the versions equal.
    const Case cases[] = {
        { "12345678901234567890.0.0", "2.0.0", 1 },
        { "2.0.0", "99999999999999999999", -1 },
        { "2.4294967297.0", "2.1.0", 1 },
        { "2.0.0", "2.0.0", 0 },
        { "02.00.001", "2.0.1", 0 },
        { "2.0.10", "2.0.9", 1 },
        { "1.99", "2", -1 },
        { "", "0.0.0", 0 },
        { "2.0.1-beta", "2.0.1", 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(UpdateChecker::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, so the comparison is checked in both
        // directions.
        EXPECT_EQ(UpdateChecker::compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
    // A leading zero is dropped, the non-numeric part becomes 0, and the result is padded to three
    // parts.
    EXPECT_EQ(UpdateChecker::normaliseVersion("012345678901234567890.x"), "12345678901234567890.0.0");

    LoopbackHttpServer server([](const Request&) { return Reply { 200, versionReply("12345678901234567890.0.0"), "text/xml" }; });
    pointAt(server.url("/API/version.php"));
    UpdateChecker checker;
    RecordingDelegate delegate;
    check(checker, delegate);
    EXPECT_TRUE(checker.newerVersionFound);
    // latestVersion holds the normalised form of the announced text.
    EXPECT_EQ(checker.latestVersion, "12345678901234567890.0.0");
}

TEST_F(UpdateCheckerTest, AsksTheEndpointWithAFormPostAndComparesVersions)
{
    struct Case
    {
        const char* name;
        std::string body;
        bool newer;
        int major, minor, patch;
    };
    // The running version compares as 2.0.0 in these cases: 2.0.1 is newer while 2.0.0 and 1.9.9
    // are not. The parsed parts are filled in even when the link blocks the offer. A missing
    // number is not a failure, just nothing newer.
    const Case cases[] = {
        { "patch newer", versionReply("2.0.1"), true, 2, 0, 1 },
        { "same", versionReply("2.0.0"), false, 2, 0, 0 },
        { "older", versionReply("1.9.9"), false, 1, 9, 9 },
        { "bare major", versionReply("3"), true, 3, 0, 0 },
        { "suffix after digits", versionReply("2.0.1-beta"), true, 2, 0, 1 },
        { "minor newer, patch lower", versionReply("2.1.0"), true, 2, 1, 0 },
        { "no number", "<r><version link=\"https://store.kestrano.com/d\"/></r>", false, 0, 0, 0 },
        // Newer, but its download button would open nothing: no update is offered.
        { "newer, link on another host", versionReply("2.0.1", "https://example.net/q7r"), false, 2, 0, 1 },
        { "newer, plain http link", versionReply("2.0.1", "http://store.kestrano.com/q7r"), false, 2, 0, 1 },
        { "newer, no link", "<r><version number=\"2.0.1\"/></r>", false, 2, 0, 1 },
        { "over several lines", "<?xml version=\"1.0\"?>\r\n<release>\r\n\t<version number=\"2.0.1\" link=\"https://store.kestrano.com/download/q7r\"/>\n</release>\n",
          true, 2, 0, 1 },
    };
    for (const auto& c : cases)
    {
        LoopbackHttpServer server([&](const Request&) { return Reply { 200, c.body, "text/xml" }; });
        pointAt(server.url("/API/version.php"));
        UpdateChecker checker;
        RecordingDelegate delegate;
        check(checker, delegate);

        EXPECT_EQ(checker.newerVersionFound, c.newer) << c.name;
        // An offer is reported exactly once and only when newerVersionFound is set; none of these
        // usable replies is a failure.
        EXPECT_EQ(delegate.available, c.newer ? 1 : 0) << c.name;
        EXPECT_TRUE(delegate.failures.isEmpty()) << c.name;
        EXPECT_EQ(checker.latestMajor, c.major) << c.name;
        EXPECT_EQ(checker.latestMinor, c.minor) << c.name;
        EXPECT_EQ(checker.latestPatch, c.patch) << c.name;

        const auto requests = server.getRequests();
        // One request per check: a POST of a form-encoded body naming the app and the OS.
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, "/API/version.php");
        EXPECT_EQ(requests[0].body, "app=Q7RElectricPiano&os=Linux");
        EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded");
    }
}

TEST_F(UpdateCheckerTest, AnyUnusableAnswerIsReportedAsAFailure)
{
    // The server sends 30 bytes and then stops, so the body never completes.
    Reply stalled { 200, versionReply("9.0.0") };
    stalled.stallAfterBytes = 30;
    struct Case
    {
        const char* name;
        Reply reply;
    };
    // The cases cover an empty reply, an error status, replies that are not XML, a version element
    // that is not a child of the root, and a reply longer than kBufferSize. They also cover
    // invalid UTF-8 and version numbers too long to accept; a 41-character number fails while the
    // 20-digit one above passed.
    const Case cases[] = {
        { "empty", Reply { 200, "" } },
        { "empty error page", Reply { 500, "" } },
        { "not XML", Reply { 200, "{\"version\":{\"number\":\"9.0.0\"}}" } },
        { "no version child", Reply { 200, "<release><latest number=\"9.0.0\"/></release>" } },
        { "version is the root", Reply { 200, "<version number=\"9.0.0\" link=\"x\"/>" } },
        { "larger than the buffer", Reply { 200, versionReply("9.0.0") + std::string(UpdateChecker::kBufferSize, ' ') } },
        { "stalled body", stalled },
        // A newer version, but the reply holds an overlong form (in a comment the parser skips).
        { "overlong UTF-8", Reply { 200, versionReply("9.0.0") + "<!-- \xc0\xbe -->" } },
        // Far longer than any release number: not a version, and never shown.
        { "20,000-digit version", Reply { 200, versionReply(std::string(20000, '9')) } },
        { "41-character version", Reply { 200, versionReply("9." + std::string(39, '0')) } },
    };
    for (const auto& c : cases)
    {
        LoopbackHttpServer server([&](const Request&) { return c.reply; });
        pointAt(server.url("/API/version.php"));
        UpdateChecker checker;
        RecordingDelegate delegate;
        check(checker, delegate);
        // Every failure leaves newerVersionFound false and latestVersion empty, and sends one
        // report with the fixed message.
        EXPECT_FALSE(checker.newerVersionFound) << c.name;
        EXPECT_TRUE(checker.latestVersion.isEmpty()) << c.name;
        EXPECT_EQ(delegate.calls(), 1) << c.name;
        EXPECT_EQ(delegate.failures, juce::StringArray { "Error while checking for updates!" }) << c.name;
    }

    // Nothing listens on this port, so a connection that never opens is reported with the same
    // message.
    pointAt("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::findUnusedPort()) + "/API/version.php");
    UpdateChecker checker;
    RecordingDelegate delegate;
    check(checker, delegate);
    EXPECT_EQ(delegate.failures, juce::StringArray { "Error while checking for updates!" });
}

// A redirect is not followed (it could lead anywhere) and a reply that trickles in is cut off at
// the check's deadline: both are failures, reported once.
TEST_F(UpdateCheckerTest, RedirectsAndSlowRepliesAreFailures)
{
    LoopbackHttpServer elsewhere([](const Request&) { return Reply { 200, versionReply("9.0.0"), "text/xml" }; });
    Reply redirect { 302, versionReply("9.0.0"), "text/xml" };
    redirect.location = elsewhere.url("/API/version.php");
    Reply trickle { 200, versionReply("9.0.0") + std::string(20000, ' '), "text/xml" };
    trickle.trickleBytes = 100;
    // About 20,070 bytes sent 100 at a time with 50 ms pauses gives roughly 200 pauses, which is
    // about 10 s.
    trickle.tricklePause = std::chrono::milliseconds(50); // 10 s for the whole reply
    struct Case
    {
        const char* name;
        Reply reply;
    };
    const Case cases[] = { { "redirect", redirect }, { "trickle", trickle } };
    for (const auto& c : cases)
    {
        LoopbackHttpServer server([&](const Request&) { return c.reply; });
        pointAt(server.url("/API/version.php"));
        UpdateChecker checker;
        // The deadline is set before the check starts; at 1 s, the 4 s bound below shows the
        // deadline ended the check and not the trickle.
        checker.deadlineMs = 1000;
        RecordingDelegate delegate;
        const auto started = juce::Time::getMillisecondCounter();
        check(checker, delegate);
        EXPECT_LT(juce::Time::getMillisecondCounter() - started, 4000u) << c.name;
        EXPECT_FALSE(checker.newerVersionFound) << c.name;
        EXPECT_TRUE(checker.latestVersion.isEmpty()) << c.name;
        EXPECT_EQ(delegate.calls(), 1) << c.name;
        EXPECT_EQ(delegate.failures, juce::StringArray { "Error while checking for updates!" }) << c.name;
    }
    EXPECT_TRUE(elsewhere.getRequests().empty());
}

TEST_F(UpdateCheckerTest, ClosingDuringACheckCancelsItAndReportsNothing)
{
    Reply stalled { 200, versionReply("9.0.0") };
    stalled.stallAfterBytes = 30;
    LoopbackHttpServer server([&](const Request&) { return stalled; });
    pointAt(server.url("/API/version.php"));
    RecordingDelegate delegate;
    auto checker = std::make_unique<UpdateChecker>();
    checker->delegate = &delegate;
    checker->checkForUpdates();
    // Waits for the request to arrive, then sleeps so the thread is blocked reading the stalled
    // body when the checker is destroyed.
    ASSERT_TRUE(runMessageLoopUntil([&] { return !server.getRequests().empty(); }));
    juce::Thread::sleep(100);

    const auto started = juce::Time::getMillisecondCounter();
    checker.reset();
    // Destruction has to stop the thread quickly instead of waiting for a body that never arrives.
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 2500u);
    drainMessageLoop(200);
    // Even after draining the queue, the delegate was never called, so no report outlives the
    // checker.
    EXPECT_EQ(delegate.calls(), 0);
}

juce::StringArray launched;
// Matches the launchBrowser signature and returns true, so openDownloadLink's result depends only
// on the link check.
bool recordLaunch(const juce::String& link)
{
    launched.add(link);
    return true;
}

TEST_F(UpdateCheckerTest, OnlyAnHttpsLinkOnTheMakersHostIsOpened)
{
    struct Case
    {
        const char* link;
        bool opened;
    };
    // Accepted: https on the expected host in any letter case, with or without a path, query or
    // fragment. Rejected: plain http, a longer host, user info, the host only in the query, an
    // explicit port, whitespace, a newline, a backslash, other schemes, option-like text and an
    // empty link.
    const Case cases[] = {
        { "https://store.kestrano.com/download/q7r-2.0.1.tar.gz", true },
        { "https://STORE.kestrano.com/download?v=2.0.1#notes", true },
        { "https://store.kestrano.com", true },
        { "http://store.kestrano.com/download", false },
        { "https://store.kestrano.com.example.net/download", false },
        { "https://store.kestrano.com@example.net/download", false },
        { "https://example.net/?store.kestrano.com", false },
        { "https://store.kestrano.com:8443/download", false },
        { "https://store.kestrano.com/a b", false },
        { "https://store.kestrano.com/a\n--new-window", false },
        { "https://store.kestrano.com\\@example.net/", false },
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
        { "--help", false },
        { "", false },
    };
    auto* const original = UpdateChecker::launchBrowser;
    UpdateChecker::launchBrowser = &recordLaunch;
    for (const auto& c : cases)
    {
        launched.clear();
        UpdateChecker checker;
        checker.downloadLink = c.link;
        EXPECT_EQ(UpdateChecker::isTrustedDownloadLink(c.link), c.opened) << c.link;
        EXPECT_EQ(checker.openDownloadLink(), c.opened) << c.link;
        // An accepted link reaches the opener exactly once and unchanged; a rejected one never
        // reaches it.
        EXPECT_EQ(launched, c.opened ? juce::StringArray { c.link } : juce::StringArray {}) << c.link;
    }
    UpdateChecker::launchBrowser = original;
}
}

namespace
{
TEST(UpdateCheckerBrowser, TheLinkReachesTheOpenerAsOneArgumentWithoutAShell)
{
    // A stand-in opener first on the search path records what it was given.
    const auto folder = juce::File::createTempFile("opener");
    ASSERT_TRUE(folder.createDirectory());
    const auto record = folder.getChildFile("argv.txt");
    const auto marker = folder.getChildFile("injected");
    const auto opener = folder.getChildFile("xdg-open");
    // The script writes its argument count and first argument to a .part file and renames it, so
    // the poll below never reads a half-written record.
    ASSERT_TRUE(opener.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + record.getFullPathName() + ".part\"\n"
                                       "mv \"" + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n",
                                       false, false, "\n"));
    ASSERT_TRUE(opener.setExecutePermission(true));
    const juce::String oldPath = juce::SystemStats::getEnvironmentVariable("PATH", {});
    ::setenv("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    UpdateChecker checker;
    // The link holds ;, ${IFS}, $(...) and &, which a shell would split or run.
    checker.downloadLink = "https://store.kestrano.com/d?v=2;touch${IFS}" + marker.getFullPathName() + "&x=$(id)";
    const bool opened = checker.openDownloadLink();
    ::setenv("PATH", oldPath.toRawUTF8(), 1);
    ASSERT_TRUE(opened);

    // The opener may run after openDownloadLink returns, so the test polls for the record until
    // the patience limit.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(testsupport::kPatienceMs);
    while (!record.existsAsFile() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep(20);
    // One argument, equal to the whole link, and no marker file: the link was passed literally and
    // no shell ran the touch.
    EXPECT_EQ(record.loadFileAsString(), "1\n" + checker.downloadLink + "\n");
    EXPECT_FALSE(marker.exists());
    folder.deleteRecursively();
}
}
