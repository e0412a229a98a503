#pragma once

#include <juce_core/juce_core.h>

// Latin letters with their accents, as names are sorted, searched and shown.
namespace latinText
{
// A letter without its accents, in lower case ("ș", "ệ", "Ø" give "s", "e", "o"); any other
// character case-folded, in any script and whatever the locale ("Й" and "й" give "и", as "и"
// with its breve written as a mark after it does).
juce::juce_wchar plainLetter(juce::juce_wchar c);
// A combining mark (an accent written after its letter), which sorting passes over.
bool isCombiningMark(juce::juce_wchar c);
// The text as names are compared: the plain letter of each character, its combining marks passed
// over. Two texts the sort takes for the same letters fold alike, so a search finds what it
// sorts beside ("école" finds "École" and "E" with U+0301 written after it).
juce::String folded(const juce::String& text);
// The text with each letter and the combining marks after it written as one letter where one
// exists, the marks taken in their canonical order ("E" and U+0301 as "É"; "ê" and a dot below
// as "ệ"): the font draws a letter's own accents where they belong. Marks that make no letter
// stay, after their letter.
juce::String composed(const juce::String& text);
}
