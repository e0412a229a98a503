#pragma once

#include <functional>

// How the settings page opens the audio and MIDI device dialog: the standalone program sets the
// opener while its window exists; the plug-ins leave it empty.
namespace deviceDialogHook
{
std::function<void()>& opener();
}
