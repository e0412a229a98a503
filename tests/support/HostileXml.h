#pragma once

// Hostile XML texts and saved states, as a hostile host project, preset or data file carries
// them: each must be refused quickly, with nothing of it applied.
#include <string>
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
// section or processing instruction, or that reads a quote the parser does not.
inline std::vector<Case> texts()
{
    const std::string tree = "<data><TAVU_Parameters>";
    const std::string big(10000, 'x');
    return {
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
}
