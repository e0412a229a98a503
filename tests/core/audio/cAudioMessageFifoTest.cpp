/*
 * Tests for cAudioMessageFifo, a message queue whose posts stay staged until commit() makes them
 * readable, after which dispatchAll() hands each message, in posting order, to the matching method
 * of a cAudioMessageDelegate. RecordingDelegate logs every callback so the tests can check kind,
 * pointer and arguments. The tests cover dispatch order across batches, refusal when the ring is
 * full, and a drain that still ends when the delegate posts during dispatch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/audio/cAudioMessageFifo.h"

namespace
{
// Only pointer identity matters to the queue, so tagged addresses stand in for jobs.
cDspVoice* voiceTag(std::intptr_t n) { return reinterpret_cast<cDspVoice*>(0x1000 + n * 16); }
// Uses the same address formula as voiceTag, so effectTag(n) and voiceTag(n) compare equal as
// void*, which lets one loop check voices and effects alike.
cDspEffect* effectTag(std::intptr_t n) { return reinterpret_cast<cDspEffect*>(0x1000 + n * 16); }

// One record per delegate callback; id and value stay -1 for kinds that carry no arguments.
struct Received
{
    int kind;
    void* object;
    int id;
    int value;
};

class RecordingDelegate : public cAudioMessageDelegate
{
public:
    std::vector<Received> received;
    cAudioMessageFifo* repostInto = nullptr; // when set, every message posts and commits another

    void addVoice(cDspVoice* v) noexcept override { note(cAudioMessageFifo::kAddVoice, v); }
    void removeVoice(cDspVoice* v) noexcept override { note(cAudioMessageFifo::kRemoveVoice, v); }
    void releaseVoice(cDspVoice* v) noexcept override { note(cAudioMessageFifo::kReleaseVoice, v); }
    void addEffect(cDspEffect* e) noexcept override { note(cAudioMessageFifo::kAddEffect, e); }
    void deleteEffect(cDspEffect* e) noexcept override { note(cAudioMessageFifo::kDeleteEffect, e); }
    void releaseEffect(cDspEffect* e) noexcept override { note(cAudioMessageFifo::kReleaseEffect, e); }
    void setParameter(cDspEffect* e, int id, int value) noexcept override
    {
        note(cAudioMessageFifo::kSetParameter, e, id, value);
    }
    void setEffectParameter(cDspEffect* e, int id, int value) noexcept override
    {
        note(cAudioMessageFifo::kSetEffectParameter, e, id, value);
    }

private:
    // With repostInto set, each callback posts and commits a new message while dispatch is still
    // running, which is the case the drain test needs.
    void note(int kind, void* object, int id = -1, int value = -1)
    {
        received.push_back({ kind, object, id, value });
        if (repostInto != nullptr)
        {
            repostInto->postReleaseVoice(voiceTag(1));
            repostInto->commit();
        }
    }
};

// Returns whatever was written to stderr during a post that is expected to be refused with -1.
std::string postExpectingRefusal(cAudioMessageFifo& fifo)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(fifo.postAddVoice(voiceTag(9999)), -1);
    return testing::internal::GetCapturedStderr();
}
}

TEST(cAudioMessageFifo, CommittedMessagesDispatchInPostingOrderToTheirKinds)
{
    RecordingDelegate delegate;
    cAudioMessageFifo fifo(&delegate);

    fifo.postAddVoice(voiceTag(1));
    fifo.postRemoveVoice(voiceTag(2));
    fifo.postReleaseVoice(voiceTag(3));
    // dispatchAll returns how many messages it delivered; staged posts count for nothing.
    EXPECT_EQ(fifo.dispatchAll(), 0) << "staged messages are not visible before commit";
    EXPECT_TRUE(delegate.received.empty());
    EXPECT_EQ(fifo.commit(), 3);

    fifo.postAddEffect(effectTag(4));
    fifo.postDeleteEffect(effectTag(5));
    fifo.postReleaseEffect(effectTag(6));
    fifo.postSetParameter(effectTag(7), 3, 100);
    fifo.postSetEffectParameter(effectTag(8), 12, -5);
    // Reads only the three committed voice messages; the five effect posts stay staged until the
    // next commit.
    EXPECT_EQ(fifo.dispatchAll(), 3) << "only the committed batch is read";
    EXPECT_EQ(fifo.commit(), 5);
    EXPECT_EQ(fifo.dispatchAll(), 5);
    EXPECT_EQ(fifo.commit(), 0);

    ASSERT_EQ(delegate.received.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        // The test expects the kind constants to run 0 to 7 in the order posted here.
        EXPECT_EQ(delegate.received[i].kind, i);
        EXPECT_EQ(delegate.received[i].object, static_cast<void*>(voiceTag(i + 1)));
    }
    EXPECT_EQ(delegate.received[6].id, 3);
    EXPECT_EQ(delegate.received[6].value, 100);
    EXPECT_EQ(delegate.received[7].id, 12);
    EXPECT_EQ(delegate.received[7].value, -5);
    EXPECT_EQ(fifo.getReadableCount(), 0);
}

// Whatever the split between committed-unread and staged messages, a full ring refuses the next
// post with a log line and every message already in it arrives intact and in order.
TEST(cAudioMessageFifo, FullQueueRefusesAndNeverOverwritesUnreadMessages)
{
    const int size = kAudioMessageQueueSize;
    // Splits the full ring as all committed, all but one, half, a single message, or none
    // committed.
    const int committedCounts[] = { size, size - 1, size / 2, 1, 0 };
    for (const int committed : committedCounts)
    {
        SCOPED_TRACE(committed);
        RecordingDelegate delegate;
        cAudioMessageFifo fifo(&delegate);

        // Run the indices past a wrap first, so the slots in use straddle the end of the ring.
        for (int i = 0; i < size / 2 + 7; ++i)
            fifo.postAddVoice(voiceTag(0));
        // Warm-up batch: size / 2 + 7 messages are committed and read, so the next size messages
        // wrap past the end of the ring.
        fifo.commit();
        fifo.dispatchAll();
        // Clearing the log makes received[i] line up with the i-th post below.
        delegate.received.clear();

        for (int i = 0; i < size; ++i)
        {
            ASSERT_EQ(fifo.postSetParameter(effectTag(i), i, i), 0);
            // Commits once, right after message number `committed`, so that many messages are
            // readable and the rest stay staged; with committed 0 nothing is committed here.
            if (i + 1 == committed)
                fifo.commit();
        }
        EXPECT_NE(postExpectingRefusal(fifo).find("AudioMessageFifo is full!!!"), std::string::npos);
        // Readable and staged together hold exactly one ring's worth, so the refused post
        // displaced nothing.
        EXPECT_EQ(fifo.getReadableCount() + fifo.getStagedCount(), size);

        EXPECT_EQ(fifo.dispatchAll(), committed);
        // Makes the staged remainder readable so the second dispatch returns size - committed.
        fifo.commit();
        EXPECT_EQ(fifo.dispatchAll(), size - committed);

        ASSERT_EQ(static_cast<int>(delegate.received.size()), size);
        for (int i = 0; i < size; ++i)
        {
            ASSERT_EQ(delegate.received[i].object, static_cast<void*>(effectTag(i))) << i;
            ASSERT_EQ(delegate.received[i].value, i);
        }

        // Room again once read.
        EXPECT_EQ(fifo.postAddVoice(voiceTag(1)), 0);
    }
}

TEST(cAudioMessageFifo, DrainEndsEvenWhenTheDelegateKeepsPosting)
{
    RecordingDelegate delegate;
    cAudioMessageFifo fifo(&delegate);
    delegate.repostInto = &fifo;

    fifo.postAddVoice(voiceTag(1));
    fifo.commit();
    // Each delivered message reposts another, and the drain is expected to stop after one queue's
    // worth (kAudioMessageQueueSize) instead of running forever.
    EXPECT_EQ(fifo.dispatchAll(), kAudioMessageQueueSize);
    EXPECT_EQ(fifo.getReadableCount(), 1) << "the latest repost waits for the next pass";
}
