#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the pages share for their alert windows.
namespace pageAlerts
{
// The editor window a page lives in, or null when it has none (alerts then stand alone).
juce::Component* findEditor(juce::Component& page);

// A plain asynchronous error: warning icon, "Error", the message and "Ok".
void showError(juce::Component& page, const juce::String& message);
}
