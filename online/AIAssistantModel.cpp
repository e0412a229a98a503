#include "online/AIAssistantModel.h"

#include "plugin/PresetDatabase.h"

AIAssistantModel::AIAssistantModel(PresetDatabase* library) : presetLibrary(library) {}

AIAssistantModel::~AIAssistantModel() {}

juce::String AIAssistantModel::getPresetListText() const
{
    return presetLibrary != nullptr ? presetLibrary->getPresetListJson() : juce::String();
}
