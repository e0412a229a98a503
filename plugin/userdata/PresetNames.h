#pragma once

#include <juce_core/juce_core.h>

// Preset names as a musician reads them: two names that look the same on screen are the same
// name, whatever characters they were typed with.
namespace presetNames
{
// The name with blanks of every kind made one plain blank (none at either end), invisible
// characters dropped, full-width, styled and ligature letters made plain, accented letters in
// one form, and the case folded.
juce::String fold(const juce::String& name);
bool lookAlike(const juce::String& a, const juce::String& b);
}
