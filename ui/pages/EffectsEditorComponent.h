#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/pages/OverlayPage.h"
#include "ui/widgets/LabelledParameter.h"

class AudioPluginAudioProcessor;

// "Edit EFX n": one effect slot's type, switch and one knob per parameter of the type chosen
// when the page was built. Any change of the type box (the user's pick, or the type parameter
// moved elsewhere) sends a change message: the overlay then builds a fresh page for the new type.
class EffectsEditorComponent : public OverlayPage, public juce::ComboBox::Listener
{
public:
    static constexpr int kColumns = 6;
    static constexpr int kKnobTop = 46;

    EffectsEditorComponent(AudioPluginAudioProcessor& processor, int slot);
    ~EffectsEditorComponent() override;

    void comboBoxChanged(juce::ComboBox* box) override;
    void paint(juce::Graphics&) override {}
    void resized() override;

    int getSlot() const { return slot; }
    int getType() const { return type; }
    int getKnobCount() const { return knobs.size(); }
    LabelledParameter& getKnob(int index) { return *knobs[index]; }
    juce::ComboBox& getTypeBox() { return typeBox; }
    juce::ToggleButton& getSwitch() { return onSwitch; }

private:
    AudioPluginAudioProcessor& processor;
    int slot;
    int type = 0;
    juce::OwnedArray<LabelledParameter> knobs;
    juce::ComboBox typeBox { "efx type" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> typeAttachment;
    juce::ToggleButton onSwitch;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> switchAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EffectsEditorComponent)
};
