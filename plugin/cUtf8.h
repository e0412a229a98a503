#pragma once

#include <cstddef>

#include <juce_core/juce_core.h>

// Text from outside (files, host states and messages, web replies, names other programs give)
// becomes a juce::String only through here. The framework's own check lets overlong forms and
// encoded surrogates through, and its strings size a buffer by the characters they decode but copy
// the bytes: an overlong form overruns that buffer, and it also reads as markup ('<', '>', '"')
// that a check of the bytes does not see.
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
};
