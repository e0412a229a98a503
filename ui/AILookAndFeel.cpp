/*
 * Draws text editors as rounded fields. The background fill and the outline use the same
 * rectangle, inset by one pixel on each side, and the same corner radius, which is capped at half
 * the inset height. Each of them also sets a left and right border of half that radius, so the
 * text stays clear of the rounded ends.
 */
#include "ui/AILookAndFeel.h"

juce::Rectangle<float> AILookAndFeel::fieldArea(int width, int height, const juce::TextEditor& editor) const
{
    return juce::Rectangle<float>(float(width - 2), float(height - 2))
        .withCentre(editor.getLocalBounds().toFloat().getCentre());
}

void AILookAndFeel::setBorderFor(juce::TextEditor& editor, float r)
{
    // Only on change: a new border lays the editor out again, which would repaint without end.
    const juce::BorderSize<int> border(0, static_cast<int>(r / 2), 0, static_cast<int>(r / 2));
    if (editor.getBorder() != border)
        editor.setBorder(border);
}

void AILookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The radius is capped at half the inset height. A 30-pixel editor allows at most 14, so a
    // larger cornerRadius turns the ends into half circles.
    const float r = juce::jmin(cornerRadius, float(height - 2) * 0.5f);
    g.setColour(editor.findColour(juce::TextEditor::backgroundColourId).withAlpha(0.95f));
    g.fillRoundedRectangle(fieldArea(width, height, editor), r);
    setBorderFor(editor, r);
}

void AILookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const float r = juce::jmin(cornerRadius, float(height - 2) * 0.5f);
    g.setColour(editor.findColour(juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle(fieldArea(width, height, editor), r, 1.0f);
    setBorderFor(editor, r);
}
