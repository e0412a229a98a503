// The standalone program's JACK device on a real JACK server of the test's own (jackd's dummy
// backend): one client carries the audio outputs and the MIDI input, which exist exactly while JACK
// is the audio device (chosen at start or later) and go cleanly when the server stops; a note sent
// to the MIDI input reaches a collector, as JUCE's player takes MIDI, at its place in the period
// the audio callback then renders. A stand-in device type named as JUCE names ALSA is the other
// audio system. The test watches the server as a JACK client and sends the notes.
//
// Needs jackd (Debian's jackd2); skipped without it.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_events/juce_events.h>

#include "formats/standalone/JackAudioDeviceType.h"
#include "support/SpawnedProcess.h"

namespace
{
using namespace std::chrono_literals;
const std::string kServer = testproc::uniqueName("q7r-device-test");
const char* const kClient = "q7r-device";
constexpr int kPeriod = 256;

// A device that opens and plays nothing: only its type's name matters here.
class StandInDevice final : public juce::AudioIODevice
{
public:
    StandInDevice(const juce::String& name, const juce::String& type) : juce::AudioIODevice(name, type) {}
    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { kPeriod }; }
    int getDefaultBufferSize() override { return kPeriod; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        active = outputs;
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return kPeriod; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger active;
    bool opened = false, playing = false;
};

class StandInType final : public juce::AudioIODeviceType
{
public:
    StandInType() : juce::AudioIODeviceType("ALSA") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool input) const override
    {
        return input ? juce::StringArray() : juce::StringArray("ALSA out");
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool input) const override
    {
        return device != nullptr && !input ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& output, const juce::String&) override
    {
        return output.isEmpty() ? nullptr : new StandInDevice(output, getTypeName());
    }
};

// MIDI as JUCE's player takes it: messages into a collector, which each audio block empties.
struct CollectingPlayer : juce::MidiInputCallback, juce::AudioIODeviceCallback
{
    juce::MidiMessageCollector collector;

    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        collector.addMessageToQueue(message);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override { collector.reset(device->getCurrentSampleRate()); }
    void audioDeviceStopped() override {}
};

// The place of each note-on in its block is kept, from blocks that came on time: the collector
// places a message by the time since its last block, and squeezes the messages of a block that
// comes late (as on a loaded machine) towards its middle, wherever the device stamped them.
struct PlayerLike final : CollectingPlayer
{
    std::mutex lock;
    std::vector<int> noteOnPlaces;
    int lateNotes = 0;
    std::atomic<int> blocks { 0 };
    std::atomic<int> outputs { 0 };
    double rate = 48000.0;
    double lastBlockMs = 0.0;

    void audioDeviceAboutToStart(juce::AudioIODevice* device) override
    {
        CollectingPlayer::audioDeviceAboutToStart(device);
        rate = device->getCurrentSampleRate();
        lastBlockMs = 0.0;
    }
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outs, int numOuts, int numSamples,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        const bool onTime = lastBlockMs > 0.0 && (now - lastBlockMs) * 0.001 * rate <= numSamples - 2;
        lastBlockMs = now;
        juce::MidiBuffer midi;
        collector.removeNextBlockOfMessages(midi, numSamples);
        for (const auto event : midi)
            if (event.getMessage().isNoteOn())
            {
                const std::lock_guard<std::mutex> guard(lock);
                if (onTime)
                    noteOnPlaces.push_back(event.samplePosition);
                else
                    ++lateNotes;
            }
        for (int i = 0; i < numOuts; ++i)
            juce::FloatVectorOperations::fill(outs[i], 0.25f, numSamples);
        outputs = numOuts;
        ++blocks;
    }
};

// A note as an instrument plays it: silence until a note-on arrives, 0.25 while it is held.
struct NotePlayer final : CollectingPlayer
{
    bool sounding = false;

    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outs, int numOuts, int numSamples,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        juce::MidiBuffer midi;
        collector.removeNextBlockOfMessages(midi, numSamples);
        for (const auto event : midi)
            sounding = event.getMessage().isNoteOn() || (sounding && !event.getMessage().isNoteOff());
        for (int i = 0; i < numOuts; ++i)
            juce::FloatVectorOperations::fill(outs[i], sounding ? 0.25f : 0.0f, numSamples);
    }
};

// The audio dialog's combo boxes, as a user reads them.
std::vector<juce::ComboBox*> comboBoxesOf(juce::Component& dialog)
{
    std::vector<juce::ComboBox*> boxes;
    for (auto* child : dialog.getChildren())
    {
        if (auto* box = dynamic_cast<juce::ComboBox*>(child))
            boxes.push_back(box);
        const auto inner = comboBoxesOf(*child);
        boxes.insert(boxes.end(), inner.begin(), inner.end());
    }
    return boxes;
}

bool offers(juce::ComboBox& box, const juce::String& item)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText(i) == item)
            return true;
    return false;
}

// True when a box of the dialog offers `item` (shows it: when it is the chosen one).
bool dialogOffers(juce::Component& dialog, const juce::String& item, bool chosen = false)
{
    for (auto* box : comboBoxesOf(dialog))
        if (chosen ? box->getText() == item : offers(*box, item))
            return true;
    return false;
}

// Runs the message loop until the event comes. The bound only ends a run that never sees it: far
// above the event's time on a machine loaded three times over, where a server's start or a
// watcher's turn may take many seconds.
template <typename Predicate>
bool pumpUntil(Predicate done, std::chrono::milliseconds patience = 120s)
{
    for (auto waited = 0ms; waited < patience; waited += 20ms)
    {
        if (done())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return done();
}

// The test's own client on the server: sees ports, reads what the device plays, sends notes.
struct Watcher
{
    jack_client_t* client = nullptr;
    jack_port_t* notes = nullptr;
    jack_port_t* in = nullptr;
    std::atomic<int> noteAt { -1 }; // the offset of a note-on to send in the next period
    std::atomic<float> heard { 0.0f };

    bool open()
    {
        if (client != nullptr)
            return true;
        client = jack_client_open("q7r-watcher", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                  nullptr, kServer.c_str());
        if (client == nullptr)
            return false;
        notes = jack_port_register(client, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, [](jack_nframes_t n, void* self) { return static_cast<Watcher*>(self)->process(n); },
                                  this);
        return jack_activate(client) == 0;
    }
    int process(jack_nframes_t n)
    {
        void* midi = jack_port_get_buffer(notes, n);
        jack_midi_clear_buffer(midi);
        const int at = noteAt.exchange(-1);
        if (at >= 0)
        {
            const jack_midi_data_t on[3] = { 0x90, 60, 100 };
            jack_midi_event_write(midi, static_cast<jack_nframes_t>(at), on, 3);
        }
        heard = static_cast<const float*>(jack_port_get_buffer(in, n))[n - 1];
        return 0;
    }
    bool hasPort(const std::string& shortName) const
    {
        return client != nullptr && jack_port_by_name(client, (std::string(kClient) + ":" + shortName).c_str()) != nullptr;
    }
    bool connected(const std::string& from, const std::string& to) const
    {
        auto* port = client != nullptr ? jack_port_by_name(client, from.c_str()) : nullptr;
        return port != nullptr && jack_port_connected_to(port, to.c_str()) != 0;
    }
    void close()
    {
        if (client != nullptr)
            jack_client_close(client);
        client = nullptr;
    }
    ~Watcher() { close(); }
};

struct Server
{
    testproc::SpawnedProcess jackd;
    Watcher watcher;
    bool start()
    {
        if (!jackd.start({ Q7R_JACKD, "--no-realtime", "-n", kServer, "-d", "dummy", "-r", "48000", "-p",
                           std::to_string(kPeriod) }))
            return false;
        for (auto waited = 0ms; waited < 120s && jackd.running(); waited += 50ms)
        {
            if (watcher.open())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    void stop()
    {
        watcher.close();
        jackd.stop(SIGTERM);
    }
    ~Server() { stop(); }
};

bool jackIsTheDevice(juce::AudioDeviceManager& devices)
{
    auto* device = devices.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->getTypeName() == "JACK";
}

TEST(JackAudioDevice, OneClientCarriesAudioAndMidiWhileJackIsTheDevice)
{
    if (access(Q7R_JACKD, X_OK) != 0)
        GTEST_SKIP() << "no jackd";
    // Every JACK client of this process talks to the test's server.
    setenv("JACK_DEFAULT_SERVER", kServer.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    PlayerLike player;
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType(std::make_unique<StandInType>());
    auto jackType = std::make_unique<JackAudioDeviceType>(kClient, &player);
    auto& jack = *jackType;
    devices.addAudioDeviceType(std::move(jackType));
    devices.addAudioCallback(&player);
    // The program starts on ALSA while no JACK server runs: JACK has nothing to offer.
    ASSERT_EQ(juce::String(), devices.initialise(0, 2, nullptr, true));
    ASSERT_EQ(juce::String("ALSA"), devices.getCurrentAudioDeviceType());

    Server server;
    if (!server.start())
        GTEST_SKIP() << "jackd could not start a server on this machine";
    pumpUntil([] { return false; }, 200ms);
    EXPECT_FALSE(server.watcher.hasPort("midi_in")) << "a server that starts is no reason for the port while ALSA plays";

    // JACK chosen after start (the audio dialog lists the devices anew): one client with both
    // outputs, connected to the server's playback, and the MIDI input; the audio callback runs.
    jack.scanForDevices();
    devices.setCurrentAudioDeviceType("JACK", true);
    ASSERT_TRUE(jackIsTheDevice(devices));
    EXPECT_EQ(juce::String("system"), devices.getCurrentAudioDevice()->getName());
    for (const char* port : { "out_1", "out_2", "midi_in" })
        EXPECT_TRUE(server.watcher.hasPort(port)) << port;
    // Other clients see a new connection once the server has run a cycle with it, which on a
    // loaded machine can be a while after the device made it.
    for (const char* ch : { "1", "2" })
        EXPECT_TRUE(pumpUntil([&] {
            return server.watcher.connected(std::string(kClient) + ":out_" + ch, std::string("system:playback_") + ch);
        })) << "out_" << ch;
    EXPECT_TRUE(pumpUntil([&] { return player.blocks > 10; })) << "no audio callback";
    EXPECT_EQ(2, player.outputs.load());
    ASSERT_EQ(0, jack_connect(server.watcher.client, (std::string(kClient) + ":out_1").c_str(), "q7r-watcher:in"));
    EXPECT_TRUE(pumpUntil([&] { return server.watcher.heard.load() == 0.25f; })) << "the callback's output is not heard";

    // Notes at one place of a period each land there in the block the device renders next. Notes
    // go one at a time until enough have come in blocks on time, which a loaded machine makes
    // fewer; each waits for the one before it to arrive.
    ASSERT_EQ(0, jack_connect(server.watcher.client, "q7r-watcher:notes", (std::string(kClient) + ":midi_in").c_str()));
    constexpr int kAt = 100;
    constexpr size_t kNotes = 9;
    const auto arrived = [&player] {
        const std::lock_guard<std::mutex> guard(player.lock);
        return std::pair(player.noteOnPlaces.size(), player.noteOnPlaces.size() + static_cast<size_t>(player.lateNotes));
    };
    for (int sent = 0; arrived().first < kNotes && sent < 1000; ++sent)
    {
        server.watcher.noteAt = kAt;
        ASSERT_TRUE(pumpUntil([&] { return arrived().second > static_cast<size_t>(sent); }))
            << "the note sent to the MIDI input did not arrive";
    }
    {
        const std::lock_guard<std::mutex> guard(player.lock);
        ASSERT_GE(player.noteOnPlaces.size(), kNotes) << player.lateNotes << " notes came in late blocks only";
        auto places = player.noteOnPlaces;
        std::nth_element(places.begin(), places.begin() + kNotes / 2, places.end());
        EXPECT_NEAR(kAt, places[kNotes / 2], 24) << "the median place of the notes in their block";
    }

    // Back to ALSA: the client goes; JACK again: it comes back.
    devices.setCurrentAudioDeviceType("ALSA", true);
    EXPECT_TRUE(pumpUntil([&] { return !server.watcher.hasPort("midi_in") && !server.watcher.hasPort("out_1"); }));
    devices.setCurrentAudioDeviceType("JACK", true);
    EXPECT_TRUE(pumpUntil([&] { return server.watcher.hasPort("midi_in"); }));

    // The server stops under the open device: it closes and lets its client go, without a crash
    // or a hang, and opens again once JACK is chosen on a server that runs again.
    server.stop();
    EXPECT_TRUE(pumpUntil([&] { return !jackIsTheDevice(devices); })) << "the device of a stopped server closes";
    ASSERT_TRUE(server.start());
    devices.setCurrentAudioDeviceType("ALSA", true);
    jack.scanForDevices();
    devices.setCurrentAudioDeviceType("JACK", true);
    EXPECT_TRUE(pumpUntil([&] { return server.watcher.hasPort("midi_in"); }));

    devices.removeAudioCallback(&player);
    devices.closeAudioDevice();
    EXPECT_TRUE(pumpUntil([&] { return !server.watcher.hasPort("midi_in"); }));
}

// JACK as a musician meets it in the audio dialog when the server starts after the program: the
// dialog offers the server's clients once it runs, choosing "JACK" connects the outputs to the
// system playback as a start with JACK does (a note sent to the MIDI input is heard there);
// when the server stops the program is told, the device is closed and JACK stays the chosen
// system; when the server returns the dialog offers its clients again.
TEST(JackAudioDevice, FollowsAServerThatStartsAndStopsAfterTheProgram)
{
    if (access(Q7R_JACKD, X_OK) != 0)
        GTEST_SKIP() << "no jackd";
    setenv("JACK_DEFAULT_SERVER", kServer.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    NotePlayer player;
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType(std::make_unique<StandInType>());
    auto jackType = std::make_unique<JackAudioDeviceType>(kClient, &player, &devices);
    int stops = 0;
    jackType->onServerStopped = [&] { ++stops; };
    devices.addAudioDeviceType(std::move(jackType));
    devices.addAudioCallback(&player);
    ASSERT_EQ(juce::String(), devices.initialise(0, 2, nullptr, true));
    juce::AudioDeviceSelectorComponent dialog(devices, 0, 0, 1, 2, false, false, true, false);
    dialog.setSize(500, 400);
    ASSERT_TRUE(dialogOffers(dialog, "ALSA", true));

    Server server;
    if (!server.start())
        GTEST_SKIP() << "jackd could not start a server on this machine";
    // The user opens the type list and picks JACK once the server runs.
    const auto pickJack = [&] {
        for (auto* box : comboBoxesOf(dialog))
            if (offers(*box, "JACK"))
            {
                for (int i = 0; i < box->getNumItems(); ++i)
                    if (box->getItemText(i) == "JACK")
                        box->setSelectedItemIndex(i, juce::sendNotificationSync);
                return true;
            }
        return false;
    };
    const auto* jack = dynamic_cast<JackAudioDeviceType*>(devices.getAvailableDeviceTypes()[1]);
    ASSERT_NE(nullptr, jack);
    EXPECT_TRUE(pumpUntil([&] { return jack->getDeviceNames(false).contains("system"); }))
        << "the server that started is not listed";
    ASSERT_TRUE(pickJack());
    ASSERT_TRUE(jackIsTheDevice(devices));
    EXPECT_TRUE(dialogOffers(dialog, "system", true)) << "the dialog shows the output it chose";
    for (const char* ch : { "1", "2" })
        EXPECT_TRUE(pumpUntil([&] {
            return server.watcher.connected(std::string(kClient) + ":out_" + ch, std::string("system:playback_") + ch);
        })) << "out_" << ch << " is not connected to the system playback";

    // A note on the MIDI input is heard on the output that goes to the system playback.
    const std::string out1 = std::string(kClient) + ":out_1";
    ASSERT_TRUE(pumpUntil([&] { return jack_connect(server.watcher.client, out1.c_str(), "q7r-watcher:in") == 0; }));
    ASSERT_TRUE(pumpUntil([&] {
        return jack_connect(server.watcher.client, "q7r-watcher:notes", (std::string(kClient) + ":midi_in").c_str()) == 0;
    }));
    pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(0.0f, server.watcher.heard.load()) << "silence before the note";
    server.watcher.noteAt = 0;
    EXPECT_TRUE(pumpUntil([&] { return server.watcher.heard.load() == 0.25f; })) << "the note is not heard";

    // The server goes: the program hears of it, the device is closed, JACK stays chosen.
    server.stop();
    EXPECT_TRUE(pumpUntil([&] { return stops == 1; })) << "the program is not told that the server stopped";
    EXPECT_EQ(nullptr, devices.getCurrentAudioDevice());
    EXPECT_EQ(juce::String("JACK"), devices.getCurrentAudioDeviceType());
    pumpUntil([] { return false; }, 100ms);
    EXPECT_FALSE(dialogOffers(dialog, "system", true)) << "the dialog still shows the closed device";
    EXPECT_FALSE(dialogOffers(dialog, "48000 Hz", true)) << "the dialog still shows the closed device's rate";

    // It comes back: the dialog offers its clients again, without being reopened.
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(pumpUntil([&] { return dialogOffers(dialog, "system"); }))
        << "the dialog does not offer the server's clients again";

    devices.removeAudioCallback(&player);
    devices.closeAudioDevice();
}
} // namespace
