#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AIAssistantModel;

// The assistant's place over the middle column. It lets clicks through where it draws nothing.
class AIAssistantComponent : public juce::Component
{
public:
    explicit AIAssistantComponent(AIAssistantModel& m) : model(m) { setInterceptsMouseClicks(false, true); }

private:
    [[maybe_unused]] AIAssistantModel& model;
};
