#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "online/UpdateChecker.h"
#include "plugin/TimerThreadStart.h"
#include "ui/EditorSize.h"
#include "ui/widgets/FrameClock.h"
#include "ui/widgets/RestingTooltipWindow.h"
#include "ui/widgets/ScreenWatch.h"
#include "ui/widgets/XEventQueueDrain.h"

class AudioPluginAudioProcessor;
class MainPanelComponent;
class TAVULookAndFeel;
class TAVUSplashScreen;

// The instrument's window in every deliverable: the main panel scaled from its 800 x 550 design
// size to the window (fixed ratio, from 600 x 450 to what the screen holds), the splash over the first editor of
// a processor, and the style that every editor of the process shares. When the first splash ends
// it asks, if the settings allow it, whether a newer version exists and offers its download.
class AudioPluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        public juce::ChangeListener,
                                        public UpdateCheckerDelegate
{
public:
    static constexpr int kDesignWidth = 800;
    static constexpr int kDesignHeight = 550;
    static constexpr int kMinWidth = 600;
    static constexpr int kMinHeight = 450;
    // The largest size until the window is on a screen; there, the largest size whose window fits
    // the screen's work area (the whole screen, full screen).
    static constexpr int kMaxWidth = 1600;
    static constexpr int kMaxHeight = 1200;
    // Where a screen smaller than the smallest size takes the window below it, not below this.
    static constexpr int kSmallestWidth = 320;
    static constexpr int kSmallestHeight = 220;
    static constexpr int kTooltipDelayMs = 700;

    explicit AudioPluginAudioProcessorEditor(AudioPluginAudioProcessor& processor);
    ~AudioPluginAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void updateAvailable() override;

    // Offers the newer version that the update checker found; "Download" opens its link.
    void showUpdateAlert();
    void onUpdateAlertResult(int result);
    // The offer's text for the version the checker holds.
    juce::String getUpdateMessage() const;
    // Tells the user, in an "Error" alert, why there is nothing to play (sound list missing,
    // unreadable or naming no bank, or no bank loaded) once per processor, as soon as it is known;
    // after its Ok (in a later editor, at once) the panel says that no sounds are installed.
    void reportSoundProblem();

    MainPanelComponent& getMainPanel() { return *mainPanel; }
    // The splash of the first editor of a processor; none for later editors.
    TAVUSplashScreen* getSplash() { return splash.get(); }
    RestingTooltipWindow* getTooltipWindow() const { return tooltipWindow.get(); }
    TAVULookAndFeel& getStyle() { return *lookAndFeel; }
    UpdateChecker& getUpdateChecker() { return updateChecker; }

    // Sets the largest size to what the screen the window is on can show, its frame included (and
    // the smallest size too, on a screen smaller than it).
    void fitLimitsToScreen();
    // After the screens changed: the largest size follows the screen the window is on, and the
    // program's own window (not a host's) is brought back within that screen.
    void followScreens();

    // Where the program's own window lies when the window manager neither maximises it nor makes
    // it full screen, and whether it does now: what the program keeps for its next start.
    struct WindowPlace
    {
        juce::Rectangle<int> normal;
        bool maximised = false;
        // The frame's corner at that place when JUCE does not know the frame: the window manager
        // puts the frame's corner where the window is asked to go.
        juce::Point<int> corner;
    };
    WindowPlace getWindowPlace() const;

private:
    // Sets the editor's size limits; a size that they still take stays as it is.
    void limitSize(int minWidth, int minHeight, int maxWidth, int maxHeight);

    struct ScreenWatcher final : juce::ComponentMovementWatcher
    {
        explicit ScreenWatcher(AudioPluginAudioProcessorEditor& e) : juce::ComponentMovementWatcher(&e), editor(e) {}
        void componentMovedOrResized(bool, bool) override { editor.fitLimitsToScreen(); }
        // The window maximised or restored by the window manager: its frame may change with it.
        void componentMovedOrResized(juce::Component& moved, bool wasMoved, bool wasResized) override
        {
            juce::ComponentMovementWatcher::componentMovedOrResized(moved, wasMoved, wasResized);
            if (&moved != &editor && &moved == editor.getTopLevelComponent())
                editor.ownWindowMoved(wasResized);
        }
        // A window just put on the screen keeps to it as a change of the screens would have it.
        void componentPeerChanged() override { editor.windowShown(); }
        void componentVisibilityChanged() override {}
        AudioPluginAudioProcessorEditor& editor;
    };

    // A press may open a window (a menu, a dialog) before anything repaints.
    struct PressWake final : juce::MouseListener
    {
        void mouseDown(const juce::MouseEvent&) override { FrameClock::get().wake(); }
        void mouseUp(const juce::MouseEvent&) override { FrameClock::get().wake(); }
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { FrameClock::get().wake(); }
    };

    bool isFirstEditor() const;
    // The program's own window (a ResizableWindow holding the editor), or null in a host's.
    juce::ResizableWindow* ownWindow() const;
    ScreenWatch::WindowState windowState() const;
    // What the window adds around the editor: its border and title bar.
    juce::Point<int> aroundEditor() const;
    void windowShown();
    void ownWindowMoved(bool resized);
    void screensOrStateChanged();
    // Whether the display has the window elsewhere than the program last heard.
    bool placeIsStale(juce::Rectangle<int> bounds) const;
    // The program's own window, moved and if need be shrunk (at the editor's ratio) into the work
    // area, unless the window manager has it maximised or full screen.
    void keepWithinWorkArea();
    // The frame the window manager puts round the program's own window: JUCE's where it knows
    // one, else as the window manager publishes it (JUCE takes none for a window whose title bar
    // it draws itself, yet a window manager may frame that window all the same).
    juce::BorderSize<int> frameAround() const;
    bool frameFromPeer() const;

    // First, so it goes last: the timers this editor's parts stop are stopped by then.
    timerThreadStart::EditorHold timerHold;
    // The editor's limits and ratio (the resizing corner holds it until the editor goes).
    editorSize::KeepingConstrainer sizes;
    std::shared_ptr<RestingTooltipWindow> tooltipWindow;
    AudioPluginAudioProcessor& processor;
    std::unique_ptr<TAVUSplashScreen> splash;
    // Cancelled and joined when the editor closes; it reports only while the editor lives.
    UpdateChecker updateChecker;
    std::unique_ptr<MainPanelComponent> mainPanel;
    // Shared by every editor of the process and the process's default while any editor lives,
    // so closing one editor never takes the style from another.
    std::shared_ptr<TAVULookAndFeel> lookAndFeel;
    // Paints and input that the display delivered reach the editor without waiting for more input.
    XEventQueueDrain eventDrain;
    PressWake pressWake;
    ScreenWatcher screenWatcher { *this };
    ScreenWatch screens { [this] { screensOrStateChanged(); } };
    // The window's last places while neither maximised nor full screen, the newest last: a window
    // manager may move and size the window, in steps, before it says that it maximised it.
    juce::Array<juce::Rectangle<int>> normalPlaces;
    juce::Rectangle<int> normalBounds;
    // Whether the window was maximised when last it was not full screen: full screen from
    // maximised, a window manager may drop the maximised state while it holds the full one.
    bool maximisedBeneath = false;
    juce::BorderSize<int> normalFrame;
    // The room the window manager last gave the window maximised or full screen.
    juce::Rectangle<int> managedRoom;
    // Heard maximised or full screen while the window still lay where it was: whether that is its
    // room is known once the window manager moves it, or stays so when it never does.
    bool roomToCome = false;
    juce::Rectangle<int> managedRoomHeard;
    bool managed = false;
    // Told that the window manager restored the window before the window's new place came (the
    // two come on different connections): the window keeps to the work area once it comes.
    bool restorePending = false;
    // The step of a restore that came in two, moved at the room's size before it was sized.
    juce::Rectangle<int> restoreStep;
    // The frame the window manager put round the window, as last heard: a window manager that
    // frames the window after it was kept to the work area (started late, or late to publish its
    // area) leaves the frame's title bar and border beyond it until it is kept there again.
    juce::BorderSize<int> lastFrame;
    // The size the musician gave the program's own window while the work area holds less (empty
    // while it fits), the size it was kept to, and whether the program is sizing it itself.
    juce::Rectangle<int> givenSize, keptSize;
    bool keepingSize = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioPluginAudioProcessorEditor)
};
