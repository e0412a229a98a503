#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The "JACK" audio system of the standalone program, in place of JUCE's: its devices are the JACK
// clients with audio ports (inputs: clients that send audio; outputs: clients that take it), and
// the device it opens carries the program's JACK MIDI input as well (JackAudioDevice), whose
// events go to `midiTarget`. Never starts a server.
class JackAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    JackAudioDeviceType(const juce::String& clientName, juce::MidiInputCallback* midiTarget);

    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

private:
    const juce::String clientName;
    juce::MidiInputCallback* const midiTarget;
    juce::StringArray inputNames, outputNames;
};
