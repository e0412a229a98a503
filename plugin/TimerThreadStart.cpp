#include "plugin/TimerThreadStart.h"

#include <atomic>
#include <climits>

// JUCE keeps its timer thread and the lock of its list in statics of a class its header only
// names; this JUCE's objects are linked into every program that runs the processor, so they are
// reached by their symbols. Another JUCE may lay them out otherwise: there the thread runs on.
#if JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5
#define Q7R_TIMER_THREAD_RESTS 1
// Timer::TimerThread* (a Thread first) and Timer::TimerThread::lock.
extern void* q7rJuceTimerThread __asm__("_ZN4juce5Timer11TimerThread8instanceE");
extern juce::CriticalSection q7rJuceTimerLock __asm__("_ZN4juce5Timer11TimerThread4lockE");
#else
#define Q7R_TIMER_THREAD_RESTS 0
#endif

namespace
{
std::atomic<bool> pluginCopy { false };
std::atomic<int> editorsHeld { 0 };

#if Q7R_TIMER_THREAD_RESTS
// A timer's place in JUCE's list, which is kept in the order the timers are due: a member that
// only an explicit instantiation may name.
struct QueuePosition
{
    using Type = size_t juce::Timer::*;
    friend Type reach(QueuePosition);
};
template <typename Tag, typename Tag::Type Member>
struct Reach
{
    friend typename Tag::Type reach(Tag) { return Member; }
};
template struct Reach<QueuePosition, &juce::Timer::positionInQueue>;

// Whether JUCE lists no timer: a probe due after every other timer lands last in the list, so
// it stands first only in an empty one.
bool noTimerListed()
{
    struct Probe final : juce::Timer
    {
        void timerCallback() override {}
    } probe;
    probe.startTimer(INT_MAX);
    size_t place = 0;
    {
        const juce::ScopedLock listLock(q7rJuceTimerLock);
        place = probe.*reach(QueuePosition {});
    }
    probe.stopTimer();
    return place == 0;
}

juce::Thread* timerThread()
{
    return static_cast<juce::Thread*>(q7rJuceTimerThread);
}

// Looks, while no editor is open, until no timer is listed (a closing editor's last frames, a
// check that winds down), then ends the thread. The end is made from a message of its own: a
// timer's callback runs while the thread waits for it to finish, and ending the thread there
// would keep the message thread waiting as long.
class Rest final : private juce::Timer,
                   private juce::AsyncUpdater,
                   private juce::DeletedAtShutdown
{
public:
    static constexpr int kLookMs = 200;

    static void begin()
    {
        if (instance == nullptr)
            instance = new Rest();
        instance->startTimer(kLookMs);
    }
    static void cancel()
    {
        if (instance != nullptr)
        {
            instance->stopTimer();
            instance->cancelPendingUpdate();
        }
    }

    ~Rest() override
    {
        stopTimer();
        cancelPendingUpdate();
        instance = nullptr;
    }

private:
    void timerCallback() override
    {
        stopTimer();
        triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override
    {
        if (editorsHeld.load() > 0)
            return;
        if (!noTimerListed())
        {
            startTimer(kLookMs);
            return;
        }
        // A timer listed from here on waits for the next start, as it would before the first.
        if (auto* thread = timerThread(); thread != nullptr && thread->isThreadRunning())
            thread->stopThread(-1);
    }

    static inline Rest* instance = nullptr;
};
#endif
}

namespace timerThreadStart
{
void leaveUnstarted() noexcept
{
    pluginCopy = true;
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        return;
    struct Listed final : juce::Timer
    {
        void timerCallback() override {}
    } listed;
    listed.startTimer(60000);
    listed.stopTimer();
}

void start()
{
    juce::Timer::callPendingTimersSynchronously();
}

EditorHold::EditorHold()
{
    ++editorsHeld;
#if Q7R_TIMER_THREAD_RESTS
    Rest::cancel();
#endif
}

EditorHold::~EditorHold()
{
    if (--editorsHeld > 0 || !pluginCopy.load())
        return;
#if Q7R_TIMER_THREAD_RESTS
    Rest::begin();
#endif
}
}
