/*
 * Builds an overlay page whose text comes from getText, in a plain or a technical view. Ten mouse
 * clicks within one showing switch it to the technical view, and nothing here switches it back.
 * While that view is visible, a 400 ms timer samples voices, effects and CPU load from the
 * processor and asks for a repaint only when a figure changed. Repaints go through the async
 * updater, so several triggers before the message loop runs give one repaint. The close button
 * asks the enclosing card to close.
 */
#include "ui/pages/AboutPageComponent.h"

#include "plugin/PluginProcessor.h"
#include "plugin/cPluginPath.h"
#include "ui/JuceCompat.h"
#include "ui/pages/OverlayComponentHolder.h"

AboutPageComponent::AboutPageComponent(AudioPluginAudioProcessor& p) : OverlayPage("About"), processor(p)
{
    // Seeded here so the figures hold values before the first poll.
    voices = processor.getVoicesInUse();
    effects = processor.getEffectsInUse();
    cpuPercent = processor.getCpuLoad() * 100.0;
    closeButton.addListener(this);
    addAndMakeVisible(closeButton);
}

AboutPageComponent::~AboutPageComponent()
{
    stopTimer();
    closeButton.removeListener(this);
}

void AboutPageComponent::buttonClicked(juce::Button* button)
{
    if (button != &closeButton)
        return;
    // Outside a card the button does nothing.
    if (auto* holder = findParentComponentOfClass<OverlayComponentHolder>())
        holder->closePage();
}

void AboutPageComponent::mouseDown(const juce::MouseEvent&)
{
    if (details)
        return;
    // visibilityChanged zeroes the count, so all ten clicks must fall within one showing.
    if (++clicks >= kClicksForDetails)
    {
        details = true;
        updatePolling();
        triggerAsyncUpdate();
    }
}

void AboutPageComponent::visibilityChanged()
{
    clicks = 0;
    updatePolling();
}

// The figures show only in the technical view: a hidden page, or one in its plain view, polls
// nothing.
void AboutPageComponent::updatePolling()
{
    if (isVisible() && details)
    {
        // The check keeps repeated calls from restarting the timer; the direct call fills in fresh
        // figures at once rather than 400 ms later.
        if (!isTimerRunning())
        {
            timerCallback();
            startTimer(kPollMs);
        }
    }
    else
    {
        stopTimer();
    }
}

void AboutPageComponent::timerCallback()
{
    const int v = processor.getVoicesInUse();
    const int e = processor.getEffectsInUse();
    const double cpu = processor.getCpuLoad() * 100.0;
    // The comparison is exact, so any change in the CPU figure, however small, repaints.
    if (v != voices || e != effects || cpu != cpuPercent)
    {
        voices = v;
        effects = e;
        cpuPercent = cpu;
        triggerAsyncUpdate();
    }
}

void AboutPageComponent::handleAsyncUpdate()
{
    repaint();
}

juce::String AboutPageComponent::getText()
{
    cPluginPath paths;
    const juce::File userPresets = paths.getPath(cPluginPath::kUserPreset);
    const juce::File factoryPresets = paths.getPath(cPluginPath::kFactoryPreset);
    auto& proc = processor;
    juce::String text;
    if (!details)
    {
        // The plain view gives the parent folders of the preset paths; the technical view below
        // gives the full paths.
        text << "Name\n" << proc.getName() << "\n\n"
             << "Version\n" << proc.getVersionString() << "\n\n"
             << "Plugin Type\n" << proc.getWrapperName() << "\n\n"
             << "User Data Path\n" << userPresets.getParentDirectory().getFullPathName() << "\n\n"
             << "Factory Data Path\n" << factoryPresets.getParentDirectory().getFullPathName() << "\n\n";
        return text;
    }
    text << "Name: " << proc.getName() << "\n"
         << "Version: " << proc.getVersionString() << "\n"
         << "Wrapper Type: " << proc.getWrapperName() << "\n"
         << "SDK Version: " << juce::SystemStats::getJUCEVersion() << "\n"
         << "Compiler: Release Mode\n\n"
         << juce::String::formatted("Number of Audio Channels %d:\n", juce::jmax(0, proc.getHostChannelCount()))
         << juce::String::formatted("pgn: samplerate=%.1f block=%d,\ndsp: samplerate=%.1f block=%d,\n",
                                    proc.getHostSampleRate(), proc.getHostBlockSize(), proc.getEngineSampleRate(),
                                    proc.getEngineBlockSize())
         << juce::String::formatted("Voice in use = %d,\nEffect in use = %d,\ncpu load = %.01f %%,\n", voices, effects,
                                    cpuPercent)
         << "\n"
         << "User Preset Path:\n" << userPresets.getFullPathName() << "\n"
         << "Factory Preset Path:\n" << factoryPresets.getFullPathName() << "\n"
         << juce::String::formatted("Number of Presets: %d\n", proc.getNumPrograms());
    return text;
}

void AboutPageComponent::paint(juce::Graphics& g)
{
    if (details)
    {
        g.setColour(juce::Colours::black);
        g.fillRect(textArea);
    }
    g.setColour(juce::Colours::white);
    g.setFont(juceCompat::fontWithHeight(details ? 15.0f : 18.0f));
    g.drawFittedText(getText(), textArea, juce::Justification::centred, 40);
}

void AboutPageComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // Example 600 x 400: the text area is 16,0 568x350; h/8 = 50 and f = 3, so the button sits at
    // 19,356 with size 140x41 in the bottom eighth.
    textArea = { 16, 0, juce::jmax(0, w - 32), juce::jmax(0, h - h / 8) };
    const int f = juce::jmin(h / 8, 3);
    const int rowY = h - h / 8 + f + 3;
    const int rowHeight = juce::jmax(0, h / 8 - f - 6);
    closeButton.setBounds(19, rowY, juce::jmax(0, (w - 38) / 4), rowHeight);
}
