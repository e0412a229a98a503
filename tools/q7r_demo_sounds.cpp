// Makes the demo sound set from the installed General MIDI bank: the demo bank (a container
// bank whose presets select the instrument models), its sound list and the factory preset
// library over its tones. Writes OUT/Sound and OUT/Preset; installing them is the install
// script's work.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

#include "bank/files/cFileXWriter.h"
#include "bank/model/cXfont.h"
#include "core/runtime/cLog.h"
#include "demo/DemoBank.h"
#include "demo/DemoFiles.h"
#include "demo/DemoRecipe.h"

namespace
{
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void printUsage()
{
    std::fprintf(stderr,
                 "usage: q7r_demo_sounds [--gm-bank PATH] OUT-DIR\n"
                 "  --gm-bank  the General MIDI bank (default /usr/share/sounds/sf2/TimGM6mb.sf2)\n"
                 "writes OUT-DIR/Sound (demo bank, sound list) and OUT-DIR/Preset (preset library)\n"
                 "exit status: 0 done, 1 failed, 2 wrong usage\n");
}

int fail(const juce::String& message)
{
    std::fprintf(stderr, "q7r_demo_sounds: %s\n", message.toRawUTF8());
    return kExitFailed;
}

int makeDemoSet(const juce::String& gmPath, const juce::File& out)
{
    const juce::File soundFolder = out.getChildFile("Sound");
    const juce::File presetFolder = out.getChildFile("Preset");
    if (!soundFolder.createDirectory() || !presetFolder.createDirectory())
        return fail("cannot create the folders in " + out.getFullPathName());

    cXfont generalMidi;
    if (generalMidi.load(gmPath.toStdString()) != 0)
        return fail("cannot read the General MIDI bank " + gmPath);

    const std::vector<demo::Tone>& tones = demo::getTones();
    std::string error;
    DemoBank maker(generalMidi);
    const std::vector<uint8_t> bank = maker.build(tones, error);
    if (bank.empty())
        return fail(error.empty() ? juce::String("the demo bank came out empty") : juce::String(error));
    const juce::File bankFile = soundFolder.getChildFile(demo::kBankFileName);
    if (cFileXWriter::writeFile(bankFile.getFullPathName().toStdString(), bank.data(), bank.size()) != 0)
        return fail("cannot write " + bankFile.getFullPathName());

    juce::String message;
    if (!demo::writeSoundList(tones, soundFolder, message) || !demo::writePresets(tones, presetFolder, message))
        return fail(message);
    for (const std::string& line : maker.levels())
        std::printf("Level of %s\n", line.c_str());
    // What the voicing could not bring to its marks with this bank's samples, and why.
    for (const std::string& line : maker.exceptions())
        std::printf("Voiced as the bank has it: %s\n", line.c_str());
    std::printf("Wrote the demo set (%d tones, bank of %lld bytes) to %s\n", static_cast<int>(tones.size()),
                static_cast<long long>(bank.size()), out.getFullPathName().toRawUTF8());
    return kExitOk;
}
}

int main(int argc, char** argv)
{
    cLog::getInstance().setLevel(3, true);
    juce::String gmPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    juce::String outPath;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
        {
            printUsage();
            return kExitOk;
        }
        if (std::strcmp(argv[i], "--gm-bank") == 0 && i + 1 < argc)
            gmPath = juce::String::fromUTF8(argv[++i]);
        else if (outPath.isEmpty() && argv[i][0] != '-')
            outPath = juce::String::fromUTF8(argv[i]);
        else
        {
            printUsage();
            return kExitUsage;
        }
    }
    if (outPath.isEmpty())
    {
        printUsage();
        return kExitUsage;
    }
    // The parameter tree that the preset files are written from needs the message system.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    return makeDemoSet(gmPath, juce::File::getCurrentWorkingDirectory().getChildFile(outPath));
}
