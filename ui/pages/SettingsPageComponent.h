#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/pages/DeviceDialogHook.h"
#include "ui/pages/OverlayPage.h"

class AudioPluginAudioProcessor;

// The "Settings" page: MIDI receive channel and the audio/MIDI device dialog (standalone only),
// the expression pedal's assignment, the automatic update check and the AI assistant's key.
class SettingsPageComponent : public OverlayPage, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    explicit SettingsPageComponent(AudioPluginAudioProcessor& processor);
    ~SettingsPageComponent() override;

    void resized() override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;

    // The entered key is stored and the field emptied; a key that cannot be stored is shown as
    // an error and the stored one stays.
    void storeApiKey();
    void removeApiKey();
    void updateKeyStatus();

    juce::ComboBox& getChannelBox() { return channelBox; }
    juce::ToggleButton& getUpdateSwitch() { return updateSwitch; }
    juce::ComboBox& getPedalBox() { return pedalBox; }
    juce::TextButton& getDeviceButton() { return deviceButton; }
    juce::TextEditor& getKeyEditor() { return keyEditor; }
    juce::Label& getKeyStatus() { return keyStatus; }
    juce::TextButton& getStoreKeyButton() { return storeKeyButton; }
    juce::TextButton& getRemoveKeyButton() { return removeKeyButton; }

private:
    AudioPluginAudioProcessor& processor;
    bool standalone;
    juce::Label channelLabel { "Midi rx label", "Midi Channel" };
    juce::ComboBox channelBox { "RxMidiChannelCombo" };
    juce::Label updateLabel { "update check", "Automatically check for updates" };
    juce::ToggleButton updateSwitch;
    juce::Label pedalLabel { "expression assign label", "Pedal Expression Assign" };
    juce::ComboBox pedalBox { "expression assign list" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> pedalAttachment;
    juce::Label keyLabel { "ai key label", "AI Assistant Key" };
    juce::TextEditor keyEditor { "ai key", 0x2022 };
    juce::Label keyStatus { "ai key status", {} };
    juce::TextButton storeKeyButton { "Store" }, removeKeyButton { "Remove" };
    juce::Label deviceLabel { "settings label", deviceDialogHook::kLabelText };
    juce::TextButton deviceButton { deviceDialogHook::kButtonText };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsPageComponent)
};
