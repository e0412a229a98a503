#pragma once

#include <juce_core/juce_core.h>

#include "plugin/userdata/PresetDatabase.h"

// The preset library with its alerts collected instead of shown.
class AlertCollectingDatabase : public PresetDatabase
{
public:
    // The library's thread ends before the alerts it may still add go.
    ~AlertCollectingDatabase() override { stopForProcessEnd(); }
    juce::StringArray errors;

protected:
    void showError(const juce::String& message) override { errors.add(message); }
};
