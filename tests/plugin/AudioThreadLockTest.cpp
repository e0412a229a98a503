#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/protocol/cSysexData.h"
#include "core/runtime/cLog.h"
#include "core/protocol/cSystemSysex.h"
#include "core/synth/cSynth.h"
#include "instruments/kinds/cPluginStock.h"
#include "support/LockCallCounter.h"
#include "support/MallocCallCounter.h"
#include "support/WakeCallCounter.h"
#include "support/ProcessorFixture.h"

namespace
{
using namespace processorTest;
class AudioThreadLockTest : public ProcessorFixture
{
protected:
    // A processor past its first blocks (the banks taken over, every parameter sent), with the
    // message thread caught up.
    std::unique_ptr<AudioPluginAudioProcessor> settled();
    // Plays a fresh instance's first blocks on a thread of their own, checking each.
    void playFreshInstance();
};

struct BlockCost
{
    long locks = 0;
    long heapCalls = 0;
    // Writes to a descriptor by which the audio thread would wake another thread (each enters the
    // kernel); the engine hands its own threads their work by semaphore, which is not this path's.
    long wakes = 0;
};

// Plays one host block of 64 frames with the messages spread through it, counting the locks
// and heap calls (operator new and the C library's) the calling thread makes inside processBlock.
float lastBlockPeak = 0.0f;

BlockCost playCounted(AudioPluginAudioProcessor& processor, const std::vector<juce::MidiMessage>& messages)
{
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    int frame = 0;
    for (const auto& message : messages)
        midi.addEvent(message, frame += 8);
    g_lockCountedThread = std::this_thread::get_id();
    g_countedThread = std::this_thread::get_id();
    g_lockCalls = 0;
    g_descriptorWrites = 0;
    g_heapCalls = 0;
    g_mallocCalls = 0;
    g_lockCounting = true;
    g_counting = true;
    processor.processBlock(buffer, midi);
    g_counting = false;
    g_lockCounting = false;
    lastBlockPeak = buffer.getMagnitude(0, 0, buffer.getNumSamples());
    return { g_lockCalls.load(), g_heapCalls.load() + g_mallocCalls.load(), g_descriptorWrites.load() };
}

std::unique_ptr<AudioPluginAudioProcessor> AudioThreadLockTest::settled()
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    for (int i = 0; i < 10; ++i)
        playCounted(*processor, {});
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    return processor;
}

float valueOf(AudioPluginAudioProcessor& processor, const char* id)
{
    return processor.getParameters().getRawParameterValue(id)->load();
}

// Runs the message loop until the parameter holds the value or a second has passed.
bool waitForValue(AudioPluginAudioProcessor& processor, const char* id, float value)
{
    for (int i = 0; i < 6000 && valueOf(processor, id) != value; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return valueOf(processor, id) == value;
}

// Counts the changes one parameter hears.
struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool) override {}
    int changes = 0;
};

// The audio callback takes no lock while notes come from the host and from the editor's
// keyboard, and the keyboard state still follows both: its keys sound, and the notes of the
// MIDI input light their keys once the editor's refresh has run.
TEST_F(AudioThreadLockTest, BlocksTakeNoLockAndTheKeyboardStateFollowsBothWays)
{
    writeGoodSetup();
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    auto& state = processor->getKeyboardState();
    const auto block = [&](std::initializer_list<juce::MidiMessage> messages) {
        return playCounted(*processor, messages).locks;
    };
    for (int i = 0; i < 50; ++i)
        block({});
    {
        // The counter sees the locks a block would take.
        juce::CriticalSection section;
        g_lockCalls = 0;
        g_lockCounting = true;
        section.enter();
        section.exit();
        g_lockCounting = false;
        ASSERT_EQ(1, g_lockCalls.load());
    }

    state.noteOn(1, 64, 0.8f);
    EXPECT_EQ(0, block({ juce::MidiMessage::noteOn(1, 60, uint8_t(100)) }));
    EXPECT_TRUE(processor->isKeyHeld(64)) << "the editor's key plays";
    EXPECT_TRUE(processor->isKeyHeld(60));
    EXPECT_FALSE(state.isNoteOn(1, 60)) << "shown at the refresh only";
    for (int i = 0; i < 4; ++i)
        block({});
    const int voices = processor->getVoicesInUse();
    EXPECT_GE(voices, 2);
    processor->showPlayedKeys();
    EXPECT_TRUE(state.isNoteOn(1, 60));
    EXPECT_TRUE(state.isNoteOn(1, 64));
    // A key shown is not played again (which would strike a second voice).
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(0, block({})) << i;
    EXPECT_EQ(voices, processor->getVoicesInUse());

    state.noteOff(1, 64, 0.0f);
    EXPECT_EQ(0, block({ juce::MidiMessage::noteOff(1, 60), juce::MidiMessage::noteOn(2, 67, uint8_t(90)) }));
    EXPECT_FALSE(processor->isKeyHeld(64));
    EXPECT_FALSE(processor->isKeyHeld(60));
    processor->showPlayedKeys();
    EXPECT_FALSE(state.isNoteOn(1, 60));
    EXPECT_FALSE(state.isNoteOn(1, 64));
    EXPECT_TRUE(state.isNoteOn(2, 67));
    EXPECT_EQ(0, block({ juce::MidiMessage::controllerEvent(2, 123, 0) }));
    EXPECT_FALSE(processor->isKeyHeld(67));
    processor->showPlayedKeys();
    EXPECT_FALSE(state.isNoteOn(2, 67));
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(0, block({})) << i;
    EXPECT_FALSE(processor->isKeyHeld(67));
}

// What a musician's hands send while a note sounds (a mod-wheel sweep, a reset, a send, a
// program change, the bender, the sound controls 106-111, a parameter sysex, host parameters the
// engine hears as sysex) costs the audio callback no lock and no heap call; the mirrored
// parameters follow once the message thread has run.
TEST_F(AudioThreadLockTest, PlayingControllersTakesNoLockNorHeapCall)
{
    auto processor = settled();
    const auto free = [](const BlockCost& cost) { return cost.locks == 0 && cost.heapCalls == 0 && cost.wakes == 0; };
    ASSERT_TRUE(free(playCounted(*processor, { juce::MidiMessage::noteOn(1, 60, uint8_t(100)) })));

    for (int i = 0; i < 64; ++i)
    {
        const BlockCost cost = playCounted(*processor, { juce::MidiMessage::controllerEvent(1, 1, 2 * i) });
        EXPECT_TRUE(free(cost)) << "wheel " << 2 * i << ": " << cost.locks << " locks, " << cost.heapCalls
                                << " heap calls, " << cost.wakes << " wakes";
    }

    cSysexData sysex;
    cSystemSysex().makeParameterChange(sysex, 16, 0);
    ASSERT_GT(sysex.getLength(), 8) << "longer than a message holds in place";
    const struct
    {
        const char* name;
        std::vector<juce::MidiMessage> messages;
        const char* hostParameter;
    } cases[] = {
        { "reset all controllers", { juce::MidiMessage::controllerEvent(1, 121, 0) }, nullptr },
        { "reverb send", { juce::MidiMessage::controllerEvent(1, 91, 40) }, nullptr },
        { "program change", { juce::MidiMessage::programChange(1, 5) }, nullptr },
        { "pitch bend", { juce::MidiMessage::pitchWheel(1, 12000), juce::MidiMessage::pitchWheel(1, 8192) }, nullptr },
        { "sound controls 106-111",
          { juce::MidiMessage::controllerEvent(1, 106, 10), juce::MidiMessage::controllerEvent(1, 107, 30),
            juce::MidiMessage::controllerEvent(1, 108, 50), juce::MidiMessage::controllerEvent(1, 109, 70),
            juce::MidiMessage::controllerEvent(1, 110, 90), juce::MidiMessage::controllerEvent(1, 111, 127) },
          nullptr },
        { "parameter sysex", { juce::MidiMessage::createSysExMessage(sysex.getData() + 1, sysex.getLength() - 2) },
          nullptr },
        { "host parameter sent as sysex", {}, Parameters::ID::revEnable },
        { "master tune", {}, Parameters::ID::masterTune },
    };
    for (const auto& c : cases)
    {
        if (c.hostParameter != nullptr)
        {
            auto* parameter = processor->findParameter(c.hostParameter);
            parameter->setValueNotifyingHost(parameter->getValue() > 0.5f ? 0.25f : 0.75f);
        }
        const BlockCost cost = playCounted(*processor, c.messages);
        EXPECT_TRUE(free(cost)) << c.name << ": " << cost.locks << " locks, " << cost.heapCalls << " heap calls, "
                                << cost.wakes << " wakes";
    }
    EXPECT_TRUE(processor->isKeyHeld(60));

    // The reset came after the sweep: the wheel rests at 0; the send took its value.
    processor->findParameter(Parameters::ID::modulation)->setValueNotifyingHost(0.5f);
    playCounted(*processor, { juce::MidiMessage::controllerEvent(1, 1, 126), juce::MidiMessage::controllerEvent(1, 121, 0),
                              juce::MidiMessage::controllerEvent(1, 91, 40) });
    EXPECT_TRUE(waitForValue(*processor, Parameters::ID::modulation, 0.0f)) << valueOf(*processor, Parameters::ID::modulation);
    EXPECT_EQ(40.0f, valueOf(*processor, Parameters::ID::revSend));
    EXPECT_EQ(10.0f - 64.0f, valueOf(*processor, Parameters::ID::q7rcontrol[0]));
    EXPECT_EQ(127.0f - 64.0f, valueOf(*processor, Parameters::ID::q7rcontrol[5]));
}

// The reset (121) and the wheel (1) both set the modulation: whichever came later wins, in one
// block or over blocks the message thread had not yet seen. Every case starts from a value
// neither sets.
TEST_F(AudioThreadLockTest, TheLaterOfResetAndWheelWins)
{
    auto processor = settled();
    const auto wheel = [](int value) { return juce::MidiMessage::controllerEvent(1, 1, value); };
    const auto reset = juce::MidiMessage::controllerEvent(1, 121, 0);
    const struct
    {
        const char* name;
        std::vector<std::vector<juce::MidiMessage>> blocks;
        float modulation;
    } cases[] = {
        { "reset, then wheel", { { reset, wheel(90) } }, 90.0f },
        { "wheel, then reset", { { wheel(90), reset } }, 0.0f },
        { "reset, then wheel in the next block", { { reset }, { wheel(70) } }, 70.0f },
        { "wheel, then reset in the next block", { { wheel(70) }, { reset } }, 0.0f },
        { "wheel, reset, wheel over blocks", { { wheel(20) }, { reset }, { wheel(50) } }, 50.0f },
    };
    auto* modulation = processor->findParameter(Parameters::ID::modulation);
    for (const auto& c : cases)
    {
        modulation->setValueNotifyingHost(modulation->convertTo0to1(33.0f));
        for (const auto& block : c.blocks)
        {
            juce::AudioBuffer<float> buffer(2, 64);
            juce::MidiBuffer midi;
            int frame = 0;
            for (const auto& message : block)
                midi.addEvent(message, frame += 4);
            processor->processBlock(buffer, midi);
        }
        EXPECT_EQ(33.0f, valueOf(*processor, Parameters::ID::modulation)) << c.name << ": only the message thread moves it";
        EXPECT_TRUE(waitForValue(*processor, Parameters::ID::modulation, c.modulation))
            << c.name << ": " << valueOf(*processor, Parameters::ID::modulation);
    }
}

// A sweep the message thread has not yet seen is applied once, at its last value, by one
// delivery; with the audio on its own thread and the message loop running, the parameters follow
// the hands; an idle instrument's ticks deliver nothing.
TEST_F(AudioThreadLockTest, TheWakeCoalescesAndDeliversWhileTheLoopRuns)
{
    auto processor = settled();
    auto* modulation = processor->findParameter(Parameters::ID::modulation);
    ChangeCounter counter;
    modulation->addListener(&counter);
    const int deliveries = processor->getAudioThreadWake().getDeliveries();
    for (int i = 0; i < 100; ++i)
        playCounted(*processor, { juce::MidiMessage::controllerEvent(1, 1, i), juce::MidiMessage::controllerEvent(1, 10, 127 - i) });
    EXPECT_TRUE(waitForValue(*processor, Parameters::ID::modulation, 99.0f));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(1, counter.changes);
    EXPECT_EQ(28.0f - 64.0f, valueOf(*processor, Parameters::ID::masterPan));
    EXPECT_EQ(deliveries + 1, processor->getAudioThreadWake().getDeliveries());

    std::atomic<bool> done { false };
    std::thread audio([&] {
        for (int i = 0; i <= 127; ++i)
        {
            playCounted(*processor, { juce::MidiMessage::controllerEvent(1, 1, 127 - i) });
            std::this_thread::sleep_for(std::chrono::microseconds(1333));
        }
        // The hands rest: blocks go on with nothing to tell.
        for (int i = 0; i < 200; ++i)
            playCounted(*processor, {});
        done = true;
    });
    EXPECT_TRUE(waitForValue(*processor, Parameters::ID::modulation, 0.0f));
    while (!done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    audio.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    const int afterPlaying = processor->getAudioThreadWake().getDeliveries();
    EXPECT_GT(afterPlaying, deliveries + 1) << "the sweep reached the parameters while it played";
    for (int i = 0; i < 400; ++i)
        playCounted(*processor, {});
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(afterPlaying, processor->getAudioThreadWake().getDeliveries()) << "idle blocks delivered news";
    modulation->removeListener(&counter);
}

// The timer descriptors of this process.
int timerDescriptors()
{
    int count = 0;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error))
        if (std::filesystem::read_symlink(fd.path(), error).string() == "anon_inode:[timerfd]")
            ++count;
    return count;
}

// Instances in one host share the message thread's one tick: a further instance adds no timer,
// and each one's news from its audio thread still reaches its parameters, once the tick comes.
TEST_F(AudioThreadLockTest, InstancesShareOneTickThatDeliversEachOnesNews)
{
    const int before = timerDescriptors();
    std::vector<std::unique_ptr<AudioPluginAudioProcessor>> processors;
    for (int i = 0; i < 3; ++i)
        processors.push_back(settled());
    EXPECT_EQ(before + 1, timerDescriptors());
    EXPECT_EQ(3, AudioThreadWake::getTickedCount());
    std::thread audio([&] {
        for (size_t i = 0; i < processors.size(); ++i)
            playCounted(*processors[i], { juce::MidiMessage::controllerEvent(1, 1, static_cast<int>(40 + i)) });
    });
    audio.join();
    for (size_t i = 0; i < processors.size(); ++i)
        EXPECT_TRUE(waitForValue(*processors[i], Parameters::ID::modulation, static_cast<float>(40 + i))) << i;
    processors.clear();
    EXPECT_EQ(0, AudioThreadWake::getTickedCount());
    EXPECT_EQ(before, timerDescriptors()) << "the last instance takes the tick away";
}

// An instance runs no timer of its own for its parameter tree (each one's look twice a second
// woke JUCE's timer thread, so the cost grew with the instances): a value set on the message
// thread or on another thread reaches the tree on the shared tick, and the tree stays quiet.
TEST_F(AudioThreadLockTest, TheParameterTreeFollowsTheValuesWithoutATimerOfItsOwn)
{
    std::vector<std::unique_ptr<AudioPluginAudioProcessor>> processors;
    for (int i = 0; i < 2; ++i)
        processors.push_back(settled());
    const auto treeTimer = [](AudioPluginAudioProcessor& processor) -> juce::Timer& {
        return *((juce::Timer*) &processor.getParameters());
    };
    const auto treeValue = [](AudioPluginAudioProcessor& processor, const char* id) {
        return static_cast<float>(processor.getParameters().state.getChildWithProperty("id", id).getProperty("value"));
    };
    for (auto& processor : processors)
        EXPECT_FALSE(treeTimer(*processor).isTimerRunning());
    auto* volume = processors[0]->getParameters().getParameter(Parameters::ID::masterVolume);
    auto* pan = processors[1]->getParameters().getParameter(Parameters::ID::masterPan);
    ASSERT_NE(nullptr, volume);
    ASSERT_NE(nullptr, pan);
    volume->setValueNotifyingHost(0.25f);
    std::thread other([pan] { pan->setValueNotifyingHost(0.75f); });
    other.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(3 * AudioThreadWake::kPeriodMs);
    EXPECT_FLOAT_EQ(volume->convertFrom0to1(0.25f), treeValue(*processors[0], Parameters::ID::masterVolume));
    EXPECT_FLOAT_EQ(pan->convertFrom0to1(0.75f), treeValue(*processors[1], Parameters::ID::masterPan));
    for (auto& processor : processors)
        EXPECT_FALSE(treeTimer(*processor).isTimerRunning());
}

// A value the host sets on its audio thread (the Sound Id, a sound control, the volume) reaches
// the sound there, without the listeners' locks and without waking anyone: the parameter's
// listeners (the editor) hear of it once, from the message thread, and the saved state holds it
// before and after. A macro, whose expansion rewrites other parameters, and any value on the
// thread that drains the news (an offline render) take the framework's way.
TEST_F(AudioThreadLockTest, AHostsValuesReachTheListenersFromTheMessageThread)
{
    auto processor = settled();
    auto* soundId = processor->findParameter(Parameters::ID::soundId);
    EXPECT_FALSE(processor->takeHostValueOnAudioThread(soundId->getParameterIndex(), soundId->convertTo0to1(3.0f)));

    struct Listener : ChangeCounter
    {
        void parameterValueChanged(int, float) override
        {
            ++changes;
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }
        bool onMessageThread = true;
    };
    const struct
    {
        const char* id;
        std::vector<float> values;  // set in turn in one block; the last one stays
    } cases[] = {
        { Parameters::ID::soundId, { 5.0f, 9.0f } },
        { Parameters::ID::q7rcontrol[2], { 40.0f } },
        { Parameters::ID::masterVolume, { -20.0f, -12.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* parameter = processor->findParameter(c.id);
        ASSERT_NE(nullptr, parameter);
        Listener listener;
        parameter->addListener(&listener);
        BlockCost cost;
        bool taken = true;
        std::thread audio([&] {
            g_lockCountedThread = std::this_thread::get_id();
            g_lockCalls = 0;
            g_wakeCalls = 0;
            g_lockCounting = true;
            for (const float value : c.values)
                taken = processor->takeHostValueOnAudioThread(parameter->getParameterIndex(), parameter->convertTo0to1(value))
                        && taken;
            g_lockCounting = false;
            const long takeLocks = g_lockCalls.load();
            const long takeWakes = g_wakeCalls.load();
            cost = playCounted(*processor, {});
            cost.locks += takeLocks;
            cost.wakes += takeWakes;
        });
        audio.join();
        const float last = c.values.back();
        EXPECT_TRUE(taken);
        EXPECT_EQ(0, cost.locks);
        EXPECT_EQ(0, cost.wakes);
        EXPECT_EQ(0, cost.heapCalls);
        EXPECT_EQ(last, valueOf(*processor, c.id)) << "the block plays the new value";
        EXPECT_EQ(0, listener.changes) << "only the message thread tells the listeners";

        const auto savedValue = [&] {
            juce::MemoryBlock bytes;
            processor->getStateInformation(bytes);
            const auto xml = juce::AudioProcessor::getXmlFromBinary(bytes.getData(), static_cast<int>(bytes.getSize()));
            if (xml != nullptr)
                for (const auto* tree : xml->getChildIterator())
                    if (const auto* param = tree->getChildByAttribute("id", c.id))
                        return static_cast<float>(param->getDoubleAttribute("value", -1000.0));
            return -1000.0f;
        };
        EXPECT_EQ(last, savedValue()) << "saved before the message thread told of it";
        for (int i = 0; i < 6000 && listener.changes == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(3 * AudioThreadWake::kPeriodMs);
        EXPECT_EQ(1, listener.changes);
        EXPECT_TRUE(listener.onMessageThread);
        EXPECT_EQ(last, savedValue());
        const auto state = processor->getParameters().copyState();
        EXPECT_EQ(last, static_cast<float>(state.getChildWithProperty("id", juce::String(c.id)).getProperty("value")));
        parameter->removeListener(&listener);
    }

    auto* reverbType = processor->findParameter(Parameters::ID::revType);
    bool macroTaken = true;
    std::thread audio([&] {
        macroTaken = processor->takeHostValueOnAudioThread(reverbType->getParameterIndex(), reverbType->convertTo0to1(2.0f));
    });
    audio.join();
    EXPECT_FALSE(macroTaken) << "a macro's expansion tells the host of what it rewrites";
}

// The block that takes over the loaded banks tells the editor through the wake: no lock on the
// audio thread, and the bus message arrives on the message thread.
TEST_F(AudioThreadLockTest, TakingOverTheBanksTellsTheEditorFromTheMessageThread)
{
    struct Recorder : GlobalMessages::Listener
    {
        void handleGlobalMessage(const GlobalMessages::Message& message) override
        {
            if (message.type == GlobalMessages::kProgramChanged)
            {
                ++programs;
                onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            }
        }
        int programs = 0;
        bool onMessageThread = true;
    } recorder;
    writeGoodSetup();
    auto processor = create();
    processor->getMessages().addListener(&recorder);
    processor->prepareToPlay(kRate, 64);
    BlockCost cost;
    std::thread audio([&] { cost = playCounted(*processor, {}); });
    audio.join();
    EXPECT_EQ(0, cost.locks);
    EXPECT_EQ(0, recorder.programs);
    for (int i = 0; i < 6000 && recorder.programs == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(1, recorder.programs);
    EXPECT_TRUE(recorder.onMessageThread);
    processor->getMessages().removeListener(&recorder);
}

// A line logged while a block plays on the audio thread (here the notes, with information
// lines switched on) is printed by the message thread, not by the audio thread; blocks played
// on the message thread itself, as an offline render plays them, print as they go.
TEST_F(AudioThreadLockTest, LinesLoggedWhilePlayingArePrintedByTheMessageThread)
{
    auto processor = settled();
    cLog& log = cLog::getInstance();
    const bool infoWasOn = log.isEnabled(1);
    log.setLevel(1, true);

    testing::internal::CaptureStderr();
    BlockCost cost;
    std::thread audio([&] { cost = playCounted(*processor, { juce::MidiMessage::noteOn(1, 60, uint8_t(100)) }); });
    audio.join();
    const std::string duringBlock = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    const std::string afterWake = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    playCounted(*processor, { juce::MidiMessage::noteOff(1, 60) });
    const std::string offline = testing::internal::GetCapturedStderr();
    log.setLevel(1, infoWasOn);

    EXPECT_EQ(0, cost.locks);
    EXPECT_EQ(std::string::npos, duringBlock.find("note on")) << duringBlock;
    EXPECT_NE(std::string::npos, afterWake.find("note on: number 60")) << afterWake;
    EXPECT_NE(std::string::npos, offline.find("note off: number 60")) << offline;
}

// A fresh instance on a host's audio thread of its own: from the very first block (the one that
// takes over the loaded banks) through the first note-on, its release and the next strike, no
// block takes a lock or makes a heap call, and the note sounds.
TEST_F(AudioThreadLockTest, AFreshInstancesFirstBlocksAndFirstNoteTakeNoLockNorHeapCall)
{
    // The General MIDI bank's zones bring modulators of their own to merge.
    juce::MemoryBlock generalMidi;
    ASSERT_TRUE(juce::File(Q7R_TIMGM6MB_PATH).loadFileAsData(generalMidi));
    for (const bool ownModulators : { false, true })
    {
        SCOPED_TRACE(ownModulators ? "General MIDI bank" : "one-tone bank");
        if (ownModulators)
        {
            const auto* bytes = static_cast<const uint8_t*>(generalMidi.getData());
            writeFile("tone.sf2", std::vector<uint8_t>(bytes, bytes + generalMidi.getSize()));
            writeSoundList(soundList({ "tone.sf2" }));
        }
        else
            writeGoodSetup();
        playFreshInstance();
    }
}

void AudioThreadLockTest::playFreshInstance()
{
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    const cPluginStock* stock = const_cast<cSynth*>(processor->getSynth())->getPluginStock();
    for (int i = 0; i < 6000 && !(processor->getLoader().isFinished() && stock->isStocked()); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    ASSERT_TRUE(processor->getLoader().isFinished());
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    const struct
    {
        const char* name;
        std::vector<juce::MidiMessage> messages;
    } blocks[] = {
        { "first block", {} },
        { "second block", {} },
        { "first note-on", { juce::MidiMessage::noteOn(1, 60, uint8_t(100)) } },
        { "block after the note-on", {} },
        { "note-off", { juce::MidiMessage::noteOff(1, 60) } },
        { "second note-on", { juce::MidiMessage::noteOn(1, 67, uint8_t(80)) } },
        { "pitch bend", { juce::MidiMessage::pitchWheel(1, 12000) } },
    };
    std::vector<BlockCost> costs;
    float heard = 0.0f;
    std::thread audio([&] {
        for (const auto& b : blocks)
        {
            costs.push_back(b.messages.empty() ? playCounted(*processor, {}) : playCounted(*processor, { b.messages[0] }));
            heard = std::max(heard, lastBlockPeak);
            // The banks' instruments are built off the audio thread after the first block.
            for (int i = 0; i < 6000 && !stock->isStocked(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    audio.join();
    for (size_t i = 0; i < costs.size(); ++i)
        EXPECT_TRUE(costs[i].locks == 0 && costs[i].heapCalls == 0)
            << blocks[i].name << ": " << costs[i].locks << " locks, " << costs[i].heapCalls << " heap calls";
    EXPECT_GT(heard, 0.01f) << "the first note sounds";
}
}
