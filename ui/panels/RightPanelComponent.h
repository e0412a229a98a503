#pragma once

#include <array>
#include <atomic>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/panels/PageRequester.h"
#include "ui/panels/SectionHeaderComponent.h"
#include "ui/widgets/EditedTableName.h"
#include "ui/widgets/LabelledParameter.h"
#include "ui/widgets/MessageThreadRelay.h"

class AudioPluginAudioProcessor;

// The right column: volume, pan and modulation; the ambience send, type, Edit and switch; one
// row per effect slot with its type, the type's two main parameters, Edit and switch; and the
// velocity curve with its Edit button.
class RightPanelComponent : public juce::Component,
                            public juce::Button::Listener,
                            public juce::AudioProcessorValueTreeState::Listener,
                            public PageRequester
{
public:
    static constexpr int kSlots = 3;
    static constexpr int kVelocityPage = 3;
    static constexpr int kAmbiencePage = 5;
    static constexpr juce::uint32 kBackground = 0xff1a1a1a;

    struct EffectRow
    {
        juce::ComboBox typeBox;
        std::unique_ptr<LabelledParameter> knobA, knobB;
        juce::TextButton editButton { "Edit" };
        juce::ToggleButton onSwitch;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> typeAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> onAttachment;
    };

    explicit RightPanelComponent(AudioPluginAudioProcessor& processor);
    ~RightPanelComponent() override;

    void buttonClicked(juce::Button* button) override;
    // Any thread: host automation of an effect type calls it on the host's.
    void parameterChanged(const juce::String& parameterID, float newValue) override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    LabelledParameter& getVolumeKnob() { return *volumeKnob; }
    LabelledParameter& getPanKnob() { return *panKnob; }
    LabelledParameter& getModulationKnob() { return *modulationKnob; }
    LabelledParameter& getSendKnob() { return *sendKnob; }
    juce::ComboBox& getAmbienceTypeBox() { return ambienceTypeBox; }
    juce::TextButton& getAmbienceEditButton() { return ambienceEditButton; }
    juce::ToggleButton& getAmbienceSwitch() { return ambienceSwitch; }
    EffectRow& getEffectRow(int slot) { return effectRows[static_cast<size_t>(slot)]; }
    juce::ComboBox& getVelocityBox() { return velocityBox; }
    juce::TextButton& getVelocityEditButton() { return velocityEditButton; }
    // The parameter an effect knob is bound to; empty when it is bound to none.
    juce::String getBoundParameter(int slot, bool knobB) const;

private:
    // Points the slot's two knobs at its current type's panel parameters. Message thread.
    void showEffectType(int slot);
    void showPendingEffectTypes();

    AudioPluginAudioProcessor& processor;
    std::unique_ptr<LabelledParameter> volumeKnob, panKnob, modulationKnob, sendKnob;
    juce::ComboBox ambienceTypeBox;
    juce::TextButton ambienceEditButton { "Edit" };
    std::array<EffectRow, kSlots> effectRows;
    SectionHeaderComponent ambienceHeader { "AMBIENCE" };
    SectionHeaderComponent effectsHeader { "EFFECTS" };
    juce::ToggleButton ambienceSwitch;
    juce::Label velocityLabel { "Velocity Curve", "Velocity Curve" };
    juce::TextButton velocityEditButton { "Edit" };
    juce::ComboBox velocityBox { "Velocity Curve Preset" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> ambienceTypeAttachment, velocityAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> ambienceSwitchAttachment;
    // After the box it names: it goes first.
    std::unique_ptr<EditedTableName> velocityName;
    std::array<juce::String, kSlots * 2> boundIds;
    // Slots whose type changed off the message thread, one bit each.
    std::atomic<int> pendingSlots { 0 };
    // Last member: its pending delivery is cancelled before anything it touches goes.
    MessageThreadRelay typeRelay { [this] { showPendingEffectTypes(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RightPanelComponent)
};
