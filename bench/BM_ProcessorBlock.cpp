// Cost of one 64-frame host block through the whole processor (parameter dispatch, MIDI, the
// engine's lists, insert slots, master reverb and output): in silence, and with a chord of 30
// held notes. The bank is a looped sine written here, so the voices cost little and the figures
// show the work every block does whatever the voices are. Prints its figures; asserts nothing.
// A host's audio thread wakes once a period with its caches taken by everything that ran in
// between: the silence is also measured in 256-frame blocks with the core's private caches
// overwritten before each block, which is what an idle instance pays per period.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "BenchFolders.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cPluginPath.h"
#include "support/ToneBank.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kChordNotes = 30;
constexpr int kRuns = 7;
constexpr int kBlocksPerRun = 4000;

using Clock = std::chrono::steady_clock;

bool writeData(const juce::File& soundFolder)
{
    const std::vector<uint8_t> bank = tonebank::makeToneBank();
    if (!soundFolder.getChildFile("tone.sf2").replaceWithData(bank.data(), bank.size()))
        return false;
    return benchfolders::writeSoundList(soundFolder, "tone.sf2", "Sine");
}

// Best and mean of several runs, in microseconds per host block.
void measure(const char* name, juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    double best = 1e30;
    double sum = 0.0;
    for (int run = 0; run < kRuns; ++run)
    {
        const auto start = Clock::now();
        for (int b = 0; b < kBlocksPerRun; ++b)
            processor.processBlock(buffer, midi);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kBlocksPerRun;
        best = std::min(best, us);
        sum += us;
    }
    std::printf("%-36s %8.3f us/block best, %8.3f mean of %d runs\n", name, best, sum / kRuns, kRuns);
}

// Median and mean of single blocks, each after twice the size of a core's private caches was
// written over.
void measureCold(const char* name, juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    constexpr size_t kEvictBytes = 4u << 20;
    constexpr int kBlocks = 2000;
    std::vector<uint8_t> evict(kEvictBytes);
    std::vector<double> times;
    times.reserve(kBlocks);
    juce::MidiBuffer midi;
    for (int b = 0; b < kBlocks; ++b)
    {
        for (size_t i = 0; i < evict.size(); i += 64)
            ++evict[i];
        const auto start = Clock::now();
        processor.processBlock(buffer, midi);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    double sum = 0.0;
    for (double t : times)
        sum += t;
    std::nth_element(times.begin(), times.begin() + kBlocks / 2, times.end());
    std::printf("%-36s %8.3f us/block median, %8.3f mean of %d blocks\n", name, times[kBlocks / 2], sum / kBlocks,
                kBlocks);
}
}

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const benchfolders::Scope folders;
    const juce::File soundFolder = cPluginPath().getFactorySoundFolder();
    soundFolder.createDirectory();

    int result = 0;
    if (!writeData(soundFolder))
    {
        std::fprintf(stderr, "BM_ProcessorBlock: could not write the bank to %s\n",
                     soundFolder.getFullPathName().toRawUTF8());
        result = 1;
    }
    else
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
        processor->setPlayConfigDetails(0, 2, kRate, kBlock);
        processor->prepareToPlay(kRate, kBlock);
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer none;
        for (int b = 0; b < 200; ++b)
            processor->processBlock(buffer, none);
        measure("silence", *processor, buffer);
        juce::AudioBuffer<float> period(2, 256);
        measureCold("silence, 256 frames, caches cold", *processor, period);

        juce::MidiBuffer chord;
        for (int k = 0; k < kChordNotes; ++k)
            chord.addEvent(juce::MidiMessage::noteOn(1, 45 + k, static_cast<juce::uint8>(100)), 0);
        processor->processBlock(buffer, chord);
        // Past the attacks, so the voices are settled and held.
        for (int b = 0; b < 400; ++b)
            processor->processBlock(buffer, none);
        const std::string name = std::to_string(kChordNotes) + " held notes (looped sine)";
        measure(name.c_str(), *processor, buffer);
        processor->releaseResources();
    }
    return result;
}
