#pragma once

#include <functional>
#include <vector>

#include <juce_core/juce_core.h>

#include "plugin/userdata/PresetDatabase.h"

// The preset library with its alerts collected instead of shown.
class AlertCollectingDatabase : public PresetDatabase
{
public:
    // The library's thread ends before the alerts it may still add go.
    ~AlertCollectingDatabase() override { stopForProcessEnd(); }
    juce::StringArray errors;
    // What each report shown runs once the musician answers it (empty where nothing waits).
    std::vector<std::function<void()>> answers;

protected:
    void showError(const juce::String& message) override { errors.add(message); }
    void showReport(const juce::String& report, std::function<void()> seen) override
    {
        errors.add(report);
        answers.push_back(std::move(seen));
    }
};
