/*
 * Builds the right column: the master knobs, the ambience send, type and switch, one row per
 * effect slot, and the velocity curve picker, all bound to the processor's parameter tree. Each
 * slot's two knobs follow that slot's effect type: showEffectType looks the type up in cEfxTable,
 * rebinds the knobs to the type's panel parameters and records their ids in boundIds for
 * getBoundParameter. A type change may arrive on any thread, so parameterChanged only marks the
 * slot in an atomic bit mask and posts typeRelay; showPendingEffectTypes takes and clears the mask
 * and redraws each marked slot. The Edit buttons request overlay pages through PageRequester.
 */
#include "ui/panels/RightPanelComponent.h"

#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cEfxTable.h"
#include "plugin/cReverbMacro.h"
#include "plugin/userdata/cVelocityCompander.h"

namespace
{
using BoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
using SwitchAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
using juce::FlexBox;
using juce::FlexItem;

FlexBox centredBox(FlexBox::Direction direction)
{
    return FlexBox(direction, FlexBox::Wrap::noWrap, FlexBox::AlignContent::stretch, FlexBox::AlignItems::stretch,
                   FlexBox::JustifyContent::center);
}
}

// Starts with page 0 as the requested page, which is also the number that slot 0's Edit button
// requests.
RightPanelComponent::RightPanelComponent(AudioPluginAudioProcessor& p) : PageRequester(0), processor(p)
{
    auto& tree = processor.getParameters();

    velocityEditButton.addListener(this);
    // Ids start at 1 since id 0 means nothing is selected; the attachment maps by item position,
    // so the curve order must match the parameter's choices.
    const cVelocityCompander curves;
    for (int i = 0; i < cVelocityCompander::kCurveCount; ++i)
        velocityBox.addItem(curves.getName(i), i + 1);
    velocityAttachment = std::make_unique<BoxAttachment>(tree, Parameters::ID::velcompPreset, velocityBox);
    velocityName = std::make_unique<EditedTableName>(velocityBox, EditedTableName::velocityCurve(processor));

    volumeKnob = std::make_unique<LabelledParameter>(tree, Parameters::ID::masterVolume);
    panKnob = std::make_unique<LabelledParameter>(tree, Parameters::ID::masterPan);
    modulationKnob = std::make_unique<LabelledParameter>(tree, Parameters::ID::modulation);
    sendKnob = std::make_unique<LabelledParameter>(tree, Parameters::ID::revSend);

    for (int i = 0; i < cReverbMacro::kCount; ++i)
        ambienceTypeBox.addItem(cReverbMacro::getName(i).name, i + 1);
    ambienceTypeBox.setTextWhenNothingSelected("Type");
    ambienceTypeAttachment = std::make_unique<BoxAttachment>(tree, Parameters::ID::revType, ambienceTypeBox);
    ambienceSwitchAttachment = std::make_unique<SwitchAttachment>(tree, Parameters::ID::revEnable, ambienceSwitch);

    for (auto& row : effectRows)
    {
        row.typeBox.setTextWhenNothingSelected("Type");
        row.knobA = std::make_unique<LabelledParameter>(tree, Parameters::ID::dummy, true);
        row.knobA->setName("Param 1");
        row.knobB = std::make_unique<LabelledParameter>(tree, Parameters::ID::dummy, true);
        row.knobB->setName("Param 2");
        for (int type = 0; type < cEfxTable::kTypeCount; ++type)
            row.typeBox.addItem(cEfxTable::getEntry(type).name, type + 1);
    }
    boundIds.fill(Parameters::ID::dummy);
    // Listens to every slot's type parameter, so a type set by the box, the host or a saved state
    // rebinds that slot's knobs.
    for (const char* id : Parameters::ID::efxType)
        tree.addParameterListener(id, this);
    for (size_t slot = 0; slot < effectRows.size(); ++slot)
    {
        auto& row = effectRows[slot];
        row.typeAttachment = std::make_unique<BoxAttachment>(tree, Parameters::ID::efxType[slot], row.typeBox);
        row.onAttachment = std::make_unique<SwitchAttachment>(tree, Parameters::ID::efxOn[slot], row.onSwitch);
    }

    volumeKnob->setName("Volume");
    panKnob->setName("Pan");
    modulationKnob->setName("Modulation");
    sendKnob->setName("Send");

    ambienceEditButton.addListener(this);
    for (auto& row : effectRows)
        row.editButton.addListener(this);

    for (auto* knob : { volumeKnob.get(), panKnob.get(), modulationKnob.get(), sendKnob.get() })
        addAndMakeVisible(*knob);
    addAndMakeVisible(ambienceTypeBox);
    addAndMakeVisible(ambienceEditButton);
    for (auto& row : effectRows)
        for (juce::Component* c : { static_cast<juce::Component*>(&row.typeBox), static_cast<juce::Component*>(row.knobA.get()),
                                    static_cast<juce::Component*>(row.knobB.get()),
                                    static_cast<juce::Component*>(&row.editButton) })
            addAndMakeVisible(c);
    addAndMakeVisible(ambienceHeader);
    addAndMakeVisible(effectsHeader);
    for (auto& row : effectRows)
        addAndMakeVisible(row.onSwitch);
    addAndMakeVisible(ambienceSwitch);
    addAndMakeVisible(velocityLabel);
    addAndMakeVisible(velocityEditButton);
    addAndMakeVisible(velocityBox);

    for (int slot = 0; slot < kSlots; ++slot)
        showEffectType(slot);
}

// The tree listeners go first so that no type change arrives while the rows and their attachments
// are being torn down.
RightPanelComponent::~RightPanelComponent()
{
    auto& tree = processor.getParameters();
    for (const char* id : Parameters::ID::efxType)
        tree.removeParameterListener(id, this);
    ambienceEditButton.removeListener(this);
    velocityEditButton.removeListener(this);
    for (auto& row : effectRows)
    {
        row.editButton.removeListener(this);
        // The attachments go before the controls they bind.
        row.onAttachment.reset();
        row.typeAttachment.reset();
    }
    ambienceSwitchAttachment.reset();
    ambienceTypeAttachment.reset();
    velocityAttachment.reset();
}

// Slot s keeps its knobs' ids at 2s and 2s+1, so slot 2's second knob is entry 5. An out-of-range
// slot gives an empty string, as does a knob whose parameter was not found in the tree; a slot
// that was never rebound still gives the dummy id.
juce::String RightPanelComponent::getBoundParameter(int slot, bool knobB) const
{
    if (slot < 0 || slot >= kSlots)
        return {};
    return boundIds[static_cast<size_t>(slot * 2 + (knobB ? 1 : 0))];
}

// Runs on the thread that set the parameter. Setting the slot's bit merges changes made before the
// relay runs: changes to slots 0 and 2 leave the mask at 5, and both rows are redrawn in one pass.
void RightPanelComponent::parameterChanged(const juce::String& parameterID, float)
{
    for (int slot = 0; slot < kSlots; ++slot)
    {
        if (parameterID == Parameters::ID::efxType[slot])
        {
            pendingSlots.fetch_or(1 << slot);
            typeRelay.post();
        }
    }
}

// exchange reads and clears the mask in one step, so a change that lands after it sets a fresh bit
// and posts again instead of being lost.
void RightPanelComponent::showPendingEffectTypes()
{
    const int slots = pendingSlots.exchange(0);
    for (int slot = 0; slot < kSlots; ++slot)
        if ((slots & (1 << slot)) != 0)
            showEffectType(slot);
}

void RightPanelComponent::showEffectType(int slot)
{
    auto& row = effectRows[static_cast<size_t>(slot)];
    // The type is read from the processor here, not taken from the callback, so the row shows the
    // value that is current when this runs.
    const int type = processor.getIntParameterValue(Parameters::ID::efxType[slot]);
    const auto& entry = cEfxTable::getEntry(type);
    row.knobA->setVisible(entry.panelParam1 >= 0);
    row.knobB->setVisible(entry.panelParam2 >= 0);
    // Rebinding needs both panel indexes. When either is negative, only the visibility set above
    // changes, and both knobs keep their earlier binding and caption.
    if (entry.panelParam1 < 0 || entry.panelParam2 < 0)
        return;

    auto& tree = processor.getParameters();
    const int indexes[2] = { entry.panelParam1, entry.panelParam2 };
    LabelledParameter* knobs[2] = { row.knobA.get(), row.knobB.get() };
    for (int k = 0; k < 2; ++k)
    {
        const juce::String id = Parameters::getEffectParameterId(slot, juce::jlimit(0, cEfxTable::kTypeCount - 1, type),
                                                                  indexes[k]);
        auto& bound = boundIds[static_cast<size_t>(slot * 2 + k)];
        // When the tree has no parameter with this id, the knob is detached and its bound id
        // cleared, so getBoundParameter then returns an empty string.
        if (tree.getParameter(id) != nullptr)
        {
            knobs[k]->attachToParameter(id);
            bound = id;
        }
        else
        {
            knobs[k]->detachFromParameter();
            bound.clear();
        }
        knobs[k]->setName(indexes[k] < entry.paramCount ? juce::String(entry.params[indexes[k]].name) : juce::String());
        knobs[k]->repaint();
    }
}

// Each slot's Edit button requests the page numbered by its slot, so those pages take the numbers
// 0 to kSlots minus 1; ambience and velocity use their own page constants.
void RightPanelComponent::buttonClicked(juce::Button* button)
{
    if (button == &ambienceEditButton)
        requestPage(kAmbiencePage);
    for (int slot = 0; slot < kSlots; ++slot)
        if (button == &effectRows[static_cast<size_t>(slot)].editButton)
            requestPage(slot);
    if (button == &velocityEditButton)
        requestPage(kVelocityPage);
}

void RightPanelComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(kBackground));
}

void RightPanelComponent::resized()
{
    const double h = getHeight();
    // Margins scale with height: at a height of 480, the ambience row's items get 40 above and
    // below and the slot rows' items get 20, around their fixed 24-pixel height.
    const FlexItem::Margin m1(float(h / 12.0), 5.0f, float(h / 12.0), 5.0f);
    const FlexItem::Margin m2(float(h / 24.0), 5.0f, float(h / 24.0), 5.0f);

    FlexBox knobRow = centredBox(FlexBox::Direction::row);
    for (auto* knob : { volumeKnob.get(), panKnob.get(), modulationKnob.get() })
        knobRow.items.add(FlexItem(*knob).withFlex(1.0f));

    FlexBox ambienceRow = centredBox(FlexBox::Direction::row);
    ambienceRow.items.add(FlexItem(*sendKnob).withFlex(1.0f));
    ambienceRow.items.add(FlexItem(ambienceTypeBox).withFlex(1.5f).withMargin(m1).withHeight(24.0f));
    ambienceRow.items.add(FlexItem(ambienceEditButton).withWidth(32.0f).withHeight(24.0f).withMargin(m1));
    ambienceRow.items.add(FlexItem(ambienceSwitch).withWidth(32.0f).withHeight(24.0f).withMargin(m1));

    // The inner boxes live in locals that last until main.performLayout, since a FlexItem made
    // from a FlexBox refers to that box.
    FlexBox slotRows[kSlots];
    FlexBox effectsColumn = centredBox(FlexBox::Direction::column);
    for (size_t slot = 0; slot < effectRows.size(); ++slot)
    {
        auto& row = effectRows[slot];
        auto& box = slotRows[slot];
        box = centredBox(FlexBox::Direction::row);
        // The type box is wide enough for every type's whole name.
        box.items.add(FlexItem(row.typeBox).withFlex(1.4f).withMargin(m2).withHeight(24.0f));
        box.items.add(FlexItem(*row.knobA).withFlex(0.8f));
        box.items.add(FlexItem(*row.knobB).withFlex(0.8f));
        box.items.add(FlexItem(row.editButton).withWidth(32.0f).withHeight(24.0f).withMargin(m2));
        box.items.add(FlexItem(row.onSwitch).withWidth(32.0f).withHeight(24.0f).withMargin(m2));
        effectsColumn.items.add(FlexItem(box).withFlex(1.0f));
    }

    FlexBox velocityRow = centredBox(FlexBox::Direction::row);
    velocityRow.items.add(FlexItem(velocityLabel).withFlex(0.9f));
    velocityRow.items.add(FlexItem(velocityBox).withFlex(1.1f).withMargin(5.0f));
    velocityRow.items.add(FlexItem(velocityEditButton).withFlex(0.25f).withMargin(5.0f));

    // The shares add up to 4.45, so the effects column gets 1.75 of them, about 39 percent of the
    // height, split evenly among the slot rows.
    FlexBox main = centredBox(FlexBox::Direction::column);
    main.items.add(FlexItem(knobRow).withFlex(1.0f));
    main.items.add(FlexItem(ambienceHeader).withFlex(0.2f));
    main.items.add(FlexItem(ambienceRow).withFlex(1.0f));
    main.items.add(FlexItem(effectsHeader).withFlex(0.2f));
    main.items.add(FlexItem(effectsColumn).withFlex(1.75f));
    main.items.add(FlexItem(velocityRow).withFlex(0.3f));
    main.performLayout(getLocalBounds());
}
