/*
 * Builds the settings controls, binds them to the processor's settings and parameters, and lays
 * them out in rows of label and control. The channel box and the update switch each write into the
 * processor's settings, save them and post kSettingsChanged, in that order. The pedal box is bound
 * to the exprAssign parameter through an attachment, so no listener code handles it. The key
 * controls go through cAppEnvironment and only ever show whether a key is set. The channel and
 * device rows appear only in the standalone app: the constructor hides them otherwise, and resized
 * leaves them out of the layout.
 */
#include "ui/pages/SettingsPageComponent.h"

#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cAppEnvironment.h"
#include "ui/pages/DeviceDialogHook.h"
#include "ui/pages/PageAlerts.h"

// Whether this is the standalone app is read once here; both the visibility set below and every
// resized depend on it.
SettingsPageComponent::SettingsPageComponent(AudioPluginAudioProcessor& p)
    : OverlayPage("Settings"), processor(p), standalone(juce::JUCEApplicationBase::isStandaloneApp())
{
    auto& settings = processor.getSettings();
    // Added hidden; whether they show is decided by the standalone flag further down.
    addChildComponent(channelLabel);
    addChildComponent(channelBox);

    updateSwitch.setToggleState(settings.getUpdateCheck(), juce::dontSendNotification);
    addAndMakeVisible(updateLabel);
    addAndMakeVisible(updateSwitch);
    updateSwitch.addListener(this);

    pedalBox.addItem("Expression", 1);
    pedalBox.addItem("FX Manual", 2);
    // The items are added before the attachment is made, because the attachment selects the box's
    // item from the parameter's current value as soon as it exists.
    pedalAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        processor.getParameters(), Parameters::ID::exprAssign, pedalBox);

    addChildComponent(deviceLabel);
    addChildComponent(deviceButton);

    // Each item's ID is its channel number, so the stored channel selects its item directly and
    // comboBoxChanged reads getSelectedId back as the channel to store.
    for (int channel = 1; channel <= cSettings::kAnyChannel; ++channel)
        channelBox.addItem(cSettings::getMidiChannelName(channel), channel);
    channelBox.setSelectedId(settings.getMidiChannel(), juce::dontSendNotification);

    channelLabel.setVisible(standalone);
    channelBox.setVisible(standalone);
    addAndMakeVisible(pedalLabel);
    addAndMakeVisible(pedalBox);
    deviceLabel.setVisible(standalone);
    deviceButton.setVisible(standalone);
    deviceButton.addListener(this);
    // The initial selection above uses dontSendNotification, so building the page never saves the
    // settings.
    channelBox.addListener(this);

    // The key is never shown: the field starts empty and only the status says whether one is set.
    keyEditor.setTextToShowWhenEmpty("Paste a key to store it", juce::Colours::grey);
    // Return stores the key just as the Store button does.
    keyEditor.onReturnKey = [this] { storeApiKey(); };
    storeKeyButton.addListener(this);
    removeKeyButton.addListener(this);
    for (auto* c : std::initializer_list<juce::Component*> { &keyLabel, &keyEditor, &keyStatus, &storeKeyButton,
                                                             &removeKeyButton })
        addAndMakeVisible(c);
    updateKeyStatus();
}

SettingsPageComponent::~SettingsPageComponent()
{
    updateSwitch.removeListener(this);
    deviceButton.removeListener(this);
    channelBox.removeListener(this);
    storeKeyButton.removeListener(this);
    removeKeyButton.removeListener(this);
}

void SettingsPageComponent::comboBoxChanged(juce::ComboBox* box)
{
    // Only the channel box is matched, by the name it was given; the pedal box also reports here
    // but is handled by its attachment.
    if (box->getName() != "RxMidiChannelCombo")
        return;
    processor.getSettings().setMidiChannel(box->getSelectedId());
    processor.saveSettings();
    processor.getMessages().post({ GlobalMessages::kSettingsChanged, 0, 0 });
}

void SettingsPageComponent::buttonClicked(juce::Button* button)
{
    if (button == &deviceButton)
    {
        // The device dialog's opener may be unset, and then the click does nothing.
        if (auto& open = deviceDialogHook::opener())
            open();
    }
    else if (button == &updateSwitch)
    {
        processor.getSettings().setUpdateCheck(updateSwitch.getToggleState());
        processor.saveSettings();
        processor.getMessages().post({ GlobalMessages::kSettingsChanged, 0, 0 });
    }
    else if (button == &storeKeyButton)
    {
        storeApiKey();
    }
    else if (button == &removeKeyButton)
    {
        removeApiKey();
    }
}

void SettingsPageComponent::storeApiKey()
{
    // The field is emptied before any check, so the typed key never stays in it, whether it is
    // empty, rejected or stored.
    const juce::String key = keyEditor.getText().trim();
    keyEditor.clear();
    if (key.isEmpty())
        return;
    if (!cAppEnvironment::setChatApiKey(key))
        pageAlerts::showError(*this, "The key was not stored: it is not a plain key, or the settings folder cannot be written.");
    updateKeyStatus();
}

void SettingsPageComponent::removeApiKey()
{
    keyEditor.clear();
    // Removal is tried only when a key is set, and is asked for by storing an empty key; an error
    // shows only when a set key stays.
    if (cAppEnvironment::hasChatApiKey() && !cAppEnvironment::setChatApiKey({}))
        pageAlerts::showError(*this, "The key could not be removed.");
    updateKeyStatus();
}

void SettingsPageComponent::updateKeyStatus()
{
    const bool set = cAppEnvironment::hasChatApiKey();
    keyStatus.setText(set ? "Key set" : "No key set", juce::dontSendNotification);
    // Remove is enabled only while a key is set.
    removeKeyButton.setEnabled(set);
}

void SettingsPageComponent::resized()
{
    // In each row the label takes 1 part of the width and the control 0.4 parts, so the control
    // gets 0.4/1.4 of the row.
    auto makeRow = [](juce::Component& label, juce::Component& control) {
        juce::FlexBox row;
        row.flexDirection = juce::FlexBox::Direction::row;
        row.flexWrap = juce::FlexBox::Wrap::noWrap;
        row.alignContent = juce::FlexBox::AlignContent::stretch;
        row.alignItems = juce::FlexBox::AlignItems::stretch;
        row.justifyContent = juce::FlexBox::JustifyContent::spaceAround;
        row.items.add(juce::FlexItem(label).withFlex(1.0f).withHeight(32.0f));
        row.items.add(juce::FlexItem(control).withFlex(0.4f).withHeight(32.0f));
        return row;
    };
    juce::FlexBox keyControls;
    keyControls.flexDirection = juce::FlexBox::Direction::row;
    keyControls.items.add(juce::FlexItem(keyEditor).withFlex(1.0f).withHeight(32.0f));
    keyControls.items.add(juce::FlexItem(keyStatus).withFlex(0.8f).withHeight(32.0f).withMargin({ 0, 0, 0, 5 }));
    keyControls.items.add(juce::FlexItem(storeKeyButton).withFlex(0.5f).withHeight(32.0f).withMargin({ 0, 0, 0, 5 }));
    keyControls.items.add(juce::FlexItem(removeKeyButton).withFlex(0.5f).withHeight(32.0f).withMargin({ 0, 0, 0, 5 }));

    std::vector<juce::FlexBox> rows;
    // Five rows is the most there can be: channel and device in the standalone app, plus pedal,
    // update and key.
    rows.reserve(5);
    if (standalone)
        rows.push_back(makeRow(channelLabel, channelBox));
    rows.push_back(makeRow(pedalLabel, pedalBox));
    rows.push_back(makeRow(updateLabel, updateSwitch));
    {
        juce::FlexBox keyRow;
        keyRow.flexDirection = juce::FlexBox::Direction::row;
        keyRow.alignItems = juce::FlexBox::AlignItems::stretch;
        keyRow.justifyContent = juce::FlexBox::JustifyContent::spaceAround;
        keyRow.items.add(juce::FlexItem(keyLabel).withFlex(0.6f).withHeight(32.0f));
        keyRow.items.add(juce::FlexItem(keyControls).withFlex(1.4f).withHeight(32.0f));
        rows.push_back(std::move(keyRow));
    }
    if (standalone)
        rows.push_back(makeRow(deviceLabel, deviceButton));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.flexWrap = juce::FlexBox::Wrap::noWrap;
    column.alignContent = juce::FlexBox::AlignContent::stretch;
    column.alignItems = juce::FlexBox::AlignItems::stretch;
    column.justifyContent = juce::FlexBox::JustifyContent::spaceAround;
    for (auto& row : rows)
        column.items.add(juce::FlexItem(row).withHeight(32.0f));
    // The rows fill the page less 32 px at the left and right and 16 px at the top and bottom.
    column.performLayout(getLocalBounds().reduced(32, 16));
}
