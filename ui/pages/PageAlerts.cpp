/*
 * Helpers for pages that raise alerts. Errors go to errorAlerts along with the page's enclosing
 * plug-in editor. askForUserSlot asks in a modal window which of three user slots to save into,
 * then runs the save callback with slot 0 to 2.
 */
#include "ui/pages/PageAlerts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/ErrorAlerts.h"


namespace pageAlerts
{
juce::Component* findEditor(juce::Component& page)
{
    // Null when the page is not inside an editor.
    return page.findParentComponentOfClass<juce::AudioProcessorEditor>();
}

void showError(juce::Component& page, const juce::String& message)
{
    errorAlerts::show(message, findEditor(page));
}
}

std::unique_ptr<juce::AlertWindow> pageAlerts::makeSlotQuestion(const juce::String& title, const juce::String& message,
                                                                juce::Component* associated)
{
    auto window = std::make_unique<juce::AlertWindow>(title, message, juce::MessageBoxIconType::QuestionIcon, associated);
    window->addComboBox({}, { "USER 1", "USER 2", "USER 3" });
    if (auto* box = window->getComboBoxComponent({}))
        box->setSize(300, 32);
    window->addButton("Ok", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    return window;
}

int pageAlerts::chosenSlot(juce::AlertWindow& question)
{
    const auto* box = question.getComboBoxComponent({});
    // Ids start at 1, so USER 2 gives slot 1; an id of 0 (nothing selected) clamps to slot 0.
    return box != nullptr ? juce::jlimit(0, 2, box->getSelectedId() - 1) : 0;
}

void pageAlerts::askForUserSlot(juce::Component& page, const juce::String& title, const juce::String& message,
                                const juce::String& failure, std::function<bool(int slot)> save)
{
    auto* window = makeSlotQuestion(title, message, &page).release();
    juce::Component::SafePointer<juce::Component> safePage(&page);
    // JUCE deletes the window only after this callback has run, so it can still be read here;
    // safePage turns null if the page goes while the question is open, and Cancel returns 0, which
    // shows nothing.
    window->enterModalState(true, juce::ModalCallbackFunction::create([safePage, window, failure, save](int result) {
                                if (safePage == nullptr || result != 1)
                                    return;
                                if (!save(chosenSlot(*window)))
                                    showError(*safePage, failure);
                            }),
                            true);
}
