#include "ui/pages/PageAlerts.h"

#include <juce_audio_processors/juce_audio_processors.h>


namespace pageAlerts
{
juce::Component* findEditor(juce::Component& page)
{
    return page.findParentComponentOfClass<juce::AudioProcessorEditor>();
}

void showError(juce::Component& page, const juce::String& message)
{
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::WarningIcon)
                                     .withTitle("Error")
                                     .withMessage(message)
                                     .withButton("Ok")
                                     .withAssociatedComponent(findEditor(page)),
                                 nullptr);
}
}
