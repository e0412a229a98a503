#pragma once

#include <array>
#include <atomic>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/pages/OverlayPage.h"
#include "ui/pages/PopUpInformationComponent.h"
#include "ui/widgets/EditedTableName.h"

class AudioPluginAudioProcessor;

// The "Edit Temperament" page: the tuning offset of each of 88 keys as a bar above its key, a
// temperament and a root-note box, mouse, wheel and arrow-key editing of single keys, and the
// 128 offsets stored in a user slot.
class TemperamentEditorComponent : public OverlayPage,
                                   public juce::Button::Listener,
                                   public juce::KeyListener,
                                   public juce::MidiKeyboardState::Listener,
                                   public juce::AudioProcessorParameter::Listener,
                                   public juce::AsyncUpdater
{
public:
    static constexpr int kFirstKey = 21;
    static constexpr int kLastKey = 108;
    static constexpr int kShownKeys = kLastKey - kFirstKey + 1;
    // The scale's texts "+100", "+50", "-50", "-100": read over the bars on a backing of the
    // card's colour.
    static constexpr float kScaleFontHeight = 16.0f;
    static constexpr juce::uint32 kScaleColour = 0xffa8a8a8;
    static constexpr juce::uint32 kScaleBacking = 0xd8222222;
    static constexpr int kScaleLabels = 4;
    static const char* scaleLabelText(int index);
    // Where scale text 0 to 3 and its backing are drawn.
    juce::Rectangle<float> getScaleLabelArea(int index) const;

    explicit TemperamentEditorComponent(AudioPluginAudioProcessor& processor);
    ~TemperamentEditorComponent() override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    using juce::Component::keyPressed;
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void buttonClicked(juce::Button* button) override;
    void handleNoteOn(juce::MidiKeyboardState* state, int channel, int note, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState* state, int channel, int note, float velocity) override;
    void handleAsyncUpdate() override;
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    // Asks for the user slot; "Ok" stores the 128 offsets there, anything else stores nothing.
    void saveToUserSlot();
    // Stores the offsets of every key in user slot 0 to 2. False when the file was not written.
    bool saveSlot(int slot);

    int getKeyValue(int key) const;
    void setKeyValue(int key, int value);
    int getSelectedKey() const { return selectedKey.load(); }
    int keyAt(float x) const;
    juce::Rectangle<float> getBarArea() const { return barArea; }
    juce::Rectangle<float> getKeyboardStrip() const { return keyboardStrip; }
    juce::ComboBox& getTemperamentBox() { return temperamentBox; }
    juce::ComboBox& getRootBox() { return rootBox; }
    juce::TextButton& getSaveButton() { return saveButton; }
    PopUpInformationComponent& getPopUp() { return popUp; }
    bool isHeld(int note) const { return note >= 0 && note < 128 && held[size_t(note)].load() > 0; }

private:
    // Shows the root box where the temperament needs one.
    void updateRootBox();
    void updatePopUpTexts();
    float keyPitch() const { return barArea.getWidth() / float(kShownKeys); }
    int barEndY(int key) const;
    void paintKeyboard(juce::Graphics& g);

    AudioPluginAudioProcessor& processor;
    std::array<juce::AudioParameterInt*, 128> keyParameters {};
    juce::RangedAudioParameter* presetParameter = nullptr;
    // Notes held on the processor's keyboard, written by whichever thread plays them.
    std::array<std::atomic<int>, 128> held {};
    std::atomic<int> selectedKey { 60 };
    juce::Rectangle<float> barArea { 1, 1, 1, 1 }, keyboardStrip { 1, 1, 1, 1 };
    juce::TextButton saveButton { "Save" };
    juce::ComboBox temperamentBox, rootBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> temperamentAttachment, rootAttachment;
    // After the box it names: it goes first.
    std::unique_ptr<EditedTableName> temperamentName;
    PopUpInformationComponent popUp;
    bool dragging = false;
    int dragStartY = 0;
    int dragStartBarEnd = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TemperamentEditorComponent)
};
