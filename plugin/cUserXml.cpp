/*
 * Reads and writes the plug-in's XML files. parseFile reads bytes through cUserFile with a size
 * cap. decodeText turns those bytes into text: UTF-16 when a byte order mark says so, otherwise
 * checked UTF-8 with an optional mark. parseText then refuses nesting deeper than kMaxDepth before
 * the JUCE parser runs. writeFile serialises an element and keeps an existing file that cannot be
 * read back as a copy before replacing it. The remaining helpers read names and attributes with
 * fixed fallbacks.
 */
#include "plugin/cUserXml.h"

#include <climits>

#include "core/runtime/cLog.h"
#include "plugin/cUserFile.h"

namespace
{
// True when the file at the path may be replaced: missing, special (refused by the write), readable
// XML, or an unreadable file now kept as a copy.
bool keepUnreadable(const juce::File& file, juce::String& reason)
{
    // Only a read that succeeded or found the file too large has something worth keeping; any
    // other status returns true and leaves the write to decide.
    const auto existing = cUserFile::read(file, cUserXml::kMaxFileSize);
    if (existing.status != cUserFile::ReadStatus::ok && existing.status != cUserFile::ReadStatus::tooLarge)
        return true;
    juce::String text;
    // An empty file, or one that decodes and parses, holds nothing to lose; an undecodable or
    // unparsable file goes on to the copy below.
    if (existing.ok() && (existing.data.isEmpty()
                          || (cUserXml::decodeText(existing.data.getData(), existing.data.getSize(), text)
                              && cUserXml::parseText(text, file.getFullPathName()) != nullptr)))
        return true;
    const auto copy = cUserFile::keepCopy(file, "damaged", &reason);
    // A failed copy refuses the write, so an unreadable file is never overwritten without a copy
    // of it.
    if (copy == juce::File())
    {
        reason = "the unreadable file there could not be kept as a copy (" + reason + ")";
        return false;
    }
    cLog::getInstance().log(2, "Unreadable %s kept as %s", file.getFullPathName().toRawUTF8(),
                            copy.getFullPathName().toRawUTF8());
    return true;
}
}

std::unique_ptr<juce::XmlElement> cUserXml::parseFile(const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto read = cUserFile::read(file, kMaxFileSize);
    if (read.status == cUserFile::ReadStatus::missing)
    {
        // Normal on a fresh install (no settings or user tables yet), so not an error.
        cLog::getInstance().log(1, "XML file not found: %s", path.toRawUTF8());
        return nullptr;
    }
    if (!read.ok())
    {
        cLog::getInstance().log(3, "XML file not read: %s (%s)", path.toRawUTF8(), read.reason.toRawUTF8());
        return nullptr;
    }
    juce::String text;
    if (!decodeText(read.data.getData(), read.data.getSize(), text))
    {
        cLog::getInstance().log(3, "XML file is not UTF-8 text: %s", path.toRawUTF8());
        return nullptr;
    }
    return parseText(text, path);
}

bool cUserXml::decodeText(const void* data, size_t size, juce::String& text)
{
    // Cleared first, so every false return leaves an empty text; empty input is valid and gives
    // empty text.
    text = {};
    if (size == 0)
        return true;
    if (size > static_cast<size_t>(kMaxFileSize))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian(bytes)
                      || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian(bytes)))
    {
        // A UTF-16 byte order mark hands decoding to JUCE, which takes the byte order from the
        // mark.
        text = juce::String::createStringFromData(data, static_cast<int>(size));
        return true;
    }
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark(bytes))
    {
        // The UTF-8 mark is dropped so it does not become the text's first character.
        bytes += 3;
        size -= 3;
    }
    // A terminated copy: the decoder then stops at the end whatever the last bytes claim.
    juce::MemoryBlock copy(size + 4, true);
    copy.copyFrom(bytes, 0, size);
    const auto* chars = static_cast<const char*>(copy.getData());
    // Only the payload's bytes are checked; the zero bytes after it end the string built below,
    // and any NUL inside the payload ends the text there.
    if (!juce::CharPointer_UTF8::isValidString(chars, static_cast<int>(size)))
        return false;
    text = juce::String(juce::CharPointer_UTF8(chars));
    return true;
}

std::unique_ptr<juce::XmlElement> cUserXml::parseText(const juce::String& text, const juce::String& what)
{
    // Input nested beyond kMaxDepth is refused before the parser sees it.
    if (measureDepth(text) > kMaxDepth)
    {
        cLog::getInstance().log(3, "XML nested too deeply: %s", what.toRawUTF8());
        return nullptr;
    }
    juce::XmlDocument document(text);
    auto root = document.getDocumentElement();
    if (root == nullptr)
        cLog::getInstance().log(3, "Not a well-formed XML document: %s (%s)", what.toRawUTF8(),
                                document.getLastParseError().toRawUTF8());
    return root;
}

bool cUserXml::writeFile(const juce::XmlElement& root, const juce::File& file, juce::String* why)
{
    juce::MemoryOutputStream text;
    root.writeTo(text, juce::XmlElement::TextFormat());
    juce::String reason;
    // The existing file is checked and, if unreadable, copied before replace runs; a failure in
    // either step reaches the caller through why and the log.
    if (keepUnreadable(file, reason) && cUserFile::replace(file, text.getData(), text.getDataSize(), &reason))
        return true;
    if (why != nullptr)
        *why = reason;
    cLog::getInstance().log(3, "Cannot write XML file: %s (%s)", file.getFullPathName().toRawUTF8(),
                            reason.toRawUTF8());
    return false;
}

bool cUserXml::isNamed(const juce::XmlElement& element, juce::StringRef name)
{
    return element.getTagName() == name;
}

juce::XmlElement* cUserXml::findChild(const juce::XmlElement& parent, juce::StringRef name)
{
    for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (isNamed(*child, name))
            return child;
    return nullptr;
}

int cUserXml::parseInt(const juce::String& text)
{
    // Reads leading whitespace, one optional sign, then decimal digits up to the first other
    // character: " +7" gives 7, "12ab" gives 12, and "0x10" and "abc" both give 0.
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    long long value = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
    {
        value = value * 10 + (c - '0');
        // Saturating at INT_MAX + 1 stops overflow and lets "-2147483648" return INT_MIN. Any
        // larger negative also gives INT_MIN, and a positive overflow is cut to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

int cUserXml::getInt(const juce::XmlElement& element, juce::StringRef name)
{
    // A missing attribute reads as 0, the same as one holding no digits.
    if (!element.hasAttribute(name))
        return 0;
    return parseInt(element.getStringAttribute(name));
}

bool cUserXml::getBool(const juce::XmlElement& element, juce::StringRef name, bool defaultValue)
{
    return element.getBoolAttribute(name, defaultValue);
}

int cUserXml::measureDepth(const juce::String& text)
{
    // A rough count is enough: it only has to stay above the true depth of nested elements.
    // Markup that is not an element (declarations, comments, CDATA) and self-closed tags do not
    // nest; attribute values may hold '>' only inside quotes.
    int depth = 0;
    int deepest = 0;
    auto p = text.getCharPointer();
    while (!p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        ++p;
        const auto first = *p;
        // Quotes are tracked only inside opening tags, so a quote character in a comment or
        // closing tag cannot hide its '>'.
        const bool opening = first != '/' && first != '?' && first != '!';
        juce::juce_wchar previous = 0;
        juce::juce_wchar quote = 0;
        while (!p.isEmpty())
        {
            const auto c = *p;
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (opening && (c == '"' || c == '\''))
                quote = c;
            else if (c == '>')
                break;
            // previous ends as the last character before '>', which marks a self-closed tag:
            // "<b/>" adds no level.
            previous = c;
            ++p;
        }
        // Example: "<a><b/><c x='>'></c></a>" opens a (1), skips b, and opens c (2) despite the
        // quoted '>'. It then closes both and returns 2. Stray closing tags never take depth below
        // 0.
        if (first == '/')
            depth = depth > 0 ? depth - 1 : 0;
        else if (opening && previous != '/')
            deepest = juce::jmax(deepest, ++depth);
        if (!p.isEmpty())
            ++p;
    }
    return deepest;
}
