#include "ui/widgets/LatinText.h"

#include "ui/widgets/LatinLetters.h"

#include <algorithm>
#include <iterator>

namespace latinText
{
juce::juce_wchar plainLetter(juce::juce_wchar c)
{
    char plain = '.';
    if (c >= 0xC0 && c < 0xC0 + juce::juce_wchar(sizeof(latinLetters::kPlainFrom00C0) - 1))
        plain = latinLetters::kPlainFrom00C0[c - 0xC0];
    else if (c >= 0x1E00 && c < 0x1E00 + juce::juce_wchar(sizeof(latinLetters::kPlainFrom1E00) - 1))
        plain = latinLetters::kPlainFrom1E00[c - 0x1E00];
    return plain != '.' ? juce::juce_wchar(plain) : juce::CharacterFunctions::toLowerCase(c);
}

bool isCombiningMark(juce::juce_wchar c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF)
           || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

juce::String composed(const juce::String& text)
{
    auto p = text.getCharPointer();
    bool anyMark = false;
    for (auto q = p; !q.isEmpty(); ++q)
        anyMark = anyMark || isCombiningMark(*q);
    if (!anyMark)
        return text;

    const auto begin = std::begin(latinLetters::kCompositions), end = std::end(latinLetters::kCompositions);
    juce::String out;
    out.preallocateBytes(text.getNumBytesAsUTF8());
    while (!p.isEmpty())
    {
        auto letter = p.getAndAdvance();
        // Each mark that makes one letter with what came before joins it; the others stay as written.
        juce::String marksLeft;
        while (isCombiningMark(*p))
        {
            const auto mark = p.getAndAdvance();
            const auto found = std::lower_bound(begin, end, latinLetters::Composition { char32_t(letter), char32_t(mark), 0 },
                                                [](const auto& a, const auto& b) {
                                                    return a.letter != b.letter ? a.letter < b.letter : a.mark < b.mark;
                                                });
            if (marksLeft.isEmpty() && found != end && found->letter == char32_t(letter) && found->mark == char32_t(mark))
                letter = juce::juce_wchar(found->composed);
            else
                marksLeft += juce::String::charToString(mark);
        }
        out += juce::String::charToString(letter);
        out += marksLeft;
    }
    return out;
}
}
