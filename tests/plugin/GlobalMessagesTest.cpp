/*
 * Tests a message bus: a post made on the message thread reaches every registered listener before
 * `post` returns. A post from another thread is queued and delivered in posting order once the
 * message loop runs. A listener removed during delivery is skipped, and queued deliveries for a
 * destroyed bus reach no listener. `Recorder` logs each message and whether every call arrived on
 * the message thread.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "plugin/GlobalMessages.h"

namespace
{
struct Recorder : GlobalMessages::Listener
{
    void handleGlobalMessage(const GlobalMessages::Message& message) override
    {
        received.push_back(message);
        // The flag is and-ed on each call, so one delivery off the message thread leaves it false
        // for the rest of the test.
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        if (onReceive)
            onReceive();
    }

    std::vector<GlobalMessages::Message> received;
    bool onMessageThread = true;
    std::function<void()> onReceive;
};

class GlobalMessagesTest : public testing::Test
{
protected:
    // Queued cross-thread posts are only delivered while this loop runs, here for at most 50 ms
    // per call.
    void runMessageLoop() { juce::MessageManager::getInstance()->runDispatchLoopUntil(50); }

    juce::ScopedJuceInitialiser_GUI juce;
};

void postFromAnotherThread(GlobalMessages& bus, int32_t type)
{
    // The sender is joined before returning, so the post has been made by then and capturing the
    // bus by reference cannot outlive it.
    std::thread sender([&bus, type] { bus.post({ type, 0, 0 }); });
    sender.join();
}
}

TEST_F(GlobalMessagesTest, PostOnTheMessageThreadReachesEveryListenerAtOnce)
{
    GlobalMessages bus;
    Recorder a, b, removed;
    bus.addListener(&a);
    bus.addListener(&removed);
    bus.addListener(&b);
    bus.removeListener(&removed);

    bus.post({ GlobalMessages::kSettingsChanged, 0, 0 });

    for (auto* r : { &a, &b })
    {
        ASSERT_EQ(r->received.size(), 1u);
        EXPECT_EQ(r->received[0].type, 2);
        EXPECT_EQ(r->received[0].value1, 0);
        EXPECT_EQ(r->received[0].value2, 0);
    }
    EXPECT_TRUE(removed.received.empty());
}

TEST_F(GlobalMessagesTest, PostFromAnotherThreadArrivesLaterOnTheMessageThread)
{
    GlobalMessages bus;
    Recorder a;
    bus.addListener(&a);

    postFromAnotherThread(bus, GlobalMessages::kProgramChanged);
    postFromAnotherThread(bus, GlobalMessages::kPresetListChanged);
    EXPECT_TRUE(a.received.empty());

    runMessageLoop();

    ASSERT_EQ(a.received.size(), 2u);
    EXPECT_EQ(a.received[0].type, 1);
    EXPECT_EQ(a.received[1].type, 0);
    EXPECT_TRUE(a.onMessageThread);
}

TEST_F(GlobalMessagesTest, ListenerRemovedDuringDeliveryIsNotCalled)
{
    GlobalMessages bus;
    Recorder first, second;
    // Whichever runs first removes the other.
    first.onReceive = [&] { bus.removeListener(&second); };
    second.onReceive = [&] { bus.removeListener(&first); };
    bus.addListener(&first);
    bus.addListener(&second);

    bus.post({ GlobalMessages::kProgramChanged, 0, 0 });

    // Exactly one delivery happens, whichever order the bus calls its listeners in: the first one
    // called removes the other before its turn.
    EXPECT_EQ(first.received.size() + second.received.size(), 1u);
}

TEST_F(GlobalMessagesTest, QueuedDeliveryToADestroyedBusIsDropped)
{
    Recorder a;
    {
        GlobalMessages bus;
        bus.addListener(&a);
        postFromAnotherThread(bus, GlobalMessages::kProgramChanged);
    }
    {
        // No listener at all: nothing to do.
        GlobalMessages empty;
        postFromAnotherThread(empty, GlobalMessages::kProgramChanged);
        empty.post({ GlobalMessages::kProgramChanged, 0, 0 });
        runMessageLoop();
    }
    // The first bus was destroyed while its cross-thread post was still queued; running the loop
    // now must not reach `a`.
    runMessageLoop();
    EXPECT_TRUE(a.received.empty());
}
