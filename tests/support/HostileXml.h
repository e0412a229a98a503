#pragma once

// Hostile XML texts and saved states, as a hostile host project, preset or data file carries
// them: each must be refused quickly, with nothing of it applied.
#include <string>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

namespace hostileXml
{
struct Case
{
    std::string name;
    std::string bytes;
};

inline std::string repeat(const std::string& piece, int count)
{
    std::string text;
    text.reserve(piece.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// The framework's framing of a saved state: magic number, text length (the given one, or the
// text's own), text.
inline std::string framed(const std::string& text, juce::int64 length = -1)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(length < 0 ? static_cast<juce::int64>(text.size()) : length));
    out.write(text.data(), text.size());
    return { static_cast<const char*>(out.getData()), out.getDataSize() };
}

// XML that the parser must never see. The nesting cases recurse 100000 levels deep in the parser
// (a stack overflow), hidden from a count that takes the first '>' as the end of a comment, CDATA
// section or processing instruction, that reads a quote the parser does not, or that reads bytes
// where the parser decodes an overlong form of '>'. Text that is not strict UTF-8 (overlong forms,
// surrogates, code points beyond U+10FFFF) stands in every place of a document; the framework's
// strings overrun their buffer on overlong forms. Attribute values of nothing but references
// take minutes for the parser to build, one reference at a time. A processing instruction that
// text follows inside an element stalls the parser for good.
inline std::vector<Case> texts()
{
    const std::string tree = "<data><TAVU_Parameters>";
    const std::string big(10000, 'x');
    // Fills a state up to just under the 16 MB cap.
    const auto referenceValue = [](const std::string& reference) {
        return "<data><TAVU_Parameters><PARAM id=\"masterVolume\" value=\""
               + repeat(reference, static_cast<int>(15900000 / reference.size())) + "\"/></TAVU_Parameters></data>";
    };
    std::vector<Case> cases = {
        { "NestingPlain", tree + repeat("<n>", 100000) },
        { "NestingHiddenInComments", tree + repeat("<n><!-- > </n> -->", 100000) },
        { "NestingHiddenInCdata", tree + repeat("<n><![CDATA[ > </n> ]]>", 100000) },
        { "NestingHiddenInInstructions", tree + repeat("<n><? > </n> ?>", 100000) },
        { "NestingBehindStrayQuotes", tree + repeat("<x \"><n>\"/>", 100000) },
        { "EntityReferencedOften",
          "<!DOCTYPE data [<!ENTITY e \"" + big + "\">]><data>" + repeat("&e;", 1600) + "</data>" },
        { "EntitiesNested",
          "<!DOCTYPE data [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
          "<data a=\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"/>" },
        { "EntityOfElements", "<!DOCTYPE data [<!ENTITY n \"<n><n><n><n>\">]><data>" + repeat("&n;", 30000) + "</data>" },
        { "ExternalEntity", "<!DOCTYPE data SYSTEM \"/etc/passwd\"><data>&x;</data>" },
        { "DoctypeOnly", "<!DOCTYPE data><data><TAVU_Parameters/></data>" },
        { "UndeclaredEntity", "<data><TAVU_Parameters><PARAM id=\"masterVolume\" value=\"&v;3\"/></TAVU_Parameters></data>" },
        { "ManyElements", tree + repeat("<PARAM/>", 120000) + "</TAVU_Parameters></data>" },
        { "ManyAttributes", "<data><TAVU_Parameters><PARAM" + [] {
              std::string attributes;
              for (int i = 0; i < 5000; ++i)
                  attributes += " a" + std::to_string(i) + "=\"1\"";
              return attributes;
          }() + "/></TAVU_Parameters></data>" },
        { "OverlongGreaterThanEndsAComment",
          "<data><!-- x --\xc0\xbe" + repeat("<n>", 30000) + repeat("</n>", 30000) + "</data>" },
        { "OverlongNulAfterTheRoot", "<data/>\xc0\x80" + std::string(64 * 1024, 'x') },
        { "Utf16LoneSurrogate", std::string("\xff\xfe<\0d\0/\0>\0\x00\xd8", 12) },
        { "AmpersandReferencesFillAValue", referenceValue("&amp;") },
        { "CharacterReferencesFillAValue", referenceValue("&#65;") },
        { "ReferenceToASurrogate", "<data><preset_data name=\"&#xD800;\"/></data>" },
        { "ReferenceBeyondUnicode", "<data><preset_data name=\"&#x110000;\"/></data>" },
        { "ReferenceToNul", "<data><preset_data name=\"a&#0;b\"/></data>" },
        // A processing instruction inside an element followed by character data: the parser steps
        // back over it to read the text, stops at it again, and never returns.
        { "InstructionBeforeText", "<data><?p?>t</data>" },
        { "InstructionBeforeTextInTheTree", tree + "<?p?>\n x</TAVU_Parameters></data>" },
        { "InstructionBeforeAReference", tree + "<PARAM id=\"masterVolume\" value=\"3\"/><?p?>&amp;</TAVU_Parameters></data>" },
        { "InstructionsAndCommentsBeforeText", "<data> <?p?> <!-- c --> <?q x?>\r\n t</data>" },
        { "InstructionAfterText", "<data>t<?p?>u</data>" },
        { "ManyInstructionsBeforeText", "<data>" + repeat("<?p?> ", 1000000) + "t</data>" },
        { "InstructionInADeeperElement", "<data><preset_data name=\"A\"><tags_data><?p?>t</tags_data></preset_data></data>" },
    };
    const std::pair<const char*, std::string> forms[] = {
        { "Overlong", "\xc0\xbe" },               // '>' in two bytes
        { "OverlongThreeBytes", "\xe0\x80\xbc" }, // '<' in three
        { "Surrogate", "\xed\xa0\x80" },         // U+D800
        { "BeyondUnicode", "\xf4\x90\x80\x80" },  // U+110000
    };
    for (const auto& [form, bytes] : forms)
    {
        const std::string name = form;
        cases.push_back({ name + "InAName", tree + "<PARAM" + bytes + " id=\"masterVolume\" value=\"3\"/></TAVU_Parameters></data>" });
        cases.push_back({ name + "InAnAttributeName", tree + "<PARAM i" + bytes + "d=\"masterVolume\"/></TAVU_Parameters></data>" });
        cases.push_back({ name + "InAPresetName", "<data><preset_data name=\"" + repeat(bytes, 64) + "\"/></data>" });
        cases.push_back({ name + "InAComment", "<data><!-- " + bytes + " -->" + tree + "</TAVU_Parameters></data>" });
        cases.push_back({ name + "InText", tree + bytes + "</TAVU_Parameters></data>" });
    }
    return cases;
}

// Saved state texts at the reader's bounds, which it takes: as many elements and attributes as
// it reads, and as many bytes.
inline std::vector<Case> atTheBounds()
{
    constexpr int kMaxNodes = 100000;
    constexpr size_t kMaxBytes = 16 * 1024 * 1024;
    const std::string head = "<data><TAVU_Parameters/><preset_data name='A' description='";
    const std::string tail = "'/></data>";
    return {
        // data, the tree, the record and its name, and the rest empty elements.
        { "MostNodes", "<data><TAVU_Parameters>" + repeat("<x/>", kMaxNodes - 4) + "</TAVU_Parameters><preset_data name='A'/></data>" },
        { "MostBytes", head + std::string(kMaxBytes - head.size() - tail.size(), 'x') + tail },
    };
}

// Preset library texts the JSON parser must never see whole: nesting hidden from a count that
// knows only '"' strings (the framework's parser also reads '...' strings), text that is not
// strict UTF-8, an escaped lone surrogate, a number beyond every integer type.
inline std::vector<Case> jsonTexts()
{
    const std::string deep = repeat("[", 100000) + repeat("]", 100000);
    return {
        { "SingleQuotedNesting", "{\"presets\": ['\"', " + deep + "]}" },
        { "SingleQuotedNestingInARecord", "{\"presets\": [{\"name\": '\"', \"x\": " + deep + "}]}" },
        { "PlainNesting", "{\"presets\": [" + deep + "]}" },
        { "OverlongInAName", "{\"presets\": [{\"name\": \"" + repeat("\xc0\xbe", 64) + "\"}]}" },
        { "SurrogateInAName", "{\"presets\": [{\"name\": \"\xed\xa0\x80\"}]}" },
        { "EscapedLoneSurrogate", "{\"presets\": [{\"name\": \"\\ud800\"}]}" },
        { "NumberBeyondItsType", "{\"presets\": [{\"name\": \"A\", \"img\": " + std::string(400, '9') + "}]}" },
    };
}

// Saved states that hold nothing to restore, each framed (or not) as a host hands it over;
// `good` is a real saved state (at least its 8 bytes of framing) to cut and bend.
inline std::vector<Case> states(const std::string& good)
{
    std::vector<Case> cases = {
        { "Empty", "" },
        { "MagicOnly", good.substr(0, 4) },
        { "HeaderOnly", framed("", 0) },
        { "Truncated", good.substr(0, good.size() / 2) },
        { "LengthBeyondTheData", framed(good.substr(8), static_cast<juce::int64>(good.size()) + 100000) },
        { "NegativeLength", framed(good.substr(8), 0xfffffffbLL) },
        { "LengthShort", framed(good.substr(8), static_cast<juce::int64>(good.size() - 8) / 3) },
        { "NotUtf8", framed(good.substr(8, good.size() / 2) + "\xff\xfe\xc3" + good.substr(8 + good.size() / 2)) },
        { "UnknownTree", framed("<other><PARAM id=\"masterVolume\" value=\"3\"/></other>") },
        { "OtherCaseOfTheTree", framed("<tavu_parameters><PARAM id=\"masterVolume\" value=\"3\"/></tavu_parameters>") },
        { "FiftyMegabytes", framed("<data><TAVU_Parameters>" + std::string(50 * 1024 * 1024, ' ')
                                   + "</TAVU_Parameters></data>") },
    };
    juce::Random random(20261213);
    std::string noise(4096, '\0');
    for (auto& c : noise)
        c = static_cast<char>(random.nextInt(256));
    cases.push_back({ "RandomBytes", noise });
    cases.push_back({ "RandomAfterMagic", good.substr(0, 8) + noise });
    for (const auto& text : texts())
        cases.push_back({ text.name, framed(text.bytes) });
    return cases;
}

// Damaged settings files of `bytes` bytes each (give or take a few), which the outline check
// refuses and the salvage scan reads: each slow form once made that scan search the rest of the
// file at every tag; its plain twin is damaged alike, of the same size and shape, and never did.
struct DamagedPair
{
    std::string name;
    std::string slow;
    std::string plain;
};
inline std::vector<DamagedPair> damagedSettings(int bytes)
{
    const std::string root = "<settings version=\"1.0\"><channel value=\"3\"/>";
    return {
        // Each end tag closes nothing, among as many open elements.
        { "EndTagsThatCloseNothing", root + repeat("<a>", bytes / 7) + repeat("</b>", bytes / 7),
          root + repeat("<a>", bytes / 7) + repeat("</a>", bytes / 7) },
        // Each declaration without an internal subset, where a '[' was looked for to the end.
        { "DeclarationsWithoutASubset", root + repeat("<!>", bytes / 3), root + repeat("<?>", bytes / 3) },
    };
}
}
