/*
 * Shows a black card with the product name and a bar tracking a percent read on each 250 ms tick;
 * once loading reads 100 and the minimum time has run, the timer stops, the finished flag is set,
 * one change message goes out and the component fades over one second.
 */
#include "ui/TAVUSplashScreen.h"

#include "plugin/PluginProcessor.h"
#include "ui/JuceCompat.h"

TAVUSplashScreen::TAVUSplashScreen(AudioPluginAudioProcessor& processor)
    : TAVUSplashScreen([&processor] { return processor.getLoadingProgress().percent; })
{
}

TAVUSplashScreen::TAVUSplashScreen(std::function<float()> percentSource) : readPercent(std::move(percentSource))
{
    juceCompat::setLinearStyle(progressBar);
    progressBar.setPercentageDisplay(false);
    addAndMakeVisible(progressBar);
    // Loading already reads 100 here, so the bar starts hidden.
    if (readPercent() >= 100.0f)
        progressBar.setVisible(false);
    startTimer(kTickMs);
}

TAVUSplashScreen::~TAVUSplashScreen()
{
    stopTimer();
}

void TAVUSplashScreen::timerCallback()
{
    elapsed += kTickMs;
    const float percent = readPercent();
    progress = percent / 100.0;
    if (percent < 100.0f)
        return;

    if (firstCompletion)
    {
        // Loading was just seen complete: stay at least one more tick, and half a second more
        // when the minimum time is close or past.
        firstCompletion = false;
        // Example: if completion is first seen at 1750 ms, that passes 2000 - 500, so end becomes
        // 2250 and the splash ends on that tick; if it is first seen at 500 ms, end stays 2000.
        if (elapsed >= end - extension)
            end = elapsed + extension;
        return;
    }
    if (elapsed >= end)
    {
        stopTimer();
        finished = true;
        sendChangeMessage();
        juce::Desktop::getInstance().getAnimator().fadeOut(this, kFadeSeconds * 1000);
    }
}

void TAVUSplashScreen::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colours::white);
    g.setFont(juceCompat::fontWithHeight(32.0f));
    g.drawText("Q7R Electric Piano", getLocalBounds(), juce::Justification::centred, true);
}

void TAVUSplashScreen::resized()
{
    const int w = getWidth(), h = getHeight();
    const int barHeight = static_cast<int>(h / 22.0);
    const int barWidth = static_cast<int>(w * 0.5);
    const int x = static_cast<int>(w * 0.5 - barWidth * 0.5);
    const int y = static_cast<int>(2 * barHeight + h * 0.5);
    progressBar.setBounds(x, y, barWidth, barHeight);
}
