#pragma once

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

// What the pages share for their alert windows.
namespace pageAlerts
{
// The editor window a page lives in, or null when it has none (alerts then stand alone).
juce::Component* findEditor(juce::Component& page);

// A plain asynchronous error: warning icon, "Error", the message and "Ok", after any error
// alert already up (errorAlerts).
void showError(juce::Component& page, const juce::String& message);

// The question for a user slot: a box of "USER 1" to "USER 3" (the first chosen), "Ok" answering
// 1 and "Cancel" 0, as do Escape and a window dismissed from outside. Not yet shown.
std::unique_ptr<juce::AlertWindow> makeSlotQuestion(const juce::String& title, const juce::String& message,
                                                    juce::Component* associated);
// The chosen slot 0 to 2 of such a question.
int chosenSlot(juce::AlertWindow& question);
// Asks modally (without blocking the message loop) and calls save with the slot after "Ok"
// only, unless the page has gone meanwhile. A false from save is shown as an error.
void askForUserSlot(juce::Component& page, const juce::String& title, const juce::String& message,
                    const juce::String& failure, std::function<bool(int slot)> save);
}
