#include "ui/widgets/LatinText.h"

#include "ui/widgets/LatinLetters.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace latinText
{
namespace
{
using latinLetters::Composition;

int combiningClass(juce::juce_wchar mark)
{
    const auto end = std::end(latinLetters::kMarkClasses);
    const auto run = std::lower_bound(std::begin(latinLetters::kMarkClasses), end, char32_t(mark),
                                      [](const auto& r, char32_t c) { return r.last < c; });
    return run != end && run->first <= char32_t(mark) ? run->combiningClass : 0;
}

// The letter that a letter and a mark make, or 0.
juce::juce_wchar composition(juce::juce_wchar letter, juce::juce_wchar mark)
{
    const auto begin = std::begin(latinLetters::kCompositions), end = std::end(latinLetters::kCompositions);
    const Composition wanted { char32_t(letter), char32_t(mark), 0 };
    const auto found = std::lower_bound(begin, end, wanted, [](const auto& a, const auto& b) {
        return a.letter != b.letter ? a.letter < b.letter : a.mark < b.mark;
    });
    return found != end && found->letter == wanted.letter && found->mark == wanted.mark ? juce::juce_wchar(found->composed) : 0;
}

// The letter and mark that make a letter, if any.
const Composition* decomposition(juce::juce_wchar letter)
{
    static const auto byComposed = [] {
        std::vector<Composition> all(std::begin(latinLetters::kCompositions), std::end(latinLetters::kCompositions));
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.composed < b.composed; });
        return all;
    }();
    const auto found = std::lower_bound(byComposed.begin(), byComposed.end(), char32_t(letter),
                                        [](const auto& a, char32_t c) { return a.composed < c; });
    return found != byComposed.end() && found->composed == char32_t(letter) ? &*found : nullptr;
}
}

juce::juce_wchar plainLetter(juce::juce_wchar c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    char plain = '.';
    if (c >= 0xC0 && c < 0xC0 + juce::juce_wchar(sizeof(latinLetters::kPlainFrom00C0) - 1))
        plain = latinLetters::kPlainFrom00C0[c - 0xC0];
    else if (c >= 0x1E00 && c < 0x1E00 + juce::juce_wchar(sizeof(latinLetters::kPlainFrom1E00) - 1))
        plain = latinLetters::kPlainFrom1E00[c - 0x1E00];
    if (plain != '.')
        return juce::juce_wchar(plain);
    // Not the C library's case mapping: that one follows the locale, which is "C" in the
    // standalone program and whatever the host chose in a plug-in.
    const auto end = std::end(latinLetters::kFolds);
    const auto found = std::lower_bound(std::begin(latinLetters::kFolds), end, char32_t(c),
                                        [](const auto& f, char32_t x) { return f.from < x; });
    return found != end && found->from == char32_t(c) ? juce::juce_wchar(found->to) : c;
}

bool isCombiningMark(juce::juce_wchar c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF)
           || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

juce::String folded(const juce::String& text)
{
    juce::String out;
    out.preallocateBytes(text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        if (const auto c = p.getAndAdvance(); !isCombiningMark(c))
            out += juce::String::charToString(plainLetter(c));
    return out;
}

juce::String composed(const juce::String& text)
{
    auto p = text.getCharPointer();
    bool anyMark = false;
    for (auto q = p; !q.isEmpty() && !anyMark; ++q)
        anyMark = isCombiningMark(*q);
    if (!anyMark)
        return text;

    juce::String out;
    out.preallocateBytes(text.getNumBytesAsUTF8());
    std::vector<juce::juce_wchar> marks;
    while (!p.isEmpty())
    {
        auto letter = p.getAndAdvance();
        if (!isCombiningMark(*p))
        {
            out += juce::String::charToString(letter);
            continue;
        }
        // The letter taken apart into its base and marks, then the marks written after it: a mark
        // below typed after a letter with one above makes one letter with both.
        marks.clear();
        while (const auto* made = decomposition(letter))
        {
            marks.insert(marks.begin(), juce::juce_wchar(made->mark));
            letter = juce::juce_wchar(made->letter);
        }
        while (isCombiningMark(*p))
            marks.push_back(p.getAndAdvance());
        // Canonical order: marks of different classes (below, above...) in class order, those of
        // one class as written; a mark of class 0 holds its place.
        for (auto run = marks.begin(); run != marks.end();)
        {
            const auto runEnd = std::find_if(run, marks.end(), [](auto m) { return combiningClass(m) == 0; });
            std::stable_sort(run, runEnd, [](auto a, auto b) { return combiningClass(a) < combiningClass(b); });
            run = runEnd == marks.end() ? runEnd : runEnd + 1;
        }
        // Each mark joins the letter where it makes one letter with it and no mark left between
        // them stands in its way (one of its own class, or of class 0).
        juce::String marksLeft;
        int lastLeftClass = -1;
        for (const auto mark : marks)
        {
            const int markClass = combiningClass(mark);
            const bool blocked = lastLeftClass == 0 || lastLeftClass >= markClass;
            if (const auto made = blocked ? 0 : composition(letter, mark); made != 0)
                letter = made;
            else
            {
                marksLeft += juce::String::charToString(mark);
                lastLeftClass = markClass;
            }
        }
        out += juce::String::charToString(letter);
        out += marksLeft;
    }
    return out;
}
}
