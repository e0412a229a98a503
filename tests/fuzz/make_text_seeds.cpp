// Writes the seed inputs of the text readers' fuzz target into a folder: every case of the hostile
// table, for the reader it is meant for (the first byte picks it), each cut to the longest input
// the fuzz run takes. Usage: q7r_fuzz_make_text_seeds <folder> <longest input>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "support/HostileXml.h"

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <folder> <longest input>\n", argv[0]);
        return 2;
    }
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const auto longest = static_cast<size_t>(std::strtoul(argv[2], nullptr, 10));
    if (!folder.createDirectory() || longest < 2)
        return 1;
    // A state the processor takes, to bend.
    const std::string good = hostileXml::framed(
        "<data><TAVU_Parameters><PARAM id=\"masterVolume\" value=\"-3\"/></TAVU_Parameters>"
        "<preset_data name=\"Warm\" filename=\"Warm.kqb\" type=\"1\"/></data>");
    const struct
    {
        char reader;
        std::vector<hostileXml::Case> cases;
    } sets[] = {
        { 0, hostileXml::texts() },
        { 1, hostileXml::jsonTexts() },
        { 2, hostileXml::states(good) },
    };
    int written = 0;
    for (const auto& set : sets)
        for (const auto& c : set.cases)
        {
            const std::string input = set.reader + c.bytes.substr(0, longest - 1);
            if (!folder.getChildFile(juce::String(int(set.reader)) + "-" + c.name).replaceWithData(input.data(), input.size()))
                return 1;
            ++written;
        }
    for (const auto& pair : hostileXml::damagedSettings(64 * 1024))
        for (const auto& [form, bytes] : { std::make_pair("slow", pair.slow), std::make_pair("plain", pair.plain) })
        {
            const std::string input = '\3' + bytes.substr(0, longest - 1);
            if (!folder.getChildFile("3-" + pair.name + "-" + form).replaceWithData(input.data(), input.size()))
                return 1;
            ++written;
        }
    const std::string json = std::string(1, '\1') + "{\"presets\":[{\"name\":\"Grand Piano\",\"filename\":\"Grand.kqb\",\"type\":1}]}";
    folder.getChildFile("1-Library").replaceWithData(json.data(), json.size());
    std::printf("%d seeds in %s\n", written + 1, folder.getFullPathName().toRawUTF8());
    return 0;
}
