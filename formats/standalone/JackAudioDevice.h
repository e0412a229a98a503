#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "formats/standalone/JackLibrary.h"

#include <atomic>
#include <functional>
#include <vector>

// The standalone program's JACK device: one JACK client that carries the audio ports ("in_N" for
// each audio output of the chosen input client, "out_N" for each audio input of the chosen output
// client, connected to them as the device opens) and the MIDI input "midi_in". Each period hands
// the MIDI input's events to the MIDI target first, stamped so that they land at their place in
// the period the audio callback then renders, on the same thread. One client means one JACK
// process thread woken per period for audio and MIDI together.
//
// When the server stops, the device lets its client go on the message thread and is closed.
class JackAudioDevice final : public juce::AudioIODevice, private juce::AsyncUpdater
{
public:
    JackAudioDevice(const juce::String& clientName, const juce::String& inputClient, const juce::String& outputClient,
                    juce::MidiInputCallback* midiTarget);
    ~JackAudioDevice() override;

    juce::StringArray getOutputChannelNames() override { return outputChannels; }
    juce::StringArray getInputChannelNames() override { return inputChannels; }
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }
    juce::String open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* newCallback) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override { return xruns.load(std::memory_order_relaxed); }

    // The JACK clients chosen as input and output (either may be empty).
    const juce::String inputClient, outputClient;

    // The server's audio ports of one direction, as "client:port" names; `inputs` lists inputs
    // (where audio goes to). Empty without a running server.
    static juce::StringArray audioPorts(const JackLibrary& jack, jack_client_t* scanner, bool inputs);
    // Those of `client` alone.
    static juce::StringArray audioPortsOf(const JackLibrary& jack, jack_client_t* scanner, const juce::String& client,
                                          bool inputs);
    // The client part of a "client:port" name.
    static juce::String clientOf(const juce::String& portName);

    // True once the server has stopped under this device (message thread).
    bool hasLostServer() const { return serverGone.load() && client == nullptr; }
    // Message thread, once the client of a server that stopped has been let go.
    std::function<void()> onServerGone;

private:
    static int processCallback(jack_nframes_t frames, void* self) noexcept;
    static int xrunCallback(void* self) noexcept;
    static void shutdownCallback(void* self) noexcept;
    void process(jack_nframes_t frames) noexcept;
    void passMidi(jack_nframes_t frames) noexcept;
    void handleAsyncUpdate() override;
    int latencyOf(const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode) const;

    const JackLibrary* jack = nullptr;
    jack_client_t* client = nullptr;
    juce::MidiInputCallback* const midiTarget;
    juce::StringArray inputChannels, outputChannels; // "client:port" of the chosen clients' ports
    std::vector<jack_port_t*> inputPorts, outputPorts;
    jack_port_t* midiPort = nullptr;
    std::vector<const float*> inputBuffers;
    std::vector<float*> outputBuffers;
    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 0.0;
    int bufferSize = 0;
    bool opened = false;
    juce::String lastError;

    // Taken by start and stop; the audio thread only tries it, and plays silence while it is held.
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<int> xruns { 0 };
    // Set on JACK's thread when the server goes; the message thread then releases the client.
    std::atomic<bool> serverGone { false };
};
