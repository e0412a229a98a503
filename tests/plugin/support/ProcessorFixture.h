/*
 * Shared setup for processor tests. soundList and toneList build the sound-list XML. The fixture
 * writes the bank and the list into the sandbox's factory "Sound" folder. create() makes the
 * processor through the plugin entry point with reverb turned off. play() drives timed MIDI
 * through processBlock, one host block at a time. The sandbox member exists before SetUp runs, and
 * SetUp sets soundFolder, so the write helpers only work after SetUp.
 */
#pragma once

// A processor with a one-tone factory bank in a sandboxed data folder, and a host loop that
// plays MIDI through it: what the processor tests share.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "bank/files/cFileXWriter.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "support/AudioMeasure.h"
#include "support/DataFolderSandbox.h"
#include "support/ToneBank.h"

// The plugin's JUCE entry point, which the linked processor library defines; create() builds the
// processor through it, the way a host does.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace processorTest
{
constexpr double kRate = 48000.0;
using tonebank::kToneHz;
using tonebank::makeToneBank;

// "tone.sf2" always gets block 0 and every other bank gets its index plus one. For example,
// {"a.sf2", "tone.sf2"} gives a.sf2 block 1 and tone.sf2 block 0. The single listed tone always
// plays tone.sf2.
inline juce::String soundList(const juce::StringArray& bankFiles)
{
    juce::String banks;
    for (int i = 0; i < bankFiles.size(); ++i)
        banks << "<soundfont filename=\"" << bankFiles[i] << "\" block=\"" << (bankFiles[i] == "tone.sf2" ? 0 : i + 1)
              << "\"/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soundinfo version=\"1.0\" plugin=\"test\">"
           "<soundfontlist>" + banks + "</soundfontlist><tonelist>"
           "<tone name=\"Sine\" id=\"0\" cc00=\"0\" cc32=\"0\" pc=\"0\" icon=\"0\" soundfont=\"tone.sf2\" group=\"Test\"/>"
           "</tonelist></soundinfo>";
}

// A tone of a sound list whose tones all play the bank "tone.sf2", one program each.
struct ListedTone
{
    const char* name;
    int id;
    int icon;
    const char* group;
    // Written as the tone's pc attribute; every tone keeps cc00 and cc32 at 0.
    int program = 0;
};

// Every tone refers to the same single soundfont entry, tone.sf2 at block 0.
inline juce::String toneList(std::initializer_list<ListedTone> tones)
{
    juce::String list;
    for (const auto& tone : tones)
        list << "<tone name=\"" << tone.name << "\" id=\"" << tone.id << "\" cc00=\"0\" cc32=\"0\" pc=\"" << tone.program
             << "\" icon=\"" << tone.icon << "\" soundfont=\"tone.sf2\" group=\"" << tone.group << "\"/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soundinfo version=\"1.0\" plugin=\"test\">"
           "<soundfontlist><soundfont filename=\"tone.sf2\" block=\"0\"/></soundfontlist><tonelist>"
           + list + "</tonelist></soundinfo>";
}

class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The wrapper type is reset both before and after each test, so a value set by one test
        // never reaches a processor created in another.
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        soundFolder = sandbox.getFactoryRoot().getChildFile("Sound");
        soundFolder.createDirectory();
    }
    void TearDown() override
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    }

    void writeFile(const juce::String& name, const std::vector<uint8_t>& bytes)
    {
        // A failed ASSERT here returns only from this helper; the test body goes on running after
        // it.
        ASSERT_TRUE(soundFolder.getChildFile(name).replaceWithData(bytes.data(), bytes.size()));
    }
    void writeSoundList(const juce::String& xml)
    {
        const juce::File file = soundFolder.getChildFile("sound_list.kql");
        const std::string text = xml.toStdString();
        // The list is stored through the bank's file writer, which reports success as 0.
        ASSERT_EQ(0, cFileXWriter::writeFile(file.getFullPathName().toStdString(),
                                             reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    void writeGoodSetup()
    {
        writeFile("tone.sf2", makeToneBank());
        writeSoundList(soundList({ "tone.sf2" }));
    }

    // A preset file that sets only one parameter.
    static void writeParameterPreset(const juce::File& file, const char* id, float value)
    {
        // The root carries the tree ID with a single PARAM child holding an id and a value, so
        // loading the file changes only that one parameter.
        juce::XmlElement tree(Parameters::treeId);
        auto* param = tree.createNewChildElement("PARAM");
        param->setAttribute("id", id);
        param->setAttribute("value", value);
        ASSERT_TRUE(tree.writeTo(file));
    }
    // One that sets only the master volume; one that plays only a tone.
    static void writePreset(const juce::File& file, float volume)
    {
        writeParameterPreset(file, Parameters::ID::masterVolume, volume);
    }
    static void writeTonePreset(const juce::File& file, int soundId)
    {
        writeParameterPreset(file, Parameters::ID::soundId, float(soundId));
    }

    static std::unique_ptr<AudioPluginAudioProcessor> create()
    {
        auto* processor = dynamic_cast<AudioPluginAudioProcessor*>(createPluginFilter());
        EXPECT_NE(nullptr, processor);
        // The reverb would lengthen every release; the tests listen to the dry tone.
        if (auto* reverb = processor->findParameter(Parameters::ID::revEnable))
            reverb->setValueNotifyingHost(0.0f);
        return std::unique_ptr<AudioPluginAudioProcessor>(processor);
    }

    // Renders `total` frames in host blocks of `block` frames; events are (frame, message).
    static std::vector<float> play(AudioPluginAudioProcessor& processor, int block, int total,
                                   const std::vector<std::pair<int, juce::MidiMessage>>& events,
                                   std::vector<float>* right = nullptr)
    {
        std::vector<float> left;
        // One stereo buffer is reused for every block; each processBlock call overwrites it.
        juce::AudioBuffer<float> buffer(2, block);
        // Output always covers whole blocks, so a total that is not a multiple of the block size
        // rounds up. A total of 1000 with blocks of 256 renders 4 blocks, 1024 frames.
        for (int start = 0; start < total; start += block)
        {
            juce::MidiBuffer midi;
            for (const auto& [frame, message] : events)
                if (frame >= start && frame < start + block)
                    midi.addEvent(message, frame - start);
            processor.processBlock(buffer, midi);
            // The processor must leave the MIDI buffer empty after every block.
            EXPECT_TRUE(midi.isEmpty());
            left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
            if (right != nullptr)
                right->insert(right->end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + block);
        }
        return left;
    }

    // Declared first, so JUCE is initialised before the sandbox and any processor exist, and shut
    // down after them.
    juce::ScopedJuceInitialiser_GUI juce;
    DataFolderSandbox sandbox;
    juce::File soundFolder;
};

inline double levelOf(const std::vector<float>& audio, size_t from, size_t to)
{
    // Measures the half-open range [from, to); from must not exceed to, and to must not exceed the
    // audio's size.
    return audio::rms(audio.data() + from, to - from);
}

}
