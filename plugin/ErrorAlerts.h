#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

// The "Error" alerts of the whole process, shown one after another: an error raised while
// another is up (the missing sounds and the missing audio output at start, say) waits for that
// one's Ok instead of opening on the same spot beneath it. Message thread.
namespace errorAlerts
{
// Warning icon, "Error", the message and "Ok"; centred on `associated` when it is still there
// (else on the screen). `closed` runs once the alert has gone; `answered` before it, only when
// the musician answered it (its button, Return, Escape or the window's own close), not when it
// was taken down with its component or as the program closes; `left` before it, only when it was
// taken down (or never shown) because `associated` went, for the caller to show it elsewhere.
void show(const juce::String& message, juce::Component* associated = nullptr, std::function<void()> closed = {},
          std::function<void()> answered = {}, std::function<void()> left = {});

// Alerts shown or waiting.
int pending();
}
