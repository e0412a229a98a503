// Memory a further processor instance adds in one host process, with the demo set and with a
// 150 MB bank written here: each instance loads its banks as a plug-in does (in its first
// prepare) and plays a held chord; the process's resident memory is read before and after.
// Instances share the sample words of banks that hold the same samples. Each case runs in a process
// of its own (this program started again with the case's name), so memory one case freed does
// not hide what the next one takes. Where libfluidsynth was found, its synths load the same
// banks the same way beside ours (Debian's TimGM6mb, which the demo set is made from, in place of
// the demo set). Each instance's time to its first chord is printed too. Prints its figures;
// asserts nothing.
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

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr size_t kLargeBankWords = 75u * 1000u * 1000u; // 150 MB of 16-bit words

double residentMegabytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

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
    // Seconds from creation through the loaded banks' first chord.
    double seconds[3] = {};
    const auto timed = [&start, &seconds](int i) {
        const double from = juce::Time::getMillisecondCounterHiRes();
        auto instance = start();
        seconds[i] = (juce::Time::getMillisecondCounterHiRes() - from) / 1000.0;
        return instance;
    };
    const double before = residentMegabytes();
    auto first = timed(0);
    const double one = residentMegabytes();
    auto second = timed(1);
    const double two = residentMegabytes();
    auto third = timed(2);
    const double three = residentMegabytes();
    std::printf("%-28s first instance %7.1f MB, second adds %6.1f MB, third adds %6.1f MB", name, one - before,
                two - one, three - two);
    if (cXSampleStore::getBlockCount() > 0)
        std::printf(" (%d shared blocks)", cXSampleStore::getBlockCount());
    std::printf("; ready in %.2f s, %.2f s, %.2f s\n", seconds[0], seconds[1], seconds[2]);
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
    const bool demo = name.endsWith("demo");
    const benchfolders::Scope folders;
    const juce::File soundFolder = cPluginPath().getFactorySoundFolder();
    soundFolder.createDirectory();
    const bool ready = demo ? demoset::install(folders.common) : writeLargeBank(soundFolder);
    if (!ready)
    {
        std::fprintf(stderr, "BM_BankShare: could not write the banks\n");
        return 1;
    }
#if Q7R_HAVE_FLUIDSYNTH
    if (name.startsWith("fluidsynth"))
    {
        const juce::File bank = demo ? juce::File(Q7R_TIMGM6MB_PATH) : soundFolder.getChildFile("large.sf2");
        fluid_set_log_function(FLUID_WARN, [](int, const char*, void*) {}, nullptr);
        measure(demo ? "fluidsynth, TimGM6mb" : "fluidsynth, 150 MB bank",
                [&] { return std::make_unique<FluidSynth>(bank); });
        return 0;
    }
#endif
    measure(demo ? "demo set" : "150 MB bank", startInstance);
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
    for (const char* name : { "demo", "large"
#if Q7R_HAVE_FLUIDSYNTH
                              , "fluidsynth-demo", "fluidsynth-large"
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
