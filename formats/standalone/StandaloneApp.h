#pragma once

// JUCE's standalone window expects these before it, as JUCE's own standalone application has them.
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

#include "formats/standalone/StateFile.h"

// The standalone program: JUCE's standalone window around the processor, plus what a desktop
// program owes its user. SIGTERM and SIGINT (session end, logout, Ctrl+C) close it as the
// window's close button does, so the state and settings are saved; JACK plays through the
// program's own JACK device, whose one client carries a JACK MIDI input port beside the ALSA MIDI
// devices while JACK is the audio device (chosen at start or later); when no audio output can be
// opened (at start, or when the JACK server stops) the user is told why there is no sound; without
// a display it says so on standard error and ends with status 1.
class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // The text shown when the device manager has no output open (after `reason`, when given);
    // empty when it has one.
    static juce::String describeMissingOutput(juce::AudioDeviceManager& devices, const juce::String& reason = {});
    // What the program prints before it ends when it could not open the display that DISPLAY
    // names (null: not set); empty when it could.
    static juce::String describeMissingDisplay(bool displayOpened, const char* displayVariable);

private:
    void watchQuitSignals();
    void stopWatchingQuitSignals();
    void reportMissingOutput(const juce::String& reason = {});
    void addJackDevices();

    std::unique_ptr<StateFile> m_state;
    // Told once the window is up: the state file could not be read.
    juce::String m_stateRefusal;
    // JUCE's window quits at once from its close button (or the window manager's close): the
    // program's own quit is taken instead, which first stops the preset library and the alerts.
    struct Window final : juce::StandaloneFilterWindow
    {
        using juce::StandaloneFilterWindow::StandaloneFilterWindow;
        void closeButtonPressed() override
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }
    };
    std::unique_ptr<juce::StandaloneFilterWindow> m_window;
    int m_signalPipe[2] = { -1, -1 };
};
