#include "plugin/userdata/PresetEntry.h"

#include <climits>
#include <cmath>

#include "plugin/Parameters.h"
#include "plugin/userdata/cUserXml.h"
#include "plugin/cUtf8.h"

namespace
{
namespace Id = Parameters::PresetId;

bool isKnownKey(const juce::Identifier& key)
{
    for (const char* known : { Id::name, Id::description, Id::tags, Id::author, Id::filename, Id::type,
                               Id::creation, Id::lastModified, Id::favorite, Id::img, Id::color, Id::instrument,
                               Id::id })
        if (key.toString() == known)
            return true;
    return false;
}

juce::String varToText(const juce::var& value)
{
    return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
}

// A text attribute, or the text written in base64 in its place: bytes that are not strict UTF-8
// give none.
juce::String readText(const juce::XmlElement& element, const juce::String& name, const juce::String& otherwise = {})
{
    if (element.hasAttribute(name))
        return element.getStringAttribute(name);
    const auto encoded = name + PresetEntry::kBase64Suffix;
    if (!element.hasAttribute(encoded))
        return otherwise;
    juce::MemoryOutputStream bytes;
    juce::String text;
    if (!juce::Base64::convertFromBase64(bytes, element.getStringAttribute(encoded))
        || !cUtf8::toString(static_cast<const uint8_t*>(bytes.getData()), bytes.getDataSize(), text))
        return otherwise;
    return text;
}

// Writes a text as readText reads it; `work` is the reference work written so far.
void writeText(juce::XmlElement& element, const juce::String& name, const juce::String& text, juce::int64& work)
{
    const auto cost = cUserXml::attributeWork(text);
    if (work + cost <= cUserXml::kMaxReferenceWork / 2)
    {
        element.setAttribute(name, text);
        work += cost;
        return;
    }
    element.setAttribute(name + PresetEntry::kBase64Suffix, juce::Base64::toBase64(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}
}

int PresetEntry::varToInt(const juce::var& value)
{
    if (value.isDouble())
    {
        const double d = static_cast<double>(value);
        if (std::isnan(d))
            return 0;
        return static_cast<int>(juce::jlimit(static_cast<double>(INT_MIN), static_cast<double>(INT_MAX), d));
    }
    if (value.isInt64())
        return static_cast<int>(juce::jlimit<juce::int64>(INT_MIN, INT_MAX, static_cast<juce::int64>(value)));
    if (value.isString())
        return cUserXml::parseInt(value.toString());
    return static_cast<int>(value);
}

juce::StringArray PresetEntry::splitTags(const juce::String& text)
{
    juce::StringArray result;
    if (text.isEmpty())
        return result;
    int start = 0;
    for (;;)
    {
        const int comma = text.indexOfChar(start, ',');
        result.add(text.substring(start, comma < 0 ? text.length() : comma).trim());
        if (comma < 0)
            break;
        start = comma + 1;
    }
    return result;
}

juce::String PresetEntry::joinTags(const juce::StringArray& tags)
{
    return tags.joinIntoString(", ");
}

juce::Uuid PresetEntry::parseId(const juce::String& text)
{
    // Fewer than 32 digits are taken as they come; the rest of the id stays zero.
    juce::MemoryBlock bytes;
    bytes.loadFromHexString(text);
    uint8_t raw[16] = {};
    bytes.copyTo(raw, 0, juce::jmin(sizeof(raw), bytes.getSize()));
    return juce::Uuid(raw);
}

juce::String PresetEntry::idText() const
{
    return storedId.isNotEmpty() && parseId(storedId) == id ? storedId : id.toString();
}

void PresetEntry::fromJson(const juce::var& json)
{
    const auto get = [&json](const char* key) -> juce::var {
        if (auto* object = json.getDynamicObject())
            if (object->hasProperty(key))
                return object->getProperty(key);
        return {};
    };
    const auto has = [&json](const char* key) {
        auto* object = json.getDynamicObject();
        return object != nullptr && object->hasProperty(key);
    };

    name = varToText(get(Id::name));
    description = varToText(get(Id::description));
    author = varToText(get(Id::author));
    filename = has(Id::filename) ? varToText(get(Id::filename)) : juce::String("default");
    type = has(Id::type) ? varToInt(get(Id::type)) : 0;

    const auto tagsValue = get(Id::tags);
    tags.clear();
    if (auto* list = tagsValue.getArray())
    {
        for (const auto& tag : *list)
            tags.add(varToText(tag).trim());
    }
    else
    {
        tags = splitTags(varToText(tagsValue));
    }

    creation = varToText(get(Id::creation));
    lastModified = varToText(get(Id::lastModified));
    favorite = has(Id::favorite) && static_cast<bool>(get(Id::favorite));
    img = has(Id::img) ? varToInt(get(Id::img)) : 0;
    color = has(Id::color) ? varToInt(get(Id::color)) : 0;
    instrument = varToText(get(Id::instrument));
    storedId = has(Id::id) ? varToText(get(Id::id)) : juce::String();
    id = storedId.isNotEmpty() ? parseId(storedId) : juce::Uuid();
    if (id.isNull())
    {
        id = juce::Uuid();
        storedId = {};
    }

    extraFields.clear();
    if (auto* object = json.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (!isKnownKey(property.name))
                extraFields.set(property.name, property.value);
}

void PresetEntry::readFromXml(const juce::XmlElement* element)
{
    if (element == nullptr)
        return;
    name = readText(*element, Id::name);
    description = readText(*element, Id::description);
    author = readText(*element, Id::author);
    filename = readText(*element, Id::filename);
    type = cUserXml::getInt(*element, Id::type);
    creation = readText(*element, Id::creation);
    lastModified = readText(*element, Id::lastModified);
    favorite = element->getBoolAttribute(Id::favorite, false);
    img = cUserXml::getInt(*element, Id::img);
    color = cUserXml::getInt(*element, Id::color);
    instrument = readText(*element, Id::instrument, instrument);
    storedId = element->getStringAttribute(Id::id);
    id = parseId(storedId);

    if (auto* tagsData = cUserXml::findChild(*element, Id::tagsData))
    {
        tags.clear();
        for (auto* tag = tagsData->getFirstChildElement(); tag != nullptr; tag = tag->getNextElement())
            if (cUserXml::isNamed(*tag, Id::tag))
                tags.add(readText(*tag, Id::name));
    }
}

void PresetEntry::writeToXml(juce::XmlElement& element) const
{
    juce::int64 work = 0;
    writeText(element, Id::name, name, work);
    writeText(element, Id::description, description, work);
    writeText(element, Id::author, author, work);
    writeText(element, Id::filename, filename, work);
    element.setAttribute(Id::type, type);
    writeText(element, Id::creation, creation, work);
    writeText(element, Id::lastModified, lastModified, work);
    element.setAttribute(Id::favorite, favorite ? "yes" : "no");
    element.setAttribute(Id::img, img);
    element.setAttribute(Id::color, color);
    writeText(element, Id::instrument, instrument, work);
    element.setAttribute(Id::id, id.toString());
    if (!tags.isEmpty())
    {
        auto* tagsData = element.createNewChildElement(Id::tagsData);
        for (const auto& tag : tags)
            writeText(*tagsData->createNewChildElement(Id::tag), Id::name, tag, work);
    }
}
