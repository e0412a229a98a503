#pragma once
// Stands in for the JUCE header of the same path on the LV2 plug-in's include path (it is found
// first). JUCE's plug-in message thread polls its queue and sleeps 1 ms between polls: about a
// thousand wake-ups a second in every host process, with nothing to do. This one waits on the
// run loop's descriptors until a message, a timer or a window event arrives (or, at the latest,
// a tenth of a second has passed, so that a stop request is seen). Same classes, same interface.
#if JUCE_LINUX || JUCE_BSD

#include <poll.h>

#include <vector>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace juce
{

// Defined in juce_events (the Linux run loop): dispatches one pending message or event.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

/** @internal */
class MessageThread : public Thread
{
public:
    MessageThread() : Thread ("JUCE Plugin Message Thread") { start(); }

    ~MessageThread() override
    {
        MessageManager::getInstance()->stopDispatchLoop();
        stop();
    }

    void start()
    {
        startThread (Priority::high);
        // The thread has made itself the message thread before this returns.
        threadInitialised.wait (10000);
    }

    void stop()
    {
        signalThreadShouldExit();
        stopThread (-1);
    }

    bool isRunning() const noexcept { return isThreadRunning(); }

    void run() override
    {
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        XWindowSystem::getInstance();
        threadInitialised.signal();

        std::vector<pollfd> waiting;
        while (! threadShouldExit())
        {
            if (dispatchNextMessageOnSystemQueue (true))
                continue;
            waiting.clear();
            for (const int fd : LinuxEventLoopInternal::getRegisteredFds())
                waiting.push_back ({ fd, POLLIN, 0 });
            poll (waiting.data(), static_cast<nfds_t> (waiting.size()), kStopCheckMs);
        }
    }

private:
    static constexpr int kStopCheckMs = 100;
    WaitableEvent threadInitialised;
    JUCE_DECLARE_NON_MOVEABLE (MessageThread)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThread)
};

/** @internal */
class HostDrivenEventLoop
{
public:
    HostDrivenEventLoop()
    {
        messageThread->stop();
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    void processPendingEvents()
    {
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        while (dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    ~HostDrivenEventLoop() { messageThread->start(); }

private:
    SharedResourcePointer<MessageThread> messageThread;
};

} // namespace juce

#endif
