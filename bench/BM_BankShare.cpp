// Memory each further processor instance adds in one host process, with the demo set made from
// Debian's small General MIDI bank, the demo set made from its large one, and a 150 MB bank
// written here: each instance loads its banks as a plug-in does (in its first prepare) and plays
// a held chord; the process's private memory (Private_Clean + Private_Dirty of
// /proc/self/smaps_rollup: what no other process shares, so the program's own code pages and
// libraries' pages count only once they are written) is read before and after each of four
// instances. Instances share the sample words of banks that hold the same samples. Each case
// runs in a process of its own (this program started again with the case's name), so memory one
// case freed does not hide what the next one takes. Where libfluidsynth was found, its synths
// load the same banks the same way beside ours (the General MIDI bank each demo set is made from,
// in place of the set). Each instance's time to its first chord is printed too. Prints its
// figures; asserts nothing.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#if Q7R_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#endif

#include "BenchFolders.h"
#include "DemoSet.h"
#include "bankwriter/Sf2Writer.h"
#include "bank/model/cXSampleStore.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cPluginPath.h"
#include "support/PrivateMemory.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr size_t kLargeBankWords = 75u * 1000u * 1000u; // 150 MB of 16-bit words

constexpr int kInstances = 4;
constexpr const char* kLargeGeneralMidiPath = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

const int kChord[] = { 48, 55, 60, 64, 67 };

bool writeLargeBank(const juce::File& soundFolder)
{
    {
        sf2::Sf2Writer writer;
        std::vector<int16_t> words(kLargeBankWords);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<int16_t>((static_cast<int>(i * 37) % 20000) - 10000);
        const int sample = writer.addSample("Large", words, 48000, 1000, static_cast<uint32_t>(words.size() - 1000), 60);
        const int instrument = writer.addInstrument("Large");
        writer.instrumentZone(instrument).sample(sample);
        writer.presetZone(writer.addPreset("Large", 0, 0)).instrument(instrument);
        const std::vector<uint8_t> bytes = writer.bytes();
        if (!soundFolder.getChildFile("large.sf2").replaceWithData(bytes.data(), bytes.size()))
            return false;
    }
    return benchfolders::writeSoundList(soundFolder, "large.sf2", "Large");
}

std::unique_ptr<juce::AudioProcessor> startInstance()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    processor->setPlayConfigDetails(0, 2, kRate, kBlock);
    processor->prepareToPlay(kRate, kBlock);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer chord;
    for (int key : kChord)
        chord.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(100)), 0);
    juce::MidiBuffer none;
    for (int b = 0; b < 400; ++b)
        processor->processBlock(buffer, b == 0 ? chord : none);
    return processor;
}

template <typename Start>
void measure(const char* name, Start start)
{
    using Instance = decltype(start());
    std::vector<Instance> instances;
    double megabytes[kInstances + 1] = {};
    double seconds[kInstances] = {};
    megabytes[0] = privateMegabytes();
    for (int i = 0; i < kInstances; ++i)
    {
        // Seconds from creation through the loaded banks' first chord.
        const double from = juce::Time::getMillisecondCounterHiRes();
        instances.push_back(start());
        seconds[i] = (juce::Time::getMillisecondCounterHiRes() - from) / 1000.0;
        megabytes[i + 1] = privateMegabytes();
    }
    std::printf("%-32s private MB with 1..%d instances:", name, kInstances);
    for (int i = 1; i <= kInstances; ++i)
        std::printf(" %6.1f", megabytes[i] - megabytes[0]);
    std::printf("; each further adds");
    for (int i = 2; i <= kInstances; ++i)
        std::printf(" %5.1f", megabytes[i] - megabytes[i - 1]);
    std::printf(" (mean %.1f)", (megabytes[kInstances] - megabytes[1]) / (kInstances - 1));
    if (cXSampleStore::getBlockCount() > 0)
        std::printf(", %d shared sample blocks", cXSampleStore::getBlockCount());
    std::printf("; ready in");
    for (double s : seconds)
        std::printf(" %.2f", s);
    std::printf(" s\n");
}

#if Q7R_HAVE_FLUIDSYNTH
struct FluidSynth
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;

    explicit FluidSynth(const juce::File& bank)
    {
        fluid_settings_setnum(settings, "synth.sample-rate", kRate);
        synth = new_fluid_synth(settings);
        if (fluid_synth_sfload(synth, bank.getFullPathName().toRawUTF8(), 1) == FLUID_FAILED)
            std::fprintf(stderr, "BM_BankShare: fluidsynth could not load %s\n", bank.getFullPathName().toRawUTF8());
        for (int key : kChord)
            fluid_synth_noteon(synth, 0, key, 100);
        float left[kBlock], right[kBlock];
        for (int b = 0; b < 400; ++b)
            fluid_synth_write_float(synth, kBlock, left, 0, 1, right, 0, 1);
    }
    ~FluidSynth()
    {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
};
#endif

int runCase(const juce::String& name)
{
    // "demo": the demo set from TimGM6mb, "gm-demo": from the large General MIDI bank, "large":
    // the written 150 MB bank; each with a "fluidsynth-" form.
    const bool large = name.endsWith("large");
    const bool fromLargeGm = name.endsWith("gm-demo");
    const juce::File generalMidi(fromLargeGm ? kLargeGeneralMidiPath : Q7R_TIMGM6MB_PATH);
    if (!large && !generalMidi.existsAsFile())
    {
        std::printf("%s: no %s\n", name.toRawUTF8(), generalMidi.getFullPathName().toRawUTF8());
        return 0;
    }
    const benchfolders::Scope folders;
    const juce::File soundFolder = cPluginPath().getFactorySoundFolder();
    soundFolder.createDirectory();
    const bool ready = large ? writeLargeBank(soundFolder) : demoset::install(folders.common, generalMidi);
    if (!ready)
    {
        std::fprintf(stderr, "BM_BankShare: could not write the banks\n");
        return 1;
    }
    const char* setName = large ? "150 MB bank" : fromLargeGm ? "demo set (FluidR3_GM)" : "demo set (TimGM6mb)";
#if Q7R_HAVE_FLUIDSYNTH
    if (name.startsWith("fluidsynth"))
    {
        const juce::File bank = large ? soundFolder.getChildFile("large.sf2") : generalMidi;
        fluid_set_log_function(FLUID_WARN, [](int, const char*, void*) {}, nullptr);
        const juce::String label = "fluidsynth, " + (large ? juce::String("150 MB bank") : bank.getFileName());
        measure(label.toRawUTF8(), [&] { return std::make_unique<FluidSynth>(bank); });
        return 0;
    }
#endif
    measure(setName, startInstance);
    return 0;
}
}

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (argc > 1)
        return runCase(argv[1]);
    const juce::String self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    int result = 0;
    for (const char* name : { "demo", "gm-demo", "large"
#if Q7R_HAVE_FLUIDSYNTH
                              , "fluidsynth-demo", "fluidsynth-gm-demo", "fluidsynth-large"
#endif
         })
    {
        juce::ChildProcess child;
        if (!child.start(juce::StringArray { self, name }))
            return 1;
        std::fputs(child.readAllProcessOutput().toRawUTF8(), stdout);
        child.waitForProcessToFinish(600000);
        if (child.getExitCode() != 0)
            result = 1;
    }
    return result;
}
