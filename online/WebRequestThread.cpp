/*
 * Runs one HTTP request on a background thread and hands its outcome to the owner on the message
 * thread through an async update. startRequest stores the request, sets a deadline and starts both
 * the thread and a 100 ms timer. run calls perform, which builds the WebInputStream under
 * streamLock so that cancelStream can reach it from the timer or the destructor. perform then
 * reads the body in 4 KB chunks up to kMaxResponseBytes and checks that it is UTF-8. When no
 * status comes back, isCertificateRefused probes the https address with libcurl loaded at run
 * time. The timer cancels a stream that runs past its deadline, and handleAsyncUpdate stops the
 * timer and calls the owner.
 */
#include "online/WebRequestThread.h"

#include <curl/curl.h>

#include "core/runtime/cLog.h"
#include "plugin/TimerThreadStart.h"
#include "plugin/cUtf8.h"

namespace
{
// libcurl and the thirty libraries it pulls in are opened by the first check that needs them (JUCE
// opens the same library for the requests the same way), not as a host loads the plug-in.
struct Curl
{
    juce::DynamicLibrary library;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;

    // Tries the unversioned name first, then the .so.4 and .so.3 names; loaded() stays false
    // unless all four functions were found.
    Curl()
    {
        for (const char* name : { "libcurl.so", "libcurl.so.4", "libcurl.so.3" })
            if (library.open(name))
                break;
        easyInit = reinterpret_cast<decltype(easyInit)>(library.getFunction("curl_easy_init"));
        easySetopt = reinterpret_cast<decltype(easySetopt)>(library.getFunction("curl_easy_setopt"));
        easyPerform = reinterpret_cast<decltype(easyPerform)>(library.getFunction("curl_easy_perform"));
        easyCleanup = reinterpret_cast<decltype(easyCleanup)>(library.getFunction("curl_easy_cleanup"));
    }

    bool loaded() const { return easyInit != nullptr && easySetopt != nullptr && easyPerform != nullptr && easyCleanup != nullptr; }
};

const Curl& curl()
{
    // A function-local static, built on the first call under the language's thread-safe
    // initialisation and kept for the life of the process.
    static const Curl functions;
    return functions;
}
}

WebRequestThread::WebRequestThread() : juce::Thread("Web Request") {}

void WebRequestThread::stopForProcessEnd()
{
    // Setting cancelled makes startRequest refuse and perform return before it builds a stream, so
    // nothing new starts after this.
    cancelled = true;
    signalThreadShouldExit();
    cancelStream();
    waitForThreadToExit(kStopWaitMs);
}

WebRequestThread::~WebRequestThread()
{
    // The timer stops first, so no deadline check cancels or logs while teardown runs.
    stopTimer();
    cancelled = true;
    signalThreadShouldExit();
    cancelStream();
    if (!waitForThreadToExit(kStopWaitMs))
    {
        // Killing the thread could leave the network library's locks held; waiting longer is the
        // only safe course, so this is logged and the join goes on.
        cLog::getInstance().log(2, "Web request still winding down after %d ms", kStopWaitMs);
        // A wait of -1 has no limit.
        waitForThreadToExit(-1);
    }
    // Drops a result posted just before the thread stopped, so requestFinished is never called
    // after destruction.
    cancelPendingUpdate();
}

bool WebRequestThread::startRequest(const juce::URL& address, int connectionTimeoutMs,
                                    const juce::String& headerBlock, int redirectsToFollow, int deadlineMs)
{
    // isUpdatePending covers a finished request whose result has not been delivered yet; on
    // refusal no field is touched.
    if (isThreadRunning() || isUpdatePending() || cancelled)
        return false;
    url = address;
    timeoutMs = connectionTimeoutMs;
    headers = headerBlock;
    redirects = redirectsToFollow;
    timedOut = false;
    // With no deadline given, the total is twice the connection time-out with a 500 ms floor: 3000
    // gives 6000 ms, and 200 gives 1000 ms.
    const int total = deadlineMs > 0 ? deadlineMs : 2 * juce::jmax(connectionTimeoutMs, 500);
    // This may wrap the 32-bit counter; timerCallback compares by signed difference, so the wrap
    // does no harm.
    deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(total);
    if (!startThread(juce::Thread::Priority::background))
        return false;
    timerThreadStart::start();
    startTimer(100);
    return true;
}

void WebRequestThread::run()
{
    auto outcome = perform();
    {
        // The stream is released under the lock, so cancelStream never touches a freed stream.
        const juce::ScopedLock sl(streamLock);
        stream.reset();
    }
    // Once the thread has been told to exit, the outcome is discarded and no update is triggered,
    // so the owner hears nothing.
    if (threadShouldExit())
        return;
    result = std::move(outcome);
    result.timedOut = timedOut;
    triggerAsyncUpdate();
}

WebRequestResult WebRequestThread::perform()
{
    WebRequestResult outcome;
    juce::WebInputStream* active = nullptr;
    {
        const juce::ScopedLock sl(streamLock);
        if (cancelled)
            return outcome;
        stream = std::make_unique<juce::WebInputStream>(url, false);
        stream->withExtraHeaders(headers)
            .withConnectionTimeout(timeoutMs)
            .withNumRedirectsToFollow(redirects);
        active = stream.get();
    }

    // active is used outside the lock because only this thread resets the stream, in run, after
    // perform returns.
    const bool connected = active->connect(nullptr);
    outcome.statusCode = active->getStatusCode();
    // A timed-out request that got no status reports 0, the same as a failed connection.
    if (timedOut && outcome.statusCode <= 0)
        outcome.statusCode = 0;
    // No status at all: the network library alone can tell a certificate it refused.
    if (outcome.statusCode <= 0 && !timedOut && !threadShouldExit()
        && isCertificateRefused(url, juce::jmin(timeoutMs, 5000)))
    {
        cLog::getInstance().log(2, "Web request refused: the server's certificate was not accepted");
        outcome.statusCode = WebRequestResult::kCertificateRefused;
        return outcome;
    }
    if (!connected || threadShouldExit())
        return outcome;

    // A body is complete only when it ended normally, within the size limit and the time-out.
    const auto announced = active->getTotalLength();
    // A reply announcing more than the limit is refused before any read; an unknown length
    // (negative) passes and is bounded by the loop.
    if (announced > kMaxResponseBytes)
    {
        cLog::getInstance().log(2, "Web reply refused: it announces %lld bytes", static_cast<long long>(announced));
        return outcome;
    }
    juce::MemoryBlock body;
    char chunk[4096];
    bool tooLarge = false;
    while (!active->isExhausted() && !threadShouldExit())
    {
        const int count = active->read(chunk, static_cast<int>(sizeof(chunk)));
        if (count <= 0)
            break;
        // The check runs before appending, so the body never exceeds the limit; the chunk that
        // would cross it is not kept.
        if (body.getSize() + static_cast<size_t>(count) > static_cast<size_t>(kMaxResponseBytes))
        {
            tooLarge = true;
            break;
        }
        body.append(chunk, static_cast<size_t>(count));
    }
    if (threadShouldExit())
        return outcome;

    // With a known length, the body must match it exactly: 1000 bytes announced and 900 read is
    // not ended.
    const bool ended = !tooLarge && !timedOut && !active->isError()
        && (announced < 0 || static_cast<juce::int64>(body.getSize()) == announced);
    if (tooLarge)
        cLog::getInstance().log(2, "Web reply refused: larger than %d bytes", kMaxResponseBytes);
    else if (!ended)
        cLog::getInstance().log(2, "Web reply cut short after %d bytes", static_cast<int>(body.getSize()));

    const auto* bytes = static_cast<const char*>(body.getData());
    const auto size = static_cast<int>(body.getSize());
    juce::String text;
    // An empty body skips the conversion and leaves the response empty.
    if (size > 0 && !cUtf8::toString(bytes, static_cast<size_t>(size), text))
    {
        cLog::getInstance().log(2, "Web reply refused: not UTF-8 text");
        return outcome;
    }
    // A too-large body leaves the response empty. A cut-short body keeps its partial text, with
    // complete set to false.
    if (!tooLarge)
        outcome.response = text;
    outcome.complete = ended;
    return outcome;
}

bool WebRequestThread::isCertificateRefused(const juce::URL& address, int timeoutMs)
{
    if (!address.getScheme().equalsIgnoreCase("https"))
        return false;
    const Curl& library = curl();
    CURL* handle = library.loaded() ? library.easyInit() : nullptr;
    if (handle == nullptr)
        return false;
    // Only as far as the secure connection: nothing is sent.
    const auto text = address.toString(false).toStdString();
    library.easySetopt(handle, CURLOPT_URL, text.c_str());
    // CONNECT_ONLY stops after the connection and handshake. NOSIGNAL keeps libcurl's time-outs
    // from using signals on this thread. Both limits are at least 1 ms, because libcurl treats 0
    // as no limit.
    library.easySetopt(handle, CURLOPT_CONNECT_ONLY, 1L);
    library.easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    library.easySetopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(juce::jmax(1, timeoutMs)));
    library.easySetopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(juce::jmax(1, timeoutMs)));
    const auto code = library.easyPerform(handle);
    library.easyCleanup(handle);
    // Only these four verification errors count; any other failure, such as a failed lookup, a
    // refused connection or a time-out, gives false.
    return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_ISSUER_ERROR
           || code == CURLE_SSL_INVALIDCERTSTATUS || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

void WebRequestThread::cancelStream()
{
    const juce::ScopedLock sl(streamLock);
    // Taken under the lock, so run cannot reset the stream while it is being cancelled.
    if (stream != nullptr)
        stream->cancel();
}

void WebRequestThread::timerCallback()
{
    // The thread has ended, so the timer stops itself.
    if (!isThreadRunning())
    {
        stopTimer();
        return;
    }
    // The signed difference becomes positive once the counter passes the deadline, even across a
    // wrap. The !timedOut test makes the cancel and the log happen only once.
    if (static_cast<juce::int32>(juce::Time::getMillisecondCounter() - deadline) > 0 && !timedOut)
    {
        cLog::getInstance().log(2, "Web request cancelled: no complete answer in time");
        timedOut = true;
        cancelStream();
    }
}

void WebRequestThread::handleAsyncUpdate()
{
    stopTimer();
    // With no owner set, the outcome stays only in result.
    if (owner != nullptr)
        owner->requestFinished(result);
}
