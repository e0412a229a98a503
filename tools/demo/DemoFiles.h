#pragma once

#include <juce_core/juce_core.h>

#include "demo/DemoRecipe.h"

// The demo set's user-data files: the sound list naming the demo bank and its tones, and the
// factory preset library (one preset per tone, its file holding the whole parameter tree with
// the tone selected and everything else at its default).
namespace demo
{
// Both return false with `error` set when a file could not be written.
bool writeSoundList(const std::vector<Tone>& tones, const juce::File& soundFolder, juce::String& error);
bool writePresets(const std::vector<Tone>& tones, const juce::File& presetFolder, juce::String& error);

inline constexpr const char* kPresetAuthor = "Kestrano";
}
