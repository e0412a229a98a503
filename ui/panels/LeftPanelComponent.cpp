/*
 * Builds the left column from knobs and combo boxes bound to the processor's parameter tree, and
 * keeps two parts of it in step with the processor. A temperament change reaches
 * showRootForCurrentTemperament through rootRelay, which hides the root note controls for
 * temperaments that need no root. A Sound Id change or a bus message reaches refreshFromSound,
 * which captions the six control knobs from the processor's tone list and hides those captioned
 * None. Parameter callbacks only post, and the work runs later on the message thread; the Edit
 * button asks for the temperament page through PageRequester.
 */
#include "ui/panels/LeftPanelComponent.h"

#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/userdata/cTemperament.h"

namespace
{
using Attachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

std::unique_ptr<LabelledParameter> makeKnob(juce::AudioProcessorValueTreeState& tree, const char* id)
{
    return std::make_unique<LabelledParameter>(tree, id);
}

juce::FlexItem grow(juce::Component& c, float flex)
{
    return juce::FlexItem(c).withFlex(flex);
}
}

// The base starts with kTemperamentPage as the requested page, the only page this panel ever
// requests.
LeftPanelComponent::LeftPanelComponent(AudioPluginAudioProcessor& p) : PageRequester(kTemperamentPage), processor(p)
{
    auto& tree = processor.getParameters();
    tuneKnobs[0] = makeKnob(tree, Parameters::ID::masterTune);
    tuneKnobs[1] = makeKnob(tree, Parameters::ID::masterCoarse);
    tuneKnobs[2] = makeKnob(tree, Parameters::ID::masterFine);

    // Item ids start at 1 because a ComboBox id of 0 means nothing is selected. The attachment
    // maps the parameter to an item's position in the list, so the list order must follow the
    // parameter's choices.
    const cTemperament temperaments;
    for (int i = 0; i < cTemperament::kCount; ++i)
        temperamentBox.addItem(temperaments.getName(i), i + 1);
    temperamentBox.setTextWhenNothingSelected("Temperament");

    temperamentAttachment = std::make_unique<Attachment>(tree, Parameters::ID::temperamentPreset, temperamentBox);
    temperamentName = std::make_unique<EditedTableName>(temperamentBox, EditedTableName::temperament(processor));
    // These hash ids take no part in the binding, because the attachment works by item position;
    // the order of noteNames must match the root parameter's choices.
    for (const char* note : Parameters::noteNames)
        rootBox.addItem(note, juce::String(note).hashCode());
    rootAttachment = std::make_unique<Attachment>(tree, Parameters::ID::temperamentRoot, rootBox);

    temperamentParameter = tree.getParameter(Parameters::ID::temperamentPreset);
    soundParameter = tree.getParameter(Parameters::ID::soundId);
    for (auto* parameter : { temperamentParameter, soundParameter })
        if (parameter != nullptr)
            parameter->addListener(this);

    for (size_t i = 0; i < controlKnobs.size(); ++i)
    {
        controlKnobs[i] = makeKnob(tree, Parameters::ID::q7rcontrol[i]);
        controlKnobs[i]->setName({});
    }
    tuneKnobs[0]->setName("Master Tune");
    tuneKnobs[1]->setName("Coarse Tune");
    tuneKnobs[2]->setName("Fine Tune");

    editButton.addListener(this);

    for (auto& knob : tuneKnobs)
        addAndMakeVisible(*knob);
    for (juce::Component* c : { static_cast<juce::Component*>(&temperamentBox), static_cast<juce::Component*>(&rootLabel),
                                static_cast<juce::Component*>(&rootBox), static_cast<juce::Component*>(&editButton) })
        addAndMakeVisible(c);
    for (auto& knob : controlKnobs)
        addAndMakeVisible(*knob);
    addAndMakeVisible(temperamentHeader);
    addAndMakeVisible(controlHeader);

    showRootForCurrentTemperament();
    refreshFromSound();
    processor.getMessages().addListener(this);
}

// Listeners are removed first so that no parameter callback from another thread, and no bus
// message, reaches a panel that is being torn down.
LeftPanelComponent::~LeftPanelComponent()
{
    for (auto* parameter : { temperamentParameter, soundParameter })
        if (parameter != nullptr)
            parameter->removeListener(this);
    editButton.removeListener(this);
    processor.getMessages().removeListener(this);
    // The attachments go before the boxes they bind.
    rootAttachment.reset();
    temperamentAttachment.reset();
}

void LeftPanelComponent::showRootForCurrentTemperament()
{
    const int temperament = processor.getIntParameterValue(Parameters::ID::temperamentPreset);
    const bool needsRoot = cTemperament().needsRootNote(temperament);
    rootBox.setVisible(needsRoot);
    rootLabel.setVisible(needsRoot);
}

void LeftPanelComponent::buttonClicked(juce::Button* button)
{
    if (button == &editButton)
        requestPage(kTemperamentPage);
}

void LeftPanelComponent::parameterValueChanged(int parameterIndex, float)
{
    // The value carried here is read again on the message thread.
    if (temperamentParameter != nullptr && parameterIndex == temperamentParameter->getParameterIndex())
        rootRelay.post();
    // A Sound Id set alone (a host's automation, a state) posts no bus message. Later, also on
    // the message thread: the tree's own listener may not have taken the new value yet
    // (listeners are called in no order to rely on).
    if (soundParameter != nullptr && parameterIndex == soundParameter->getParameterIndex())
        soundRefresh.triggerAsyncUpdate();
}

// Relies on the order of the message types: every type before kSettingsChanged refreshes the
// captions, and kSettingsChanged and later types do not.
void LeftPanelComponent::handleGlobalMessage(const GlobalMessages::Message& message)
{
    if (message.type < GlobalMessages::kSettingsChanged)
        refreshFromSound();
}

void LeftPanelComponent::refreshFromSound()
{
    // Example: with the list Drive, None, Tone, knobs 0 and 2 show those captions and knob 1 is
    // hidden. Knobs 3 to 5, past the end of the list, get empty captions but stay visible, since
    // only the exact text None hides a knob.
    const juce::StringArray names = processor.getToneInfoList();
    bool anyControl = false;
    for (int i = 0; i < static_cast<int>(controlKnobs.size()); ++i)
    {
        auto& knob = *controlKnobs[static_cast<size_t>(i)];
        const juce::String caption = i < names.size() ? names[i] : juce::String();
        knob.setName(caption);
        knob.setVisible(caption != "None");
        anyControl = anyControl || knob.isVisible();
        knob.repaint();
    }
    // A sound without controls shows no heading over an empty section.
    controlHeader.setVisible(anyControl);
}

void LeftPanelComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(kBackground));
}

// Each FlexItem made from a FlexBox refers to that box, so every inner box must still exist when
// main.performLayout runs; that is why the control rows live in an array declared outside the
// loop.
void LeftPanelComponent::resized()
{
    const float w = float(getWidth());
    using juce::FlexBox;

    FlexBox tuneRow(FlexBox::Direction::row, FlexBox::Wrap::noWrap, FlexBox::AlignContent::stretch,
                    FlexBox::AlignItems::stretch, FlexBox::JustifyContent::spaceBetween);
    for (auto& knob : tuneKnobs)
        tuneRow.items.add(grow(*knob, 1.0f));

    FlexBox temperamentBlock(FlexBox::Direction::row, FlexBox::Wrap::wrap, FlexBox::AlignContent::stretch,
                             FlexBox::AlignItems::stretch, FlexBox::JustifyContent::spaceBetween);
    // With a width of 300, the box needs 150 plus 20 of margin and Edit needs 10 plus 20, 200
    // together, so they share the first line. The label's 170 would overflow that line, so it
    // starts the second line with the root box.
    const juce::FlexItem::Margin margin(10.0f);
    // The half-width minimums put box and Edit on the first line, label and root on the second.
    temperamentBlock.items.add(grow(temperamentBox, 1.0f).withMinWidth(w * 0.5f).withMargin(margin).withHeight(24.0f));
    temperamentBlock.items.add(grow(editButton, 1.0f).withMinWidth(10.0f).withMargin(margin).withHeight(24.0f));
    temperamentBlock.items.add(grow(rootLabel, 1.0f).withMinWidth(w * 0.5f).withMargin(margin).withHeight(24.0f));
    temperamentBlock.items.add(grow(rootBox, 1.0f).withMinWidth(10.0f).withMargin(margin).withHeight(24.0f));

    FlexBox controlRows[2];
    for (int row = 0; row < 2; ++row)
    {
        controlRows[row] = FlexBox(FlexBox::Direction::row, FlexBox::Wrap::noWrap, FlexBox::AlignContent::stretch,
                                   FlexBox::AlignItems::stretch, FlexBox::JustifyContent::center);
        // row * 3 + i walks knobs 0 to 5, three to a row, so this relies on there being exactly
        // six control knobs.
        for (int i = 0; i < 3; ++i)
            controlRows[row].items.add(grow(*controlKnobs[static_cast<size_t>(row * 3 + i)], 1.0f));
    }

    // Headings take a 0.2 share against 1 for each of the four sections, so at a height of 440
    // each section gets 100 and each heading gets 20.
    FlexBox main(FlexBox::Direction::column, FlexBox::Wrap::noWrap, FlexBox::AlignContent::stretch,
                 FlexBox::AlignItems::stretch, FlexBox::JustifyContent::spaceBetween);
    main.items.add(juce::FlexItem(tuneRow).withFlex(1.0f));
    main.items.add(grow(temperamentHeader, 0.2f));
    main.items.add(juce::FlexItem(temperamentBlock).withFlex(1.0f));
    main.items.add(grow(controlHeader, 0.2f));
    main.items.add(juce::FlexItem(controlRows[0]).withFlex(1.0f));
    main.items.add(juce::FlexItem(controlRows[1]).withFlex(1.0f));
    main.performLayout(getLocalBounds());
}
