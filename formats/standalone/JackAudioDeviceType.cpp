#include "formats/standalone/JackAudioDeviceType.h"

#include "formats/standalone/JackAudioDevice.h"

JackAudioDeviceType::JackAudioDeviceType(const juce::String& name, juce::MidiInputCallback* target)
    : juce::AudioIODeviceType("JACK"), clientName(name), midiTarget(target)
{
}

void JackAudioDeviceType::scanForDevices()
{
    inputNames.clear();
    outputNames.clear();
    const auto* jack = JackLibrary::get();
    if (jack == nullptr)
        return;
    // A short-lived client of its own lists the server's ports.
    jack_status_t status{};
    auto* scanner = jack->clientOpen((clientName + " scan").toRawUTF8(), JackNoStartServer, &status);
    if (scanner == nullptr)
        return;
    for (const bool inputs : { false, true })
    {
        auto& names = inputs ? outputNames : inputNames;
        for (const auto& port : JackAudioDevice::audioPorts(*jack, scanner, inputs))
        {
            const auto owner = JackAudioDevice::clientOf(port);
            if (owner != clientName)
                names.addIfNotAlreadyThere(owner);
        }
    }
    jack->clientClose(scanner);
}

juce::StringArray JackAudioDeviceType::getDeviceNames(bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackAudioDeviceType::getDefaultDeviceIndex(bool) const
{
    return 0;
}

int JackAudioDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    if (auto* jackDevice = dynamic_cast<JackAudioDevice*>(device))
        return asInput ? inputNames.indexOf(jackDevice->inputClient) : outputNames.indexOf(jackDevice->outputClient);
    return -1;
}

juce::AudioIODevice* JackAudioDeviceType::createDevice(const juce::String& outputDeviceName,
                                                       const juce::String& inputDeviceName)
{
    if (!inputNames.contains(inputDeviceName) && !outputNames.contains(outputDeviceName))
        return nullptr;
    return new JackAudioDevice(clientName, inputNames.contains(inputDeviceName) ? inputDeviceName : juce::String(),
                               outputNames.contains(outputDeviceName) ? outputDeviceName : juce::String(), midiTarget);
}
