// Makes the demo sound set from the installed General MIDI bank: the demo bank (a container
// bank whose presets select the instrument models), its sound list and the factory preset
// library over its tones. Writes OUT/Sound and OUT/Preset; installing them is the install
// script's work.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "bank/files/cFileXWriter.h"
#include "bank/model/cXfont.h"
#include "core/runtime/cLog.h"
#include "demo/DemoBank.h"
#include "demo/DemoFiles.h"
#include "demo/DemoPassages.h"
#include "demo/DemoRecipe.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cPluginPath.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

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

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr double kTempoSeconds = demo::kTempoMicroseconds / 1.0e6; // a quarter note
// How far from the set's median the trims bring each channel of a tone.
constexpr double kMarginDb = 1.5;
// The dense passage's highest peak, one dB under full scale as a six-note chord's; and how far
// under the set's median a tone may be made softer to keep it, which leaves half a dB of the
// set's 3 dB either side.
constexpr double kCeilingDb = -1.0;
constexpr double kHeadroomFloorDb = 2.5;

// Plays each tone but the metronome as the instrument plays it from the set in the sound and
// preset folders: `listen(tone, processor)` on a processor of its own, selected on the tone (with
// its factory preset), prepared offline and dry.
template <typename Listen>
void hearTones(const std::vector<demo::Tone>& tones, const juce::File& soundFolder, const juce::File& presetFolder,
               Listen&& listen)
{
    const juce::File scratch = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                   .getChildFile("q7r-demo-levels-" + juce::Uuid().toString());
    const juce::File userFolder = scratch.getChildFile("user");
    cPluginPath::setBaseFolderOverride(scratch.getChildFile("common"), userFolder);
    userFolder.createDirectory();
    if (soundFolder.copyDirectoryTo(cPluginPath().getFactorySoundFolder())
        && presetFolder.copyDirectoryTo(cPluginPath().getFactoryPresetFolder()))
        for (const demo::Tone& tone : tones)
        {
            // The metronome's click is too short to weigh.
            if (tone.name == "Metronome")
                continue;
            juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
            std::unique_ptr<juce::AudioProcessor> base(createPluginFilter());
            auto* processor = dynamic_cast<AudioPluginAudioProcessor*>(base.get());
            juce::RangedAudioParameter* soundId =
                processor != nullptr ? processor->findParameter(Parameters::ID::soundId) : nullptr;
            if (soundId == nullptr)
                continue;
            if (auto* reverb = processor->findParameter(Parameters::ID::revEnable))
                reverb->setValueNotifyingHost(0.0f);
            soundId->setValueNotifyingHost(soundId->convertTo0to1(static_cast<float>(tone.id)));
            processor->setPlayConfigDetails(0, 2, kRate, kBlock);
            processor->setNonRealtime(true);
            processor->prepareToPlay(kRate, kBlock);
            listen(tone, *processor);
            processor->releaseResources();
        }
    cPluginPath::clearBaseFolderOverride();
    scratch.deleteRecursively();
}

// Each channel's level (left, right) in dB of the tones as the instrument plays them from the
// set in the sound and preset folders: keys 48, 60 and 72 at velocity 80, the first half second of each,
// dry. What a tone's samples give is only part of it: their envelopes, their stereo pairs and
// the tone's model add the rest, so the set is heard before it is trimmed.
std::map<std::string, std::pair<double, double>> hearLevels(const std::vector<demo::Tone>& tones,
                                                            const juce::File& soundFolder,
                                                            const juce::File& presetFolder)
{
    constexpr int kKeys[] = { 48, 60, 72 };
    std::map<std::string, std::pair<double, double>> levels;
    hearTones(tones, soundFolder, presetFolder, [&](const demo::Tone& tone, juce::AudioProcessor& processor) {
        double power[2] = {};
        juce::AudioBuffer<float> buffer(2, kBlock);
        for (const int key : kKeys)
        {
            const int frames = static_cast<int>(0.5 * kRate);
            double sum[2] = {};
            for (int done = 0; done < frames + static_cast<int>(1.5 * kRate); done += kBlock)
            {
                juce::MidiBuffer midi;
                if (done == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(80)), 0);
                if (done <= frames && frames < done + kBlock)
                {
                    midi.addEvent(juce::MidiMessage::noteOff(1, key), frames - done);
                    midi.addEvent(juce::MidiMessage::allNotesOff(1), frames - done);
                }
                processor.processBlock(buffer, midi);
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < kBlock && done + i < frames; ++i)
                        sum[channel] += std::pow(buffer.getSample(channel, i), 2.0);
            }
            for (int channel = 0; channel < 2; ++channel)
                power[channel] += sum[channel] / frames / std::size(kKeys);
        }
        if (power[0] > 0.0 && power[1] > 0.0)
            levels[tone.name] = { 10.0 * std::log10(power[0]), 10.0 * std::log10(power[1]) };
    });
    return levels;
}

// The peak in dBFS of each sample tone playing the dense pedalled passage (the render tool's),
// dry: some hundred notes a bar under the pedal, each key struck again and again while its
// earlier notes still sound, which a single key's level does not show.
std::map<std::string, double> hearDensePeaks(const std::vector<demo::Tone>& tones, const juce::File& soundFolder,
                                             const juce::File& presetFolder)
{
    const juce::MidiMessageSequence passage = demo::densePedalledPiano();
    const double secondsPerTick = kTempoSeconds / demo::kTicksPerQuarter;
    std::map<std::string, double> peaks;
    hearTones(tones, soundFolder, presetFolder, [&](const demo::Tone& tone, juce::AudioProcessor& processor) {
        if (tone.sampleLevel == 0.0)
            return;
        const int frames = static_cast<int>((passage.getEndTime() * secondsPerTick + 1.0) * kRate);
        juce::AudioBuffer<float> buffer(2, kBlock);
        float peak = 0.0f;
        int next = 0;
        for (int done = 0; done < frames; done += kBlock)
        {
            juce::MidiBuffer midi;
            for (; next < passage.getNumEvents(); ++next)
            {
                const juce::MidiMessage& message = passage.getEventPointer(next)->message;
                const int at = static_cast<int>(message.getTimeStamp() * secondsPerTick * kRate);
                if (at >= done + kBlock)
                    break;
                if (!message.isMetaEvent())
                    midi.addEvent(message, at - done);
            }
            processor.processBlock(buffer, midi);
            peak = std::max({ peak, buffer.getMagnitude(0, 0, kBlock), buffer.getMagnitude(1, 0, kBlock) });
        }
        if (peak > 0.0f)
            peaks[tone.name] = 20.0 * std::log10(peak);
    });
    return peaks;
}

double medianOf(const std::map<std::string, std::pair<double, double>>& levels)
{
    std::vector<double> sorted;
    for (const auto& [name, level] : levels)
        sorted.push_back(10.0 * std::log10((std::pow(10.0, level.first / 10.0) + std::pow(10.0, level.second / 10.0)) / 2.0));
    if (sorted.empty())
        return 0.0;
    std::sort(sorted.begin(), sorted.end());
    return sorted.size() % 2 == 1 ? sorted[sorted.size() / 2]
                                  : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2.0;
}

// How much louder each sample tone is made so both its channels sit within a margin of the set's
// median (the median of both channels' levels together, organs with the rest); a tone already
// there is left as voiced. A tone whose channels part by more than twice the margin (a stereo
// pair whose layers meet in phase on one side and against it on the other) is brought back to
// channels a margin apart first, by `balances`: how many dB its right channel's zones gain
// against its left channel's.
std::map<std::string, double> levelTrims(const std::vector<demo::Tone>& tones,
                                         const std::map<std::string, std::pair<double, double>>& levels,
                                         std::map<std::string, double>& balances)
{
    std::map<std::string, double> trims;
    if (levels.empty())
        return trims;
    const double median = medianOf(levels);
    for (const demo::Tone& tone : tones)
    {
        const auto level = levels.find(tone.name);
        if (tone.sampleLevel == 0.0 || level == levels.end())
            continue;
        double left = level->second.first, right = level->second.second;
        if (const double apart = right - left; std::abs(apart) > 2.0 * kMarginDb)
        {
            const double balance = std::copysign(kMarginDb, apart) - apart;
            balances[tone.name] = balance;
            left -= balance / 2.0;
            right += balance / 2.0;
        }
        const double high = std::max(left, right) - median;
        const double low = std::min(left, right) - median;
        double trim = 0.0;
        if (high > kMarginDb)
            trim = kMarginDb - high;
        else if (low < -kMarginDb)
            trim = -kMarginDb - low;
        if (std::abs(trim) >= 0.1)
            trims[tone.name] = trim;
    }
    return trims;
}

// How much softer each sample tone whose dense passage peaks over the ceiling is made, from the
// set as heard, with its channels brought together first (each then takes the mean of the
// two) so the softer one leaves the most room; never more than leaves it `kHeadroomFloorDb`
// under the set's median. `balances` and `notes` gain what it did and what it could not.
std::map<std::string, double> headroomCuts(const std::map<std::string, std::pair<double, double>>& levels,
                                           const std::map<std::string, double>& peaks,
                                           std::map<std::string, double>& balances, std::vector<std::string>& notes)
{
    std::map<std::string, double> cuts;
    const double median = medianOf(levels);
    for (const auto& [name, peak] : peaks)
    {
        const auto level = levels.find(name);
        if (peak <= kCeilingDb || level == levels.end())
            continue;
        const auto [left, right] = level->second;
        balances[name] += left - right;
        const double centre = (left + right) / 2.0;
        const double cut = std::clamp(centre - (median - kHeadroomFloorDb), 0.0, peak - kCeilingDb);
        cuts[name] = -cut;
        if (cut < peak - kCeilingDb - 0.05)
        {
            char line[240];
            std::snprintf(line, sizeof line,
                          "%s: its dense pedalled passage peaks at %+.1f dBFS, made %.1f dB softer, as far as "
                          "keeps it within %.1f dB of the set's level",
                          name.c_str(), peak - cut, cut, kHeadroomFloorDb);
            notes.push_back(line);
        }
    }
    return cuts;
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
    auto maker = std::make_unique<DemoBank>(generalMidi);
    std::vector<uint8_t> bank = maker->build(tones, error);
    if (bank.empty())
        return fail(error.empty() ? juce::String("the demo bank came out empty") : juce::String(error));
    const juce::File bankFile = soundFolder.getChildFile(demo::kBankFileName);
    if (cFileXWriter::writeFile(bankFile.getFullPathName().toStdString(), bank.data(), bank.size()) != 0)
        return fail("cannot write " + bankFile.getFullPathName());

    juce::String message;
    if (!demo::writeSoundList(tones, soundFolder, message) || !demo::writePresets(tones, presetFolder, message))
        return fail(message);

    // The set as heard, and made again with the tones that stray from its median trimmed.
    auto remake = [&](const std::map<std::string, double>& trims, const std::map<std::string, double>& balances) {
        maker = std::make_unique<DemoBank>(generalMidi);
        maker->setTrims(trims, balances);
        bank = maker->build(tones, error);
        return !bank.empty()
               && cFileXWriter::writeFile(bankFile.getFullPathName().toStdString(), bank.data(), bank.size()) == 0;
    };
    std::map<std::string, double> balances;
    std::map<std::string, double> trims = levelTrims(tones, hearLevels(tones, soundFolder, presetFolder), balances);
    if ((!trims.empty() || !balances.empty()) && !remake(trims, balances))
        return fail(error.empty() ? "cannot write " + bankFile.getFullPathName() : juce::String(error));
    // Then the dense passage, heard as trimmed: a tone that peaks over the ceiling is made softer.
    std::vector<std::string> headroomNotes;
    const std::map<std::string, double> cuts =
        headroomCuts(hearLevels(tones, soundFolder, presetFolder), hearDensePeaks(tones, soundFolder, presetFolder),
                     balances, headroomNotes);
    for (const auto& [name, cut] : cuts)
        trims[name] += cut;
    if (!cuts.empty() && !remake(trims, balances))
        return fail(error.empty() ? "cannot write " + bankFile.getFullPathName() : juce::String(error));
    for (const std::string& line : maker->levels())
        std::printf("Level of %s\n", line.c_str());
    for (const auto& [name, trim] : trims)
        std::printf("Level of %s as heard: %+.1f dB more\n", name.c_str(), trim);
    for (const auto& [name, balance] : balances)
        std::printf("Level of %s as heard: its right channel %+.1f dB against its left\n", name.c_str(), balance);
    for (const auto& [name, cut] : cuts)
        std::printf("Level of %s in the dense pedalled passage: %+.1f dB more\n", name.c_str(), cut);
    for (const std::string& line : headroomNotes)
        std::printf("Voiced as the bank has it: %s\n", line.c_str());
    // What the voicing could not bring to its marks with this bank's samples, and why.
    for (const std::string& line : maker->exceptions())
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
