#pragma once

#include <functional>
#include <string>

// How the settings page opens the audio and MIDI device dialog: the standalone program sets the
// opener while its window exists; the plug-ins leave it empty.
namespace deviceDialogHook
{
std::function<void()>& opener();

// The settings page's row for the dialog: its label and its button.
inline constexpr const char* kLabelText = "Audio/MIDI";
inline constexpr const char* kButtonText = "Settings...";

// How a user reaches the dialog from the main window, in the words on screen: the messages that
// send the user there quote this.
std::string path();
}
