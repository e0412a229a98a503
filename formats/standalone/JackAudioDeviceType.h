#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// The "JACK" audio system of the standalone program, in place of JUCE's: its devices are the JACK
// clients with audio ports (inputs: clients that send audio; outputs: clients that take it), and
// the device it opens carries the program's JACK MIDI input as well (JackAudioDevice), whose
// events go to `midiTarget`. Never starts a server.
//
// It follows the server: while none runs it looks again every second, and when one appears (or
// the server of its open device stops) it lists the clients anew and tells its listeners (the
// device manager, and through it the audio dialog). The device of a server that stopped is
// closed in `manager`, which keeps JACK as its audio system instead of falling back to another,
// and onServerStopped is called.
class JackAudioDeviceType final : public juce::AudioIODeviceType, private juce::Timer, private juce::AsyncUpdater
{
public:
    JackAudioDeviceType(const juce::String& clientName, juce::MidiInputCallback* midiTarget,
                        juce::AudioDeviceManager* manager = nullptr);
    ~JackAudioDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

    // Message thread, once the device of a server that stopped has been closed.
    std::function<void()> onServerStopped;

    static constexpr int kWatchIntervalMs = 1000;

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    // Scans, and tells the listeners when the lists changed.
    void rescan();

    const juce::String clientName;
    juce::MidiInputCallback* const midiTarget;
    juce::AudioDeviceManager* const manager;
    juce::StringArray inputNames, outputNames;
};
