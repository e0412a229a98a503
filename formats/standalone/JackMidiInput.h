#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// JACK MIDI input of the standalone program: a JACK client of its own with one MIDI input port,
// whose events reach the target the way ALSA MIDI input's do. libjack is loaded at run time, so
// the program starts on machines without JACK; without a running JACK server nothing is opened.
//
// Following a device manager, the port exists exactly while JACK is its audio device: it appears
// when JACK is chosen, at start or later, and goes when another device is chosen, the device
// closes or the JACK server stops.
class JackMidiInput : private juce::ChangeListener, private juce::AsyncUpdater
{
public:
    explicit JackMidiInput(juce::MidiInputCallback& target);
    ~JackMidiInput() override;

    JackMidiInput(const JackMidiInput&) = delete;
    JackMidiInput& operator=(const JackMidiInput&) = delete;

    // Registers the client and its port "midi_in" and starts it; false (and nothing open) when
    // libjack or a running server is missing. Never starts a server.
    bool open(const juce::String& clientName);
    void close() noexcept;
    bool isOpen() const noexcept { return m_client != nullptr; }

    // Opens and closes the port as JACK becomes and stops being the audio device of `devices`,
    // which must outlive the following (or stopFollowing). Message thread.
    void follow(juce::AudioDeviceManager& devices, const juce::String& clientName);
    void stopFollowing();

    // True when the manager plays through an open JACK device.
    static bool isJackTheDevice(juce::AudioDeviceManager& devices);

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;
    void followDevice();
    static int processCallback(uint32_t frames, void* self) noexcept;
    static void shutdownCallback(void* self) noexcept;
    void process(uint32_t frames) noexcept;

    juce::MidiInputCallback& m_target;
    void* m_client = nullptr;
    void* m_port = nullptr;
    double m_sampleRate = 48000.0;
    // Set on JACK's thread when the server goes; the message thread then closes the client.
    std::atomic<bool> m_serverGone { false };
    juce::AudioDeviceManager* m_devices = nullptr;
    juce::String m_clientName;
};
