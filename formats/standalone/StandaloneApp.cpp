// Before JUCE's wrapper headers (through StandaloneApp.h), which define Component as a macro.
#include "plugin/ErrorAlerts.h"
#include "ui/AudioPluginAudioProcessorEditor.h"
#include "ui/widgets/FrameClock.h"
#include "ui/widgets/ScreenWatch.h"

#include "formats/standalone/StandaloneApp.h"

#include <juce_events/juce_events.h>

#include "formats/DisplayGiven.h"
#include "formats/standalone/JackAudioDeviceType.h"
#include "plugin/PluginProcessor.h"
#include "plugin/userdata/cUserFile.h"
#include "ui/pages/DeviceDialogHook.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// In the state file beside JUCE's "windowX" and "windowY": the window was maximised at the end.
constexpr const char* kWindowMaximised = "windowMaximised";

// Written by the signal handler, read on the message thread.
int g_signalWriteFd = -1;

void onQuitSignal(int signal)
{
    const auto saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    if (g_signalWriteFd >= 0)
        [[maybe_unused]] const auto written = ::write(g_signalWriteFd, &byte, 1);
    errno = saved;
}
// The state file as it was when the program started, kept beside it before this run rewrites it.
void keepPreviousState(const juce::File& stateFile, const juce::MemoryBlock& bytes)
{
    if (!bytes.isEmpty())
        cUserFile::replace(stateFile.getSiblingFile(stateFile.getFileName() + ".previous"), bytes.getData(), bytes.getSize(),
                           nullptr, 0600);
}
} // namespace

StandaloneApp::StandaloneApp()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    // JUCE reads the state file with an open that waits on a FIFO: anything but a regular file
    // there is moved aside before it is opened.
    const auto stateFile = options.getDefaultFile();
    juce::String why;
    const auto aside = cUserFile::setAsideUnlessRegular(stateFile, "not-a-file", &why);
    if (aside != juce::File())
        std::fprintf(stderr, "The state file %s is not a regular file; it was moved to %s and a new one is made\n",
                     stateFile.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8());
    else if (why.isNotEmpty())
        std::fprintf(stderr, "The state file %s is %s; the program starts without its saved state\n",
                     stateFile.getFullPathName().toRawUTF8(), why.toRawUTF8());
    m_state = std::make_unique<StateFile>(stateFile, options.millisecondsBeforeSaving);
    // Told on standard error by the state file itself; in the window too while it is up.
    m_state->onSaveFailed = [this](const juce::String& message) {
        if (m_window != nullptr)
            errorAlerts::show(message);
    };
    // The instrument's state goes in as JUCE's holder hands it over: where the instrument wrote
    // none (its reader would refuse it), the state saved before stays.
    m_state->refuseChange = [this] {
        const bool none = AudioPluginAudioProcessor::takeSaveFailureOnThisThread();
        juce::MemoryBlock written;
        written.fromBase64Encoding(m_state->getValue("filterState"));
        return none && written.isEmpty()
                   ? juce::String("the instrument's state would not read back, so the file keeps the one saved before")
                   : juce::String();
    };
    m_stateRefusal = m_state->describeRefusal();
    if (m_stateRefusal.isNotEmpty())
        std::fprintf(stderr, "%s\n", m_stateRefusal.toRawUTF8());
    keepPreviousState(stateFile, m_state->getReadBytes());
}

const juce::String StandaloneApp::getApplicationName()
{
    return juce::CharPointer_UTF8(JucePlugin_Name);
}

const juce::String StandaloneApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

void StandaloneApp::initialise(const juce::String&)
{
    // Without an X server JUCE's windows cannot be made (over SSH, in a headless smoke test).
    const auto noDisplay = describeMissingDisplay(openDisplayForWindows(), std::getenv("DISPLAY"));
    if (noDisplay.isNotEmpty())
    {
        std::fprintf(stderr, "%s\n", noDisplay.toRawUTF8());
        setApplicationReturnValue(1);
        quit();
        return;
    }

    // First, so a signal that arrives while the window opens waits for the message loop.
    watchQuitSignals();

    // Before the first window: the windows are painted by the editor's frame clock, which rests
    // while nothing on screen changes, not each by a refresh timer of its own.
    FrameClock::get();
    m_window = std::make_unique<Window>(
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
        m_state.get(), false, juce::String(), nullptr,
        juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
    // Quit maximised, the window opens maximised again, and restores to where it lay before.
    if (m_state->getBoolValue(kWindowMaximised) && m_window->getPeer() != nullptr)
        ScreenWatch::showMaximised(*m_window->getPeer());
    m_window->setVisible(true);
    // The settings page opens the wrapper's device dialog through this.
    deviceDialogHook::opener() = [this] {
        if (m_window != nullptr)
            m_window->pluginHolder->showAudioSettingsDialog();
    };

    addJackDevices();
    if (m_stateRefusal.isNotEmpty())
        errorAlerts::show(m_stateRefusal);
    reportMissingOutput();
    // Written once now, so that a state that cannot be saved is told while the window is up,
    // not first on the way out.
    m_state->save();
}

void StandaloneApp::shutdown()
{
    stopWatchingQuitSignals();
    deviceDialogHook::opener() = nullptr;
    // The JACK device hands MIDI to the window's player, which JUCE's holder deletes before its
    // device manager: the device closes first.
    if (m_window != nullptr)
        m_window->pluginHolder->deviceManager.closeAudioDevice();
    // JUCE's window keeps where it lies as it closes, a maximised or full screen one the room the
    // window manager gave it: the place it goes back to is kept instead.
    const auto* editor = m_window != nullptr && m_window->getAudioProcessor() != nullptr
                             ? dynamic_cast<AudioPluginAudioProcessorEditor*>(m_window->getAudioProcessor()->getActiveEditor())
                             : nullptr;
    const bool placed = editor != nullptr;
    const auto place = placed ? editor->getWindowPlace() : AudioPluginAudioProcessorEditor::WindowPlace {};
    m_window.reset();
    if (placed)
    {
        if (!place.normal.isEmpty())
        {
            m_state->setValue("windowX", place.corner.getX());
            m_state->setValue("windowY", place.corner.getY());
        }
        m_state->setValue(kWindowMaximised, place.maximised);
    }
    // Saved on the message thread, while its timer can still be stopped.
    m_state.reset();
}

// The window's close button, a signal and the desktop's quit request all end here.
void StandaloneApp::systemRequestedQuit()
{
    if (m_window != nullptr)
    {
        // The preset library stops as a closing plug-in's does: a large library's first load
        // (and the new library it writes) is given up, leaving the file whole for the next start
        // to set aside and tell, rather than hold the state saved below until it ends.
        if (auto* processor = dynamic_cast<AudioPluginAudioProcessor*>(m_window->getAudioProcessor()))
            processor->getPresetDatabase().stopForProcessEnd();
        m_window->pluginHolder->savePluginState();
    }

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay(100, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

void StandaloneApp::watchQuitSignals()
{
    if (::pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        m_signalPipe[0] = m_signalPipe[1] = -1;
        return;
    }
    g_signalWriteFd = m_signalPipe[1];

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    juce::LinuxEventLoop::registerFdCallback(m_signalPipe[0], [this](int fd) {
        unsigned char bytes[16];
        while (::read(fd, bytes, sizeof(bytes)) > 0)
        {
        }
        systemRequestedQuit();
    });
}

void StandaloneApp::stopWatchingQuitSignals()
{
    if (m_signalPipe[0] < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback(m_signalPipe[0]);
    // Signals from here on end the program the default way: it is already closing.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    g_signalWriteFd = -1;
    ::close(m_signalPipe[0]);
    ::close(m_signalPipe[1]);
    m_signalPipe[0] = m_signalPipe[1] = -1;
}

// JUCE's window opens its devices as it is built, before any type of ours can join; JUCE's own
// JACK type is left out of the build. So the device JACK was meant to be (saved, or the default
// where ALSA has none) opens here, once the type exists.
void StandaloneApp::addJackDevices()
{
    auto& holder = *m_window->pluginHolder;
    auto jack = std::make_unique<JackAudioDeviceType>(getApplicationName(), &holder.player, &holder.deviceManager);
    jack->onServerStopped = [this] { reportMissingOutput("The JACK server has stopped"); };
    // The manager scanned its types while the window opened; this one joins with its list.
    jack->scanForDevices();
    holder.deviceManager.addAudioDeviceType(std::move(jack));
    const auto saved = m_state->getXmlValue("audioSetup");
    const bool jackWasSaved = saved != nullptr && saved->getStringAttribute("deviceType") == "JACK";
    auto* device = holder.deviceManager.getCurrentAudioDevice();
    if (jackWasSaved || device == nullptr || !device->isOpen())
        holder.reloadAudioDeviceState(false, {}, nullptr);
}

juce::String StandaloneApp::describeMissingDisplay(bool displayOpened, const char* displayVariable)
{
    if (displayOpened)
        return {};
    const juce::String name = displayVariable != nullptr ? juce::String(displayVariable) : juce::String();
    return juce::String(JucePlugin_Name) + " needs a graphical display, and "
           + (name.isEmpty() ? juce::String("none is set (DISPLAY is empty)")
                             : "the display " + name.quoted() + " (DISPLAY) cannot be opened")
           + ". Start it on the desktop, or with DISPLAY naming an X server it may use.";
}

juce::String StandaloneApp::describeMissingOutput(juce::AudioDeviceManager& devices, const juce::String& reason)
{
    auto* device = devices.getCurrentAudioDevice();
    if (device != nullptr && device->getActiveOutputChannels().countNumberOfSetBits() > 0)
        return {};

    juce::StringArray found;
    for (auto* type : devices.getAvailableDeviceTypes())
    {
        type->scanForDevices();
        const auto names = type->getDeviceNames(false);
        found.add(type->getTypeName() + ": " + (names.isEmpty() ? juce::String("no output device") : names.joinIntoString(", ")));
    }
    juce::String text = (reason.isNotEmpty() ? reason : juce::String("No audio output could be opened"))
                        + ", so the instrument makes no sound.\n\n";
    if (device != nullptr)
        text << "The device \"" << device->getName() << "\" has no output channel switched on.\n";
    text << "Found: " << (found.isEmpty() ? juce::String("no audio system") : found.joinIntoString("; ")) << ".\n\n"
         << "Connect or free an output device (another program may hold it, or start the JACK server), "
            "then choose it under "
         << juce::String(deviceDialogHook::path()) << ".";
    return text;
}

void StandaloneApp::reportMissingOutput(const juce::String& reason)
{
    if (m_window == nullptr)
        return;
    const auto text = describeMissingOutput(m_window->pluginHolder->deviceManager, reason);
    if (text.isEmpty())
        return;
    std::fprintf(stderr, "%s\n", text.toRawUTF8());
    errorAlerts::show(text);
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
