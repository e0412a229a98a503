#pragma once
// Stands in for JUCE 7.0.5's juce_audio_plugin_client/utility/juce_LinuxMessageThread.h on the LV2
// plug-in's include path (it is found first; the build stops on any other JUCE version). JUCE's
// plug-in message thread polls its queue and sleeps 1 ms between polls: about a thousand wake-ups
// a second in every host process, with nothing to do. This one sleeps on the run loop's
// descriptors until a message, a timer or a window event arrives; a stop request and a descriptor
// added or removed by another thread wake it through a pipe of its own; it opens no display.
// A host that ends with instances alive never deletes it: the process's exit handler
// (plugin/ProcessExit.h) stops it before the objects it runs into are torn down.
// Same classes, same interface.
#if JUCE_LINUX || JUCE_BSD

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "plugin/ProcessExit.h"

namespace juce
{

// Defined in juce_events (the Linux run loop): dispatches one pending message or event.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

/** @internal */
class MessageThread : public Thread, private LinuxEventLoopInternal::Listener
{
public:
    // The name fits the kernel's 15 characters, so that tools listing the threads show it.
    MessageThread() : Thread ("JUCE Plugin Msg")
    {
        if (::pipe (wakePipe) == 0)
        {
            for (const int fd : wakePipe)
            {
                ::fcntl (fd, F_SETFD, FD_CLOEXEC);
                ::fcntl (fd, F_SETFL, O_NONBLOCK);
            }
        }
        else
        {
            wakePipe[0] = wakePipe[1] = -1;
        }
        start();
        running.store (this);
        processExit::addStopper (&stopAtProcessEnd);
    }

    ~MessageThread() override
    {
        running.store (nullptr);
        MessageManager::getInstance()->stopDispatchLoop();
        stop();
        for (const int fd : wakePipe)
            if (fd >= 0)
                ::close (fd);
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
        wake();
        stopThread (-1);
    }

    bool isRunning() const noexcept { return isThreadRunning(); }

    void run() override
    {
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        // JUCE's thread opens the X display here; this one leaves that to the first window (the
        // editor's), so that an instance without an editor never connects to a display, and a
        // display that goes away cannot end a host that shows none.
        LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        threadInitialised.signal();

        std::vector<pollfd> waiting;
        while (! threadShouldExit())
        {
            if (dispatchNextMessageOnSystemQueue (true))
                continue;
            waiting.clear();
            for (const int fd : LinuxEventLoopInternal::getRegisteredFds())
                waiting.push_back ({ fd, POLLIN, 0 });
            if (wakePipe[0] >= 0)
                waiting.push_back ({ wakePipe[0], POLLIN, 0 });
            // Without the pipe, a tenth of a second bounds the wait for a stop request.
            ::poll (waiting.data(), static_cast<nfds_t> (waiting.size()), wakePipe[0] >= 0 ? -1 : kNoPipeWaitMs);
            drainWakes();
        }

        LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
    }

private:
    // The process ends with the thread running: it stops after the message in hand, within a few
    // seconds (a message that never returns is left to itself rather than hang the exit).
    static void stopAtProcessEnd()
    {
        if (auto* thread = running.load())
        {
            thread->signalThreadShouldExit();
            thread->wake();
            thread->waitForThreadToExit (kExitWaitMs);
        }
    }

    static constexpr int kExitWaitMs = 5000;
    static inline std::atomic<MessageThread*> running { nullptr };

    // Called on whichever thread added or removed a descriptor: the wait starts again with it.
    void fdCallbacksChanged() override { wake(); }

    void wake() noexcept
    {
        if (wakePipe[1] >= 0)
        {
            const char byte = 0;
            [[maybe_unused]] const auto written = ::write (wakePipe[1], &byte, 1);
        }
    }

    void drainWakes() noexcept
    {
        char bytes[64];
        while (wakePipe[0] >= 0 && ::read (wakePipe[0], bytes, sizeof (bytes)) > 0)
        {
        }
    }

    static constexpr int kNoPipeWaitMs = 100;
    int wakePipe[2] = { -1, -1 };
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
