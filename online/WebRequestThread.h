#pragma once

#include <atomic>
#include <memory>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

// The outcome of one request, handed to the owner on the message thread.
struct WebRequestResult
{
    // The HTTP status; 0 when no connection could be made, -1 when none was reported.
    int statusCode = -1;
    // The body as text; empty when no stream opened or the body was not UTF-8.
    juce::String response;
    // False when the body is not all there: cut short, too large, or not UTF-8.
    bool complete = false;
    // The request ran past its deadline and was cancelled.
    bool timedOut = false;
    // The status of a secure connection whose server certificate was not accepted.
    static constexpr int kCertificateRefused = -2;
};

// Told when a request finished; never deleted through this interface.
class WebRequestThreadOwner
{
public:
    virtual void requestFinished(const WebRequestResult& result) = 0;

protected:
    ~WebRequestThreadOwner() = default;
};

// Performs one HTTP request off the message thread and hands status and body back on the
// message thread. Bodies are read up to kMaxResponseBytes; a request still running at its
// deadline (twice its connection time-out after it started, unless given) is cancelled (a
// stalled answer ends there). The thread is
// never killed: destruction cancels the request in flight and joins,
// and the owner is never called afterwards.
class WebRequestThread : public juce::Thread, private juce::AsyncUpdater, private juce::Timer
{
public:
    static constexpr int kMaxResponseBytes = 256 * 1024;
    // How long the destructor expects a cancelled request to take to wind down.
    static constexpr int kStopWaitMs = 3000;

    WebRequestThread();
    ~WebRequestThread() override;

    // Starts a request; false, with nothing changed, while one is still running or its result
    // has not reached the owner yet.
    bool startRequest(const juce::URL& address, int connectionTimeoutMs, const juce::String& headerBlock,
                      int redirectsToFollow = 0, int deadlineMs = 0);

    void run() override;
    // The process ends with the owner alive: the request in flight is cancelled and the thread
    // waited for (at most kStopWaitMs); its answer reaches nobody.
    void stopForProcessEnd();

    // Asks the network library directly whether a secure connection to the address fails on
    // the server's certificate (JUCE's stream tells only that it failed). Waits at most
    // timeoutMs; false when it does not, or when the address is not https.
    static bool isCertificateRefused(const juce::URL& address, int timeoutMs);

    WebRequestThreadOwner* owner = nullptr;
    juce::URL url;
    int timeoutMs = 0;
    juce::String headers;
    WebRequestResult result;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;
    WebRequestResult perform();
    void cancelStream();

    int redirects = 0;
    // The stream in flight, so that the destructor can cancel a blocked connect or read.
    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> stream;
    std::atomic<bool> cancelled { false };
    std::atomic<bool> timedOut { false };
    juce::uint32 deadline = 0;

    JUCE_DECLARE_NON_COPYABLE(WebRequestThread)
};
