#pragma once

#include <array>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/pages/OverlayPage.h"
#include "ui/widgets/LabelledParameter.h"

class AudioPluginAudioProcessor;

// "Edit Ambience": the master reverb's type, switch and five knobs. It keeps no state of its
// own; the attachments keep every control in step with its parameter.
class AmbienceEditorComponent : public OverlayPage
{
public:
    static constexpr int kKnobCount = 5;

    explicit AmbienceEditorComponent(AudioPluginAudioProcessor& processor);
    ~AmbienceEditorComponent() override;

    void paint(juce::Graphics&) override {}
    void resized() override;

    LabelledParameter& getKnob(int index) { return *knobs[static_cast<size_t>(index)]; }
    juce::ComboBox& getTypeBox() { return typeBox; }
    juce::ToggleButton& getSwitch() { return onSwitch; }

private:
    AudioPluginAudioProcessor& processor;
    std::array<std::unique_ptr<LabelledParameter>, kKnobCount> knobs;
    juce::ComboBox typeBox { "type" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> typeAttachment;
    juce::ToggleButton onSwitch;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> switchAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmbienceEditorComponent)
};
