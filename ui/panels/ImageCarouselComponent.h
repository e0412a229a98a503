#pragma once

#include <array>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/GlobalMessages.h"

class AudioPluginAudioProcessor;

// The middle column: the current preset's instrument picture, its colour bar and its name
// between Back and Fwd. The buttons and the arrow keys step through the presets from the one
// shown (while another tone plays, the first preset of that tone); a click on the
// name sends a change message, which always asks for the preset browser.
// It names the tone that plays: when the host, a state or a parameter tree set a tone other than
// the preset's own, or the preset has no name (it was deleted while loaded), the tone's name,
// picture and its group's colour stand in for the preset's.
class ImageCarouselComponent : public juce::Component,
                               public juce::Button::Listener,
                               public juce::KeyListener,
                               public juce::ChangeBroadcaster,
                               public GlobalMessages::Listener,
                               private juce::AudioProcessorParameter::Listener,
                               private juce::ChangeListener
{
public:
    static constexpr int kImageCount = 13;
    static constexpr int kBarCount = 6;
    static constexpr juce::uint32 kBackground = 0xff1a1a1a;

    explicit ImageCarouselComponent(AudioPluginAudioProcessor& processor);
    ~ImageCarouselComponent() override;

    void buttonClicked(juce::Button* button) override;
    using juce::Component::keyPressed;
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void handleGlobalMessage(const GlobalMessages::Message& message) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Shows the current preset's name, picture and the buttons that can step from it, or the
    // tone's that plays in its place.
    void refreshFromProgram();

    // Number modulo count, never negative.
    static int wrapIndex(int number, int count);

    juce::Button& getForwardButton() { return forwardButton; }
    juce::Button& getBackButton() { return backButton; }
    juce::Label& getNameLabel() { return nameLabel; }
    juce::Rectangle<float> getBarArea() const { return barArea; }
    int getImageNumber() const { return imageNumber; }
    int getBarColour() const { return barColour; }

private:
    // The program the arrows step from: the one whose name shows.
    int steppedFrom();
    void step(int by);
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    AudioPluginAudioProcessor& processor;
    juce::ImageButton forwardButton { "Fwd" };
    juce::ImageButton backButton { "Back" };
    juce::Label nameLabel { "Preset Name" };
    std::array<juce::Image, kImageCount> instrumentImages;
    juce::Image forwardImage, backImage;
    std::array<juce::Image, kBarCount> barImages;
    juce::Rectangle<float> barArea;
    int imageNumber = 0;
    int barColour = 0;
    juce::AudioProcessorParameter* soundParameter = nullptr;
    // A host's Sound Id arrives on any thread.
    struct SoundRefresh final : juce::AsyncUpdater
    {
        explicit SoundRefresh(ImageCarouselComponent& c) : carousel(c) {}
        void handleAsyncUpdate() override { carousel.refreshFromProgram(); }
        ImageCarouselComponent& carousel;
    } soundRefresh { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ImageCarouselComponent)
};
