#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// JACK MIDI input of the standalone program: a JACK client of its own with one MIDI input port,
// whose events reach the target the way ALSA MIDI input's do. libjack is loaded at run time, so
// the program starts on machines without JACK; without a running JACK server nothing is opened.
class JackMidiInput
{
public:
    explicit JackMidiInput(juce::MidiInputCallback& target);
    ~JackMidiInput();

    JackMidiInput(const JackMidiInput&) = delete;
    JackMidiInput& operator=(const JackMidiInput&) = delete;

    // Registers the client and its port "midi_in" and starts it; false (and nothing open) when
    // libjack or a running server is missing. Never starts a server.
    bool open(const juce::String& clientName);
    void close() noexcept;
    bool isOpen() const noexcept { return m_client != nullptr; }

private:
    static int processCallback(uint32_t frames, void* self) noexcept;
    void process(uint32_t frames) noexcept;

    juce::MidiInputCallback& m_target;
    void* m_client = nullptr;
    void* m_port = nullptr;
    double m_sampleRate = 48000.0;
};
