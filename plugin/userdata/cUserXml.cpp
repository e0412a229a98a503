#include "plugin/userdata/cUserXml.h"

#include <climits>
#include <cstring>

#include "core/runtime/cLog.h"
#include "plugin/userdata/cUserFile.h"
#include "plugin/cUtf8.h"

namespace
{
// True when the file at the path may be replaced: missing, special (refused by the write), readable
// XML, or an unreadable file now kept as a copy.
bool keepUnreadable(const juce::File& file, juce::String& reason)
{
    const auto existing = cUserFile::read(file, cUserXml::kMaxFileSize);
    if (existing.status != cUserFile::ReadStatus::ok && existing.status != cUserFile::ReadStatus::tooLarge)
        return true;
    if (existing.ok() && (existing.data.isEmpty()
                          || cUserXml::parseBytes(existing.data.getData(), existing.data.getSize(),
                                                  file.getFullPathName()) != nullptr))
        return true;
    const auto copy = cUserFile::keepCopy(file, "damaged", &reason);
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

namespace
{
// The framework parser's name characters.
bool isNameChar(juce::juce_wchar c) noexcept
{
    if (c < 160)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    return juce::CharacterFunctions::isLetterOrDigit(c);
}

// Walks a text step for step as the framework's parser would read it, so that what it counts is
// what the parser would build: a comment, CDATA section, processing instruction or quoted value
// hides nothing from it, and a quote counts only where the parser reads an attribute value. It
// stops where the parser would stop reading, and as soon as a bound is passed.
class OutlineScan
{
public:
    explicit OutlineScan(const juce::String& text) : m_p(text.getCharPointer()) {}

    cUserXml::Outline run()
    {
        // Between markup the parser reads character data, where only '<' and '&' mean anything.
        while (!m_end && !exceeded())
        {
            skipToMarkup();
            if (m_end)
                break;
            if (*m_p == '&')
                readEntity();
            else if (startsWith("<!--"))
            {
                m_p += 4;
                skipPast("-->");
            }
            else if (startsWith("<?"))
            {
                m_p += 2;
                skipPast("?>");
                // Inside an element the parser steps over blanks, comments and instructions to
                // see whether markup follows; where character data follows it goes back to read
                // it as text, but its text reader stops at the instruction again, without having
                // moved, and so on for ever.
                if (!m_end && m_depth > 0)
                {
                    skipBlanks();
                    if (!m_end && *m_p != '<')
                    {
                        m_outline.stallingInstruction = true;
                        break;
                    }
                }
            }
            else if (m_p[1] == '/')
            {
                m_depth = juce::jmax(0, m_depth - 1);
                skipPast(">");
            }
            else if (m_p[1] == '!')
            {
                if (!startsWith("<![CDATA["))
                {
                    m_outline.declarations = true;
                    break;
                }
                ++m_outline.nodes;
                m_p += 9;
                skipPast("]]>");
            }
            else
                readTag();
        }
        return m_outline;
    }

private:
    juce::String::CharPointerType m_p;
    cUserXml::Outline m_outline;
    int m_depth = 0;
    bool m_end = false;

    bool exceeded() const
    {
        return m_outline.depth > cUserXml::kMaxDepth || m_outline.nodes > cUserXml::kMaxNodes
               || m_outline.attributes > cUserXml::kMaxAttributesPerElement;
    }

    bool startsWith(const char* ascii) const
    {
        auto p = m_p;
        for (; *ascii != 0; ++ascii, ++p)
            if (*p != static_cast<juce::juce_wchar>(*ascii))
                return false;
        return true;
    }

    // An unterminated construct ends the parser's reading. Markup is ASCII, so the search runs
    // over the UTF-8 bytes.
    // A scan of its own rather than strstr, which may measure the whole rest of the text at each
    // call (a sanitizer's does), and a run of a million instructions would cost that many times.
    void skipPast(const char* terminator)
    {
        for (const char* p = m_p.getAddress(); *p != 0; ++p)
        {
            size_t matched = 0;
            while (terminator[matched] != 0 && p[matched] == terminator[matched])
                ++matched;
            if (terminator[matched] == 0)
            {
                m_p = juce::String::CharPointerType(p + matched);
                return;
            }
        }
        m_end = true;
    }

    void skipToMarkup()
    {
        const char* p = m_p.getAddress();
        while (*p != 0 && *p != '<' && *p != '&')
            ++p;
        m_p = juce::String::CharPointerType(p);
        m_end = *p == 0;
    }

    // Blanks (as the parser's character test sees them), comments and processing instructions.
    void skipBlanks()
    {
        for (;;)
        {
            m_p.incrementToEndOfWhitespace();
            if (m_p.isEmpty())
            {
                m_end = true;
                return;
            }
            if (startsWith("<!--"))
            {
                m_p += 4;
                skipPast("-->");
            }
            else if (startsWith("<?"))
            {
                m_p += 2;
                skipPast("?>");
            }
            else
                return;
            if (m_end)
                return;
        }
    }

    void readName()
    {
        while (isNameChar(*m_p))
            ++m_p;
    }

    // Only the predefined entities and character references: anything else would need a
    // declaration, and the parser's lookup of an undeclared one jumps to the next ';' wherever
    // that is.
    void readEntity()
    {
        ++m_p;
        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const int length = static_cast<int>(std::strlen(name));
            if (m_p.compareIgnoreCaseUpTo(juce::CharPointer_ASCII(name), length) == 0)
            {
                m_p += length;
                return;
            }
        }
        if (*m_p == '#')
        {
            ++m_p;
            const bool hex = *m_p == 'x' || *m_p == 'X';
            if (hex)
                ++m_p;
            int digits = 0;
            juce::int64 value = 0;
            for (;;)
            {
                const int digit = hex ? juce::CharacterFunctions::getHexDigitValue(*m_p)
                                      : (*m_p >= '0' && *m_p <= '9' ? static_cast<int>(*m_p - '0') : -1);
                if (digit < 0)
                    break;
                if (++digits <= 12)
                    value = value * (hex ? 16 : 10) + digit;
                ++m_p;
            }
            if (*m_p == ';' && digits > 0 && digits <= (hex ? 8 : 12))
            {
                ++m_p;
                // The parser would put what the reference names into a string as it stands.
                if (cUtf8::isCharacter(value))
                    return;
                m_outline.badCharacter = true;
                m_end = true;
                return;
            }
        }
        m_outline.unknownEntity = true;
        m_end = true;
    }

    void readQuoted(juce::juce_wchar quote)
    {
        ++m_p;
        const char* start = m_p.getAddress();
        while (!m_end)
        {
            const auto c = *m_p;
            if (c == 0)
                m_end = true;
            else if (c == quote)
            {
                ++m_p;
                return;
            }
            else if (c == '&')
            {
                m_outline.referenceWork += m_p.getAddress() - start;
                if (m_outline.referenceWork > cUserXml::kMaxReferenceWork)
                {
                    m_end = true;
                    return;
                }
                readEntity();
            }
            else
                ++m_p;
        }
    }

    // From '<': a name, then attributes (name, '=', quoted value) up to "/>" (no children) or
    // '>' (one level deeper). Whatever else the parser meets ends the element without children.
    void readTag()
    {
        ++m_p;
        auto name = m_p;
        readName();
        if (m_p == name)
        {
            skipBlanks();
            name = m_p;
            readName();
            if (m_end || m_p == name)
                return;
        }
        ++m_outline.nodes;
        int attributes = 0;
        for (;;)
        {
            skipBlanks();
            if (m_end)
                return;
            const auto c = *m_p;
            if (c == '/' && m_p[1] == '>')
            {
                m_p += 2;
                return;
            }
            if (c == '>')
            {
                ++m_p;
                m_outline.depth = juce::jmax(m_outline.depth, ++m_depth);
                return;
            }
            if (!isNameChar(c))
                return;
            readName();
            skipBlanks();
            if (m_end)
                return;
            if (m_p.getAndAdvance() != '=')
                return;
            skipBlanks();
            if (m_end)
                return;
            const auto quote = *m_p;
            if (quote != '"' && quote != '\'')
                return;
            ++m_outline.nodes;
            m_outline.attributes = juce::jmax(m_outline.attributes, ++attributes);
            readQuoted(quote);
            if (m_end || exceeded())
                return;
        }
    }
};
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
    return parseBytes(read.data.getData(), read.data.getSize(), path);
}

std::unique_ptr<juce::XmlElement> cUserXml::parseBytes(const void* data, size_t size, const juce::String& what)
{
    juce::String text;
    if (!decodeText(data, size, text))
    {
        cLog::getInstance().log(3, "XML refused: %s (not UTF-8 text in its strict form)", what.toRawUTF8());
        return nullptr;
    }
    return parseText(text, what);
}

bool cUserXml::decodeText(const void* data, size_t size, juce::String& text)
{
    text = {};
    if (size == 0)
        return true;
    if (size > static_cast<size_t>(kMaxFileSize))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian(bytes)
                      || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian(bytes)))
        return cUtf8::fromUtf16(bytes + 2, size - 2, juce::CharPointer_UTF16::isByteOrderMarkBigEndian(bytes), text);
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark(bytes))
    {
        bytes += 3;
        size -= 3;
    }
    return cUtf8::toString(bytes, size, text);
}

std::unique_ptr<juce::XmlElement> cUserXml::parseText(const juce::String& text, const juce::String& what)
{
    const auto refusal = checkText(text);
    if (refusal.isNotEmpty())
    {
        cLog::getInstance().log(3, "XML refused: %s (%s)", what.toRawUTF8(), refusal.toRawUTF8());
        return nullptr;
    }
    juce::XmlDocument document(text);
    auto root = document.getDocumentElement();
    if (root == nullptr)
        cLog::getInstance().log(3, "Not a well-formed XML document: %s (%s)", what.toRawUTF8(),
                                document.getLastParseError().toRawUTF8());
    return root;
}

std::string cUserXml::toText(const juce::XmlElement& root, const juce::XmlElement::TextFormat& format)
{
    juce::MemoryOutputStream out;
    root.writeTo(out, format);
    const char* p = static_cast<const char*>(out.getData());
    const char* const end = p + out.getDataSize();
    std::string text;
    text.reserve(out.getDataSize());
    while (p < end)
    {
        // The writer writes each '&' of a text as "&amp;", so "&#" is always a reference it made.
        if (*p == '&' && end - p > 2 && p[1] == '#')
        {
            const char* q = p + 2;
            juce::uint32 value = 0;
            while (q < end && *q >= '0' && *q <= '9' && value < 0x110000)
                value = value * 10 + static_cast<juce::uint32>(*q++ - '0');
            if (q < end && *q == ';' && value >= 0x80 && cUtf8::isCharacter(value))
            {
                char bytes[4];
                const auto count = juce::CharPointer_UTF8(bytes).getBytesRequiredFor(static_cast<juce::juce_wchar>(value));
                juce::CharPointer_UTF8(bytes).write(static_cast<juce::juce_wchar>(value));
                text.append(bytes, count);
                p = q + 1;
                continue;
            }
        }
        text += *p++;
    }
    return text;
}

juce::int64 cUserXml::attributeWork(const juce::String& text)
{
    juce::XmlElement element("a");
    element.setAttribute("v", text);
    return measure(juce::String::fromUTF8(toText(element, juce::XmlElement::TextFormat().singleLine().withoutHeader()).c_str()))
        .referenceWork;
}

bool cUserXml::writeFile(const juce::XmlElement& root, const juce::File& file, juce::String* why)
{
    const auto text = toText(root);
    // What the readers would refuse is not written: the file keeps what it held.
    juce::String reason = checkText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    if (reason.isNotEmpty())
        reason = "the document would be " + reason + ", beyond what is read back";
    else if (keepUnreadable(file, reason) && cUserFile::replace(file, text.data(), text.size(), &reason))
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
    if (!element.hasAttribute(name))
        return 0;
    return parseInt(element.getStringAttribute(name));
}

bool cUserXml::getBool(const juce::XmlElement& element, juce::StringRef name, bool defaultValue)
{
    return element.getBoolAttribute(name, defaultValue);
}

cUserXml::Outline cUserXml::measure(const juce::String& text)
{
    return OutlineScan(text).run();
}

juce::String cUserXml::checkText(const juce::String& text)
{
    // Strict UTF-8 also makes the measure exact: every byte below 0x80 is the character the
    // parser reads there, and no other byte can read as markup.
    if (!cUtf8::isStrict(text))
        return "not UTF-8 text in its strict form";
    if (std::strlen(text.toRawUTF8()) > static_cast<size_t>(kMaxFileSize))
        return "larger than " + juce::String(kMaxFileSize / (1024 * 1024)) + " MB";
    const auto outline = measure(text);
    if (outline.declarations)
        return "a document type or other declaration";
    if (outline.unknownEntity)
        return "an entity other than the predefined ones";
    if (outline.badCharacter)
        return "a character reference to NUL, a surrogate or beyond U+10FFFF";
    if (outline.stallingInstruction)
        return "a processing instruction followed by text inside an element, which the parser cannot read past";
    if (outline.referenceWork > kMaxReferenceWork)
        return "attribute values with too many entity and character references";
    if (outline.depth > kMaxDepth)
        return "nested deeper than " + juce::String(kMaxDepth) + " levels";
    if (outline.nodes > kMaxNodes)
        return "more than " + juce::String(kMaxNodes) + " elements and attributes";
    if (outline.attributes > kMaxAttributesPerElement)
        return "more than " + juce::String(kMaxAttributesPerElement) + " attributes on one element";
    return {};
}
