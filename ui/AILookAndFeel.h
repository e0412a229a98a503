#pragma once

#include "ui/TAVULookAndFeel.h"

// The editor's style with rounded text fields, for the assistant's prompt and speech bubble.
class AILookAndFeel : public TAVULookAndFeel
{
public:
    AILookAndFeel() = default;

    void fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    float getCornerRadius(float height) const { return juce::jmin(cornerRadius, height * 0.5f); }

private:
    static void setBorderFor(juce::TextEditor& editor, float r);
    juce::Rectangle<float> fieldArea(int width, int height, const juce::TextEditor& editor) const;

    float cornerRadius = 12.0f;
};
