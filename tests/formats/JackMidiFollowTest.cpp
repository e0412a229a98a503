// The standalone program's JACK MIDI input follows the audio device: the port appears when JACK
// becomes the device (also long after start), goes when another device is chosen, and goes
// cleanly when the JACK server stops. A device manager with two stand-in device types, named as
// JUCE names ALSA and JACK, plays the audio side; the port lives on a real JACK server of the
// test's own (jackd's dummy backend), which the test watches as a JACK client.
//
// Needs jackd (Debian's jackd2); skipped without it.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include "formats/standalone/JackMidiInput.h"
#include "support/SpawnedProcess.h"

namespace
{
using namespace std::chrono_literals;
const char* const kServer = "q7r-follow-test";
const char* const kClient = "q7r-follow";
const std::string kPort = std::string(kClient) + ":midi_in";

// A device that opens and plays nothing: only its type's name matters here.
class StandInDevice final : public juce::AudioIODevice
{
public:
    StandInDevice(const juce::String& name, const juce::String& type) : juce::AudioIODevice(name, type) {}
    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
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
    int getCurrentBufferSizeSamples() override { return 256; }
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
    explicit StandInType(const juce::String& name) : juce::AudioIODeviceType(name) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool input) const override
    {
        return input ? juce::StringArray() : juce::StringArray(getTypeName() + " out");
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

struct NoMidi final : juce::MidiInputCallback
{
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage&) override {}
};

template <typename Predicate>
bool pumpUntil(Predicate done, std::chrono::milliseconds patience = 10s)
{
    for (auto waited = 0ms; waited < patience; waited += 20ms)
    {
        if (done())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return done();
}

// The test's own view of the server: which ports exist.
struct Watcher
{
    jack_client_t* client = nullptr;
    bool open()
    {
        if (client == nullptr)
            client = jack_client_open("q7r-watcher", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                      nullptr, kServer);
        return client != nullptr;
    }
    bool hasPort() const { return client != nullptr && jack_port_by_name(client, kPort.c_str()) != nullptr; }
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
        if (!jackd.start({ Q7R_JACKD, "--no-realtime", "-n", kServer, "-d", "dummy", "-r", "48000", "-p", "256" }))
            return false;
        for (auto waited = 0ms; waited < 10s && jackd.running(); waited += 50ms)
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

TEST(JackMidiFollow, ThePortFollowsJackAsTheAudioDevice)
{
    if (access(Q7R_JACKD, X_OK) != 0)
        GTEST_SKIP() << "no jackd";
    // Every JACK client of this process, the port's included, talks to the test's server.
    setenv("JACK_DEFAULT_SERVER", kServer, 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType(std::make_unique<StandInType>("ALSA"));
    devices.addAudioDeviceType(std::make_unique<StandInType>("JACK"));
    devices.setCurrentAudioDeviceType("ALSA", true);
    ASSERT_NE(nullptr, devices.getCurrentAudioDevice());

    // The program starts on ALSA while no JACK server runs.
    NoMidi target;
    JackMidiInput input(target);
    input.follow(devices, kClient);
    EXPECT_FALSE(input.isOpen());

    Server server;
    if (!server.start())
        GTEST_SKIP() << "jackd could not start a server on this machine";
    pumpUntil([] { return false; }, 200ms);
    EXPECT_FALSE(server.watcher.hasPort()) << "a server that starts is no reason for the port while ALSA plays";

    // JACK chosen in the audio dialog after start: the port appears.
    devices.setCurrentAudioDeviceType("JACK", true);
    ASSERT_TRUE(JackMidiInput::isJackTheDevice(devices));
    EXPECT_TRUE(pumpUntil([&] { return server.watcher.hasPort(); })) << "no port " << kPort;
    EXPECT_TRUE(input.isOpen());

    // Back to ALSA: the port goes; JACK again: it comes back.
    devices.setCurrentAudioDeviceType("ALSA", true);
    EXPECT_TRUE(pumpUntil([&] { return !server.watcher.hasPort(); }));
    EXPECT_FALSE(input.isOpen());
    devices.setCurrentAudioDeviceType("JACK", true);
    EXPECT_TRUE(pumpUntil([&] { return server.watcher.hasPort(); }));

    // The server stops under the open port: the input lets its client go, without a crash or a
    // hang, and opens again once JACK is chosen on a server that runs again.
    server.stop();
    EXPECT_TRUE(pumpUntil([&] { return !input.isOpen(); })) << "the client of a stopped server is released";
    ASSERT_TRUE(server.start());
    devices.setCurrentAudioDeviceType("ALSA", true);
    devices.setCurrentAudioDeviceType("JACK", true);
    EXPECT_TRUE(pumpUntil([&] { return server.watcher.hasPort(); }));

    input.stopFollowing();
    input.close();
    EXPECT_TRUE(pumpUntil([&] { return !server.watcher.hasPort(); }));
}
} // namespace
