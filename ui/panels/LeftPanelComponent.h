#pragma once

#include <array>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/GlobalMessages.h"
#include "ui/panels/PageRequester.h"
#include "ui/panels/SectionHeaderComponent.h"
#include "ui/widgets/EditedTableName.h"
#include "ui/widgets/LabelledParameter.h"
#include "ui/widgets/MessageThreadRelay.h"

class AudioPluginAudioProcessor;

// The left column: the three tuning knobs, the temperament with its root note and Edit button,
// and the six sound controls whose captions and visibility follow the current sound.
class LeftPanelComponent : public juce::Component,
                           public juce::Button::Listener,
                           public PageRequester,
                           public juce::AudioProcessorParameter::Listener,
                           public GlobalMessages::Listener
{
public:
    static constexpr int kTemperamentPage = 4;
    static constexpr juce::uint32 kBackground = 0xff1a1a1a;

    explicit LeftPanelComponent(AudioPluginAudioProcessor& processor);
    ~LeftPanelComponent() override;

    void buttonClicked(juce::Button* button) override;
    // Any thread: host automation calls it on the host's.
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}
    void handleGlobalMessage(const GlobalMessages::Message& message) override;

    // Captions and visibility of the six sound controls from the current sound.
    void refreshFromSound();

    void paint(juce::Graphics& g) override;
    void resized() override;

    LabelledParameter& getTuneKnob(int index) { return *tuneKnobs[static_cast<size_t>(index)]; }
    LabelledParameter& getControlKnob(int index) { return *controlKnobs[static_cast<size_t>(index)]; }
    juce::ComboBox& getTemperamentBox() { return temperamentBox; }
    juce::ComboBox& getRootBox() { return rootBox; }
    juce::Label& getRootLabel() { return rootLabel; }
    juce::TextButton& getEditButton() { return editButton; }
    SectionHeaderComponent& getTemperamentHeader() { return temperamentHeader; }
    SectionHeaderComponent& getControlHeader() { return controlHeader; }

private:
    void showRootForCurrentTemperament();

    AudioPluginAudioProcessor& processor;
    std::array<std::unique_ptr<LabelledParameter>, 3> tuneKnobs;
    std::array<std::unique_ptr<LabelledParameter>, 6> controlKnobs;
    juce::ComboBox temperamentBox { "Temperament" };
    juce::TextButton editButton { "Edit" };
    juce::ComboBox rootBox { "Temperament Root" };
    juce::Label rootLabel { "Root", "Root Note" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> temperamentAttachment, rootAttachment;
    // After the box it names: it goes first.
    std::unique_ptr<EditedTableName> temperamentName;
    SectionHeaderComponent temperamentHeader { "TEMPERAMENT" };
    SectionHeaderComponent controlHeader { "Q7R CONTROL" };
    juce::RangedAudioParameter* temperamentParameter = nullptr;
    juce::RangedAudioParameter* soundParameter = nullptr;
    struct SoundRefresh final : juce::AsyncUpdater
    {
        explicit SoundRefresh(LeftPanelComponent& p) : panel(p) {}
        ~SoundRefresh() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { panel.refreshFromSound(); }
        LeftPanelComponent& panel;
    };
    // Last members: their pending deliveries are cancelled before anything they touch goes.
    SoundRefresh soundRefresh { *this };
    MessageThreadRelay rootRelay { [this] { showRootForCurrentTemperament(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LeftPanelComponent)
};
