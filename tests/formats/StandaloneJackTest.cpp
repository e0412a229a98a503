// The standalone program under a JACK server of its own (jackd's dummy backend), as a musician
// on JACK meets it: with no ALSA device to open it plays through JACK, takes notes on its JACK
// MIDI input, and closes on SIGTERM with the JACK server still running. This test is the JACK
// client on the other side: it sends the notes and records the program's outputs.
//
// Needs jackd (Debian's jackd2) and an X display (the test runs under xvfb-run); skipped
// without them. The program finds its banks in the real factory folder (RealDataFolders).
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <juce_core/juce_core.h>

#include "RealDataFolders.h"
#include "support/AudioMeasure.h"
#include "support/OfflineSettings.h"
#include "support/SpawnedProcess.h"

namespace
{
using namespace std::chrono_literals;
constexpr int kRate = 48000;
constexpr size_t kCapacity = static_cast<size_t>(kRate) * 40; // enough for one try below
const char* const kMidiPort = "Q7R Electric Piano:midi_in"; // on the audio client
const char* const kAudioClient = "Q7R Electric Piano";

// The test's JACK client: one MIDI output and two audio inputs, recorded into a fixed buffer.
struct Probe
{
    jack_client_t* client = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_port_t* in[2] = {};
    std::vector<float> recorded[2];
    std::atomic<size_t> frames{0};
    std::atomic<int> pendingNote{-1}; // key to send; +128 marks a note-off
    std::atomic<int> pendingControllers{0}; // cycles left to send them in
    std::atomic<int> pendingClosingKey{-1}; // the controllers once more, then this key, in one cycle
    std::atomic<size_t> closingKeyAt{0}; // the frame the closing key went at
    std::atomic<bool> rewind{false}; // the next cycle records from the buffer's start again

    // Tried again while the server starts: only the client's opening is retried, so a failure
    // after it is reported instead of leaving clients behind.
    bool open(const char* server)
    {
        if (client != nullptr)
            return true;
        recorded[0].assign(kCapacity, 0.0f);
        recorded[1].assign(kCapacity, 0.0f);
        jack_status_t status{};
        client = jack_client_open("q7r-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                  &status, server);
        if (client == nullptr)
            return false;
        midiOut = jack_port_register(client, "note_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in[0] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in[1] = jack_port_register(client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, [](jack_nframes_t n, void* self) { return static_cast<Probe*>(self)->process(n); },
                                  this);
        return true;
    }

    bool activate()
    {
        return midiOut != nullptr && in[0] != nullptr && in[1] != nullptr && jack_activate(client) == 0;
    }

    int process(jack_nframes_t n)
    {
        void* midi = jack_port_get_buffer(midiOut, n);
        jack_midi_clear_buffer(midi);
        const int note = pendingNote.exchange(-1);
        if (note >= 0)
        {
            const jack_midi_data_t on[3] = {0x90, static_cast<jack_midi_data_t>(note), 100};
            const jack_midi_data_t off[3] = {0x80, static_cast<jack_midi_data_t>(note - 128), 0};
            jack_midi_event_write(midi, 0, note < 128 ? on : off, 3);
        }
        const int closingKey = pendingClosingKey.exchange(-1);
        if (pendingControllers.load() > 0 || closingKey >= 0)
        {
            // A reset, then the wheel and the reverb send: the parameters take the last two. Sent
            // in several cycles, as the values stand alike each time: a loaded machine's xruns
            // skip whole cycles of a client, and its MIDI with them.
            if (pendingControllers.load() > 0)
                pendingControllers.fetch_sub(1);
            const jack_midi_data_t controllers[3][3] = {{0xB0, 121, 0}, {0xB0, 1, 90}, {0xB0, 91, 77}};
            for (jack_nframes_t i = 0; i < 3; ++i)
                jack_midi_event_write(midi, i, controllers[i], 3);
        }
        if (rewind.exchange(false))
            frames.store(0);
        const size_t at = frames.load();
        if (closingKey >= 0)
        {
            const jack_midi_data_t on[3] = {0x90, static_cast<jack_midi_data_t>(closingKey), 100};
            jack_midi_event_write(midi, 3, on, 3);
            closingKeyAt.store(at);
        }
        const size_t take = std::min<size_t>(n, kCapacity - at);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* data = static_cast<const float*>(jack_port_get_buffer(in[ch], n));
            std::copy(data, data + take, recorded[ch].begin() + static_cast<std::ptrdiff_t>(at));
        }
        frames.store(at + take);
        return 0;
    }

    std::vector<std::string> outputsOf(const char* clientName) const
    {
        std::vector<std::string> names;
        const std::string pattern = std::string("^") + clientName + ":";
        if (const char** ports = jack_get_ports(client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
        {
            for (const char** p = ports; *p != nullptr; ++p)
                names.emplace_back(*p);
            jack_free(ports);
        }
        return names;
    }

    ~Probe()
    {
        if (client != nullptr)
        {
            jack_deactivate(client);
            jack_client_close(client);
        }
    }
};

// The value of one parameter in the state the program saved in its settings file at its close.
float savedParameter(const juce::File& settings, const char* id)
{
    const auto xml = juce::parseXML(settings);
    if (xml == nullptr)
        return -1.0f;
    juce::String encoded;
    for (auto* value : xml->getChildIterator())
        if (value->getStringAttribute("name") == "filterState")
            encoded = value->getStringAttribute("val");
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(encoded) || block.getSize() <= 8)
        return -1.0f;
    // The framework's framing: a magic number, the text's length, the XML.
    const auto length = juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(block.getData(), 4));
    if (length > block.getSize() - 8)
        return -1.0f;
    const auto state = juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8,
                                                             static_cast<int>(length)));
    if (state == nullptr)
        return -1.0f;
    for (auto* tree : state->getChildIterator())
        for (auto* param : tree->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == id)
                return static_cast<float>(param->getDoubleAttribute("value"));
    return -1.0f;
}

template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds patience)
{
    for (auto waited = 0ms; waited < patience; waited += 50ms)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

TEST(StandaloneJack, PlaysNotesFromJackMidiOnJackOutputsAndQuitsOnSigterm)
{
    if (access(Q7R_JACKD, X_OK) != 0)
        GTEST_SKIP() << "no jackd";
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";
    realdata::RealDataFolders data;
    cPluginPath path;
    if (!path.getFactorySoundFolder().getChildFile("sound_list.kql").existsAsFile())
        GTEST_SKIP() << "no sound list in " << path.getFactorySoundFolder().getFullPathName();

    const juce::TemporaryFile scratch;
    const juce::File home = scratch.getFile();
    ASSERT_TRUE(home.createDirectory().wasOk());
    ASSERT_TRUE(writeSettingsWithoutUpdateCheck(home));
    const juce::File alsaConfig = home.getChildFile("empty-alsa.conf");
    ASSERT_TRUE(alsaConfig.replaceWithText(""));
    const std::string server = testproc::uniqueName("q7r-test");

    std::vector<std::string> env = {
        "HOME=" + home.getFullPathName().toStdString(),
        "XDG_CONFIG_HOME=" + home.getChildFile(".config").getFullPathName().toStdString(),
        "ALSA_CONFIG_PATH=" + alsaConfig.getFullPathName().toStdString(), // no ALSA device to open
        "JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1", "PATH=/usr/bin:/bin",
        std::string("DISPLAY=") + std::getenv("DISPLAY")};
    if (const char* auth = std::getenv("XAUTHORITY"))
        env.push_back(std::string("XAUTHORITY=") + auth);

    testproc::SpawnedProcess jackd;
    ASSERT_TRUE(jackd.start({Q7R_JACKD, "--no-realtime", "-n", server, "-d", "dummy", "-r", std::to_string(kRate), "-p",
                             "256"},
                            env));
    Probe probe;
    // Each wait is for an event; its bound lies far above the event's time on a machine loaded
    // three times over, where the program's window alone takes up to 17 s to come.
    const bool serverUp = waitFor([&] { return probe.open(server.c_str()) || !jackd.running(); }, 120s);
    if (!jackd.running())
        GTEST_SKIP() << "jackd could not start a server on this machine (see its message above)";
    ASSERT_TRUE(serverUp && probe.client != nullptr) << "the JACK server did not start";
    ASSERT_TRUE(probe.activate()) << "the test's JACK client cannot run";

    testproc::SpawnedProcess program;
    ASSERT_TRUE(program.start({Q7R_STANDALONE}, env));
    ASSERT_TRUE(waitFor([&] { return jack_port_by_name(probe.client, kMidiPort) != nullptr; }, 180s))
        << "no JACK MIDI input port " << kMidiPort;
    ASSERT_TRUE(waitFor([&] { return probe.outputsOf(kAudioClient).size() == 2; }, 180s))
        << "the program did not play through JACK";

    // The port shows before its client is active; a connection is refused until then.
    ASSERT_TRUE(waitFor([&] { return jack_connect(probe.client, jack_port_name(probe.midiOut), kMidiPort) == 0; }, 180s))
        << "cannot connect to " << kMidiPort;
    const auto outs = probe.outputsOf(kAudioClient);
    for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ(jack_connect(probe.client, outs[static_cast<size_t>(ch)].c_str(), jack_port_name(probe.in[ch])), 0);

    // Banks load on the program's own thread while its window opens, which on a loaded machine
    // takes a while: a note is played as a musician would, again until it is heard (for three
    // minutes at most). Each try is silence, a note, its release, recorded from the buffer's start.
    const auto& left = probe.recorded[0];
    size_t quietFrom = 0, noteAt = 0, releaseAt = 0;
    double held = 0.0;
    const auto triesEnd = std::chrono::steady_clock::now() + 180s;
    for (int attempt = 0; std::chrono::steady_clock::now() < triesEnd && held <= 0.01; ++attempt)
    {
        std::this_thread::sleep_for(attempt == 0 ? 2s : 1s);
        probe.rewind = true;
        ASSERT_TRUE(waitFor([&] { return !probe.rewind.load(); }, 120s)) << "the probe no longer records";
        quietFrom = probe.frames.load();
        std::this_thread::sleep_for(300ms);
        noteAt = probe.frames.load();
        probe.pendingNote = 60;
        std::this_thread::sleep_for(600ms);
        releaseAt = probe.frames.load();
        probe.pendingNote = 60 + 128;
        std::this_thread::sleep_for(200ms);
        ASSERT_LT(releaseAt, kCapacity);
        const size_t heldFrom = noteAt + kRate / 10; // past the attack and the JACK periods in between
        held = audio::rms(left.data() + heldFrom, releaseAt - heldFrom);
    }

    const double quiet = audio::rms(left.data() + quietFrom, noteAt - quietFrom);
    const size_t from = noteAt + kRate / 10;
    std::printf("JACK round trip: rms %.6f before the note, %.4f while held, %.1f Hz\n", quiet, held,
                audio::zeroCrossingFrequency(left.data() + from, releaseAt - from, kRate));
    EXPECT_LT(quiet, 1.0e-4) << "silence before the note";
    EXPECT_GT(held, 0.01) << "the note from JACK MIDI is heard on the JACK outputs";
    if (data.fixtureWritten())
    {
        // On a loaded machine the dummy server's xruns drop whole periods, which the zero-crossing
        // count sees as a few hertz; a wrong key or rate would be far off.
        EXPECT_NEAR(audio::zeroCrossingFrequency(left.data() + from, releaseAt - from, kRate), realdata::kToneHz,
                    0.03 * realdata::kToneHz);
    }

    // Controllers from JACK MIDI move their mirrored parameters through the program's message
    // loop; the state saved at the close holds them, taken or not by the loop when the close came.
    // Once a key played after them in one cycle sounds, the program has them.
    probe.pendingControllers = 16;
    EXPECT_TRUE(waitFor([&] { return probe.pendingControllers.load() == 0; }, 120s)) << "the probe sent them";
    probe.closingKeyAt = kCapacity;
    probe.pendingClosingKey = 64;
    const auto keyHeard = [&] {
        const size_t from = probe.closingKeyAt.load() + kRate / 10, now = probe.frames.load();
        return from < kCapacity && now > from + kRate / 20 && audio::rms(left.data() + from, kRate / 20) > 0.01;
    };
    EXPECT_TRUE(waitFor(keyHeard, 120s)) << "the key after the controllers sounds";

    EXPECT_EQ(program.stop(SIGTERM), 0) << "SIGTERM closes the program as its close button does";
    EXPECT_TRUE(jackd.running()) << "the JACK server outlives the program";
    const juce::File settings = home.getChildFile(".config").getChildFile("Q7R Electric Piano.settings");
    EXPECT_EQ(90.0f, savedParameter(settings, "modulation")) << settings.loadFileAsString().substring(0, 400);
    EXPECT_EQ(77.0f, savedParameter(settings, "revSend"));
}
} // namespace
