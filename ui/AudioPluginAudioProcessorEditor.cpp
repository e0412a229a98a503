#include "ui/AudioPluginAudioProcessorEditor.h"

#include "plugin/PluginProcessor.h"
#include "ui/MainPanelComponent.h"
#include "ui/ProcessShared.h"
#include "ui/TAVULookAndFeel.h"
#include "ui/TAVUSplashScreen.h"

namespace
{
std::shared_ptr<TAVULookAndFeel> sharedLookAndFeel()
{
    return ProcessShared<TAVULookAndFeel>::get([] {
        auto* style = new TAVULookAndFeel();
        juce::LookAndFeel::setDefaultLookAndFeel(style);
        // The last editor to go hands the process back to JUCE's own style before the object dies.
        return std::shared_ptr<TAVULookAndFeel>(style, [](TAVULookAndFeel* dying) {
            if (&juce::LookAndFeel::getDefaultLookAndFeel() == dying)
                juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
            delete dying;
        });
    });
}

std::shared_ptr<juce::TooltipWindow> sharedTooltipWindow(int delayMs)
{
    return ProcessShared<juce::TooltipWindow>::get(
        [delayMs] { return std::make_shared<juce::TooltipWindow>(nullptr, delayMs); });
}
}

AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor(AudioPluginAudioProcessor& p)
    : juce::AudioProcessorEditor(p), tooltipWindow(sharedTooltipWindow(kTooltipDelayMs)), processor(p)
{
    ++processor.editorCount;

    lookAndFeel = sharedLookAndFeel();

    mainPanel = std::make_unique<MainPanelComponent>(processor);
    addAndMakeVisible(*mainPanel);

    if (isFirstEditor())
    {
        splash = std::make_unique<TAVUSplashScreen>(processor);
        splash->addChangeListener(this);
        addAndMakeVisible(*splash);
    }

    setScaleFactor(1.0f);
    getConstrainer()->setFixedAspectRatio(double(kDesignWidth) / double(kDesignHeight));
    setSize(kDesignWidth, kDesignHeight);
    setResizeLimits(kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    setResizable(true, true);

    tooltipWindow->setOpaque(false);
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor()
{
    setLookAndFeel(nullptr);
    mainPanel.reset();
    if (splash != nullptr)
        splash->removeChangeListener(this);
    splash.reset();
    tooltipWindow.reset();
    // Last, once no child of this editor draws any more.
    lookAndFeel.reset();
}

bool AudioPluginAudioProcessorEditor::isFirstEditor() const
{
    return processor.editorCount <= 1;
}

void AudioPluginAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void AudioPluginAudioProcessorEditor::resized()
{
    if (isFirstEditor() && splash != nullptr)
        splash->setBounds(getLocalBounds());
    mainPanel->setBounds(0, 0, kDesignWidth, kDesignHeight);
    mainPanel->setTransform(juce::AffineTransform::scale(float(getWidth()) / float(kDesignWidth)));
}

void AudioPluginAudioProcessorEditor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (!isFirstEditor() || splash == nullptr || source != splash.get())
        return;
    removeChildComponent(splash.get());
    // The update check starts here once the update checker exists.
}
