/*
 * Presents each JACK client that has audio ports as a JUCE audio device, and lists those clients
 * by opening a short-lived client of its own under clientName plus " scan". While no server
 * answers, a timer repeats the scan every kWatchIntervalMs. A device from createDevice reports a
 * lost server through triggerAsyncUpdate, so closing it and rescanning happen on the message
 * thread. rescan tells the listeners only when a list really changed.
 */
#include "formats/standalone/JackAudioDeviceType.h"

#include "formats/standalone/JackAudioDevice.h"

#include <cstdio>

namespace
{
void quiet(const char*)
{
}

void toStandardError(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
}
}

JackAudioDeviceType::JackAudioDeviceType(const juce::String& name, juce::MidiInputCallback* target,
                                         juce::AudioDeviceManager* owner)
    : juce::AudioIODeviceType("JACK"), clientName(name), midiTarget(target), manager(owner)
{
}

JackAudioDeviceType::~JackAudioDeviceType()
{
    // Both callbacks call into this object, so neither may fire once it is gone.
    stopTimer();
    cancelPendingUpdate();
}

void JackAudioDeviceType::scanForDevices()
{
    inputNames.clear();
    outputNames.clear();
    const auto* jack = JackLibrary::get();
    if (jack == nullptr)
        return;
    // A short-lived client of its own lists the server's ports. Without a server, libjack's
    // complaints would fill the terminal once a second: it keeps quiet while it looks.
    if (jack->setErrorFunction != nullptr && jack->setInfoFunction != nullptr)
    {
        jack->setErrorFunction(quiet);
        jack->setInfoFunction(quiet);
    }
    jack_status_t status{};
    // JackNoStartServer means a scan never launches a server, and the " scan" suffix keeps this
    // client's name apart from the device's own.
    auto* scanner = jack->clientOpen((clientName + " scan").toRawUTF8(), JackNoStartServer, &status);
    if (jack->setErrorFunction != nullptr && jack->setInfoFunction != nullptr)
    {
        jack->setErrorFunction(toStandardError);
        jack->setInfoFunction(toStandardError);
    }
    if (scanner == nullptr)
    {
        // No server yet: keep polling until one answers.
        startTimer(kWatchIntervalMs);
        return;
    }
    // A server is up, so polling stops; a lost server is reported later by the device.
    stopTimer();
    for (const bool inputs : { false, true })
    {
        // Ports found with inputs true take audio, so their clients are listed as output devices;
        // ports found with inputs false fill the input list.
        auto& names = inputs ? outputNames : inputNames;
        for (const auto& port : JackAudioDevice::audioPorts(*jack, scanner, inputs))
        {
            const auto owner = JackAudioDevice::clientOf(port);
            // Skips this program's own client, and lists a client with several ports only once.
            if (owner != clientName)
                names.addIfNotAlreadyThere(owner);
        }
    }
    jack->clientClose(scanner);
}

void JackAudioDeviceType::rescan()
{
    // Kept for comparison: before {"a"} and after {"a","b"} tells the listeners, while an
    // unchanged list stays silent.
    const auto inputsBefore = inputNames, outputsBefore = outputNames;
    scanForDevices();
    if (inputNames != inputsBefore || outputNames != outputsBefore)
        callDeviceChangeListeners();
}

void JackAudioDeviceType::timerCallback()
{
    rescan();
}

// A device's server stopped: the device has let its client go.
void JackAudioDeviceType::handleAsyncUpdate()
{
    // Only the current device, and only a JACK device whose server is gone, is closed; a device of
    // another type stays open.
    if (manager != nullptr)
        if (auto* device = dynamic_cast<JackAudioDevice*>(manager->getCurrentAudioDevice()))
            if (device->hasLostServer())
                manager->closeAudioDevice();
    // If no server answers now, this scan restarts the polling timer.
    rescan();
    if (onServerStopped)
        onServerStopped();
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
    // Gives -1 for a device of another type, or for a client that dropped out of the list at the
    // last scan.
    if (auto* jackDevice = dynamic_cast<JackAudioDevice*>(device))
        return asInput ? inputNames.indexOf(jackDevice->inputClient) : outputNames.indexOf(jackDevice->outputClient);
    return -1;
}

juce::AudioIODevice* JackAudioDeviceType::createDevice(const juce::String& outputDeviceName,
                                                       const juce::String& inputDeviceName)
{
    // Null when neither name is listed, for example a client that is no longer there.
    if (!inputNames.contains(inputDeviceName) && !outputNames.contains(outputDeviceName))
        return nullptr;
    // A name that is not listed goes in empty, so a device may have only an input side or only an
    // output side.
    auto* device = new JackAudioDevice(clientName, inputNames.contains(inputDeviceName) ? inputDeviceName : juce::String(),
                                       outputNames.contains(outputDeviceName) ? outputDeviceName : juce::String(),
                                       midiTarget);
    // triggerAsyncUpdate moves the handling onto the message thread, whatever thread calls
    // onServerGone.
    device->onServerGone = [this] { triggerAsyncUpdate(); };
    return device;
}
