/*
 * Reads and writes one preset record in two forms: a JSON object through fromJson, and an XML
 * element through readFromXml and writeToXml. In XML each text is written as a plain attribute
 * while a shared reference-work budget allows, and otherwise as base64 under the name plus
 * kBase64Suffix; readText accepts either form and records any base64 it cannot decode in the
 * returned XmlRead. Fields named in the kInLibrary attribute are left out on write and blanked on
 * read. textField maps a field name to its string member, and sameField, fieldBytes, takeField and
 * readFromXml use it for every text field except tags, which they handle separately.
 */
#include "plugin/userdata/PresetEntry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "plugin/Parameters.h"
#include "plugin/userdata/cUserXml.h"
#include "plugin/cUtf8.h"

namespace
{
namespace Id = Parameters::PresetId;

// fromJson sends keys that are not in this list to extraFields; the match compares the key's text
// with each name.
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
    // A missing key comes back from fromJson's get as a default var, and it is read as empty text
    // here.
    return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
}

// The text of an attribute written in base64 as writeText writes it: exactly the framework's
// padded form of strict UTF-8 without a NUL. Why not, or empty.
juce::String decodeText(const juce::String& encoded, juce::String& text)
{
    juce::MemoryOutputStream bytes;
    // Decoding and then encoding again must give the same string, so base64 that decodes but is
    // not in the framework's exact padded form is refused.
    if (!juce::Base64::convertFromBase64(bytes, encoded)
        || juce::Base64::toBase64(bytes.getData(), bytes.getDataSize()) != encoded)
        return "not base64 as it is written";
    if (std::memchr(bytes.getData(), 0, bytes.getDataSize()) != nullptr)
        return "it holds a NUL";
    if (!cUtf8::toString(static_cast<const uint8_t*>(bytes.getData()), bytes.getDataSize(), text))
        return "not UTF-8 text";
    return {};
}

// A text attribute, or the text written in base64 in its place; one whose base64 does not
// decode is left empty and named in `read`.
juce::String readText(const juce::XmlElement& element, const juce::String& name, PresetEntry::XmlRead& read,
                      const juce::String& otherwise = {})
{
    // When the plain attribute and the base64 one are both present, the plain one wins.
    if (element.hasAttribute(name))
        return element.getStringAttribute(name);
    const auto encoded = name + PresetEntry::kBase64Suffix;
    // With neither form present the caller's fallback is returned; readFromXml uses this so that
    // instrument keeps its current value.
    if (!element.hasAttribute(encoded))
        return otherwise;
    juce::String text;
    if (const auto why = decodeText(element.getStringAttribute(encoded), text); why.isNotEmpty())
    {
        // The field is named once in unreadable, but each failure adds a line to unreadableWhy
        // with the encoded attribute's name and the reason.
        read.unreadable.addIfNotAlreadyThere(name);
        read.unreadableWhy.add(encoded + ": " + why);
        return {};
    }
    return text;
}

// Writes a text as readText reads it; `work` is the reference work written so far.
void writeText(juce::XmlElement& element, const juce::String& name, const juce::String& text, juce::int64& work)
{
    const auto cost = cUserXml::attributeWork(text);
    // For example, if half the limit were 1000 and 900 had been used, a text costing 150 goes to
    // base64 without adding to work, and a later text costing 50 is still written plain.
    if (work + cost <= cUserXml::kMaxReferenceWork / 2)
    {
        element.setAttribute(name, text);
        work += cost;
        return;
    }
    element.setAttribute(name + PresetEntry::kBase64Suffix, juce::Base64::toBase64(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

// The text field of that name (const or not as the record is), or none.
template <typename Entry>
auto textField(Entry& entry, const juce::String& field) -> decltype(&entry.name)
{
    // The pointer points into the given record, and decltype makes it const when the record is
    // const. Tags are not in this list, and an unknown field gives null.
    for (auto [name, text] : { std::pair<const char*, decltype(&entry.name)>{ Id::name, &entry.name },
                               { Id::description, &entry.description }, { Id::author, &entry.author },
                               { Id::creation, &entry.creation }, { Id::lastModified, &entry.lastModified },
                               { Id::instrument, &entry.instrument }, { Id::filename, &entry.filename } })
        if (field == name)
            return text;
    return nullptr;
}
}

int PresetEntry::varToInt(const juce::var& value)
{
    // NaN becomes 0 and other doubles are clamped before the cast so that they cannot overflow:
    // 3e10 gives INT_MAX, and 2.9 truncates to 2.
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
    // Empty text gives no tags, but every comma splits, so "a,,b" gives "a", "" and "b", and "a,"
    // gives "a" and "".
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
    // Hex digits beyond the first 16 bytes are ignored.
    bytes.copyTo(raw, 0, juce::jmin(sizeof(raw), bytes.getSize()));
    return juce::Uuid(raw);
}

juce::String PresetEntry::idText() const
{
    // The stored text is returned only when it parses to the current id, so an id read in another
    // letter case or form is written back as it was read; otherwise the canonical form is used.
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
    // An absent filename becomes "default", but a present empty or void value stays empty.
    filename = has(Id::filename) ? varToText(get(Id::filename)) : juce::String("default");
    type = has(Id::type) ? varToInt(get(Id::type)) : 0;

    const auto tagsValue = get(Id::tags);
    tags.clear();
    // An array of tags is taken element by element and each is trimmed; any other value is split
    // at commas.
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
    // A missing, empty or all-zero id is replaced by a new random Uuid, and storedId is cleared so
    // that idText writes the new one.
    if (id.isNull())
    {
        id = juce::Uuid();
        storedId = {};
    }

    // Unknown keys keep their values as given, and the set is rebuilt on every call.
    extraFields.clear();
    if (auto* object = json.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (!isKnownKey(property.name))
                extraFields.set(property.name, property.value);
}

PresetEntry::XmlRead PresetEntry::readFromXml(const juce::XmlElement* element)
{
    XmlRead read;
    // With no element the record is left unchanged and an empty XmlRead is returned.
    if (element == nullptr)
        return read;
    name = readText(*element, Id::name, read);
    description = readText(*element, Id::description, read);
    author = readText(*element, Id::author, read);
    filename = readText(*element, Id::filename, read);
    type = cUserXml::getInt(*element, Id::type);
    creation = readText(*element, Id::creation, read);
    lastModified = readText(*element, Id::lastModified, read);
    favorite = element->getBoolAttribute(Id::favorite, false);
    img = cUserXml::getInt(*element, Id::img);
    color = cUserXml::getInt(*element, Id::color);
    instrument = readText(*element, Id::instrument, read, instrument);
    storedId = element->getStringAttribute(Id::id);
    // An absent id parses to a null Uuid; unlike fromJson, no new id is made here.
    id = parseId(storedId);

    // Tags are replaced only when the tagsData child exists; otherwise the record keeps the tags
    // it had.
    if (auto* tagsData = cUserXml::findChild(*element, Id::tagsData))
    {
        tags.clear();
        // Each tag that cannot be read is left out and the others stay; the first few left out
        // are named by their place among the tags, with why, on one line of the log.
        constexpr int kNamed = 5;
        int place = 0;
        int refused = 0;
        std::vector<std::pair<juce::String, juce::StringArray>> why; // the places of each reason
        for (auto* tag = tagsData->getFirstChildElement(); tag != nullptr; tag = tag->getNextElement())
            if (cUserXml::isNamed(*tag, Id::tag))
            {
                ++place;
                XmlRead tagRead;
                juce::String reason;
                const auto encoded = juce::String(Id::name) + kBase64Suffix;
                if (!tag->hasAttribute(Id::name) && !tag->hasAttribute(encoded))
                    reason = "no name";
                else if (const auto text = readText(*tag, Id::name, tagRead); !tagRead.unreadable.isEmpty())
                    reason = "its " + tagRead.unreadableWhy[0];
                else
                    tags.add(text); // an empty name too: the library keeps a record's empty tag
                // refused counts every failure, but only the first kNamed record their place. With
                // 7 refused, five places are named and "; ..." is appended.
                if (reason.isEmpty() || ++refused > kNamed)
                    continue;
                // Places are grouped by reason, with the reasons in the order they first appear.
                auto it = std::find_if(why.begin(), why.end(), [&reason](const auto& r) { return r.first == reason; });
                if (it == why.end())
                    it = why.insert(why.end(), { reason, {} });
                it->second.add(juce::String(place));
            }
        if (refused > 0)
        {
            juce::StringArray named;
            for (const auto& [reason, places] : why)
                named.add((places.size() == 1 ? "tag " : "tags ") + places.joinIntoString(", ") + " (" + reason + ")");
            // For example: "2 of 4 tags left out: tags 1, 3 (no name)".
            read.leftOut.add(juce::String(refused) + " of " + juce::String(place) + " tags left out: "
                             + named.joinIntoString("; ") + (refused > kNamed ? "; ..." : ""));
        }
    }
    // Names that libraryFields does not list are ignored. Listed fields are blanked even if they
    // were just read, and tags are cleared even after tagsData was read.
    for (const auto& field : juce::StringArray::fromTokens(element->getStringAttribute(kInLibrary), " ", ""))
        if (libraryFields().contains(field))
        {
            read.inLibrary.addIfNotAlreadyThere(field);
            if (auto* text = textField(*this, field))
                *text = {};
            else if (field == Id::tags)
                tags.clear();
        }
    return read;
}

const juce::StringArray& PresetEntry::libraryFields()
{
    static const juce::StringArray fields { Id::name, Id::description, Id::author, Id::creation, Id::lastModified,
                                            Id::instrument, Id::tags };
    return fields;
}

bool PresetEntry::sameField(const PresetEntry& other, const juce::String& field) const
{
    // Tags match only when they hold the same texts in the same order.
    if (field == Id::tags)
        return tags == other.tags;
    auto* mine = textField(*this, field);
    auto* theirs = textField(other, field);
    // A field that textField does not know never matches, not even against itself.
    return mine != nullptr && theirs != nullptr && *mine == *theirs;
}

juce::int64 PresetEntry::fieldBytes(const juce::String& field) const
{
    juce::int64 bytes = 0;
    // Each tag counts its UTF-8 length plus 16, so the tags "ab" and "c" give 2+16+1+16 = 35. An
    // unknown field counts 0.
    if (field == Id::tags)
        for (const auto& tag : tags)
            bytes += static_cast<juce::int64>(tag.getNumBytesAsUTF8()) + 16;
    else if (auto* text = textField(*this, field))
        bytes = static_cast<juce::int64>(text->getNumBytesAsUTF8());
    return bytes;
}

void PresetEntry::takeField(const PresetEntry& from, const juce::String& field)
{
    // textField gives the same answer for both records, so from's pointer is non-null whenever
    // this record's is; an unknown field changes nothing.
    if (field == Id::tags)
        tags = from.tags;
    else if (auto* text = textField(*this, field))
        *text = *textField(from, field);
}

void PresetEntry::writeToXml(juce::XmlElement& element, const juce::StringArray& inLibrary) const
{
    // One budget is spread over all attributes, tag names included, so texts written later are
    // more likely to go to base64.
    juce::int64 work = 0;
    const auto write = [&](const char* field, const juce::String& text) {
        if (!inLibrary.contains(field))
            writeText(element, field, text, work);
    };
    write(Id::name, name);
    write(Id::description, description);
    write(Id::author, author);
    // filename is always written, because it is never one of the library's fields.
    writeText(element, Id::filename, filename, work);
    element.setAttribute(Id::type, type);
    write(Id::creation, creation);
    write(Id::lastModified, lastModified);
    element.setAttribute(Id::favorite, favorite ? "yes" : "no");
    element.setAttribute(Id::img, img);
    element.setAttribute(Id::color, color);
    write(Id::instrument, instrument);
    element.setAttribute(Id::id, id.toString());
    // The list is written space-separated, the form readFromXml splits.
    if (!inLibrary.isEmpty())
        element.setAttribute(kInLibrary, inLibrary.joinIntoString(" "));
    // With no tags, no tagsData child is written, and readFromXml then leaves a record's existing
    // tags as they are.
    if (!tags.isEmpty() && !inLibrary.contains(Id::tags))
    {
        auto* tagsData = element.createNewChildElement(Id::tagsData);
        // Each put in front, last first: adding at the end walks the list each time.
        std::vector<std::unique_ptr<juce::XmlElement>> written;
        written.reserve(static_cast<size_t>(tags.size()));
        for (const auto& tag : tags)
        {
            written.push_back(std::make_unique<juce::XmlElement>(Id::tag));
            writeText(*written.back(), Id::name, tag, work);
        }
        // Walking backwards restores the tags' order; release passes each element's ownership to
        // tagsData, and the unique_ptrs hold the elements until then.
        for (auto it = written.rbegin(); it != written.rend(); ++it)
            tagsData->prependChildElement(it->release());
    }
}
