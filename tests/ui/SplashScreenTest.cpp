/*
 * Checks that the splash screen finishes only once a minimum time has passed and loading is
 * complete, that its bar follows the loader's percentage, and that the editor removes it when it
 * ends. Each test calls timerCallback by hand, one tick at a time, and then uses pump() to deliver
 * the change message the splash sends.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "EditorFixture.h"
#include "ui/TAVUSplashScreen.h"

namespace
{
using namespace editorTest;
using SplashScreenTest = EditorFixture;

struct Timing
{
    int completeAtMs;  // the tick at which loading is first seen complete; 0 = already loaded
    int finishAtMs;    // the tick that sends the message
};

TEST_F(SplashScreenTest, FinishesAfterTheMinimumTimeAndAfterLoadingCompletes)
{
    // The cases are: already loaded, finishing at 2000 ms; loaded at 250 ms, still 2000 ms; loaded
    // at 1750 ms, finishing 500 ms later at 2250; and loaded at 5000 ms, finishing 500 ms later at
    // 5500.
    for (const Timing& t : { Timing { 0, 2000 }, Timing { 250, 2000 }, Timing { 1750, 2250 }, Timing { 5000, 5500 } })
    {
        // Starting at 10% keeps loading unfinished, so the bar is expected to show; starting at
        // 100% hides it.
        std::atomic<float> percent { t.completeAtMs == 0 ? 100.0f : 10.0f };
        TAVUSplashScreen splash([&percent] { return percent.load(); });
        EXPECT_EQ(t.completeAtMs != 0, splash.getProgressBar().isVisible());

        struct Counter : juce::ChangeListener
        {
            int messages = 0;
            void changeListenerCallback(juce::ChangeBroadcaster*) override { ++messages; }
        } counter;
        splash.addChangeListener(&counter);

        int finishedAt = -1;
        // finishedAt stays -1 if 40 ticks pass without finishing, which fails the check below.
        for (int tick = 1; tick <= 40 && finishedAt < 0; ++tick)
        {
            if (tick * TAVUSplashScreen::kTickMs == t.completeAtMs)
                percent = 100.0f;
            splash.timerCallback();
            if (splash.isFinished())
                finishedAt = splash.getElapsedMs();
        }
        EXPECT_EQ(t.finishAtMs, finishedAt) << "complete at " << t.completeAtMs;
        EXPECT_FALSE(splash.isTimerRunning());
        // The change message arrives only after pump(), and it must arrive exactly once.
        pump();
        EXPECT_EQ(1, counter.messages);
        EXPECT_FALSE(splash.isVisible()) << "fading out";
        splash.removeChangeListener(&counter);
    }
}

TEST_F(SplashScreenTest, BarFollowsTheLoaderBelowTheMiddle)
{
    std::atomic<float> percent { 40.0f };
    TAVUSplashScreen splash([&percent] { return percent.load(); });
    splash.setSize(800, 550);
    // At 800 by 550, the bar takes the middle half of the width (x 200 to 600) and sits at y 325,
    // below the vertical middle at 275.
    EXPECT_EQ(juce::Rectangle<int>(200, 325, 400, 25), splash.getProgressBar().getBounds());
    splash.timerCallback();
    EXPECT_DOUBLE_EQ(0.4, splash.getProgress());
    // Never done while loading goes on.
    for (int i = 0; i < 40; ++i)
        splash.timerCallback();
    EXPECT_FALSE(splash.isFinished());

    const auto picture = snapshot(splash);
    EXPECT_EQ(juce::Colours::black, picture.getPixelAt(10, 10));
}

// The editor drops the splash on its message and keeps the main panel.
TEST_F(SplashScreenTest, EditorRemovesTheSplashWhenItEnds)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto* splash = editor->getSplash();
    ASSERT_NE(nullptr, splash);
    EXPECT_EQ(editor.get(), splash->getParentComponent());
    // Banks are loaded inside prepare in plug-in builds: prepare so loading completes.
    writeGoodSetup();
    processor->prepareToPlay(processorTest::kRate, 256);
    // prepareToPlay has loaded the banks, so a few ticks past the minimum time are enough.
    for (int i = 0; i < 12 && !splash->isFinished(); ++i)
        splash->timerCallback();
    ASSERT_TRUE(splash->isFinished());
    pump();
    EXPECT_EQ(nullptr, splash->getParentComponent());
    EXPECT_TRUE(editor->getMainPanel().isVisible());
}
}
