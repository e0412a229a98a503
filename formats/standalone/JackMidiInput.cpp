/*
 * Runs a JACK client of its own with one MIDI input port and passes each complete short MIDI
 * message to a juce::MidiInputCallback. When following a device manager, each change callback
 * opens the client if the current device is an open "JACK" device and closes it otherwise. Events
 * are read on JACK's process thread. A server shutdown only sets an atomic flag on JACK's thread,
 * and the message thread closes the client afterwards. libjack is reached through a table local to
 * this file, loaded once.
 */
#include "formats/standalone/JackMidiInput.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <dlfcn.h>

namespace
{
// The few libjack functions used, looked up once.
struct JackLibrary
{
    decltype(&::jack_client_open) clientOpen = nullptr;
    decltype(&::jack_client_close) clientClose = nullptr;
    decltype(&::jack_port_register) portRegister = nullptr;
    decltype(&::jack_set_process_callback) setProcessCallback = nullptr;
    decltype(&::jack_activate) activate = nullptr;
    decltype(&::jack_deactivate) deactivate = nullptr;
    decltype(&::jack_get_sample_rate) getSampleRate = nullptr;
    decltype(&::jack_port_get_buffer) portGetBuffer = nullptr;
    decltype(&::jack_midi_get_event_count) midiGetEventCount = nullptr;
    decltype(&::jack_midi_event_get) midiEventGet = nullptr;
    decltype(&::jack_on_shutdown) onShutdown = nullptr;

    bool complete() const noexcept
    {
        // Every function is required; get hands out the table only when all resolved.
        return clientOpen != nullptr && clientClose != nullptr && portRegister != nullptr &&
               setProcessCallback != nullptr && activate != nullptr && deactivate != nullptr &&
               getSampleRate != nullptr && portGetBuffer != nullptr && midiGetEventCount != nullptr &&
               midiEventGet != nullptr && onShutdown != nullptr;
    }

    static const JackLibrary* get()
    {
        static const JackLibrary library = [] {
            JackLibrary l;
            void* handle = dlopen("libjack.so.0", RTLD_LAZY);
            if (handle == nullptr)
                handle = dlopen("libjack.so", RTLD_LAZY);
            if (handle == nullptr)
                return l;
            const auto find = [handle](auto& fn, const char* name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            };
            find(l.clientOpen, "jack_client_open");
            find(l.clientClose, "jack_client_close");
            find(l.portRegister, "jack_port_register");
            find(l.setProcessCallback, "jack_set_process_callback");
            find(l.activate, "jack_activate");
            find(l.deactivate, "jack_deactivate");
            find(l.getSampleRate, "jack_get_sample_rate");
            find(l.portGetBuffer, "jack_port_get_buffer");
            find(l.midiGetEventCount, "jack_midi_get_event_count");
            find(l.midiEventGet, "jack_midi_event_get");
            find(l.onShutdown, "jack_on_shutdown");
            return l;
        }();
        return library.complete() ? &library : nullptr;
    }
};
} // namespace

// Only a reference is kept, so the target must outlive this input.
JackMidiInput::JackMidiInput(juce::MidiInputCallback& target) : m_target(target)
{
}

JackMidiInput::~JackMidiInput()
{
    // Listening stops first so that no change callback can reopen the client; the pending update
    // is then cancelled before the close.
    stopFollowing();
    cancelPendingUpdate();
    close();
}

bool JackMidiInput::isJackTheDevice(juce::AudioDeviceManager& devices)
{
    auto* device = devices.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->getTypeName() == "JACK";
}

void JackMidiInput::follow(juce::AudioDeviceManager& devices, const juce::String& clientName)
{
    // Following a second manager replaces the first.
    stopFollowing();
    m_devices = &devices;
    m_clientName = clientName;
    devices.addChangeListener(this);
    // Checked at once, so a JACK device that is already open gets its port now.
    followDevice();
}

void JackMidiInput::stopFollowing()
{
    if (m_devices != nullptr)
        m_devices->removeChangeListener(this);
    m_devices = nullptr;
}

void JackMidiInput::changeListenerCallback(juce::ChangeBroadcaster*)
{
    followDevice();
}

// The server went away: its client is closed here, on the message thread.
void JackMidiInput::handleAsyncUpdate()
{
    // close and open both clear the flag, so an update left over from a client that is already
    // replaced does not close the new one.
    if (m_serverGone.load())
        close();
}

void JackMidiInput::followDevice()
{
    if (m_devices == nullptr)
        return;
    // Acts only on a mismatch: wanted and already open, or unwanted and closed, does nothing.
    const bool wanted = isJackTheDevice(*m_devices);
    if (wanted && !isOpen())
        open(m_clientName);
    else if (!wanted && isOpen())
        close();
}

bool JackMidiInput::open(const juce::String& clientName)
{
    // A repeated open replaces the earlier client.
    close();
    const auto* jack = JackLibrary::get();
    if (jack == nullptr)
        return false;
    jack_status_t status{};
    auto* client = jack->clientOpen(clientName.toRawUTF8(), JackNoStartServer, &status);
    if (client == nullptr)
        return false;
    auto* port = jack->portRegister(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // Cleared before the shutdown callback is installed, so only this client's shutdown can set
    // it.
    m_serverGone = false;
    jack->onShutdown(client, &JackMidiInput::shutdownCallback, this);
    if (port == nullptr || jack->setProcessCallback(client, &JackMidiInput::processCallback, this) != 0)
    {
        // Never activated, so closing is enough.
        jack->clientClose(client);
        return false;
    }
    // m_port and m_sampleRate must be set before activate, because process reads both once the
    // client runs.
    m_client = client;
    m_port = port;
    m_sampleRate = static_cast<double>(jack->getSampleRate(client));
    if (jack->activate(client) != 0)
    {
        jack->clientClose(client);
        m_client = nullptr;
        m_port = nullptr;
        return false;
    }
    return true;
}

void JackMidiInput::close() noexcept
{
    if (m_client == nullptr)
        return;
    const auto* jack = JackLibrary::get();
    auto* client = static_cast<jack_client_t*>(m_client);
    // A client whose server has gone is only released.
    if (!m_serverGone.load())
        jack->deactivate(client);
    jack->clientClose(client);
    m_client = nullptr;
    m_port = nullptr;
    m_serverGone = false;
}

// JACK's thread, when the server stops or drops the client.
void JackMidiInput::shutdownCallback(void* self) noexcept
{
    auto* input = static_cast<JackMidiInput*>(self);
    // Only an atomic store and a post happen here, with no JACK call on this thread;
    // triggerAsyncUpdate may be called from any thread.
    input->m_serverGone = true;
    input->triggerAsyncUpdate();
}

int JackMidiInput::processCallback(uint32_t frames, void* self) noexcept
{
    static_cast<JackMidiInput*>(self)->process(frames);
    // Returning 0 keeps JACK calling this client each period.
    return 0;
}

// JACK's process thread: each event goes on with a time stamp that keeps its place in the
// period, as the ALSA MIDI thread hands on its events.
void JackMidiInput::process(uint32_t frames) noexcept
{
    const auto* jack = JackLibrary::get();
    void* buffer = jack->portGetBuffer(static_cast<jack_port_t*>(m_port), frames);
    if (buffer == nullptr)
        return;
    // One clock reading serves the whole period; each event adds its frame offset, so 480 frames
    // at 48000 Hz lands 0.01 s later.
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const uint32_t count = jack->midiGetEventCount(buffer);
    for (uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event{};
        // Unreadable or empty events are skipped.
        if (jack->midiEventGet(&event, buffer, i) != 0 || event.size == 0 || event.buffer == nullptr)
            continue;
        // System-exclusive input is ignored by the instrument: dropping it here keeps this
        // thread free of allocation. Anything but one complete message is dropped too.
        if (event.buffer[0] == 0xF0 || event.size > 3)
            continue;
        const int size = static_cast<int>(event.size);
        int used = 0;
        // used receives the number of bytes the message took from the event.
        const auto message = juce::MidiMessage(event.buffer, size, used, 0, now + event.time / m_sampleRate, false);
        // Dropped unless the whole event was one message: a 3-byte event holding a 2-byte program
        // change gives used 2 and is skipped. The target runs on JACK's process thread, with no
        // source device.
        if (used == size)
            m_target.handleIncomingMidiMessage(nullptr, message);
    }
}
