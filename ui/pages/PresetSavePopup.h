#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/userdata/PresetEntry.h"
#include "ui/pages/OverlayPage.h"

class AudioPluginAudioProcessor;

// The "Save Preset" page: name, author, description and tags of the current preset, stored as a
// user preset under the name typed, new or over the user preset of the same name.
class PresetSavePopup : public OverlayPage, public juce::Button::Listener, private juce::Timer
{
public:
    // Answers of the overwrite question. Escape and a dismissed window give `keep`.
    enum OverwriteChoice
    {
        choiceKeep = 0,
        choiceOverwrite = 1,
        choiceIncrement = 2
    };

    explicit PresetSavePopup(AudioPluginAudioProcessor& processor);
    ~PresetSavePopup() override;

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    // Return in any one-line field saves, as the Save button does.
    bool keyPressed(const juce::KeyPress& key) override;

    void updateFields();
    // Runs the Save button's steps.
    void save();
    void handleOverwriteChoice(int choice);

    // "Name(7)" counts on to "Name(8)"; any other name gets "(1)" appended.
    static juce::String incrementedName(const juce::String& name);
    // The name without the characters a file name must not hold, and ".kqb".
    static juce::String fileNameFor(const juce::String& name);

    juce::TextEditor& getNameEditor() { return nameEditor; }
    juce::TextEditor& getAuthorEditor() { return authorEditor; }
    juce::TextEditor& getDescriptionEditor() { return descriptionEditor; }
    juce::TextEditor& getTagsEditor() { return tagsEditor; }
    juce::TextButton& getSaveButton() { return saveButton; }
    const PresetEntry& getWorkingRecord() const { return workingRecord; }
    // A save waits for its turn while another program writes the library.
    bool isSaving() const { return saving; }
    // The word the Save button shows while a save waits longer than a moment.
    static constexpr const char* savingText = "Saving...";

private:
    void incrementName();
    // Any preset of the library, factory or user, already has a name that reads as this one.
    bool isNameTaken(const juce::String& name) const;
    void askForNewName();
    void savePreset(bool overwriteExisting);
    void saveEnded(bool stored);
    void timerCallback() override;

    AudioPluginAudioProcessor& processor;
    PresetEntry workingRecord;
    juce::String cachedInstrument;
    juce::Label nameLabel { "Name", "Name" }, authorLabel { "Author", "Author" },
        descriptionLabel { "Description", "Description" }, tagsLabel { "Tags", "Tags" };
    juce::TextEditor nameEditor { "Name" }, authorEditor { "Author" }, descriptionEditor { "Description" },
        tagsEditor { "Tags" };
    juce::TextButton saveButton { "Save" };
    bool saving = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetSavePopup)
};
