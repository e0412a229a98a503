/*
 * Builds preset file names that stay directly inside the preset folder. shortenStem caps a stem at
 * maxStemBytes of UTF-8 and isSafeFileName rejects empty names, "." and "..", separators and NUL.
 * getChildFile joins a checked name to a folder, and getNonexistentChildFile numbers a stem until
 * no file has that name.
 */
#include "plugin/userdata/PresetDatabase.h"

#include "plugin/userdata/cUserXml.h"

juce::String PresetDatabase::shortenStem(const juce::String& stem)
{
    if (stem.getNumBytesAsUTF8() <= static_cast<size_t>(maxStemBytes))
        return stem;
    // Whole characters only; the free-name rule then keeps the shortened name unique.
    size_t bytes = 0;
    auto p = stem.getCharPointer();
    const auto start = p;
    while (!p.isEmpty())
    {
        const auto size = juce::CharPointer_UTF8::getBytesRequiredFor(*p);
        if (bytes + size > static_cast<size_t>(maxStemBytes))
            break;
        bytes += size;
        ++p;
    }
    // Trailing spaces are dropped, so the result can come out shorter than the bound, or empty for
    // a stem of spaces.
    return juce::String(start, p).trimEnd();
}

bool PresetDatabase::isSafeFileName(const juce::String& filename)
{
    return filename.isNotEmpty() && filename != "." && filename != ".." && !filename.containsAnyOf("/\\")
           && !filename.containsChar(0);
}

juce::File PresetDatabase::getChildFile(const juce::File& folder, const juce::String& filename)
{
    if (!isSafeFileName(filename) || folder == juce::File())
        return {};
    // Built by hand: the framework would take a name starting with '~' as a home folder.
    const juce::File file(folder.getFullPathName() + juce::File::getSeparatorString() + filename);
    // Any name the join alters, or that does not land directly in the folder, gives an empty File.
    if (file.getParentDirectory() != folder || file.getFileName() != filename)
        return {};
    return file;
}

juce::File PresetDatabase::getNonexistentChildFile(const juce::File& folder, const juce::String& stem,
                                                  const juce::String& suffix)
{
    // The framework's rule, kept here because the framework resolves a name starting with '~'
    // against the home folders.
    auto file = getChildFile(folder, stem + suffix);
    if (file == juce::File() || !file.exists())
        return file;
    auto prefix = stem;
    juce::int64 number = 1;
    bool brackets = false;
    if (prefix.trim().endsWithChar(')'))
    {
        brackets = true;
        const int open = prefix.lastIndexOfChar('(');
        const int close = prefix.lastIndexOfChar(')');
        // Example: "Pad (3)" taken gives prefix "Pad " and number 3, so "Pad (4)" is tried next;
        // "Pad (x)" keeps its whole stem and tries "Pad (x)(2)".
        if (open > 0 && close > open && prefix.substring(open + 1, close).containsOnly("0123456789"))
        {
            number = cUserXml::parseInt(prefix.substring(open + 1, close));
            prefix = prefix.substring(0, open);
        }
    }
    for (;;)
    {
        auto name = prefix;
        if (brackets)
            name << '(' << juce::String(++number) << ')';
        else
        {
            // "Bass2" taken becomes "Bass2_2", not "Bass22".
            if (juce::CharacterFunctions::isDigit(prefix.getLastCharacter()))
                name << '_';
            name << juce::String(++number);
        }
        file = getChildFile(folder, name + suffix);
        // An unsafe generated name also ends the search, with an empty File.
        if (file == juce::File() || !file.exists())
            return file;
    }
}
