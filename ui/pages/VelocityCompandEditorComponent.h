#pragma once

#include <array>
#include <atomic>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/pages/OverlayPage.h"
#include "ui/widgets/EditedTableName.h"

class AudioPluginAudioProcessor;

// The "Edit Velocity Curve" page: the nine points of the velocity curve over a graph of played
// (across) against sent velocity (up), a preset box, dragging of single points, a marker per
// held note, and the points stored in a user slot.
class VelocityCompandEditorComponent : public OverlayPage,
                                       public juce::MidiKeyboardState::Listener,
                                       public juce::AudioProcessorParameter::Listener,
                                       public juce::AsyncUpdater,
                                       public juce::Button::Listener
{
public:
    static constexpr int kPoints = 9;
    // The drawn dot of each point, which a press anywhere on takes hold of.
    static constexpr int kDotRadius = 4;
    // The column labels and the "127" and "0" of the scale.
    static constexpr float kLabelFontHeight = 16.0f;
    static constexpr juce::uint32 kLabelColour = 0xffa0a0a0;

    explicit VelocityCompandEditorComponent(AudioPluginAudioProcessor& processor);
    ~VelocityCompandEditorComponent() override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleNoteOn(juce::MidiKeyboardState* state, int channel, int note, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState* state, int channel, int note, float velocity) override;
    void handleAsyncUpdate() override;
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}
    void buttonClicked(juce::Button* button) override;

    // Asks for the user slot; "Ok" stores the nine points there, anything else stores nothing.
    void saveToUserSlot();
    bool saveSlot(int slot);

    int getPointValue(int point) const;
    // The point a press at x moves.
    int pointAt(int x) const;
    juce::Point<int> pointPosition(int point) const;
    // The point whose dot lies under a press, or -1.
    int dotAt(juce::Point<int> at) const;
    juce::Rectangle<int> getGraphArea() const { return graph; }
    int getHoveredColumn() const { return hoveredColumn; }
    int getHoveredX() const { return hoveredX; }
    // The velocity 0 to 127 a held note was played with, or -1 when it is not held.
    int heldVelocity(int note) const;
    juce::ComboBox& getPresetBox() { return presetBox; }
    juce::TextButton& getSaveButton() { return saveButton; }

private:
    void setPoint(int point, const juce::MouseEvent& event);

    AudioPluginAudioProcessor& processor;
    std::array<juce::RangedAudioParameter*, kPoints> points {};
    // Velocity + 1 of each held note, 0 when not held; written by whichever thread plays it.
    std::array<std::atomic<int>, 128> played {};
    int hoveredColumn = 0;
    int hoveredX = 0;
    // The point a press took hold of, until the button comes up; -1 between drags.
    int heldPoint = -1;
    // How far below its point's centre the held dot was pressed.
    int grabOffset = 0;
    juce::ComboBox presetBox { "Preset" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> presetAttachment;
    // After the box it names: it goes first.
    std::unique_ptr<EditedTableName> presetName;
    juce::TextButton saveButton { "Save" };
    juce::Rectangle<int> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelocityCompandEditorComponent)
};
