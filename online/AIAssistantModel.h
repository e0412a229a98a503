#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

class PresetDatabase;

// Turns a musician's request in plain words into one preset of the library. Its listeners (the
// processor first, then the assistant view) read `presetName` and `reason` right after each
// change message; both are empty after a failure.
class AIAssistantModel : public juce::ChangeBroadcaster
{
public:
    explicit AIAssistantModel(PresetDatabase* library);
    ~AIAssistantModel() override;

    // The preset list that goes with every request.
    juce::String getPresetListText() const;

    PresetDatabase* presetLibrary = nullptr;
    juce::String presetName;
    juce::String reason;
    // One per model, shared by all of its requests.
    juce::Uuid sessionId;

private:
    JUCE_DECLARE_NON_COPYABLE(AIAssistantModel)
};
