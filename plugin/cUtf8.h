#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#include <juce_core/juce_core.h>

// Text from outside (files, host states and messages, web replies, names other programs give)
// becomes a juce::String only through here. The framework's own check lets overlong forms and
// encoded surrogates through, and its strings size a buffer by the characters they decode but copy
// the bytes: an overlong form overruns that buffer, and it also reads as markup ('<', '>', '"')
// that a check of the bytes does not see. Header-only: the plug-in wrappers and the standalone
// program's device code use it without the processor's objects.
class cUtf8
{
public:
    // True when the bytes are strict UTF-8: each character in its shortest form, no surrogate,
    // nothing above U+10FFFF. A NUL is a character like any other here.
    static bool isStrict(const char* bytes, size_t size) noexcept;
    // The same for a string already made: what its bytes hold up to its terminating NUL.
    static bool isStrict(const juce::String& text) noexcept;
    // True for a code point a text may carry: not NUL, not a surrogate, at most U+10FFFF.
    static bool isCharacter(juce::int64 codePoint) noexcept;

    // The text of UTF-8 bytes up to their first NUL (or their end). False, with an empty text,
    // when those bytes are not strict UTF-8.
    static bool toString(const void* bytes, size_t size, juce::String& text);
    // The text of UTF-16 code units (the byte order given) up to the first U+0000. False, with
    // an empty text, for a surrogate without its pair or an odd byte count.
    static bool fromUtf16(const void* bytes, size_t size, bool bigEndian, juce::String& text);
    // A NUL-terminated string that a host or library hands over, read up to maxBytes: its text,
    // or an empty one when it is not strict UTF-8.
    static juce::String fromExternal(const char* text, size_t maxBytes = 65536);

    // Text from outside as an alert or a log line may show it: at most maxCharacters characters
    // and maxLines lines, with "..." where it was cut (control characters other than line
    // breaks become spaces).
    static juce::String shortened(const juce::String& text, int maxCharacters, int maxLines = 1);
};

namespace cUtf8Detail
{
// Length of the strict character starting at p (at most end - p bytes), or 0 when there is none.
inline size_t characterLength(const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned char lead = *p;
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0; // shorter forms are overlong
        else if (lead == 0xed)
            high = 0x9f; // U+D800 to U+DFFF are surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f; // beyond U+10FFFF
    }
    else
        return 0;
    if (static_cast<size_t>(end - p) < length || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

inline void append(std::string& out, juce::uint32 c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    else
    {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}
}

inline bool cUtf8::isStrict(const char* bytes, size_t size) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = p + size;
    while (p < end)
    {
        // Runs of ASCII, the common case, a byte at a time without the table.
        if (*p < 0x80)
        {
            ++p;
            continue;
        }
        const size_t length = cUtf8Detail::characterLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

inline bool cUtf8::isStrict(const juce::String& text) noexcept
{
    const char* bytes = text.toRawUTF8();
    return isStrict(bytes, std::strlen(bytes));
}

inline bool cUtf8::isCharacter(juce::int64 codePoint) noexcept
{
    return codePoint > 0 && codePoint <= 0x10ffff && (codePoint < 0xd800 || codePoint > 0xdfff);
}

inline bool cUtf8::toString(const void* bytes, size_t size, juce::String& text)
{
    text = {};
    const auto* chars = static_cast<const char*>(bytes);
    const auto* nul = static_cast<const char*>(std::memchr(chars, 0, size));
    const size_t length = nul != nullptr ? static_cast<size_t>(nul - chars) : size;
    if (length > static_cast<size_t>(std::numeric_limits<int>::max()) || !isStrict(chars, length))
        return false;
    // Strict bytes decode to characters that take exactly these bytes again: copied as they are.
    if (length > 0)
        text = juce::String::fromUTF8(chars, static_cast<int>(length));
    return true;
}

inline bool cUtf8::fromUtf16(const void* bytes, size_t size, bool bigEndian, juce::String& text)
{
    text = {};
    if (size % 2 != 0)
        return false;
    const auto* p = static_cast<const unsigned char*>(bytes);
    const size_t units = size / 2;
    const auto unit = [&](size_t i) -> juce::uint32 {
        return bigEndian ? (static_cast<juce::uint32>(p[2 * i]) << 8) | p[2 * i + 1]
                         : (static_cast<juce::uint32>(p[2 * i + 1]) << 8) | p[2 * i];
    };
    std::string out;
    out.reserve(size + size / 2);
    for (size_t i = 0; i < units; ++i)
    {
        juce::uint32 c = unit(i);
        if (c == 0)
            break;
        if (c >= 0xdc00 && c <= 0xdfff)
            return false;
        if (c >= 0xd800 && c <= 0xdbff)
        {
            const juce::uint32 low = i + 1 < units ? unit(i + 1) : 0;
            if (low < 0xdc00 || low > 0xdfff)
                return false;
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            ++i;
        }
        cUtf8Detail::append(out, c);
    }
    return toString(out.data(), out.size(), text);
}

inline juce::String cUtf8::fromExternal(const char* text, size_t maxBytes)
{
    juce::String result;
    if (text != nullptr)
        toString(text, ::strnlen(text, maxBytes), result);
    return result;
}

inline juce::String cUtf8::shortened(const juce::String& text, int maxCharacters, int maxLines)
{
    juce::String result;
    int characters = 0, lines = 1;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c == '\r' && *p == '\n')
            continue;
        if (c == '\r' || c == '\n')
        {
            if (++lines > maxLines)
                return result.trimEnd() + "...";
            c = '\n';
        }
        else if (c < 0x20 || c == 0x7f)
            c = ' ';
        if (++characters > maxCharacters)
            return result.trimEnd() + "...";
        result += juce::String::charToString(c);
    }
    return result;
}
