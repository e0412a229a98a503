#pragma once

#include <memory>

#include <juce_audio_utils/juce_audio_utils.h>

#include "plugin/GlobalMessages.h"
#include "ui/SolidColor.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/OnScreenKeyboard.h"

class AudioPluginAudioProcessor;
class TopBarComponent;
class ImageCarouselComponent;
class LeftPanelComponent;
class RightPanelComponent;
class OverlayComponentHolder;
class AIAssistantComponent;

// Everything the user sees, laid out at 800 x 550 design units (the editor scales it): the top
// bar, three columns, the on-screen keyboard, the assistant, and the overlay card with its
// dimming backdrop. Routes the panels' page requests to the overlay.
class MainPanelComponent : public juce::Component,
                           public juce::ChangeListener,
                           public GlobalMessages::Listener,
                           private juce::ComponentListener
{
public:
    static constexpr int kDesignWidth = 800;
    static constexpr int kDesignHeight = 550;
    static constexpr int kLowestKey = 21;
    static constexpr int kHighestKey = 108;
    static constexpr juce::uint32 kBackground = 0xff1a1a1a;
    static constexpr juce::uint32 kBackdrop = 0x7f000000;

    explicit MainPanelComponent(AudioPluginAudioProcessor& processor);
    ~MainPanelComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void handleGlobalMessage(const GlobalMessages::Message& message) override;

    TopBarComponent& getTopBar() { return *topBar; }
    ImageCarouselComponent& getCarousel() { return *carousel; }
    OnScreenKeyboard& getKeyboard() { return *keyboard; }
    LeftPanelComponent& getLeftPanel() { return *leftPanel; }
    RightPanelComponent& getRightPanel() { return *rightPanel; }
    OverlayComponentHolder& getOverlay() { return *overlay; }
    SolidColor& getBackdrop() { return *backdrop; }
    AIAssistantComponent& getAssistant() { return *aiView; }
    FocusRing& getFocusRing() { return *focusRing; }

    // The line over the picture that says the instrument has no sounds, once the alert that
    // explains why has been read.
    static constexpr const char* kNoSoundsText = "No sounds are installed";
    void showNoSoundsNotice();
    const juce::Label& getNoSoundsNotice() const { return noSoundsNotice; }

private:
    void applyKeyboardChannel();
    // The open card keeps the keyboard: what lies behind it takes no focus and no key until it
    // closes, and then the focus goes back where it was.
    void componentVisibilityChanged(juce::Component& component) override;

    AudioPluginAudioProcessor& processor;
    std::unique_ptr<TopBarComponent> topBar;
    std::unique_ptr<ImageCarouselComponent> carousel;
    std::unique_ptr<OnScreenKeyboard> keyboard;
    std::unique_ptr<LeftPanelComponent> leftPanel;
    std::unique_ptr<RightPanelComponent> rightPanel;
    std::unique_ptr<OverlayComponentHolder> overlay;
    std::unique_ptr<SolidColor> backdrop;
    std::unique_ptr<AIAssistantComponent> aiView;
    juce::Label noSoundsNotice;
    juce::Component::SafePointer<juce::Component> focusBeforeCard;
    // Over everything, the card included.
    std::unique_ptr<FocusRing> focusRing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainPanelComponent)
};
