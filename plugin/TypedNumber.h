#pragma once

#include <optional>

#include <juce_core/juce_core.h>

// A number as a value box takes it: an optional sign, digits with at most one decimal point
// (".5" and "5." included), then nothing but blanks and, optionally, a unit. No blanks inside
// the number, no second sign or point, no other characters.
namespace typedNumber
{
struct Number
{
    double value = 0.0;
    juce::String unit; // what follows the number, blanks around it removed; may be empty
};

// The number at the start of the text and the rest as its unit; none when the text does not
// start with a number.
std::optional<Number> read(const juce::String& text);

// The text read as a number whose unit is empty or one of `units` (any case).
std::optional<Number> readWithUnit(const juce::String& text, const juce::StringArray& units);
}
