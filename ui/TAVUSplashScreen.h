#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

class AudioPluginAudioProcessor;

// Covers the first editor while the sound banks load: the product name and a bar that follows
// the loader. It stays at least two seconds, sends one change message when done and fades out.
class TAVUSplashScreen : public juce::Component, public juce::ChangeBroadcaster, public juce::Timer
{
public:
    static constexpr int kTickMs = 250;
    static constexpr int kMinimumSeconds = 2;
    static constexpr int kFadeSeconds = 1;

    explicit TAVUSplashScreen(AudioPluginAudioProcessor& processor);
    // Reads the loader's percent (0 to 100) from `percentSource`.
    explicit TAVUSplashScreen(std::function<float()> percentSource);
    ~TAVUSplashScreen() override;

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    int getElapsedMs() const { return elapsed; }
    int getEndMs() const { return end; }
    bool isFinished() const { return finished; }
    double getProgress() const { return progress; }
    juce::ProgressBar& getProgressBar() { return progressBar; }

private:
    std::function<float()> readPercent;
    int elapsed = 0;
    int end = kMinimumSeconds * 1000;
    int extension = 2 * kTickMs;
    bool firstCompletion = true;
    bool finished = false;
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TAVUSplashScreen)
};
