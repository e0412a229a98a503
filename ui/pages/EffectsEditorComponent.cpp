/*
 * Builds one effect slot's page. The slot number is clamped to the valid slots, and the type box
 * and switch bind to that slot's parameters. The knob set follows the type read from the parameter
 * at construction, so a later type change needs a new page, announced through comboBoxChanged.
 */
#include "ui/pages/EffectsEditorComponent.h"

#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cEfxTable.h"

EffectsEditorComponent::EffectsEditorComponent(AudioPluginAudioProcessor& p, int slotNumber)
    : OverlayPage("Edit EFX " + juce::String(slotNumber + 1)),
      processor(p),
      slot(juce::jlimit(0, Parameters::numEffectSlots - 1, slotNumber))
{
    auto& tree = processor.getParameters();
    typeBox.setTextWhenNothingSelected("Type");
    typeBox.addListener(this);
    for (int t = 0; t < cEfxTable::kTypeCount; ++t)
        typeBox.addItem(cEfxTable::getEntry(t).name, t + 1);
    // Nobody listens to the page yet, so the box's first selection rebuilds nothing.
    typeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        tree, Parameters::ID::efxType[slot], typeBox);
    switchAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        tree, Parameters::ID::efxOn[slot], onSwitch);

    // Clamped so that a type outside the effect table still indexes a valid entry.
    type = juce::jlimit(0, cEfxTable::kTypeCount - 1, processor.getIntParameterValue(Parameters::ID::efxType[slot]));
    const auto& entry = cEfxTable::getEntry(type);
    for (int j = 0; j < entry.paramCount; ++j)
        knobs.add(new LabelledParameter(tree, Parameters::getEffectParameterId(slot, type, j)));
    for (int j = 0; j < knobs.size(); ++j)
    {
        knobs[j]->setName(entry.params[j].name);
        addAndMakeVisible(knobs[j]);
    }
    addAndMakeVisible(typeBox);
    addAndMakeVisible(onSwitch);
}

EffectsEditorComponent::~EffectsEditorComponent()
{
    // The listener goes first, so nothing in the teardown below sends a change message.
    typeBox.removeListener(this);
    knobs.clear();
    switchAttachment.reset();
    typeAttachment.reset();
}

void EffectsEditorComponent::comboBoxChanged(juce::ComboBox*)
{
    sendChangeMessage();
}

void EffectsEditorComponent::resized()
{
    typeBox.setBounds(0, 0, 120, 28);
    onSwitch.setBounds(128, 0, 32, 28);
    const int c = getWidth() / kColumns;
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds(c * (i % kColumns), c * (i / kColumns) + kKnobTop, c, c);
}
