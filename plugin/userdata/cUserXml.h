#pragma once

#include <memory>
#include <string>

#include <juce_core/juce_core.h>

// Reading and writing the XML that comes from outside (saved host states, presets, settings,
// temperaments, velocity curves, the sound list): hostile text gives no document instead of a
// crash or a stall, and writes go to a temporary file that then replaces the target.
class cUserXml
{
public:
    // Files beyond this size are not user-data documents; refusing them keeps a stray large
    // file from being read into memory whole.
    static constexpr juce::int64 kMaxFileSize = 16 * 1024 * 1024;
    // Bounds checked before the parser sees a text: it recurses once per nesting level and builds
    // every element and attribute it reads. Far above what any of the formats holds.
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxNodes = 100000;
    static constexpr int kMaxAttributesPerElement = 256;
    // The parser builds an attribute value by appending each reference it expands to what it has
    // built so far, a copy of that each time: the bytes of a value ahead of each of its references,
    // summed over the document, stay below this. Values that hold a few escaped quotes or
    // ampersands are far below it; a value of nothing but references is refused well before its
    // expansion would take noticeable time.
    static constexpr juce::int64 kMaxReferenceWork = juce::int64(1) << 26;

    // What a scan of a text finds, made the way the framework's parser reads it: comments, CDATA
    // sections, processing instructions and quoted attribute values are passed whole.
    struct Outline
    {
        int depth = 0;       // deepest element nesting
        int nodes = 0;       // elements, CDATA sections and attributes
        int attributes = 0;  // most attributes on one element
        // A document type or other declaration: its entities can expand beyond any bound.
        bool declarations = false;
        // An entity reference other than the five predefined ones and character references.
        bool unknownEntity = false;
        // A character reference to NUL, a surrogate or a code point beyond U+10FFFF.
        bool badCharacter = false;
        // A processing instruction inside an element followed, past blanks, comments and further
        // instructions, by character data: the parser never returns from it.
        bool stallingInstruction = false;
        // The bytes ahead of every reference in its attribute value, summed (kMaxReferenceWork).
        juce::int64 referenceWork = 0;
    };

    virtual ~cUserXml() = default;

    // The parsed document, or none (with a log line naming the file) when the file is missing,
    // not a regular file (never waited on), unreadable, too large, not strict UTF-8, too deeply
    // nested or not well-formed.
    static std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file);
    // The same for bytes already in memory (decoded as decodeText does); what names the source in
    // the log line.
    static std::unique_ptr<juce::XmlElement> parseBytes(const void* data, size_t size, const juce::String& what);
    // The same for text already made.
    static std::unique_ptr<juce::XmlElement> parseText(const juce::String& text, const juce::String& what);
    // Why a text must not reach the parser (not strict UTF-8, too large, a declaration, an
    // unknown entity or a reference to no character, an instruction the parser stalls at,
    // nesting, node, attribute or reference counts beyond the bounds), or empty when it may.
    static juce::String checkText(const juce::String& text);

    // Text of file bytes: UTF-16 with a byte-order mark, else UTF-8 (a UTF-8 byte-order mark is
    // skipped), up to a NUL. False for bytes that are not strict UTF-8 (or UTF-16 with a
    // surrogate out of its pair), so that no string is made of them.
    static bool decodeText(const void* data, size_t size, juce::String& text);

    // The document in the framework's text form, except that each character beyond ASCII is
    // written as its UTF-8 bytes, not as a character reference: the parser builds an attribute
    // value one reference at a time, so a name or a description in another script would cost the
    // reader more than it takes (checkText), and take three to eight times its bytes.
    static std::string toText(const juce::XmlElement& root, const juce::XmlElement::TextFormat& format = {});
    // The reference work (Outline::referenceWork) of a text as toText writes it in an attribute
    // value.
    static juce::int64 attributeWork(const juce::String& text);

    // Writes in the text form of toText (declaration, two-space indent, CR LF, attribute
    // wrapping after 60 characters) as an atomic replacement that keeps the file's
    // mode and writes through a symbolic link. A file there that does not parse is first kept
    // as "<name>.damaged". A document the readers would refuse (checkText) is not written. False,
    // with the reason in why, when the target was not replaced; the old file then stays as it was.
    static bool writeFile(const juce::XmlElement& root, const juce::File& file, juce::String* why = nullptr);

    // Leading blanks, an optional sign and digits; 0 when absent or not a number. Values beyond
    // the 32-bit range saturate.
    static int getInt(const juce::XmlElement& element, juce::StringRef name);
    // True when the first non-blank character is 1, t, T, y or Y; the default when absent.
    static bool getBool(const juce::XmlElement& element, juce::StringRef name, bool defaultValue);

    // Element names compare exactly (the framework's own lookups ignore case).
    static bool isNamed(const juce::XmlElement& element, juce::StringRef name);
    // The first child with exactly that name, or none.
    static juce::XmlElement* findChild(const juce::XmlElement& parent, juce::StringRef name);

    static int parseInt(const juce::String& text);
    static Outline measure(const juce::String& text);
    // The deepest element nesting of an XML text, counted without parsing it.
    static int measureDepth(const juce::String& text) { return measure(text).depth; }
};
