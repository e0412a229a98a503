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
    processor.editorShown(*this, true);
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
    setConstrainer(&sizes);
    sizes.setFixedAspectRatio(double(kDesignWidth) / double(kDesignHeight));
    // An instance's editor opens again at the size the musician gave it; the screen it opens on
    // limits that once it is there.
    const auto kept = processor.lastEditorSize;
    const bool sized = kept.x > 0 && kept.y > 0;
    setSize(sized ? kept.x : kDesignWidth, sized ? kept.y : kDesignHeight);
    limitSize(kMinWidth, kMinHeight, juce::jmax(kMaxWidth, getWidth()), juce::jmax(kMaxHeight, getHeight()));
    setResizable(true, true);

    tooltipWindow->setOpaque(false);
    tooltipWindow->watch(*this);

    // A sound list that is missing is known now; a failed bank load once the splash ends (or now,
    // for a later editor).
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<AudioPluginAudioProcessorEditor>(this)] {
        if (safe == nullptr)
            return;
        safe->reportSoundProblem();
        // Those raised while no editor was open, or as this one opened.
        safe->processor.showWaitingAlerts();
    });
}

// The alert once per processor, until the musician answers it; then the panel says it has no
// sounds (at once in a later editor).
void AudioPluginAudioProcessorEditor::reportSoundProblem()
{
    const auto problem = processor.getSoundProblem();
    if (problem.isEmpty())
        return;
    if (processor.isSoundProblemAnswered())
        mainPanel->showNoSoundsNotice();
    else
        processor.tellSoundProblem(problem);
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor()
{
    processor.lastEditorSize = { getWidth(), getHeight() };
    processor.editorShown(*this, false);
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

void AudioPluginAudioProcessorEditor::limitSize(int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    // JUCE's setResizeLimits takes only its own constrainer.
    sizes.setSizeLimits(minWidth, minHeight, maxWidth, maxHeight);
    setBoundsConstrained(getBounds());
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

juce::ResizableWindow* AudioPluginAudioProcessorEditor::ownWindow() const
{
    auto* window = getTopLevelComponent();
    return window != this ? dynamic_cast<juce::ResizableWindow*>(window) : nullptr;
}

ScreenWatch::WindowState AudioPluginAudioProcessorEditor::windowState() const
{
    auto* window = ownWindow();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    return peer != nullptr ? screens.stateOf(*peer) : ScreenWatch::WindowState {};
}

juce::Point<int> AudioPluginAudioProcessorEditor::aroundEditor() const
{
    // The program's own window is asked for its border: a maximised window is larger than the
    // editor it holds, and taking the difference as border would keep the editor from growing again.
    if (auto* own = ownWindow())
    {
        const auto border = own->getContentComponentBorder();
        const auto offset = own->getLocalPoint(this, juce::Point<int>()) - juce::Point<int>(border.getLeft(), border.getTop());
        return { border.getLeftAndRight() + juce::jmax(0, offset.x), border.getTopAndBottom() + juce::jmax(0, offset.y) };
    }
    // A host's window that holds the editor at its corner (the editor's own, or JUCE's LV2
    // window) is sized to the editor: what it holds beyond is a size the host has just given it,
    // not a border.
    auto* window = getTopLevelComponent();
    if (window->getLocalPoint(this, juce::Point<int>()).isOrigin())
        return {};
    return { window->getWidth() - getWidth(), window->getHeight() - getHeight() };
}

void AudioPluginAudioProcessorEditor::fitLimitsToScreen()
{
    auto* window = getTopLevelComponent();
    if (window == nullptr || !window->isOnDesktop())
        return;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window->getScreenBounds());
    if (display == nullptr)
        return;
    // What the window adds around the editor, and the system's frame.
    auto around = aroundEditor();
    if (ownWindow() != nullptr)
    {
        const auto frame = frameAround();
        around += { frame.getLeftAndRight(), frame.getTopAndBottom() };
    }
    else if (auto* peer = window->getPeer())
    {
        if (const auto frame = peer->getFrameSizeIfPresent())
            around += { frame->getLeftAndRight(), frame->getTopAndBottom() };
    }
    // A full-screen window has the whole screen; any other the work area.
    const auto area = windowState().fullScreen ? display->totalArea : display->userArea;
    const int maxWidth = juce::jmax(kSmallestWidth, area.getWidth() - around.x);
    const int maxHeight = juce::jmax(kSmallestHeight, area.getHeight() - around.y);
    // A screen smaller than the usual smallest window takes a smaller one: the window stays on it.
    const int minWidth = juce::jmin(kMinWidth, maxWidth), minHeight = juce::jmin(kMinHeight, maxHeight);
    auto* limits = getConstrainer();
    if (limits != nullptr && limits->getMaximumWidth() == maxWidth && limits->getMaximumHeight() == maxHeight
        && limits->getMinimumWidth() == minWidth && limits->getMinimumHeight() == minHeight)
        return;
    // Limits that shrink the editor shrink the program's own window with it: the size it had is
    // the one it takes again when the room returns.
    if (auto* own = ownWindow(); own != nullptr && givenSize.isEmpty() && (getWidth() > maxWidth || getHeight() > maxHeight))
        if (const auto state = windowState(); !state.maximised && !state.fullScreen)
            givenSize = own->getBounds().withZeroOrigin();
    {
        // Limits that grow again may size the window up to the smallest size: not the musician's.
        const juce::ScopedValueSetter<bool> own(keepingSize, true);
        limitSize(minWidth, minHeight, maxWidth, maxHeight);
    }
    if (auto* own = ownWindow())
        keptSize = own->getBounds().withZeroOrigin();
    // A window the window manager sized (maximised) may hold more or less room than the editor
    // took under the old limits: the editor takes again what the window has for it.
    if (auto* holder = getParentComponent(); ownWindow() != nullptr && holder != nullptr && holder != window)
        holder->resized();
}

void AudioPluginAudioProcessorEditor::followScreens()
{
    fitLimitsToScreen();
    keepWithinWorkArea();
}

void AudioPluginAudioProcessorEditor::keepWithinWorkArea()
{
    // A host places and sizes the window it gives the editor; the program's own window is ours,
    // but for the room the window manager gives it maximised or full screen.
    auto* window = ownWindow();
    if (window == nullptr || !window->isOnDesktop())
        return;
    const auto state = windowState();
    if (state.maximised || state.fullScreen)
        return;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window->getScreenBounds());
    if (display == nullptr)
        return;
    const auto frame = frameAround();
    const auto area = frame.subtractedFrom(display->userArea);
    const auto bounds = window->getBounds();
    // A window shrunk to fit takes the size the musician gave it again once the room for it returns.
    const bool givenFits = !givenSize.isEmpty() && givenSize.getWidth() <= area.getWidth()
                           && givenSize.getHeight() <= area.getHeight();
    if (area.contains(bounds) && (!givenFits || givenSize == bounds.withZeroOrigin()))
    {
        if (givenFits)
            givenSize = {};
        return;
    }
    auto size = givenFits ? givenSize : bounds.withZeroOrigin();
    if (givenFits)
        givenSize = {};
    if (size.getWidth() > area.getWidth() || size.getHeight() > area.getHeight())
    {
        if (givenSize.isEmpty())
            givenSize = size;
        // Shrunk at the editor's ratio, so that the editor fills the window again.
        const auto around = aroundEditor();
        const double ratio = double(kDesignWidth) / double(kDesignHeight);
        const int roomWidth = juce::jmin(size.getWidth(), area.getWidth()) - around.x;
        const int roomHeight = juce::jmin(size.getHeight(), area.getHeight()) - around.y;
        const int width = juce::jmin(roomWidth, juce::roundToInt(roomHeight * ratio));
        size = { width + around.x, juce::roundToInt(width / ratio) + around.y };
    }
    auto kept = bounds.withSize(size.getWidth(), size.getHeight()).constrainedWithin(area);
    // JUCE asks for the window's place as if it had no frame (its own title bar is drawn inside),
    // and the window manager puts its frame's corner there: the window lands the frame lower.
    if (!frameFromPeer())
        kept.translate(-frame.getLeft(), -frame.getTop());
    keptSize = kept.withZeroOrigin();
    const juce::ScopedValueSetter<bool> own(keepingSize, true);
    window->setBounds(kept);
}

bool AudioPluginAudioProcessorEditor::frameFromPeer() const
{
    auto* window = ownWindow();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr)
        return false;
    const auto known = peer->getFrameSizeIfPresent();
    return known && !known->isEmpty();
}

juce::BorderSize<int> AudioPluginAudioProcessorEditor::frameAround() const
{
    auto* window = ownWindow();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr)
        return {};
    if (frameFromPeer())
        return *peer->getFrameSizeIfPresent();
    const auto heard = screens.frameOf(*peer);
    const auto scale = peer->getPlatformScaleFactor();
    return { juce::roundToInt(heard.top / scale), juce::roundToInt(heard.left / scale), juce::roundToInt(heard.bottom / scale),
             juce::roundToInt(heard.right / scale) };
}

void AudioPluginAudioProcessorEditor::windowShown()
{
    if (auto* window = ownWindow(); window != nullptr && window->getPeer() != nullptr)
    {
        screens.watchWindow(*window->getPeer());
        normalBounds = window->getBounds();
    }
    followScreens();
}

void AudioPluginAudioProcessorEditor::ownWindowMoved(bool resized)
{
    auto* window = ownWindow();
    if (window == nullptr)
    {
        if (resized)
            fitLimitsToScreen();
        return;
    }
    const auto state = windowState();
    const bool nowManaged = state.maximised || state.fullScreen;
    if (!state.fullScreen)
        maximisedBeneath = state.maximised;
    const auto bounds = window->getBounds();
    // Sized by the musician: that size is the one the window keeps to from now on.
    if (resized && !keepingSize && !nowManaged && !managed && !restorePending && bounds.withZeroOrigin() != keptSize)
        givenSize = {};
    const auto frame = frameAround();
    const bool framed = frame != lastFrame;
    lastFrame = frame;
    if (framed && !nowManaged && !managed && !restorePending)
    {
        // Kept within the work area by its size without the frame: kept again with it. The move
        // that follows comes back here with the frame unchanged.
        keepWithinWorkArea();
        if (window->getBounds() != bounds)
            return;
    }
    if (nowManaged)
    {
        restorePending = false;
        restoreStep = {};
        managedRoom = bounds;
    }
    else if (managed || restorePending)
    {
        // Restored: the window manager gives the window its own place back, but its state may be
        // heard first (it changes the state, then moves the window, and the two come on different
        // connections). Until the window has left the room it was given, its own place is still
        // to come: kept to the work area or limited now, the room itself would be shrunk and
        // moved, and the window manager's move after it would go unchecked. The place may come in
        // two steps, moved to another corner at the room's size, then sized: kept to the work area
        // from that step, the window would ask for a place the window manager then restores it to.
        // Only one such step is waited out: a place the window keeps that merely shares a side
        // with the room (shrunk to the work area it filled) is its own.
        managed = false;
        const bool step = bounds.withZeroOrigin() == managedRoom.withZeroOrigin() && bounds.getPosition() != managedRoom.getPosition()
                          && bounds != normalBounds && (restoreStep.isEmpty() || restoreStep == bounds);
        if (step)
            restoreStep = bounds;
        restorePending = bounds == managedRoom || step || placeIsStale(bounds);
        if (restorePending)
            return;
        keepWithinWorkArea();
        if (window->getBounds() != bounds)
            return;
    }
    if (!nowManaged && (normalPlaces.isEmpty() || normalPlaces.getLast() != bounds))
    {
        normalPlaces.add(bounds);
        if (normalPlaces.size() > 8)
            normalPlaces.remove(0);
    }
    if (nowManaged && (!managed || (roomToCome && bounds != managedRoomHeard)))
    {
        // The steps the window manager took towards the room it gave share its corner or its size.
        for (int i = normalPlaces.size(); --i >= 0;)
            if (normalPlaces[i].getPosition() != bounds.getPosition() && normalPlaces[i].getWidth() != bounds.getWidth()
                && normalPlaces[i].getHeight() != bounds.getHeight())
            {
                normalBounds = normalPlaces[i];
                break;
            }
        // The state may be heard before the window manager's move into the room (it changes the
        // state first): a window still at its last own place may be in its room already, or not
        // yet. The places are read again with the room once a move comes.
        roomToCome = !managed && ((!normalPlaces.isEmpty() && normalPlaces.getLast() == bounds) || placeIsStale(bounds));
        managedRoomHeard = bounds;
        if (!roomToCome)
            normalPlaces.clearQuick();
    }
    if (!nowManaged)
    {
        normalBounds = bounds;
        normalFrame = frameFromPeer() ? juce::BorderSize<int>() : frame;
        roomToCome = false;
    }
    managed = nowManaged;
    if (resized)
        fitLimitsToScreen();
}

bool AudioPluginAudioProcessorEditor::placeIsStale(juce::Rectangle<int> bounds) const
{
    auto* window = ownWindow();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr)
        return false;
    const auto place = screens.placeOf(*peer);
    if (place.width <= 0 || place.height <= 0)
        return false;
    const auto now = juce::Desktop::getInstance().getDisplays().physicalToLogical(
        juce::Rectangle<int>(place.x, place.y, place.width, place.height));
    return now != bounds;
}

void AudioPluginAudioProcessorEditor::screensOrStateChanged()
{
    ownWindowMoved(false);
    // Restored, the window's own place still to come: limits taken now would shrink the editor, and
    // the window with it, from the room it held maximised or full screen, a resize that would race
    // the window manager's move. They come with that move.
    if (restorePending)
        return;
    fitLimitsToScreen();
    keepWithinWorkArea();
}

AudioPluginAudioProcessorEditor::WindowPlace AudioPluginAudioProcessorEditor::getWindowPlace() const
{
    const auto state = windowState();
    // Full screen, the window goes back to what lay beneath: maximised or its own place.
    return { normalBounds, state.maximised || (state.fullScreen && maximisedBeneath),
             normalBounds.getPosition() - juce::Point<int>(normalFrame.getLeft(), normalFrame.getTop()) };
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
