/*
 * Parses a number typed into a value box: read scans an optional sign, digits and at most one
 * point by hand, and readWithUnit then keeps the result only when the text after it is empty or
 * one of the allowed units.
 */
#include "plugin/TypedNumber.h"

namespace typedNumber
{
std::optional<Number> read(const juce::String& text)
{
    const auto t = text.trim();
    int i = 0;
    const int n = t.length();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < n; ++i)
    {
        const auto c = t[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return std::nullopt;
    // Example: "  -12.5 dB " trims to "-12.5 dB" and the scan stops at the blank with i = 5,
    // giving -12.5 and unit "dB"; "1.2.3" stops at the second point, giving 1.2 and unit ".3"; "-"
    // or "." alone has no digits and gives none.
    return Number { t.substring(0, i).getDoubleValue(), t.substring(i).trim() };
}

std::optional<Number> readWithUnit(const juce::String& text, const juce::StringArray& units)
{
    auto number = read(text);
    if (!number || number->unit.isEmpty())
        return number;
    for (const auto& unit : units)
        if (unit.isNotEmpty() && number->unit.equalsIgnoreCase(unit))
            return number;
    return std::nullopt;
}
}
