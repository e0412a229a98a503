#pragma once

// Stand-ins on JUCE 7.0.5 for the few JUCE 8 calls the editor is written against: font options,
// ready-made message-box options and the progress bar's style.
#include <juce_gui_basics/juce_gui_basics.h>

namespace juceCompat
{
// JUCE 8's FontOptions with a height: the default typeface at that height, which the look-and-
// feel resolves to its own typeface.
inline juce::Font fontWithHeight(float height)
{
    return juce::Font(height);
}

// JUCE 8's MessageBoxOptions::makeOptionsOkCancel.
inline juce::MessageBoxOptions makeOptionsOkCancel(juce::MessageBoxIconType icon, const juce::String& title,
                                                   const juce::String& message, const juce::String& button1,
                                                   const juce::String& button2, juce::Component* associated)
{
    return juce::MessageBoxOptions()
        .withIconType(icon)
        .withTitle(title)
        .withMessage(message)
        .withButton(button1)
        .withButton(button2)
        .withAssociatedComponent(associated);
}

// JUCE 8's MessageBoxOptions::makeOptionsOk.
inline juce::MessageBoxOptions makeOptionsOk(juce::MessageBoxIconType icon, const juce::String& title,
                                             const juce::String& message, const juce::String& button,
                                             juce::Component* associated)
{
    return juce::MessageBoxOptions()
        .withIconType(icon)
        .withTitle(title)
        .withMessage(message)
        .withButton(button)
        .withAssociatedComponent(associated);
}

// JUCE 8's ProgressBar::setStyle. JUCE 7's look-and-feel chooses the style from the bar's shape:
// a bar that is not square is drawn linear, a square one as the circular spinner (which turns
// on its own while the progress value is negative). So a linear bar needs nothing more, and a
// spinner is a square bar whose value is kept at -1.
inline void setLinearStyle(juce::ProgressBar&) {}
inline void setSpinnerStyle(juce::ProgressBar& bar)
{
    bar.setPercentageDisplay(false);
}
}
