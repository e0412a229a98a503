#pragma once

#include <juce_core/juce_core.h>

// Latin letters with their accents, as names are sorted and shown.
namespace latinText
{
// A letter without its accents, in lower case ("ș", "ệ", "Ø" give "s", "e", "o"); other
// characters in lower case.
juce::juce_wchar plainLetter(juce::juce_wchar c);
// A combining mark (an accent written after its letter), which sorting passes over.
bool isCombiningMark(juce::juce_wchar c);
// The text with each Latin letter and the combining marks after it written as one letter where
// one exists ("E" and U+0301 as "É"): the font draws such a mark over nothing of its own.
juce::String composed(const juce::String& text);
}
