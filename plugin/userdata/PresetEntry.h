#pragma once

#include <juce_core/juce_core.h>

// One preset record of the preset library; a value, copied freely. Two records are equal when
// their type and their file name are equal.
class PresetEntry
{
public:
    enum Type
    {
        factory = 0,
        user = 1
    };

    PresetEntry() = default;

    // Fills the record from one element of a database's "presets" array; keys that are missing
    // give their defaults, keys the record does not know are kept in extraFields.
    void fromJson(const juce::var& json);

    // What a read of a saved state's record left to its caller, by field name (Parameters::PresetId).
    struct XmlRead
    {
        // Texts in base64 that do not decode to text (not the writer's base64, not strict UTF-8,
        // a NUL inside), each with why: left empty here.
        juce::StringArray unreadable;
        juce::StringArray unreadableWhy;
        // Fields the state left to the preset library (kInLibrary): left empty here.
        juce::StringArray inLibrary;
        // What was left out of a field whose other parts were kept (tags that cannot be read),
        // for the log.
        juce::StringArray leftOut;
    };
    // Reads the record from the "preset_data" element of a saved state; nothing happens without
    // an element.
    XmlRead readFromXml(const juce::XmlElement* element);
    // Writes the record into that element as a saved state holds it. A text is an attribute of
    // its name while the references its attribute value takes keep the document within what the
    // reader expands (cUserXml::kMaxReferenceWork); beyond, it is written in base64 under its
    // name with kBase64Suffix, which the reader takes in its place. The fields named in
    // inLibrary (of libraryFields) are not written: kInLibrary names them, for the reader to
    // take from the library's record of the preset.
    void writeToXml(juce::XmlElement& element, const juce::StringArray& inLibrary = {}) const;
    static constexpr const char* kBase64Suffix = "-base64";
    static constexpr const char* kInLibrary = "in-library";
    // The fields a state may leave to the library: all but those that find the preset there
    // (file name and type) and the short ones.
    static const juce::StringArray& libraryFields();
    bool sameField(const PresetEntry& other, const juce::String& field) const;
    // The bytes a field's text takes (the tags with what each element takes beside).
    juce::int64 fieldBytes(const juce::String& field) const;
    void takeField(const PresetEntry& from, const juce::String& field);

    bool operator==(const PresetEntry& other) const { return type == other.type && filename == other.filename; }
    bool operator!=(const PresetEntry& other) const { return !operator==(other); }

    juce::String name;
    juce::String description;
    juce::String author;
    juce::String filename;
    int type = factory;
    juce::StringArray tags;
    juce::String creation;
    juce::String lastModified;
    bool favorite = false;
    int img = 0;
    int color = 0;
    juce::String instrument;
    juce::Uuid id;
    // The id as the database stored it (dashed or not), written back as it was while it still
    // names the same id.
    juce::String storedId;
    // Keys of the database object that no field takes, written back unchanged.
    juce::NamedValueSet extraFields;

    // Splits a tags text at every comma and trims the blanks around each tag; an empty text gives no tags.
    static juce::StringArray splitTags(const juce::String& text);
    static juce::String joinTags(const juce::StringArray& tags);
    // Hexadecimal digits of the text (others ignored); an all-zero result stays all zero.
    static juce::Uuid parseId(const juce::String& text);
    // The id's text for a database record: as it was stored, else the id's own form.
    juce::String idText() const;
    // A JSON value as a 32-bit integer: numbers beyond the range saturate, NaN and texts without
    // digits give 0.
    static int varToInt(const juce::var& value);
};
