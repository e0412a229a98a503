/*
 * Converts integer effect-parameter values to and from display text by a format code, and holds
 * the 24 reverb macros. formatValue turns each code into a printf pattern, a scaling, or an index
 * into a fixed text list. parseValue undoes each code by matching a list name, picking the first
 * list entry at least the typed number, or reversing the scaling. Both share the helpers in the
 * anonymous namespace: list lookup, ASCII case-insensitive matching, saturating rounding and kilo
 * parsing. Nothing is stored between calls, and every table is constant.
 */
#include "plugin/cReverbMacro.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "plugin/userdata/cUserXml.h"

namespace
{
// Rows are in getName's index order. The array size comes from kCount, so more rows than kCount
// would fail to compile.
const cReverbMacro::Macro kMacros[cReverbMacro::kCount] = {
    { "Hall", 30, 110, 68, 127, 10 },         { "Dark Hall", 30, 127, 75, 127, 20 },
    { "Mid Hall", 30, 85, 82, 127, 30 },      { "Concert Hall", 30, 90, 95, 127, 40 },
    { "Large Hall", 30, 88, 112, 127, 60 },   { "Cathedral", 30, 100, 112, 127, 90 },
    { "Arena", 30, 80, 120, 127, 110 },       { "Cave", 30, 127, 122, 127, 127 },
    { "Chamber", 30, 10, 30, 127, 20 },       { "Room", 30, 60, 45, 127, 30 },
    { "Venue", 30, 100, 55, 127, 25 },        { "Ambience", 30, 80, 60, 127, 50 },
    { "Wooden Room", 30, 127, 62, 127, 8 },   { "Brick Room", 30, 0, 65, 127, 12 },
    { "Studio Booth", 50, 60, 0, 127, 10 },   { "Small Room", 45, 80, 10, 127, 15 },
    { "Living Room", 35, 90, 20, 127, 20 },   { "Office", 30, 127, 22, 127, 8 },
    { "Warehouse", 30, 110, 25, 127, 50 },    { "Music Club", 30, 70, 28, 127, 25 },
    { "Plate", 40, 0, 4, 80, 60 },            { "Small Spring", 40, 0, 25, 80, 40 },
    { "Bright Spring", 35, 10, 45, 80, 40 },  { "AmpSpring", 30, 10, 75, 80, 40 },
};

// Lets the fixed text arrays, each of its own length, pass through the same lookup helpers.
struct TextList
{
    const char* const* entries;
    int count;
};

const char* const kLowFreq[] = { "40 Hz",  "60 Hz",  "80 Hz",  "100 Hz", "120 Hz",
                                 "150 Hz", "200 Hz", "250 Hz", "300 Hz", "400 Hz" };
const char* const kMidFreq[] = { "100 Hz", "150 Hz", "200 Hz", "250 Hz", "300 Hz", "350 Hz",
                                 "400 Hz", "450 Hz", "500 Hz", "550 Hz", "600 Hz", "650 Hz",
                                 "700 Hz", "750 Hz", "800 Hz", "850 Hz", "900 Hz", "950 Hz",
                                 "1 kHz",  "1.5 kHz", "2 kHz", "3 kHz", "4 kHz" };
const char* const kHighFreq[] = { "400 Hz", "600 Hz", "800 Hz", "1 kHz", "1.5 kHz",
                                  "2 kHz",  "3 kHz",  "4 kHz",  "6 kHz", "8 kHz" };
const char* const kQ[] = { "0.5", "0.7", "1.0", "2.0", "4.0", "8.0", "12.0" };
const char* const kVibratoType[] = { "V1", "C1", "V2", "C2", "V3", "C3" };
const char* const kWahMode[] = { "AUTO", "MANUAL", "ENVELOPE" };
const char* const kFilterType[] = { "LOW PASS", "HIGH PASS", "BAND PASS", "PEAK" };
const char* const kLfoCurve[] = { "linear", "quadratic" };
const char* const kSlope[] = { "12 dB/Octave", "24 dB/Octave" };
const char* const kRatio[] = { "1:1", "1.2:1", "1.4:1", "1.6:1", "1.8:1", "2:1", "3:1", "4:1", "5:1",
                               "6:1", "7:1", "8:1", "9:1", "10:1", "11:1", "12:1", "INF:1" };
const char* const kOffOn[] = { "Off", "On" };
const char* const kSlowFast[] = { "Slow", "Fast" };

// N is deduced from the array, so a list's count always matches its entries.
template <int N>
constexpr TextList makeList(const char* const (&entries)[N])
{
    return { entries, N };
}

// Formatted texts are at most 29 characters.
template <typename... Args>
juce::String print(const char* format, Args... args)
{
    // snprintf truncates longer output and still ends the buffer with a terminator.
    char buffer[30];
    std::snprintf(buffer, sizeof(buffer), format, args...);
    return juce::String(buffer);
}

juce::String listEntry(const TextList& list, int index)
{
    // Out-of-range indexes show as "-", including the -1 that formatValue passes when an offset
    // would overflow.
    if (index < 0 || index >= list.count)
        return "-";
    return list.entries[index];
}

bool equalsAsciiIgnoreCase(const juce::String& a, const char* b)
{
    // Only ASCII A to Z are folded; other characters must match exactly. Both strings must end
    // together: "On" against "Onx" fails when the terminator meets 'x'.
    auto p = a.getCharPointer();
    for (;; ++b)
    {
        auto ca = p.getAndAdvance();
        auto cb = static_cast<juce::juce_wchar>(static_cast<unsigned char>(*b));
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// Index of the entry that matches the whole text; 0 when none does.
int matchList(const TextList& list, const juce::String& text)
{
    for (int i = 0; i < list.count; ++i)
        if (equalsAsciiIgnoreCase(text, list.entries[i]))
            return i;
    // An unknown text falls back to the first entry: "maybe" for Off/On gives 0, which is Off.
    return 0;
}

// Leading blanks, an optional sign and digits, saturated at the 32-bit range; widened so the
// callers' arithmetic cannot overflow.
long long leadingInteger(const juce::String& text)
{
    return cUserXml::parseInt(text);
}

// The leading decimal number; also reads "inf". 0 when there is none.
double leadingNumber(const juce::String& text)
{
    return text.getDoubleValue();
}

// Rounds half away from zero into the 32-bit range; NaN gives 0.
int roundToInt(double x)
{
    // Checked first because NaN passes both range comparisons below and would reach the cast.
    if (std::isnan(x))
        return 0;
    const double r = std::round(x);
    if (r <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (r >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(r);
}

// Saturates instead of wrapping when a widened result leaves the int range.
int clampToInt(long long x)
{
    return static_cast<int>(juce::jlimit<long long>(INT_MIN, INT_MAX, x));
}

// A k or K anywhere in the text switches to kilo: "2.5 kHz" gives 2500, "800 Hz" gives 800.
long long kiloNumber(const juce::String& text)
{
    if (text.containsAnyOf("kK"))
        return roundToInt(leadingNumber(text) * 1000.0);
    return leadingInteger(text);
}

// The first entry whose value is at least the text's gives its index; none gives the count.
template <typename ValueOf>
int firstAtLeast(const TextList& list, double wanted, ValueOf valueOf)
{
    // The lists ascend, so a text between two entries picks the higher one: "1.5" in the Q list
    // gives index 3, which is "2.0".
    for (int i = 0; i < list.count; ++i)
        if (valueOf(juce::String(list.entries[i])) >= wanted)
            return i;
    return list.count;
}

int firstAtLeastKilo(const TextList& list, const juce::String& text)
{
    // The text and each entry both go through kiloNumber, so "1.5 kHz" compares as 1500 against "1
    // kHz" as 1000.
    return firstAtLeast(list, static_cast<double>(kiloNumber(text)),
                        [](const juce::String& s) { return static_cast<double>(kiloNumber(s)); });
}

int firstAtLeastNumber(const TextList& list, const juce::String& text)
{
    const double wanted = leadingNumber(text);
    // No entry compares at least NaN, so this gives firstAtLeast's own result without the scan.
    if (std::isnan(wanted))
        return list.count;
    // For ratios, "20:1" reads 20 and passes every entry up to "12:1". "INF:1" then reads as
    // infinite and matches, giving index 16.
    return firstAtLeast(list, wanted, leadingNumber);
}

juce::String formatKiloHertz(int value)
{
    // Values of 10 and up are tenths of a kHz, lower ones hundreds of Hz: 25 gives "2.5 kHz", 5
    // gives "500 Hz".
    if (value > 9)
        return print("%.01f kHz", static_cast<double>(value) / 10.0);
    return print("%lld Hz", static_cast<long long>(value) * 100);
}
}

cReverbMacro::~cReverbMacro() {}

const cReverbMacro::Macro& cReverbMacro::getName(int index)
{
    return kMacros[juce::jlimit(0, kCount - 1, index)];
}

juce::String cReverbMacro::formatValue(int value, int format)
{
    // Widened so the scalings below (×2, ×10, +2) cannot overflow int.
    const auto wide = static_cast<long long>(value);
    switch (format)
    {
        case 0: return print("%d", value);
        case 1: return value == 0 ? "Off" : "On";
        case 2: return print("%d%%", value);
        // Steps of 0.05 Hz: 25 gives "1.25 Hz".
        case 3: return print("%.02f Hz", static_cast<double>(static_cast<float>(value) * 0.05f));
        // Values are offset by 2 from list indexes: -2 gives "40 Hz" and 0 gives "80 Hz". A value
        // whose +2 would overflow gives "-".
        case 4: return listEntry(makeList(kLowFreq), wide + 2 > INT_MAX ? -1 : value + 2);
        case 5: return listEntry(makeList(kMidFreq), wide + 2 > INT_MAX ? -1 : value + 2);
        case 6: return listEntry(makeList(kHighFreq), wide + 2 > INT_MAX ? -1 : value + 2);
        // Nonzero values carry a sign: 3 gives "+3 dB", and 0 gives " 0 dB", padded to two
        // characters.
        case 7: return value == 0 ? print("%2d dB", value) : print("%+2d dB", value);
        case 8: return listEntry(makeList(kQ), value);
        case 9: return print("%d Hz", value);
        // Stored as half the shown percentage: 25 gives "50%".
        case 10: return print("%lld%%", wide * 2);
        case 11: return print("%d ms", value);
        // Stored in tens of degrees: 5 gives "50 deg".
        case 12: return print("%lld deg", wide * 10);
        case 13: return value == 0 ? "Slow" : "Fast";
        case 14: return listEntry(makeList(kVibratoType), value);
        case 15:
        case 17: return formatKiloHertz(value);
        case 16: return listEntry(makeList(kWahMode), value);
        case 18: return listEntry(makeList(kFilterType), value);
        case 19: return print("%.01f", static_cast<double>(value) / 10.0);
        case 20: return listEntry(makeList(kLfoCurve), value);
        case 21: return listEntry(makeList(kSlope), value);
        // A float product rounded to one decimal: 7 prints "0.7".
        case 22: return print("%.1f", static_cast<double>(static_cast<float>(value) * 0.1f));
        case 23: return listEntry(makeList(kRatio), value);
        default: return print("%d", value);
    }
}

int cReverbMacro::parseValue(const juce::String& text, int format)
{
    switch (format)
    {
        case 0:
        case 2:
        case 7:
        case 9:
        // Only the leading integer counts, so units and trailing text are ignored: "+3 dB" gives
        // 3.
        case 11: return clampToInt(leadingInteger(text));
        // Off/On and Slow/Fast parse by name; any other text gives 0.
        case 1: return matchList(makeList(kOffOn), text);
        // Inverse of format 3: "1.25 Hz" gives 25.
        case 3: return roundToInt(leadingNumber(text) / 0.05);
        // Undoes the +2 offset: "80 Hz" is index 2, value 0. A text above the last entry gives the
        // count, 10, minus 2: 8, which formatValue shows as "-".
        case 4: return firstAtLeastKilo(makeList(kLowFreq), text) - 2;
        // "1.5 kHz" reaches index 19, so the value is 17.
        case 5: return firstAtLeastKilo(makeList(kMidFreq), text) - 2;
        case 6: return firstAtLeastKilo(makeList(kHighFreq), text) - 2;
        case 8: return firstAtLeastNumber(makeList(kQ), text);
        // Integer division truncates: "51%" gives 25, shown back as "50%".
        case 10: return clampToInt(leadingInteger(text) / 2);
        // The +5 rounds positive texts to the nearest ten: "45 deg" gives 5, "44 deg" gives 4.
        case 12: return clampToInt((leadingInteger(text) + 5) / 10);
        case 13: return matchList(makeList(kSlowFast), text);
        case 14: return matchList(makeList(kVibratoType), text);
        case 15:
        // "2.5 kHz" gives 2500 / 100 = 25 and "500 Hz" gives 5, matching formatKiloHertz.
        case 17: return clampToInt(kiloNumber(text) / 100);
        case 16: return matchList(makeList(kWahMode), text);
        case 18: return matchList(makeList(kFilterType), text);
        // Inverse of format 19: "0.7" gives 7.
        case 19: return roundToInt(leadingNumber(text) * 10.0);
        case 20: return matchList(makeList(kLfoCurve), text);
        case 21: return matchList(makeList(kSlope), text);
        case 22: return roundToInt(leadingNumber(text) / 0.1);
        case 23: return firstAtLeastNumber(makeList(kRatio), text);
        default: return 0;
    }
}

int cReverbMacro::parseNumber(const juce::String& text)
{
    return clampToInt(kiloNumber(text));
}

juce::String cReverbMacro::formatParameterValue(const cEfxTable::Param& param, int value)
{
    return formatValue(value, param.format);
}

bool cReverbMacro::namesEachValue(int format)
{
    switch (format)
    {
        case 1: case 4: case 5: case 6: case 8: case 13: case 14: case 16: case 18: case 20: case 21: case 23:
            return true;
        default:
            return false;
    }
}

const char* cReverbMacro::formatUnit(int format)
{
    switch (format)
    {
        case 2:
        case 10:
            return "%";
        case 3:
        case 9:
            return "Hz";
        case 7:
            return "dB";
        case 11:
            return "ms";
        case 12:
            return "deg";
        default:
            return "";
    }
}
