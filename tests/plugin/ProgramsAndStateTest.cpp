/*
 * Tests that the processor's programs and saved state behave as the host and editor expect, on a
 * sandboxed library of two factory presets and one user preset. Programs number the factory
 * presets first (0 and 1), then the user's (2). Most tests open a prepared processor through
 * open(), which attaches an Observer counting program-change bus messages and host notifications,
 * and detach it with close() before the processor goes. The refusal mark read through
 * takeStateRefusalOnThisThread is cleared when taken, so tests take it once before the call they
 * check. FolderWatch proves that hostile states never touch a file outside the data folders.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/cLog.h"
#include "support/Deadline.h"
#include "support/HostileXml.h"
#include "support/ProcessorFixture.h"

namespace
{
using namespace processorTest;
namespace Id = Parameters::PresetId;

// Counts what reaches the editor (bus messages) and the host (program-change notifications).
struct Observer : GlobalMessages::Listener, juce::AudioProcessorListener
{
    // Program-change messages seen on the processor's message bus, which the editor listens to.
    int busPrograms = 0;
    // Notifications whose ChangeDetails carry programChanged, as a host would receive them.
    int hostPrograms = 0;

    // Only kProgramChanged messages are counted; other bus traffic is ignored.
    void handleGlobalMessage(const GlobalMessages::Message& message) override
    {
        if (message.type == GlobalMessages::kProgramChanged)
            ++busPrograms;
    }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    // Parameter changes and other change details are ignored, so only program changes reach
    // hostPrograms.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++hostPrograms;
    }
};

// A library of three programs, each with its own volume: factory "Grand Piano" (-6 dB) and
// "Bright" (-12 dB), user "Warm" (-18 dB, two tags).
class ProgramsTest : public ProcessorFixture
{
protected:
    // Both folders sit under the sandbox roots, so the tests never read or write a real data
    // folder.
    juce::File factoryPresets = sandbox.getFactoryRoot().getChildFile("Preset");
    juce::File userPresets = sandbox.getUserRoot().getChildFile("Preset");

    // Rewrites all three libraries and preset files; HostileLibrariesLeaveTheInstrumentWhole calls
    // it again before each case, so every case starts from intact files.
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        writeGoodSetup();
        DataFolderSandbox::writeText(
            factoryPresets.getChildFile("presets.kqdb"),
            R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb"},{"name":"Bright","filename":"Bright.kqb"}]})");
        // The user record fills every field that the saved state's preset record lists, so
        // SavedStateRestoresParametersPresetAndProgramInANewProcessor can check each one back.
        DataFolderSandbox::writeText(userPresets.getChildFile("presets.kqdb"),
                                     R"({"presets":[{"name":"Warm","filename":"Warm.kqb","tags":"soft, dark",
                                        "author":"me","favorite":true,"img":4,"color":2,"instrument":"EP",
                                        "id":"00112233445566778899aabbccddeeff"}]})");
        writePreset(factoryPresets.getChildFile("Grand.kqb"), -6.0f);
        writePreset(factoryPresets.getChildFile("Bright.kqb"), -12.0f);
        writePreset(userPresets.getChildFile("Warm.kqb"), -18.0f);
    }

    // The processor, prepared, with the observer attached.
    std::unique_ptr<AudioPluginAudioProcessor> open(Observer& observer)
    {
        // prepareToPlay runs before the observer is attached, so messages sent while building and
        // preparing are never counted and both counters start at zero.
        auto processor = create();
        processor->prepareToPlay(kRate, 64);
        processor->getMessages().addListener(&observer);
        processor->addListener(&observer);
        return processor;
    }

    static void close(AudioPluginAudioProcessor& processor, Observer& observer)
    {
        // Detaches in the reverse order of open(); the observer outlives the processor's listener
        // lists only through this call.
        processor.removeListener(&observer);
        processor.getMessages().removeListener(&observer);
    }

    static float volume(AudioPluginAudioProcessor& processor)
    {
        return processor.getParameters().getRawParameterValue(Parameters::ID::masterVolume)->load();
    }

    // The level in dB of a note played on the processor as it stands.
    static double noteLevel(AudioPluginAudioProcessor& processor)
    {
        // Note-on at sample 0 and note-off at 9536; the level is measured over samples 4800 to
        // 9600, the held part of the note.
        const auto left = play(processor, 64, 9600,
                               { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) },
                                 { 9536, juce::MidiMessage::noteOff(1, 60, uint8_t(64)) } });
        // Silent samples let the note die away, so the next measurement on the same processor does
        // not start over its tail.
        play(processor, 64, 24000, {});
        // In dB, so two levels subtract to a gain difference: with Grand Piano at -6 dB and Bright
        // at -12 dB the difference is -6.
        return audio::toDecibels(levelOf(left, 4800, 9600));
    }

    static std::vector<float> valuesOf(AudioPluginAudioProcessor& processor)
    {
        std::vector<float> values;
        // The base-class call is named because the processor's own getParameters returns the
        // parameter tree used by volume().
        for (auto* parameter : processor.juce::AudioProcessor::getParameters())
            values.push_back(parameter->getValue());
        return values;
    }

    static juce::MemoryBlock stateOf(AudioPluginAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return block;
    }

    static juce::MemoryBlock toBytes(const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        // Produces the binary form the host receives, so an XML state edited by a test can be
        // handed back to setStateInformation.
        juce::AudioProcessor::copyXmlToBinary(xml, block);
        return block;
    }
};

TEST_F(ProgramsTest, ProgramsSelectTheirPresetAudiblyAndTellEditorAndHost)
{
    Observer observer;
    auto processor = open(observer);
    EXPECT_EQ(3, processor->getNumPrograms());
    EXPECT_EQ(juce::String("Bright"), processor->getProgramName(1));
    // An index past the list still has a name: index 3 gives "Program 4", the index plus one.
    EXPECT_EQ(juce::String("Program 4"), processor->getProgramName(3));
    EXPECT_EQ(0, processor->getCurrentProgram()) << "the first program is loaded at construction";
    EXPECT_FLOAT_EQ(-6.0f, volume(*processor));
    const double grand = noteLevel(*processor);
    // Playing a note sent bus program messages, so the count is reset before the selection under
    // test.
    observer.busPrograms = 0;  // the banks reaching the engine said so too

    // Taken here to discard any mark left from building the processor.
    AudioPluginAudioProcessor::takeStateRefusalOnThisThread();
    processor->setCurrentProgram(1);
    EXPECT_EQ(1, processor->getCurrentProgram());
    EXPECT_EQ(juce::String("Bright"), processor->getPresetDatabase().getCurrentPreset().name);
    EXPECT_EQ(1, observer.busPrograms);
    EXPECT_EQ(1, observer.hostPrograms);
    // Bright is 6 dB below Grand Piano, and the note must sound 6 dB quieter, within 0.3 dB.
    EXPECT_NEAR(-6.0, noteLevel(*processor) - grand, 0.3);

    // A selection that succeeded leaves no refusal mark.
    EXPECT_FALSE(AudioPluginAudioProcessor::takeStateRefusalOnThisThread());
    // A wrapper that restores by program number learns that these were not applied.
    for (int outside : { -1, 3, 100, INT_MIN, INT_MAX })
    {
        // Each index outside 0 to 2, including both ends of int, must be refused rather than
        // wrapped or clamped.
        processor->setCurrentProgram(outside);
        EXPECT_TRUE(AudioPluginAudioProcessor::takeStateRefusalOnThisThread()) << outside;
    }
    // After all refusals the program, bus count and volume are those Bright set.
    EXPECT_EQ(1, processor->getCurrentProgram());
    EXPECT_EQ(1, observer.busPrograms);
    EXPECT_FLOAT_EQ(-12.0f, volume(*processor));
    close(*processor, observer);
}

TEST_F(ProgramsTest, SteppingStopsAtEitherEnd)
{
    struct Case
    {
        int from;
        int step;
        int to;
    };
    // A step whose target falls outside 0 to 2 leaves the program where it is rather than
    // clamping: {0, 3} stays at 0, while {0, 2} reaches 2 and {2, -2} reaches 0.
    const Case cases[] = { { 0, -1, 0 }, { 2, 1, 2 }, { 1, 1, 2 }, { 1, -1, 0 }, { 0, 2, 2 }, { 0, 3, 0 }, { 2, -2, 0 } };
    Observer observer;
    auto processor = open(observer);
    for (const Case& c : cases)
    {
        processor->setCurrentProgram(c.from);
        const int before = observer.busPrograms;
        processor->stepProgram(c.step);
        EXPECT_EQ(c.to, processor->getCurrentProgram()) << c.from << " by " << c.step;
        // A bus message is sent only when the step actually moved the program.
        EXPECT_EQ(before + (c.to != c.from ? 1 : 0), observer.busPrograms) << c.from << " by " << c.step;
        // The database's current preset must be the entry the program now points at.
        EXPECT_EQ(processor->getPresetDatabase().getEntry(c.to).name,
                  processor->getPresetDatabase().getCurrentPreset().name);
    }
    close(*processor, observer);
}

TEST_F(ProgramsTest, SavedStateRestoresParametersPresetAndProgramInANewProcessor)
{
    Observer first;
    auto saved = open(first);
    saved->setCurrentProgram(2);
    // A pan value unlike any preset's, so the restored parameters can be told apart from a freshly
    // loaded Warm.
    saved->findParameter(Parameters::ID::masterPan)->setValueNotifyingHost(0.25f);
    const juce::MemoryBlock state = stateOf(*saved);

    // The state is XML in JUCE's binary wrapping, with root "data" holding the parameter tree and
    // a preset record.
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(nullptr, xml);
    EXPECT_TRUE(xml->hasTagName("data"));
    EXPECT_NE(nullptr, xml->getChildByName(Parameters::treeId));
    const auto* record = xml->getChildByName(Id::presetData);
    ASSERT_NE(nullptr, record);
    juce::StringArray attributes;
    for (int i = 0; i < record->getNumAttributes(); ++i)
        attributes.add(record->getAttributeName(i) + "=" + record->getAttributeValue(i));
    // The two times depend on when the files were written, so their expected values are read from
    // the record itself.
    const juce::String date = record->getStringAttribute(Id::creation);
    // The attributes must appear in exactly this order; the empty description is still written,
    // type=1 marks the user preset, and favorite true is written as "yes".
    const juce::String expected[] = { "name=Warm",     "description=", "author=me", "filename=Warm.kqb", "type=1",
                                      "creation=" + date,
                                      "lastModified=" + record->getStringAttribute(Id::lastModified),
                                      "favorite=yes",  "img=4",        "color=2",   "instrument=EP",
                                      "id=00112233445566778899aabbccddeeff" };
    EXPECT_EQ(juce::StringArray(expected, 12), attributes);
    const auto* tags = record->getChildByName(Id::tagsData);
    ASSERT_NE(nullptr, tags);
    // The library's "soft, dark" is split at the comma and trimmed, so the second tag is "dark".
    ASSERT_EQ(2, tags->getNumChildElements());
    EXPECT_EQ(juce::String("dark"), tags->getChildElement(1)->getStringAttribute(Id::name));

    Observer second;
    auto restored = open(second);
    // A new processor starts on program 0, so reaching 2 proves the state chose the program.
    ASSERT_EQ(0, restored->getCurrentProgram());
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(2, restored->getCurrentProgram());
    EXPECT_EQ(juce::String("Warm"), restored->getPresetDatabase().getCurrentPreset().name);
    EXPECT_EQ(juce::StringArray({ "soft", "dark" }), restored->getPresetDatabase().getCurrentPreset().tags);
    EXPECT_EQ(valuesOf(*saved), valuesOf(*restored));
    EXPECT_EQ(1, second.busPrograms);
    // The editor hears one bus message, but the host, which made the restore itself, is not
    // notified.
    EXPECT_EQ(0, second.hostPrograms) << "the host restored the state; it needs no notification";
    // Saving the restored processor must give the very bytes it was restored from.
    EXPECT_EQ(state, stateOf(*restored));
    EXPECT_NEAR(noteLevel(*saved), noteLevel(*restored), 0.1);
    close(*saved, first);
    close(*restored, second);
}

// Each case starts from a processor on program 1 ("Bright", -12 dB) and restores bytes made from
// the state of a processor on program 2 ("Warm", -18 dB).
TEST_F(ProgramsTest, PartialAndForeignStatesChangeOnlyWhatTheyHold)
{
    struct Case
    {
        const char* name;
        bool keepTree;
        bool keepRecord;
        bool bareTree;
        const char* recordFile;  // replaces the record's file name when set
        bool bytesAreXml;
        float volume;
        int program;
        const char* presetName;
    };
    // Traced outcomes: the parameter tree alone sets the volume (-18) and leaves program 1; the
    // record alone selects program 2 but leaves the volume at -12; a record naming a file no entry
    // has makes Warm the current preset while the program stays 1; bytes that are not XML change
    // nothing.
    const Case cases[] = {
        { "Complete", true, true, false, nullptr, true, -18.0f, 2, "Warm" },
        { "NotXml", true, true, false, nullptr, false, -12.0f, 1, "Bright" },
        { "BareTree", true, false, true, nullptr, true, -18.0f, 1, "Bright" },
        { "RecordOnly", false, true, false, nullptr, true, -12.0f, 2, "Warm" },
        { "TreeOnly", true, false, false, nullptr, true, -18.0f, 1, "Bright" },
        { "RecordOfNoEntry", true, true, false, "Gone.kqb", true, -18.0f, 1, "Warm" },
    };

    Observer unused;
    auto source = open(unused);
    source->setCurrentProgram(2);
    // Saved once; each case re-parses these bytes, so the edits of one case never reach the next.
    const juce::MemoryBlock full = stateOf(*source);
    close(*source, unused);

    for (const Case& c : cases)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary(full.getData(), static_cast<int>(full.getSize()));
        ASSERT_NE(nullptr, xml);
        if (!c.keepTree)
            xml->deleteAllChildElementsWithTagName(Parameters::treeId);
        if (!c.keepRecord)
            xml->deleteAllChildElementsWithTagName(Id::presetData);
        if (c.recordFile != nullptr)
            xml->getChildByName(Id::presetData)->setAttribute(Id::filename, c.recordFile);
        // BareTree sends the parameter tree as the root element, with no "data" wrapper and no
        // record.
        juce::MemoryBlock bytes = c.bareTree ? toBytes(*xml->getChildByName(Parameters::treeId)) : toBytes(*xml);
        if (!c.bytesAreXml)
            bytes = juce::MemoryBlock("not a saved state", 17);

        Observer observer;
        auto processor = open(observer);
        processor->setCurrentProgram(1);
        const int busBefore = observer.busPrograms;
        processor->setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        EXPECT_FLOAT_EQ(c.volume, volume(*processor)) << c.name;
        EXPECT_EQ(c.program, processor->getCurrentProgram()) << c.name;
        EXPECT_EQ(juce::String(c.presetName), processor->getPresetDatabase().getCurrentPreset().name) << c.name;
        // A bus message is expected only in the cases where the program moved off 1.
        EXPECT_EQ(busBefore + (c.program != 1 ? 1 : 0), observer.busPrograms) << c.name;
        close(*processor, observer);
    }
}

// Everything inotify reports on a folder while it is watched.
class FolderWatch
{
public:
    // Non-blocking, so events() returns once the queue is drained instead of waiting; if
    // inotify_init1 fails the watch is -1 and watching() reports false.
    explicit FolderWatch(const juce::File& folder)
        : m_fd(inotify_init1(IN_NONBLOCK)),
          m_watch(m_fd < 0 ? -1
                           : inotify_add_watch(m_fd, folder.getFullPathName().toRawUTF8(),
                                               IN_ACCESS | IN_OPEN | IN_CREATE | IN_MODIFY | IN_DELETE))
    {
    }
    // Closing the descriptor also ends the watch.
    ~FolderWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool watching() const { return m_watch >= 0; }
    // Bytes of events since the last call.
    ssize_t events()
    {
        char buffer[4096];
        ssize_t total = 0;
        // Reads until read returns 0 or -1, which a drained non-blocking queue gives; the result
        // counts bytes of events, not events.
        for (ssize_t n; (n = read(m_fd, buffer, sizeof(buffer))) > 0;)
            total += n;
        return total;
    }

private:
    int m_fd;
    int m_watch;
};

TEST_F(ProgramsTest, HostileStatesAreRefusedReportedAndChangeNothing)
{
    Observer observer;
    auto processor = open(observer);
    processor->setCurrentProgram(1);
    const double level = noteLevel(*processor);
    const juce::MemoryBlock before = stateOf(*processor);

    // Entities that would read a file outside the data folders.
    const auto elsewhere = sandbox.getRoot().getChildFile("elsewhere");
    // The folder lies outside both data folders; a state that reads the secret would set volume 3.
    ASSERT_TRUE(elsewhere.createDirectory().wasOk());
    const auto secret = DataFolderSandbox::writeText(elsewhere.getChildFile("secret.txt"), "<PARAM id=\"masterVolume\" value=\"3\"/>");
    const std::string path = secret.getFullPathName().toStdString();
    // The hostile cases are built from this processor's own honest state bytes, and two entity
    // cases pointing at the secret file are added.
    auto cases = hostileXml::states(std::string(static_cast<const char*>(before.getData()), before.getSize()));
    cases.push_back({ "ExternalEntityFile", hostileXml::framed("<!DOCTYPE data [<!ENTITY s SYSTEM \"file://" + path
                                                               + "\">]><data><TAVU_Parameters>&s;</TAVU_Parameters></data>") });
    cases.push_back({ "ExternalDtdFile", hostileXml::framed("<!DOCTYPE data SYSTEM \"" + path + "\"><data>&x;</data>") });
    // The watch starts after the secret is written, so writing it is not among the events counted.
    FolderWatch watch(elsewhere);
    ASSERT_TRUE(watch.watching());

    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        {
            const testsupport::Deadline deadline("restoring " + c.name, std::chrono::seconds(60));
            // Every case must be refused through restoreState within the deadline.
            EXPECT_FALSE(processor->restoreState(c.bytes.data(), static_cast<int>(c.bytes.size()))) << c.name;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        // Each refusal must be reported in the log.
        EXPECT_NE(log.find("Saved state refused"), std::string::npos) << c.name << ": " << log;
        EXPECT_EQ(1, processor->getCurrentProgram()) << c.name;
        // A refused state must leave the saved state byte for byte as before, not just the
        // program.
        EXPECT_EQ(before, stateOf(*processor)) << c.name;
    }
    // Zero bytes of events: no case opened, read, created, changed or deleted anything in that
    // folder.
    EXPECT_EQ(watch.events(), 0) << "a state reached a file outside the data folders";
    EXPECT_NEAR(level, noteLevel(*processor), 0.1) << "the sound stays";

    // What the wrappers read after the framework's call: the instance's mark and the thread's.
    AudioPluginAudioProcessor::takeStateRefusalOnThisThread();
    testing::internal::CaptureStderr();
    // Through the framework's call the refusal sets both the instance's state_refused and the
    // thread's mark.
    processor->setStateInformation(cases.front().bytes.data(), static_cast<int>(cases.front().bytes.size()));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(processor->state_refused);
    EXPECT_TRUE(AudioPluginAudioProcessor::takeStateRefusalOnThisThread());
    EXPECT_FALSE(AudioPluginAudioProcessor::takeStateRefusalOnThisThread()) << "taking the mark clears it";

    // The same text, framed honestly, is taken.
    const std::string loud = "<data><TAVU_Parameters><PARAM id=\"masterVolume\" value=\"3\"/></TAVU_Parameters>"
                             "<preset_data name=\"Warm\" filename=\"Warm.kqb\" type=\"1\"/></data>";
    const std::string good = hostileXml::framed(loud);
    processor->setStateInformation(good.data(), static_cast<int>(good.size()));
    EXPECT_FALSE(processor->state_refused);
    EXPECT_FALSE(AudioPluginAudioProcessor::takeStateRefusalOnThisThread());
    EXPECT_FLOAT_EQ(3.0f, volume(*processor));
    EXPECT_EQ(2, processor->getCurrentProgram());
    close(*processor, observer);
}

// A hostile preset library, the factory's or the user's, does not take the instrument down as it
// opens: the other library's programs are all there, and the state saves and restores. The user's
// preset file that the refused library named is taken back under its file name.
TEST_F(ProgramsTest, HostileLibrariesLeaveTheInstrumentWhole)
{
    // Each hostile JSON text is tried once as the factory library and once as the user library.
    for (const auto& c : hostileXml::jsonTexts())
        for (const bool factory : { true, false })
        {
            SCOPED_TRACE(c.name + (factory ? " as the factory library" : " as the user library"));
            // Restores the good libraries before this case replaces one of them.
            SetUp();
            const auto file = (factory ? factoryPresets : userPresets).getChildFile("presets.kqdb");
            ASSERT_TRUE(file.replaceWithData(c.bytes.data(), c.bytes.size()));
            Observer observer;
            testing::internal::CaptureStderr();
            auto processor = open(observer);
            const std::string log = testing::internal::GetCapturedStderr();
            // The refusal is logged under the refused file's full path.
            EXPECT_NE(log.find(file.getFullPathName().toStdString()), std::string::npos) << log;
            // With the factory library refused only Warm is listed; with the user library refused
            // the two factory presets remain and Warm.kqb is listed again, making 3.
            EXPECT_EQ(processor->getNumPrograms(), factory ? 1 : 3);
            EXPECT_EQ(processor->getProgramName(0), factory ? "Warm" : "Grand Piano");
            const juce::MemoryBlock state = stateOf(*processor);
            // The state saved from a damaged start must still be accepted back.
            EXPECT_TRUE(processor->restoreState(state.getData(), static_cast<int>(state.getSize())));
            close(*processor, observer);
        }
}

// A stored value that reads as NaN leaves its parameter as it was, whatever the parameter's kind;
// infinite and out-of-range values are clamped into the range; the rest of the state is taken.
TEST_F(ProgramsTest, StoredValuesThatAreNotNumbersKeepTheirParameter)
{
    struct Case
    {
        const char* id;
        const char* value;
        bool keeps;
        float clamped;
    };
    // Each non-number is tried on parameters of several kinds; the clamped values are the ends of
    // each range, so masterVolume takes 6.0 for inf and -24.0 for -inf, masterTune 466.1 for
    // 1e300, and efxOn 1 for 7.
    const Case cases[] = {
        { Parameters::ID::masterVolume, "nan", true, 0 },
        { Parameters::ID::masterTune, "NaN", true, 0 },
        { Parameters::ID::revEnable, "nan", true, 0 },
        { Parameters::ID::efxOn[0], "-nan", true, 0 },
        { Parameters::ID::masterCoarse, "nan", true, 0 },
        { Parameters::ID::revType, "nan", true, 0 },
        { "EFX0type5param1", "nan", true, 0 },
        { "temperament_N60", "nan", true, 0 },
        { Parameters::ID::masterVolume, "inf", false, 6.0f },
        { Parameters::ID::masterVolume, "-inf", false, -24.0f },
        { Parameters::ID::masterTune, "1e300", false, 466.1f },
        { Parameters::ID::efxOn[0], "7", false, 1.0f },
    };
    Observer observer;
    auto processor = open(observer);
    processor->setCurrentProgram(1);
    const double level = noteLevel(*processor);
    for (const auto& c : cases)
    {
        // Reselecting Bright before each case gives every parameter a known value to compare
        // against.
        processor->setCurrentProgram(1);
        auto& tree = processor->getParameters();
        const float previous = tree.getRawParameterValue(c.id)->load();
        // masterPan 20 rides along, proving that one bad value does not make the rest of the state
        // be dropped.
        const std::string text = std::string("<data><TAVU_Parameters><PARAM id=\"") + c.id + "\" value=\"" + c.value
                                 + "\"/><PARAM id=\"masterPan\" value=\"20\"/></TAVU_Parameters></data>";
        const std::string bytes = hostileXml::framed(text);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(processor->restoreState(bytes.data(), static_cast<int>(bytes.size()))) << c.id << " " << c.value;
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string where = std::string(c.id) + " = " + c.value;
        if (c.keeps)
        {
            EXPECT_EQ(previous, tree.getRawParameterValue(c.id)->load()) << where;
            // A kept value must be reported in the log with its parameter id.
            EXPECT_NE(log.find(std::string("Stored value of ") + c.id + " is not a number"), std::string::npos) << log;
        }
        else
        {
            EXPECT_NEAR(c.clamped, tree.getRawParameterValue(c.id)->load(), 1e-3) << where;
        }
        EXPECT_EQ(20.0f, tree.getRawParameterValue(Parameters::ID::masterPan)->load()) << where;
        for (auto* parameter : processor->juce::AudioProcessor::getParameters())
            EXPECT_FALSE(std::isnan(parameter->getValue())) << where;
        const auto saved = stateOf(*processor).toString();
        // A value attribute ending in nan or inf would show as that text before its closing quote.
        EXPECT_FALSE(saved.containsIgnoreCase("nan\"") || saved.containsIgnoreCase("inf\"")) << where;
    }
    // The volume kept is the volume heard.
    const std::string bytes = hostileXml::framed(
        "<data><TAVU_Parameters><PARAM id=\"masterVolume\" value=\"nan\"/></TAVU_Parameters></data>");
    processor->setCurrentProgram(1);
    testing::internal::CaptureStderr();
    processor->setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    testing::internal::GetCapturedStderr();
    // The kept volume must also be what is heard: the note sounds as loud as Bright did before any
    // case ran.
    EXPECT_NEAR(level, noteLevel(*processor), 0.1);
    close(*processor, observer);
}

TEST_F(ProgramsTest, ARecordWithoutTagsWritesNoTagsAndRestoresNone)
{
    Observer observer;
    auto processor = open(observer);
    processor->setCurrentProgram(1);
    const juce::MemoryBlock untagged = stateOf(*processor);
    auto xml = juce::AudioProcessor::getXmlFromBinary(untagged.getData(), static_cast<int>(untagged.getSize()));
    ASSERT_NE(nullptr, xml);
    // Bright has no tags in the factory library, so its saved record has no tags child at all.
    EXPECT_EQ(nullptr, xml->getChildByName(Id::presetData)->getChildByName(Id::tagsData));

    processor->setCurrentProgram(2);
    ASSERT_EQ(2, processor->getPresetDatabase().getCurrentPreset().tags.size());
    // Restoring the untagged record over Warm, which has two tags, must empty the tags and not
    // keep Warm's.
    processor->setStateInformation(untagged.getData(), static_cast<int>(untagged.getSize()));
    EXPECT_EQ(1, processor->getCurrentProgram());
    EXPECT_TRUE(processor->getPresetDatabase().getCurrentPreset().tags.isEmpty());
    EXPECT_EQ(untagged, stateOf(*processor));
    close(*processor, observer);
}

TEST_F(ProgramsTest, StoringSelectsThePresetAndNotifiesTheHostOnlyForProgramsItKnows)
{
    Observer observer;
    auto processor = open(observer);
    // The host counted 3 programs at the start; programs added later are beyond what it knows.
    ASSERT_EQ(3, processor->getProgramCountAtStart());
    processor->findParameter(Parameters::ID::masterVolume)->setValueNotifyingHost(0.5f);
    const float stored = volume(*processor);

    PresetEntry mine;
    mine.name = "Mine";
    // The file name is given without its extension; the stored entry gets ".kqb" added.
    mine.filename = "Mine";
    ASSERT_TRUE(processor->storePreset(mine, false));
    EXPECT_EQ(4, processor->getNumPrograms());
    EXPECT_EQ(3, processor->getCurrentProgram());
    EXPECT_EQ(juce::String("Mine.kqb"), processor->getPresetDatabase().getCurrentPreset().filename);
    EXPECT_EQ(1, observer.busPrograms);
    // Program 3 was added after the host counted, so only the editor hears of it.
    EXPECT_EQ(0, observer.hostPrograms) << "program 3 was added after the host counted";
    processor->setCurrentProgram(0);
    // Switching away and back reloads the preset from its stored file rather than keeping live
    // values.
    processor->setCurrentProgram(3);
    EXPECT_FLOAT_EQ(stored, volume(*processor)) << "the stored preset loads back";

    // Overwriting a program the host knows tells it.
    processor->findParameter(Parameters::ID::masterPan)->setValueNotifyingHost(0.0f);
    const int hostBefore = observer.hostPrograms;
    // Overwriting Warm, program 2, which the host counted, selects it and notifies the host once.
    ASSERT_TRUE(processor->storePreset(processor->getPresetDatabase().getEntry(2), true));
    EXPECT_EQ(2, processor->getCurrentProgram());
    EXPECT_EQ(hostBefore + 1, observer.hostPrograms);

    // A refused store changes nothing.
    const int busBefore = observer.busPrograms;
    // Overwriting a factory preset is refused with this error, and the program and bus count stay
    // as they were.
    EXPECT_FALSE(processor->storePreset(processor->getPresetDatabase().getEntry(0), true));
    EXPECT_EQ(juce::String("Cannot overwrite factory presets"), processor->getPresetDatabase().getLastError());
    EXPECT_EQ(2, processor->getCurrentProgram());
    EXPECT_EQ(busBefore, observer.busPrograms);
    close(*processor, observer);
}

TEST_F(ProgramsTest, PresetsThatCannotLoadChangeNothing)
{
    DataFolderSandbox::writeText(userPresets.getChildFile("presets.kqdb"),
                                 R"({"presets":[{"name":"Missing","filename":"Missing.kqb"},
                                    {"name":"Other","filename":"Other.kqb"},
                                    {"name":"Escape","filename":"../../Grand.kqb"}]})");
    // Other.kqb exists but its root element is "other", so it is not a preset the processor takes.
    DataFolderSandbox::writeText(userPresets.getChildFile("Other.kqb"), "<other><PARAM id=\"masterVolume\" value=\"3\"/></other>");
    struct Case
    {
        int program;
        const char* error;
    };
    // Program 2 names a missing file and program 4 a path leading out of the folder; both give
    // "Error loading preset", while the unreadable Other leaves the error empty.
    const Case cases[] = { { 2, "Error loading preset" }, { 3, "" }, { 4, "Error loading preset" } };
    for (const Case& c : cases)
    {
        Observer observer;
        auto processor = open(observer);
        processor->setCurrentProgram(1);
        const int busBefore = observer.busPrograms;
        AudioPluginAudioProcessor::takeStateRefusalOnThisThread();
        processor->setCurrentProgram(c.program);
        // Every failed selection sets the refusal mark, whatever the error text.
        EXPECT_TRUE(AudioPluginAudioProcessor::takeStateRefusalOnThisThread()) << c.program;
        EXPECT_EQ(1, processor->getCurrentProgram()) << c.program;
        EXPECT_FLOAT_EQ(-12.0f, volume(*processor)) << c.program;
        EXPECT_EQ(juce::String("Bright"), processor->getPresetDatabase().getCurrentPreset().name) << c.program;
        EXPECT_EQ(busBefore, observer.busPrograms) << c.program;
        EXPECT_EQ(juce::String(c.error), processor->getPresetDatabase().getLastError()) << c.program;
        close(*processor, observer);
    }
}

TEST_F(ProgramsTest, TheAssistantsChoiceSelectsThePresetByName)
{
    struct Case
    {
        const char* reply;
        int program;
    };
    // Replies are matched by name ignoring case and surrounding spaces, so "  WARM " selects
    // program 2; an unknown or empty reply returns false and leaves program 0, the program the
    // processor started on.
    const Case cases[] = { { "  WARM ", 2 }, { "Bright", 1 }, { "No Such Preset", 0 }, { "", 0 } };
    for (const Case& c : cases)
    {
        Observer observer;
        auto processor = open(observer);
        AIAssistantModel& model = processor->getAIAssistantModel();
        ASSERT_TRUE(model.selectPreset != nullptr);
        EXPECT_EQ(c.program != 0, model.selectPreset(c.reply)) << c.reply;
        EXPECT_EQ(c.program, processor->getCurrentProgram()) << c.reply;
        // A successful choice notifies the host once; a failed one never does.
        EXPECT_EQ(c.program != 0 ? 1 : 0, observer.hostPrograms) << c.reply;
        close(*processor, observer);
    }
}

// What the library finds wrong while the processor is built reaches the log, though the log is
// switched on by the processor itself.
TEST_F(ProgramsTest, DamageFoundDuringConstructionIsLogged)
{
    DataFolderSandbox::writeText(userPresets.getChildFile("presets.kqdb"),
                                 R"({"presets":[{"name":"Warm","filename":"Warm.kqb"},,{"name":"Cold"}]})");
    // All logging is off before construction, so the captured message shows the processor
    // switching the log on itself.
    cLog::getInstance().disableAll();
    testing::internal::CaptureStderr();
    auto processor = create();
    const auto log = testing::internal::GetCapturedStderr();
    // Logging is switched back on for the tests that follow.
    cLog::getInstance().setLevel(3, true);
    EXPECT_NE(log.find("presets.kqdb"), std::string::npos) << log;
    // 4 programs: the two factory presets plus both user records, Warm and Cold, that survived the
    // damage.
    EXPECT_EQ(processor->getNumPrograms(), 4) << "both intact user records are listed";
}
}
