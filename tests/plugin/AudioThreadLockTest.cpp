#include <gtest/gtest.h>

#include <thread>

#include "support/LockCallCounter.h"
#include "support/ProcessorFixture.h"

namespace
{
using namespace processorTest;
using AudioThreadLockTest = ProcessorFixture;

// The audio callback takes no lock while notes come from the host and from the editor's
// keyboard, and the keyboard state still follows both: its keys sound, and the notes of the
// MIDI input light their keys once the editor's refresh has run.
TEST_F(AudioThreadLockTest, BlocksTakeNoLockAndTheKeyboardStateFollowsBothWays)
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    auto& state = processor->getKeyboardState();
    juce::AudioBuffer<float> buffer(2, 64);
    const auto block = [&](std::initializer_list<juce::MidiMessage> messages) {
        juce::MidiBuffer midi;
        midi.ensureSize(256);
        int frame = 0;
        for (const auto& message : messages)
            midi.addEvent(message, frame += 8);
        g_lockCountedThread = std::this_thread::get_id();
        g_lockCalls = 0;
        g_lockCounting = true;
        processor->processBlock(buffer, midi);
        g_lockCounting = false;
        return g_lockCalls.load();
    };
    for (int i = 0; i < 50; ++i)
        block({});
    {
        // The counter sees the locks a block would take.
        juce::CriticalSection section;
        g_lockCalls = 0;
        g_lockCounting = true;
        section.enter();
        section.exit();
        g_lockCounting = false;
        ASSERT_EQ(1, g_lockCalls.load());
    }

    state.noteOn(1, 64, 0.8f);
    EXPECT_EQ(0, block({ juce::MidiMessage::noteOn(1, 60, uint8_t(100)) }));
    EXPECT_TRUE(processor->isKeyHeld(64)) << "the editor's key plays";
    EXPECT_TRUE(processor->isKeyHeld(60));
    EXPECT_FALSE(state.isNoteOn(1, 60)) << "shown at the refresh only";
    for (int i = 0; i < 4; ++i)
        block({});
    const int voices = processor->getVoicesInUse();
    EXPECT_GE(voices, 2);
    processor->showPlayedKeys();
    EXPECT_TRUE(state.isNoteOn(1, 60));
    EXPECT_TRUE(state.isNoteOn(1, 64));
    // A key shown is not played again (which would strike a second voice).
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(0, block({})) << i;
    EXPECT_EQ(voices, processor->getVoicesInUse());

    state.noteOff(1, 64, 0.0f);
    EXPECT_EQ(0, block({ juce::MidiMessage::noteOff(1, 60), juce::MidiMessage::noteOn(2, 67, uint8_t(90)) }));
    EXPECT_FALSE(processor->isKeyHeld(64));
    EXPECT_FALSE(processor->isKeyHeld(60));
    processor->showPlayedKeys();
    EXPECT_FALSE(state.isNoteOn(1, 60));
    EXPECT_FALSE(state.isNoteOn(1, 64));
    EXPECT_TRUE(state.isNoteOn(2, 67));
    EXPECT_EQ(0, block({ juce::MidiMessage::controllerEvent(2, 123, 0) }));
    EXPECT_FALSE(processor->isKeyHeld(67));
    processor->showPlayedKeys();
    EXPECT_FALSE(state.isNoteOn(2, 67));
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(0, block({})) << i;
    EXPECT_FALSE(processor->isKeyHeld(67));
}
}
