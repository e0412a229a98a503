// Closing the editor while the banks load and while a host automates parameters from its own
// thread: nothing is touched after it is gone (run this one under AddressSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EditorFixture.h"
#include "ui/widgets/LabelledParameter.h"

namespace
{
using namespace editorTest;
using EditorLifetimeTest = EditorFixture;

TEST_F(EditorLifetimeTest, ClosingWhileBanksLoadIsSafe)
{
    // A real bank, so loading on the standalone program's thread takes a while.
    const juce::File bank(Q7R_TIMGM6MB_PATH);
    if (!bank.existsAsFile())
        GTEST_SKIP() << "no " << Q7R_TIMGM6MB_PATH;
    ASSERT_TRUE(bank.copyFileTo(soundFolder.getChildFile("tone.sf2")));
    writeSoundList(processorTest::soundList({ "tone.sf2" }));

    for (int round = 0; round < 3; ++round)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
        auto processor = create();
        auto editor = openEditor(*processor);
        pump(5 + 20 * round);
        editor.reset();
        pump(10);
        processor.reset();
    }
}

TEST_F(EditorLifetimeTest, ClosingWhileTheHostAutomatesIsSafe)
{
    auto processor = create();
    std::atomic<bool> running { true };
    std::atomic<int> changes { 0 };
    auto& tree = processor->getParameters();
    std::thread host([&] {
        // A host's automation thread: values arrive continuously, never on the message thread.
        float v = 0.0f;
        while (running.load())
        {
            v = v > 0.9f ? 0.0f : v + 0.01f;
            for (const char* id : { "revSize", "masterVolume", "revLevel" })
                tree.getParameter(id)->setValueNotifyingHost(v);
            ++changes;
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 5; ++round)
    {
        auto editor = openEditor(*processor);
        // A knob as the panels make them, bound to an automated parameter.
        auto knob = std::make_unique<LabelledParameter>(tree, "revSize");
        editor->getMainPanel().addAndMakeVisible(*knob);
        knob->setBounds(10, 50, 80, 120);
        pump(40);
        knob.reset();
        editor.reset();
    }
    running = false;
    host.join();
    EXPECT_GT(changes.load(), 0);
    pump(20);
}
}
