#include "plugin/cUserXml.h"

#include <climits>

#include "core/runtime/cLog.h"

std::unique_ptr<juce::XmlElement> cUserXml::parseFile(const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (!file.existsAsFile())
    {
        // Normal on a fresh install (no settings or user tables yet), so not an error.
        cLog::getInstance().log(1, "XML file not found: %s", path.toRawUTF8());
        return nullptr;
    }
    if (file.getSize() > kMaxFileSize)
    {
        cLog::getInstance().log(3, "XML file too large: %s", path.toRawUTF8());
        return nullptr;
    }
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
    {
        cLog::getInstance().log(3, "Cannot read XML file: %s", path.toRawUTF8());
        return nullptr;
    }
    juce::String text;
    if (!decodeText(bytes.getData(), bytes.getSize(), text))
    {
        cLog::getInstance().log(3, "XML file is not UTF-8 text: %s", path.toRawUTF8());
        return nullptr;
    }
    return parseText(text, path);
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
    {
        text = juce::String::createStringFromData(data, static_cast<int>(size));
        return true;
    }
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark(bytes))
    {
        bytes += 3;
        size -= 3;
    }
    // A terminated copy: the decoder then stops at the end whatever the last bytes claim.
    juce::MemoryBlock copy(size + 4, true);
    copy.copyFrom(bytes, 0, size);
    const auto* chars = static_cast<const char*>(copy.getData());
    if (!juce::CharPointer_UTF8::isValidString(chars, static_cast<int>(size)))
        return false;
    text = juce::String(juce::CharPointer_UTF8(chars));
    return true;
}

std::unique_ptr<juce::XmlElement> cUserXml::parseText(const juce::String& text, const juce::String& what)
{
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

bool cUserXml::writeFile(const juce::XmlElement& root, const juce::File& file)
{
    // The framework writes to a temporary file beside the target and renames it over the target.
    if (root.writeTo(file, juce::XmlElement::TextFormat()))
        return true;
    cLog::getInstance().log(3, "Cannot write XML file: %s", file.getFullPathName().toRawUTF8());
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
            previous = c;
            ++p;
        }
        if (first == '/')
            depth = depth > 0 ? depth - 1 : 0;
        else if (opening && previous != '/')
            deepest = juce::jmax(deepest, ++depth);
        if (!p.isEmpty())
            ++p;
    }
    return deepest;
}
