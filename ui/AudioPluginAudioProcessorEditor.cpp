#include "ui/AudioPluginAudioProcessorEditor.h"

#include "plugin/userdata/cSettings.h"

#include "plugin/ErrorAlerts.h"
#include "plugin/PluginProcessor.h"
#include "ui/JuceCompat.h"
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

std::shared_ptr<RestingTooltipWindow> sharedTooltipWindow(int delayMs)
{
    return ProcessShared<RestingTooltipWindow>::get(
        [delayMs] { return std::make_shared<RestingTooltipWindow>(delayMs); });
}
}

AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor(AudioPluginAudioProcessor& p)
    : juce::AudioProcessorEditor(p), tooltipWindow(sharedTooltipWindow(kTooltipDelayMs)), processor(p)
{
    ++processor.editorCount;
    processor.editorShown(true);
    // Before the editor has a window of its own: its repaints and presses wake the windows' frames.
    FrameClock::watch(*this);
    FrameClock::watch(*tooltipWindow);
    addMouseListener(&pressWake, true);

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
    tooltipWindow->watch(*this);

    // A sound list that is missing is known now; a failed bank load once the splash ends (or now,
    // for a later editor).
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<AudioPluginAudioProcessorEditor>(this)] {
        if (safe != nullptr)
            safe->reportSoundProblem();
    });
}

// The alert once per processor; the panel says it has no sounds once it is read (at once in a later
// editor).
void AudioPluginAudioProcessorEditor::reportSoundProblem()
{
    const auto problem = processor.getSoundProblem();
    if (problem.isEmpty())
        return;
    if (processor.soundProblemShown)
    {
        if (!soundAlertOpen)
            mainPanel->showNoSoundsNotice();
        return;
    }
    processor.soundProblemShown = true;
    soundAlertOpen = true;
    errorAlerts::show(problem, this, [safe = juce::Component::SafePointer<AudioPluginAudioProcessorEditor>(this)] {
        if (safe == nullptr)
            return;
        safe->soundAlertOpen = false;
        safe->mainPanel->showNoSoundsNotice();
    });
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor()
{
    processor.editorShown(false);
    // A check still running is cancelled with the member; from here on it reports to no one.
    updateChecker.delegate = nullptr;
    setLookAndFeel(nullptr);
    mainPanel.reset();
    if (splash != nullptr)
        splash->removeChangeListener(this);
    splash.reset();
    removeMouseListener(&pressWake);
    tooltipWindow->unwatch(*this);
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

void AudioPluginAudioProcessorEditor::fitLimitsToScreen()
{
    auto* window = getTopLevelComponent();
    if (window == nullptr || !window->isOnDesktop())
        return;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window->getScreenBounds());
    if (display == nullptr)
        return;
    // What the window adds around the editor: its border and title bar, and the system's frame. The
    // program's own window is asked for its border: a maximised window is larger than the editor
    // it holds, and taking the difference as border would keep the editor from growing again.
    int aroundWidth = window->getWidth() - getWidth(), aroundHeight = window->getHeight() - getHeight();
    auto* ownWindow = dynamic_cast<juce::ResizableWindow*>(window);
    if (ownWindow != nullptr)
    {
        const auto border = ownWindow->getContentComponentBorder();
        const auto offset = window->getLocalPoint(this, juce::Point<int>()) - juce::Point<int>(border.getLeft(), border.getTop());
        aroundWidth = border.getLeftAndRight() + juce::jmax(0, offset.x);
        aroundHeight = border.getTopAndBottom() + juce::jmax(0, offset.y);
    }
    if (auto* peer = window->getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
        {
            aroundWidth += frame->getLeftAndRight();
            aroundHeight += frame->getTopAndBottom();
        }
    const auto area = display->userArea;
    const int maxWidth = juce::jlimit(kSmallestWidth, kMaxWidth, area.getWidth() - aroundWidth);
    const int maxHeight = juce::jlimit(kSmallestHeight, kMaxHeight, area.getHeight() - aroundHeight);
    // A screen smaller than the usual smallest window takes a smaller one: the window stays on it.
    const int minWidth = juce::jmin(kMinWidth, maxWidth), minHeight = juce::jmin(kMinHeight, maxHeight);
    auto* limits = getConstrainer();
    if (limits != nullptr && limits->getMaximumWidth() == maxWidth && limits->getMaximumHeight() == maxHeight
        && limits->getMinimumWidth() == minWidth && limits->getMinimumHeight() == minHeight)
        return;
    setResizeLimits(minWidth, minHeight, maxWidth, maxHeight);
    // A window the window manager sized (maximised) may hold more or less room than the editor
    // took under the old limits: the editor takes again what the window has for it.
    if (auto* holder = getParentComponent(); ownWindow != nullptr && holder != nullptr && holder != window)
        holder->resized();
}

void AudioPluginAudioProcessorEditor::followScreens()
{
    fitLimitsToScreen();
    // A host places and sizes the window it gives the editor; the program's own window is ours.
    auto* window = getTopLevelComponent();
    if (window == nullptr || window == this || !window->isOnDesktop())
        return;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window->getScreenBounds());
    if (display == nullptr)
        return;
    auto area = display->userArea;
    if (auto* peer = window->getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            area = frame->subtractedFrom(area);
    const auto bounds = window->getBounds();
    if (!area.contains(bounds))
        window->setBounds(bounds.constrainedWithin(area));
}

void AudioPluginAudioProcessorEditor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (!isFirstEditor() || splash == nullptr || source != splash.get())
        return;
    removeChildComponent(splash.get());
    reportSoundProblem();
    // Once per processor: only the first editor has a splash, and it ends once.
    if (processor.getSettings().getUpdateCheck() && !updateChecker.isThreadRunning() && updateChecker.delegate == nullptr)
    {
        updateChecker.delegate = this;
        updateChecker.checkForUpdates();
    }
}

void AudioPluginAudioProcessorEditor::updateAvailable()
{
    showUpdateAlert();
}

juce::String AudioPluginAudioProcessorEditor::getUpdateMessage() const
{
    return "A newer version " + updateChecker.getLatestVersionText() + " is available.\nWould you like to download it?";
}

void AudioPluginAudioProcessorEditor::showUpdateAlert()
{
    const auto options = juceCompat::makeOptionsOkCancel(juce::MessageBoxIconType::InfoIcon, "Update", getUpdateMessage(),
                                                         "Download", "Not now", this);
    // The alert may outlive the editor: its answer then goes nowhere.
    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> editor(this);
    juce::AlertWindow::showAsync(options, juce::ModalCallbackFunction::create([editor](int result) {
                                     if (editor != nullptr)
                                         editor->onUpdateAlertResult(result);
                                 }));
}

void AudioPluginAudioProcessorEditor::onUpdateAlertResult(int result)
{
    // Only an https link on the maker's host is opened, and never through a shell.
    if (result != 0)
        updateChecker.openDownloadLink();
}
