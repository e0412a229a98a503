/*
 * Implements the JACK device: the constructor opens a client without starting a server, lists the
 * chosen clients' audio ports, registers one port of its own for each (plus a MIDI port when there
 * is a target) and installs the process, xrun and shutdown callbacks. open activates the client
 * and connects the selected channels; close deactivates it unless the server is gone. On JACK's
 * process thread, process passes MIDI first, then gathers the active buffers and calls the audio
 * callback under a try-lock, writing silence otherwise. The shutdown callback only sets a flag and
 * posts an async update, so the client is released on the message thread.
 */
#include "formats/standalone/JackAudioDevice.h"

#include "plugin/cUtf8.h"

namespace
{
// Everything after the first colon, so "system:playback_1" gives "playback_1"; a name with no
// colon gives an empty string.
juce::String shortName(const juce::String& portName)
{
    return portName.fromFirstOccurrenceOf(":", false, false);
}
}

juce::StringArray JackAudioDevice::audioPorts(const JackLibrary& jack, jack_client_t* scanner, bool inputs)
{
    juce::StringArray names;
    // No scanner client means no server to ask, so the list is empty.
    if (scanner == nullptr)
        return names;
    // JACK returns a null-terminated array; each name is copied before the array goes back to
    // JACK's free.
    const char** ports = jack.getPorts(scanner, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                       inputs ? JackPortIsInput : JackPortIsOutput);
    if (ports == nullptr)
        return names;
    for (const char** port = ports; *port != nullptr; ++port)
        names.add(cUtf8::fromExternal(*port));
    jack.free(ports);
    return names;
}

// Text before the first colon: "system:capture_1" gives "system"; a name with no colon comes back
// whole.
juce::String JackAudioDevice::clientOf(const juce::String& portName)
{
    return portName.upToFirstOccurrenceOf(":", false, false);
}

juce::StringArray JackAudioDevice::audioPortsOf(const JackLibrary& jack, jack_client_t* scanner,
                                                const juce::String& client, bool inputs)
{
    juce::StringArray names;
    // No client chosen means no channels in that direction.
    if (client.isEmpty())
        return names;
    for (const auto& name : audioPorts(jack, scanner, inputs))
        if (clientOf(name) == client)
            names.add(name);
    return names;
}

JackAudioDevice::JackAudioDevice(const juce::String& clientName, const juce::String& inputClientName,
                                 const juce::String& outputClientName, juce::MidiInputCallback* target)
    : juce::AudioIODevice(outputClientName.isEmpty() ? inputClientName : outputClientName, "JACK"),
      inputClient(inputClientName), outputClient(outputClientName), midiTarget(target)
{
    jack = JackLibrary::get();
    if (jack == nullptr)
    {
        lastError = "JACK is not installed";
        return;
    }
    jack_status_t status{};
    // With JackNoStartServer and no server running, the open fails and the device keeps a null
    // client, which the other methods check.
    client = jack->clientOpen(clientName.toRawUTF8(), JackNoStartServer, &status);
    if (client == nullptr)
    {
        lastError = "No JACK server running";
        return;
    }
    // The chosen clients' ports, then one port of ours for each; callbacks go in while inactive.
    inputChannels = audioPortsOf(*jack, client, inputClient, false);
    // The output client's inputs, where this device's audio goes; inputChannels above are the
    // input client's outputs, where audio comes from.
    outputChannels = audioPortsOf(*jack, client, outputClient, true);
    // Port names count from one: three input channels give in_1, in_2 and in_3, in the order
    // audioPortsOf returned them.
    for (int i = 0; i < inputChannels.size(); ++i)
        inputPorts.push_back(jack->portRegister(client, ("in_" + juce::String(i + 1)).toRawUTF8(),
                                                JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    for (int i = 0; i < outputChannels.size(); ++i)
        outputPorts.push_back(jack->portRegister(client, ("out_" + juce::String(i + 1)).toRawUTF8(),
                                                 JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    if (midiTarget != nullptr)
        midiPort = jack->portRegister(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // One slot per port, sized here so process fills them without growing anything on the audio
    // thread.
    inputBuffers.resize(inputPorts.size());
    outputBuffers.resize(outputPorts.size());
    // Shown as the port's own name, as JACK lists it.
    for (auto* names : { &inputChannels, &outputChannels })
        for (auto& name : *names)
            name = shortName(name);
    // JACK sets rate and period, so these are the only values the available-rate and buffer-size
    // lists offer.
    sampleRate = static_cast<double>(jack->getSampleRate(client));
    bufferSize = static_cast<int>(jack->getBufferSize(client));
    jack->setProcessCallback(client, &JackAudioDevice::processCallback, this);
    jack->setXrunCallback(client, &JackAudioDevice::xrunCallback, this);
    jack->onShutdown(client, &JackAudioDevice::shutdownCallback, this);
}

JackAudioDevice::~JackAudioDevice()
{
    // close stops the callback and deactivates; any pending server-gone update is then cancelled
    // before the client, if still held, is closed.
    close();
    cancelPendingUpdate();
    if (client != nullptr)
        jack->clientClose(client);
}

juce::Array<double> JackAudioDevice::getAvailableSampleRates()
{
    // Empty when no client was opened, or after it was released because the server stopped.
    return client != nullptr ? juce::Array<double> { sampleRate } : juce::Array<double>();
}

juce::Array<int> JackAudioDevice::getAvailableBufferSizes()
{
    return client != nullptr ? juce::Array<int> { bufferSize } : juce::Array<int>();
}

juce::String JackAudioDevice::open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int)
{
    // The requested rate and buffer size are ignored because JACK sets them.
    close();
    if (client == nullptr)
        return lastError.isNotEmpty() ? lastError : juce::String("No JACK server running");
    lastError.clear();
    // Only channels that exist are in use.
    const auto within = [](juce::BigInteger channels, int count) {
        // With 2 channels and bits 0 to 3 requested, the highest bit 3 is at least 2, so 3 + 1 - 2
        // = 2 bits from bit 2 are cleared, leaving 0 and 1.
        if (channels.getHighestBit() >= count)
            channels.setRange(count, channels.getHighestBit() + 1 - count, false);
        return channels;
    };
    activeInputs = within(inputs, inputChannels.size());
    activeOutputs = within(outputs, outputChannels.size());
    xruns = 0;
    // If activation fails, opened stays false and the error is both stored and returned.
    if (jack->activate(client) != 0)
        return lastError = "The JACK client could not be activated";
    opened = true;
    // Each channel in use goes to the chosen client's port of the same place.
    for (int i = 0; i < inputChannels.size(); ++i)
        if (activeInputs[i])
            jack->connect(client, (inputClient + ":" + inputChannels[i]).toRawUTF8(),
                          jack->portName(inputPorts[static_cast<size_t>(i)]));
    // Each active out_N feeds the output client's Nth port; the result of each connect is not
    // checked, and the empty return means success.
    for (int i = 0; i < outputChannels.size(); ++i)
        if (activeOutputs[i])
            jack->connect(client, jack->portName(outputPorts[static_cast<size_t>(i)]),
                          (outputClient + ":" + outputChannels[i]).toRawUTF8());
    return {};
}

void JackAudioDevice::close()
{
    stop();
    // A client whose server has gone is not deactivated here; handleAsyncUpdate closes it instead.
    if (opened && client != nullptr && !serverGone.load())
        jack->deactivate(client);
    opened = false;
}

void JackAudioDevice::start(juce::AudioIODeviceCallback* newCallback)
{
    if (!opened || newCallback == callback)
        return;
    // The new callback is prepared before it is swapped in, so the audio thread never calls it
    // unprepared. The old one hears it stopped only after the swap under the lock, once it can no
    // longer be called.
    if (newCallback != nullptr)
        newCallback->audioDeviceAboutToStart(this);
    juce::AudioIODeviceCallback* old = nullptr;
    {
        const juce::ScopedLock sl(callbackLock);
        old = std::exchange(callback, newCallback);
    }
    if (old != nullptr)
        old->audioDeviceStopped();
}

void JackAudioDevice::stop()
{
    juce::AudioIODeviceCallback* old = nullptr;
    {
        const juce::ScopedLock sl(callbackLock);
        // Taking the lock waits for any audio callback in progress, since process holds it while
        // calling.
        old = std::exchange(callback, nullptr);
    }
    if (old != nullptr)
        old->audioDeviceStopped();
}

int JackAudioDevice::latencyOf(const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode) const
{
    // The largest maximum latency over the ports, or 0 with none; ports reporting 256 and 512 give
    // 512.
    jack_nframes_t latency = 0;
    for (auto* port : ports)
    {
        jack_latency_range_t range{};
        jack->portGetLatencyRange(port, mode, &range);
        latency = juce::jmax(latency, range.max);
    }
    return static_cast<int>(latency);
}

int JackAudioDevice::getOutputLatencyInSamples()
{
    return client != nullptr ? latencyOf(outputPorts, JackPlaybackLatency) : 0;
}

int JackAudioDevice::getInputLatencyInSamples()
{
    return client != nullptr ? latencyOf(inputPorts, JackCaptureLatency) : 0;
}

int JackAudioDevice::processCallback(jack_nframes_t frames, void* self) noexcept
{
    // self is the device passed at registration; the 0 returned tells JACK the period went well.
    static_cast<JackAudioDevice*>(self)->process(frames);
    return 0;
}

int JackAudioDevice::xrunCallback(void* self) noexcept
{
    // Counted on JACK's thread and read through getXRunCount.
    static_cast<JackAudioDevice*>(self)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// JACK's thread, when the server stops or drops the client.
void JackAudioDevice::shutdownCallback(void* self) noexcept
{
    auto* device = static_cast<JackAudioDevice*>(self);
    // Only a flag and a posted update happen here; closing the client is left to the message
    // thread.
    device->serverGone = true;
    device->triggerAsyncUpdate();
}

// The server went away: the callback hears that the device stopped, and the client is released.
void JackAudioDevice::handleAsyncUpdate()
{
    // An update that comes late, after the client was already released, does nothing.
    if (!serverGone.load() || client == nullptr)
        return;
    // With serverGone set, close stops the callback and skips deactivate. The client is then
    // closed and nulled, so hasLostServer turns true and the rate and size lists become empty.
    close();
    jack->clientClose(client);
    client = nullptr;
    lastError = "The JACK server has stopped";
    if (onServerGone)
        onServerGone();
}

void JackAudioDevice::process(jack_nframes_t frames) noexcept
{
    // MIDI goes first so the target holds this period's events before the audio callback renders
    // it.
    if (midiPort != nullptr)
        passMidi(frames);

    // ins and outs count only active channels. With outputs 0 and 2 active out of 3, slots 0 and 1
    // get ports 0 and 2, and port 1 is cleared.
    int ins = 0, outs = 0;
    for (size_t i = 0; i < inputPorts.size(); ++i)
        if (activeInputs[static_cast<int>(i)])
            inputBuffers[static_cast<size_t>(ins++)] =
                static_cast<const float*>(jack->portGetBuffer(inputPorts[i], frames));
    for (size_t i = 0; i < outputPorts.size(); ++i)
    {
        auto* buffer = static_cast<float*>(jack->portGetBuffer(outputPorts[i], frames));
        if (activeOutputs[static_cast<int>(i)])
            outputBuffers[static_cast<size_t>(outs++)] = buffer;
        else
            juce::FloatVectorOperations::clear(buffer, static_cast<int>(frames));
    }

    // If start or stop holds the lock, this period plays silence rather than waiting on the
    // message thread.
    const juce::ScopedTryLock sl(callbackLock);
    if (sl.isLocked() && callback != nullptr)
    {
        callback->audioDeviceIOCallbackWithContext(inputBuffers.data(), ins, outputBuffers.data(), outs,
                                                   static_cast<int>(frames), {});
        return;
    }
    // Only active outputs need clearing here; inactive ones were cleared above.
    for (int i = 0; i < outs; ++i)
        juce::FloatVectorOperations::clear(outputBuffers[static_cast<size_t>(i)], static_cast<int>(frames));
}

// Before the period renders: each event goes on stamped one period back from now plus its offset,
// so a collector that places messages by time since its last block puts it at that offset.
void JackAudioDevice::passMidi(jack_nframes_t frames) noexcept
{
    void* buffer = jack->portGetBuffer(midiPort, frames);
    if (buffer == nullptr)
        return;
    const uint32_t count = jack->midiGetEventCount(buffer);
    if (count == 0)
        return;
    // Seconds at the start of this period: 256 frames at 48000 Hz put it about 5.33 ms before now.
    const double periodStart = juce::Time::getMillisecondCounterHiRes() * 0.001 - frames / sampleRate;
    for (uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event{};
        // Events JACK cannot return, and empty ones, are skipped.
        if (jack->midiEventGet(&event, buffer, i) != 0 || event.size == 0 || event.buffer == nullptr)
            continue;
        // System-exclusive input is ignored by the instrument: dropping it here keeps this
        // thread free of allocation. Anything but one complete message is dropped too.
        if (event.buffer[0] == 0xF0 || event.size > 3)
            continue;
        const int size = static_cast<int>(event.size);
        int used = 0;
        // The event time adds its offset, so frame 128 at 48000 Hz lands about 2.67 ms into the
        // period. used reports how many bytes the message took.
        const juce::MidiMessage message(event.buffer, size, used, 0, periodStart + event.time / sampleRate, false);
        // Only a message that used every byte goes on, so a two-byte message in a three-byte event
        // is dropped; its source is null.
        if (used == size)
            midiTarget->handleIncomingMidiMessage(nullptr, message);
    }
}
