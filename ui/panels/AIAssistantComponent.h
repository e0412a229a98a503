#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/AILookAndFeel.h"
#include "ui/widgets/TextBubble.h"

class AIAssistantModel;

// Where the musician asks the preset assistant: a one-line prompt at the bottom, the assistant's
// logo and title above it, a spinner inside the prompt while a request runs, and a speech bubble
// that rises out of the prompt with the reply's reason. The preset itself is selected by the
// processor. It lets clicks through where it draws nothing (it lies over the middle column).
class AIAssistantComponent : public juce::Component,
                             public juce::ChangeListener,
                             public juce::TextEditor::Listener,
                             public TextBubble::Listener
{
public:
    static constexpr float kLogoSize = 20.0f;
    static constexpr int kAnimationMs = 500;
    static constexpr int kFadeOutMs = 100;
    static constexpr juce::uint32 kPlaceholderColour = 0xff9e9e9e;

    explicit AIAssistantComponent(AIAssistantModel& model);
    ~AIAssistantComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void bubbleShown() override;
    void bubbleHidden() override;

    juce::TextEditor& getPromptEditor() { return *promptEditor; }
    juce::Label& getTitleLabel() { return *titleLabel; }
    TextBubble& getBubble() { return *bubble; }
    juce::ProgressBar& getBusyIndicator() { return *busyIndicator; }
    juce::Rectangle<int> getBubbleBounds() const { return bubbleBounds; }
    juce::Rectangle<int> getLogoBounds() const { return logoBounds; }

private:
    // Where the bubble sinks to: below the view's bottom edge.
    juce::Rectangle<int> hiddenBubbleBounds() const;

    AIAssistantModel* model = nullptr;
    AILookAndFeel aiLookAndFeel;
    std::unique_ptr<juce::TextEditor> promptEditor;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<TextBubble> bubble;
    std::unique_ptr<juce::Drawable> logo;
    juce::Rectangle<int> bubbleBounds;
    juce::Rectangle<int> logoBounds;
    float logoSize = kLogoSize;
    std::unique_ptr<juce::ProgressBar> busyIndicator;
    // Always -1: no known progress, so the indicator spins.
    double progress = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AIAssistantComponent)
};
