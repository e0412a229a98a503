/*
 * Tests WebRequestThread, which runs one HTTP request on its own thread and hands a
 * WebRequestResult to its owner on the message thread. Each test starts a request at a loopback
 * server (or at openssl acting as a secure server) and pumps the message loop until the owner has
 * results. The cases cover status and body reporting, no answer at all, bodies that are cut short,
 * too large or not valid UTF-8, and refusing a second request while one is in flight. They also
 * cover silent cancellation when the thread object is destroyed, and naming a refused certificate.
 * The fixture owns the owner, so it outlives each thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "MessageLoop.h"
#include "online/WebRequestThread.h"
#include "support/Patience.h"
#include "support/SpawnedProcess.h"

namespace
{
using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

struct RecordingOwner : WebRequestThreadOwner
{
    void requestFinished(const WebRequestResult& result) override
    {
        // ANDed on every call, so it stays true only if every report arrived on the message
        // thread.
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        results.push_back(result);
    }
    std::vector<WebRequestResult> results;
    bool onMessageThread = true;
};

class WebRequestThreadTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    RecordingOwner owner;

    std::unique_ptr<WebRequestThread> makeThread()
    {
        auto thread = std::make_unique<WebRequestThread>();
        // The owner is set before any startRequest, because the result is delivered to it.
        thread->owner = &owner;
        return thread;
    }
    static juce::URL post(const std::string& address, const juce::String& body = "{}")
    {
        // Adding POST data makes the request a POST carrying that body.
        return juce::URL(juce::String(address)).withPOSTData(body);
    }
    bool waitForResults(size_t count, int timeoutMs = testsupport::kPatienceMs)
    {
        return runMessageLoopUntil([&] { return owner.results.size() >= count; }, timeoutMs);
    }
};

TEST_F(WebRequestThreadTest, ReportsStatusAndBodyOfEveryAnswerOnTheMessageThread)
{
    struct Case
    {
        int status;
        std::string body;
    };
    // Error statuses and an empty body still count as complete answers, and multi-byte UTF-8 must
    // come back byte for byte.
    const Case cases[] = {
        { 200, R"({"choices":[]})" },
        { 429, "slow down" },
        { 503, "" },
        { 200, u8"Grüße \u266A" },
    };
    for (const auto& c : cases)
    {
        LoopbackHttpServer server([&](const Request&) { return Reply { c.status, c.body }; });
        owner.results.clear();
        auto thread = makeThread();
        // Extra headers are newline-separated; the server's header map uses lower-case names.
        ASSERT_TRUE(thread->startRequest(post(server.url("/ask"), "{\"q\":1}"), 5000, "X-One: 1\nX-Two: two"));
        ASSERT_TRUE(waitForResults(1)) << c.status;
        // A short drain after the first result would catch a duplicate report before the size
        // check.
        drainMessageLoop(30);

        ASSERT_EQ(owner.results.size(), 1u) << c.status;
        EXPECT_TRUE(owner.onMessageThread);
        EXPECT_EQ(owner.results[0].statusCode, c.status);
        EXPECT_EQ(owner.results[0].response.toStdString(), c.body);
        EXPECT_TRUE(owner.results[0].complete);

        const auto requests = server.getRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, "/ask");
        EXPECT_EQ(requests[0].body, "{\"q\":1}");
        EXPECT_EQ(requests[0].headers.at("x-one"), "1");
        EXPECT_EQ(requests[0].headers.at("x-two"), "two");
    }
}

TEST_F(WebRequestThreadTest, NoAnswerReportsStatusZeroAndNoBody)
{
    Reply silent;
    silent.stallBeforeHeaders = true;
    LoopbackHttpServer server([&](const Request&) { return silent; });
    // One address refuses the connection; the other accepts it but never sends headers, so the 1 s
    // time-out decides.
    const std::string addresses[] = {
        "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::findUnusedPort()) + "/ask", // nothing listening
        server.url("/ask"), // connected, but no answer within the time-out
    };
    for (const auto& address : addresses)
    {
        owner.results.clear();
        auto thread = makeThread();
        ASSERT_TRUE(thread->startRequest(post(address), 1000, {}));
        ASSERT_TRUE(waitForResults(1)) << address;
        EXPECT_EQ(owner.results[0].statusCode, 0) << address;
        EXPECT_TRUE(owner.results[0].response.isEmpty()) << address;
        EXPECT_FALSE(owner.results[0].complete) << address;
    }
}

TEST_F(WebRequestThreadTest, BodiesCutShortTooLargeOrNotTextAreMarkedIncomplete)
{
    // Exceeds the size limit by 1000 bytes, both with and without a Content-Length header.
    const std::string large(WebRequestThread::kMaxResponseBytes + 1000, 'x');
    struct Case
    {
        const char* name;
        Reply reply;
        bool keepsPartialBody;
    };
    Reply stalled { 200, std::string(2000, 'a') };
    // 700 of 2000 ASCII bytes are sent, so the kept partial body is 700 characters long.
    stalled.stallAfterBytes = 700;
    Reply largeUnannounced { 200, large };
    largeUnannounced.noContentLength = true;
    // Only the stalled body keeps its partial text. Oversized replies and invalid UTF-8 (stray
    // bytes, overlong forms, an encoded surrogate) keep status 200 but lose the body.
    const Case cases[] = {
        { "stalled body", stalled, true },
        { "announced too large", Reply { 200, large }, false },
        { "too large without length", largeUnannounced, false },
        { "not UTF-8", Reply { 200, "\xff\xfe\x80 text" }, false },
        { "overlong UTF-8", Reply { 200, "{\"a\": \"\xc0\xbe\xe0\x80\xbc\"}" }, false },
        { "UTF-8 surrogate", Reply { 200, "{\"a\": \"\xed\xa0\x80\"}" }, false },
    };
    for (const auto& c : cases)
    {
        LoopbackHttpServer server([&](const Request&) { return c.reply; });
        owner.results.clear();
        auto thread = makeThread();
        const auto started = juce::Time::getMillisecondCounter();
        // A one-second time-out: the stalled body must end on it, not on the server.
        ASSERT_TRUE(thread->startRequest(post(server.url("/ask")), 1000, {}));
        ASSERT_TRUE(waitForResults(1)) << c.name;
        EXPECT_LT(juce::Time::getMillisecondCounter() - started, 6000u) << c.name;
        EXPECT_EQ(owner.results[0].statusCode, 200) << c.name;
        EXPECT_FALSE(owner.results[0].complete) << c.name;
        if (c.keepsPartialBody)
            EXPECT_EQ(owner.results[0].response.length(), 700) << c.name;
        else
            EXPECT_TRUE(owner.results[0].response.isEmpty()) << c.name;
    }
}

TEST_F(WebRequestThreadTest, OneRequestAtATimeAndANewOneAfterTheReport)
{
    // The first answer waits until the second request has been refused, however slow the machine.
    std::atomic<bool> answer { false };
    // The handler holds the first answer until the flag is set, bounded by the patience limit, so
    // the second start is sure to happen while the first is in flight.
    LoopbackHttpServer server([&](const Request& r) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPatienceMs);
        while (!answer && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Reply { 200, r.body };
    });
    auto thread = makeThread();
    ASSERT_TRUE(thread->startRequest(post(server.url("/a"), "first"), 5000, {}));
    // Refused with nothing sent; the final count of two requests confirms the second never reached
    // the server.
    EXPECT_FALSE(thread->startRequest(post(server.url("/b"), "second"), 5000, {}));
    answer = true;
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(owner.results[0].response, "first");

    // After a report the thread accepts a new request.
    ASSERT_TRUE(thread->startRequest(post(server.url("/c"), "third"), 5000, {}));
    ASSERT_TRUE(waitForResults(2));
    EXPECT_EQ(owner.results[1].response, "third");
    EXPECT_EQ(server.getRequests().size(), 2u);
}

TEST_F(WebRequestThreadTest, DestroyingItCancelsARequestInFlightAndNeverCallsTheOwner)
{
    Reply stalledBody { 200, std::string(4000, 'a') };
    stalledBody.stallAfterBytes = 10;
    Reply silent;
    silent.stallBeforeHeaders = true;
    // One reply stalls mid-body and one stalls before headers; both must be cancelled.
    for (const auto& reply : { stalledBody, silent })
    {
        LoopbackHttpServer server([&](const Request&) { return reply; });
        owner.results.clear();
        auto thread = makeThread();
        // The long time-out would keep the request alive for half a minute without the cancel.
        ASSERT_TRUE(thread->startRequest(post(server.url("/ask")), 30000, {}));
        // Waits until the request reaches the server, then sleeps so the thread is blocked waiting
        // when it is destroyed.
        ASSERT_TRUE(runMessageLoopUntil([&] { return !server.getRequests().empty(); }));
        juce::Thread::sleep(100);

        const auto started = juce::Time::getMillisecondCounter();
        thread.reset();
        // Destruction returns within kStopWaitMs rather than waiting out the 30 s time-out.
        EXPECT_LT(juce::Time::getMillisecondCounter() - started,
                  static_cast<juce::uint32>(WebRequestThread::kStopWaitMs));
        drainMessageLoop(200);
        // No result is reported after destruction, even once the queue is drained.
        EXPECT_TRUE(owner.results.empty());
    }
}

// A secure server whose certificate nobody signed: the failure is named as the certificate's,
// not as a missing connection; a server that is simply not there is no certificate problem.
TEST_F(WebRequestThreadTest, ACertificateNotAcceptedIsNamed)
{
    const std::string openssl = "/usr/bin/openssl";
    // The test needs the system openssl binary and is skipped when it cannot be executed.
    if (::access(openssl.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no openssl to play the secure server";
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("q7r-tls-" + juce::Uuid().toString());
    folder.createDirectory();
    const auto key = folder.getChildFile("key.pem").getFullPathName().toStdString();
    const auto cert = folder.getChildFile("cert.pem").getFullPathName().toStdString();
    testproc::SpawnedProcess make;
    ASSERT_TRUE(make.start({ openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                             "-subj", "/CN=127.0.0.1", "-days", "1" }));
    int status = 0;
    ASSERT_EQ(::waitpid(make.pid, &status, 0), make.pid);
    // The child was already reaped by waitpid, so the SpawnedProcess is left holding no pid.
    make.pid = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const int port = LoopbackHttpServer::findUnusedPort();
    testproc::SpawnedProcess server;
    ASSERT_TRUE(server.start({ openssl, "s_server", "-quiet", "-www", "-accept", std::to_string(port), "-cert", cert,
                               "-key", key }));
    const juce::URL secure("https://127.0.0.1:" + juce::String(port) + "/");
    bool listening = false;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(testsupport::kPatienceMs);
    // Polls with short connect attempts until s_server accepts connections, bounded by the
    // patience limit.
    while (!listening && juce::Time::getMillisecondCounter() < end)
    {
        juce::StreamingSocket probe;
        listening = probe.connect("127.0.0.1", port, 100);
        if (!listening)
            juce::Thread::sleep(50);
    }
    ASSERT_TRUE(listening);

    // A refused certificate is detected on the secure server, while a port with nothing listening
    // is not reported as a certificate problem.
    EXPECT_TRUE(WebRequestThread::isCertificateRefused(secure, testsupport::kPatienceMs));
    const juce::URL nowhere("https://127.0.0.1:" + juce::String(LoopbackHttpServer::findUnusedPort()) + "/");
    EXPECT_FALSE(WebRequestThread::isCertificateRefused(nowhere, 3000));

    WebRequestThread thread;
    RecordingOwner owner;
    thread.owner = &owner;
    ASSERT_TRUE(thread.startRequest(secure, testsupport::kPatienceMs, {}));
    ASSERT_TRUE(runMessageLoopUntil([&] { return !owner.results.empty(); }));
    // A full request to the secure server reports the kCertificateRefused code in place of an HTTP
    // status.
    EXPECT_EQ(owner.results[0].statusCode, WebRequestResult::kCertificateRefused);

    server.stop();
    folder.deleteRecursively();
}
}
