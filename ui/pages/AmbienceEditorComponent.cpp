/*
 * Binds each control of the page to a reverb parameter through JUCE attachments: five labelled
 * knobs built from parallel id and caption tables, a type box filled from the reverb macro list,
 * and an on switch.
 */
#include "ui/pages/AmbienceEditorComponent.h"

#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cReverbMacro.h"

namespace
{
// Same order as kCaptions: entry i of each table belongs to knob i.
const char* const kKnobIds[AmbienceEditorComponent::kKnobCount] = {
    Parameters::ID::revDamp, Parameters::ID::revSize, Parameters::ID::revWidth, Parameters::ID::revPredelay,
    Parameters::ID::revLevel,
};
const char* const kCaptions[AmbienceEditorComponent::kKnobCount] = { "Damp", "Room Size", "Width", "Predelay",
                                                                    "Level" };
}

AmbienceEditorComponent::AmbienceEditorComponent(AudioPluginAudioProcessor& p) : OverlayPage("Edit Ambience"), processor(p)
{
    auto& tree = processor.getParameters();
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i] = std::make_unique<LabelledParameter>(tree, kKnobIds[i]);
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setName(kCaptions[i]);
    for (int i = 0; i < cReverbMacro::kCount; ++i)
        typeBox.addItem(cReverbMacro::getName(i).name, i + 1);
    typeBox.setTextWhenNothingSelected("Type");
    typeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(tree, Parameters::ID::revType,
                                                                                              typeBox);
    switchAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(tree, Parameters::ID::revEnable,
                                                                                              onSwitch);
    for (auto& knob : knobs)
        addAndMakeVisible(*knob);
    addAndMakeVisible(typeBox);
    addAndMakeVisible(onSwitch);
}

AmbienceEditorComponent::~AmbienceEditorComponent()
{
    // The attachments go before the controls they bind.
    switchAttachment.reset();
    typeAttachment.reset();
}

void AmbienceEditorComponent::resized()
{
    typeBox.setBounds(0, 0, 120, 28);
    onSwitch.setBounds(128, 0, 32, 28);
    // The width is shared in six with five knobs: for example, width 600 gives 100 px squares at x
    // 0 to 400, below the 28 px top row.
    const int a = getWidth() / 6;
    for (int k = 0; k < kKnobCount; ++k)
        knobs[static_cast<size_t>(k)]->setBounds(k * a, 46, a, a);
}
