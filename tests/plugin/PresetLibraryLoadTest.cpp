// A user preset library large enough to load on the library's thread, held in the middle of its
// load: the host is answered meanwhile, a program it chose beyond the factory presets plays once
// the list is whole, and an instance destroyed meanwhile gives the load up and writes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>

#include "plugin/userdata/PresetLibraryReader.h"
#include "support/Deadline.h"
#include "support/ProcessorFixture.h"

namespace
{
using namespace processorTest;
using namespace std::chrono_literals;

constexpr int kFactory = 2;
constexpr int kRecords = 6000;
constexpr int kChosen = 7;

// Holds a load at its first record (after the record read, for a file read record by record)
// until released, or until the load is cancelled when untilCancelled; counts the records read.
class LoadHold
{
public:
    explicit LoadHold(bool untilCancelled)
    {
        PresetLibraryReader::recordHook() = [this, untilCancelled](const std::atomic<bool>* cancel) {
            if (records++ != 0)
                return;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_parked = true;
            m_changed.notify_all();
            // Bounded far above any machine's time, so that a load that never hears the cancel
            // ends the test rather than hanging it.
            const auto bound = std::chrono::steady_clock::now() + 120s;
            while (!m_released && !(untilCancelled && cancel->load()) && std::chrono::steady_clock::now() < bound)
                m_changed.wait_for(lock, 10ms);
            m_parked = false;
            cancelHeard = cancel->load();
        };
    }
    ~LoadHold()
    {
        release();
        PresetLibraryReader::recordHook() = nullptr;
    }
    bool waitUntilParked()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 120s, [this] { return m_parked; });
    }
    bool parked()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_parked;
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    std::atomic<int> records { 0 };
    std::atomic<bool> cancelHeard { false };

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_parked = false;
    bool m_released = false;
};

class PresetLibraryLoad : public ProcessorFixture
{
protected:
    juce::File factoryPresets = sandbox.getFactoryRoot().getChildFile("Preset");
    juce::File userPresets = sandbox.getUserRoot().getChildFile("Preset");
    juce::File userLibrary = userPresets.getChildFile("presets.kqdb");

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        writeGoodSetup();
        DataFolderSandbox::writeText(
            factoryPresets.getChildFile("presets.kqdb"),
            R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb"},{"name":"Bright","filename":"Bright.kqb"}]})");
        writePreset(factoryPresets.getChildFile("Grand.kqb"), -6.0f);
        writePreset(factoryPresets.getChildFile("Bright.kqb"), -12.0f);
    }

    static juce::String nameOf(int i) { return "Song " + juce::String(i); }

    // kRecords presets with notes, past the size the library loads on its own thread; the
    // chosen one has its preset file (-20 dB).
    void writeLargeLibrary()
    {
        // Built in a std::string: a juce::String grows by what each append needs, so 30,000
        // appends copy the text over and over and take minutes on a loaded machine.
        std::string text = "{\"presets\":[";
        const std::string notes = juce::String::repeatedString("notes ", 40).toStdString();
        for (int i = 0; i < kRecords; ++i)
        {
            const auto name = nameOf(i).toStdString();
            text += (i > 0 ? "," : "");
            text += "{\"name\":\"" + name + "\",\"filename\":\"" + name + ".kqb\",\"description\":\"" + notes
                    + "\",\"tags\":\"live\"}";
        }
        text += "]}";
        DataFolderSandbox::writeText(userLibrary, juce::String(text));
        ASSERT_GT(userLibrary.getSize(), PresetDatabase::threadLoadSize);
        writePreset(userPresets.getChildFile(nameOf(kChosen) + ".kqb"), -20.0f);
    }

    // Every file of the user folder with its size and time (but the empty lock file a start
    // takes).
    std::map<juce::String, juce::String> folderNow() const
    {
        std::map<juce::String, juce::String> files;
        for (const auto& file : userPresets.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            if (file.getFileName() != PresetDatabase::lockFileName)
                files[file.getFileName()] = juce::String(file.getSize()) + " "
                                        + juce::String(file.getLastModificationTime().toMilliseconds());
        return files;
    }

    static bool pumpUntil(const std::function<bool()>& done)
    {
        const auto bound = std::chrono::steady_clock::now() + 120s;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > bound)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
        return true;
    }

    static float volume(AudioPluginAudioProcessor& processor)
    {
        return processor.getParameters().getRawParameterValue(Parameters::ID::masterVolume)->load();
    }
};

// While the load is held, every host call that touches the programs or the state answers from a
// host's thread: the factory presets are the list, a state saves and restores, and a program
// beyond them waits for the list instead of being refused; once the list is whole it plays.
TEST_F(PresetLibraryLoad, TheHostIsAnsweredWhileTheLibraryLoadsAndItsChoiceIsKept)
{
    writeLargeLibrary();
    LoadHold hold(false);
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    ASSERT_TRUE(hold.waitUntilParked()) << "the instance read its library before it answered";
    EXPECT_EQ(volume(*processor), -6.0f) << "the first factory preset plays at once";

    struct Answers
    {
        int programs = 0;
        juce::String name;
        size_t stateBytes = 0;
        bool stateRefused = true;
        bool programRefused = true;
    };
    auto answers = std::async(std::launch::async, [&processor] {
        const testsupport::Deadline deadline("a host call while the library loads", 120s);
        Answers a;
        a.programs = processor->getNumPrograms();
        a.name = processor->getProgramName(kFactory + kChosen);
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        a.stateBytes = state.getSize();
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        a.stateRefused = AudioPluginAudioProcessor::takeStateRefusalOnThisThread();
        processor->setCurrentProgram(kFactory + kChosen);
        a.programRefused = AudioPluginAudioProcessor::takeStateRefusalOnThisThread();
        return a;
    });
    ASSERT_EQ(answers.wait_for(120s), std::future_status::ready);
    const auto a = answers.get();
    EXPECT_TRUE(hold.parked()) << "a host call waited for the library";
    EXPECT_EQ(a.programs, kFactory);
    EXPECT_EQ(a.name, "Program " + juce::String(kFactory + kChosen + 1));
    EXPECT_GT(a.stateBytes, 0u);
    EXPECT_FALSE(a.stateRefused);
    EXPECT_FALSE(a.programRefused);

    hold.release();
    ASSERT_TRUE(pumpUntil([&] { return processor->getCurrentProgram() == kFactory + kChosen; }))
        << processor->getCurrentProgram();
    EXPECT_EQ(processor->getNumPrograms(), kFactory + kRecords);
    EXPECT_EQ(processor->getProgramName(kFactory + kChosen), nameOf(kChosen));
    EXPECT_EQ(volume(*processor), -20.0f);
    // The music goes on at the chosen preset's level.
    const auto block = play(*processor, 64, 9600,
                            { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) },
                              { 9536, juce::MidiMessage::noteOff(1, 60, uint8_t(64)) } });
    EXPECT_GT(levelOf(block, 4800, 9600), 0.0);
}

// Destroyed while its load is held, in a library that is read whole and in one past the bound
// it is ever written with (read record by record and set aside): the instance stops between two
// records, and the folder stays as it was for the next start, which lists every preset.
TEST_F(PresetLibraryLoad, AnInstanceDestroyedWhileItsLibraryLoadsStopsAndWritesNothing)
{
    struct Case
    {
        const char* what;
        bool pastTheBound;
        int listed;
    };
    const Case cases[] = { { "read whole", false, kRecords }, { "past the bound", true, 6 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        userPresets.deleteRecursively();
        if (c.pastTheBound)
        {
            juce::String text = "{\"presets\":[";
            for (int i = 0; i < c.listed; ++i)
                text << (i > 0 ? "," : "") << "{\"name\":\"" << nameOf(i) << "\",\"filename\":\"" << nameOf(i)
                     << ".kqb\",\"description\":\"Notes of " << nameOf(i) << "\"}";
            DataFolderSandbox::writeText(userLibrary, text);
            // The rest of a file past the bound that holds nothing (sparse: no disk is written).
            ASSERT_EQ(::truncate(userLibrary.getFullPathName().toRawUTF8(), PresetDatabase::maxDatabaseSize + 1), 0);
        }
        else
            writeLargeLibrary();
        const auto before = folderNow();

        {
            LoadHold hold(true);
            auto processor = create();
            ASSERT_TRUE(hold.waitUntilParked());
            {
                const testsupport::Deadline deadline("destroying an instance while its library loads", 120s);
                processor.reset();
            }
            EXPECT_TRUE(hold.cancelHeard) << "the load went on after the instance was destroyed";
            EXPECT_LE(hold.records.load(), 2) << "records read after the instance was destroyed";
        }
        EXPECT_EQ(folderNow(), before);

        testing::internal::CaptureStderr();
        auto next = create();
        EXPECT_TRUE(pumpUntil([&] { return next->getNumPrograms() == kFactory + c.listed; })) << next->getNumPrograms();
        next.reset();
        testing::internal::GetCapturedStderr();
    }
}
}
