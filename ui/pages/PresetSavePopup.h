#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/userdata/PresetEntry.h"
#include "ui/pages/OverlayPage.h"

class AudioPluginAudioProcessor;

// The "Save Preset" page: name, author, description and tags of the preset the editor names (the
// current preset, or the tone that plays in its place), stored as a user preset under the name
// typed, new or over the user preset of the same name.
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

    // The notes field lays out a run of characters without a blank in time that grows with the
    // square of the run's length (its word wrap measures what is left of the run for every line),
    // and every text in time that grows with its length at each key: notes longer than this, or
    // with a longer run, are shown as an excerpt that cannot be edited, and a save keeps them as
    // they are.
    static constexpr int kMaxEditableNotes = 20000;
    static constexpr int kMaxUnbrokenRun = 1000;
    // Whether notes are shown whole, to be edited.
    static bool notesShownWhole(const juce::String& notes);
    // What the field shows of notes that are not shown whole: their beginning, long runs cut into
    // lines, and a line saying how much more there is.
    static juce::String notesExcerpt(const juce::String& notes);
    static constexpr int kExcerptCharacters = 2000;
    static constexpr int kExcerptLine = 40;
    // Whether the notes field holds the preset's notes whole (else an excerpt, which no save takes).
    bool isShowingWholeNotes() const { return notesWhole; }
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
    // Any preset of the library, factory or user, already has a name that reads as this one.
    bool isNameTaken(const juce::String& name) const;
    // The first incremented form of the name that no preset has: what "Increment Name" saves as.
    juce::String freeName(juce::String name) const;
    // The library's own spelling of the preset whose name reads as this one.
    juce::String nameTakenBy(const juce::String& name) const;
    void askForNewName();
    void savePreset(bool overwriteExisting);
    void saveEnded(bool stored);
    void timerCallback() override;

    void showNotes(const juce::String& notes);

    AudioPluginAudioProcessor& processor;
    PresetEntry workingRecord;
    juce::String cachedInstrument;
    // The notes as the preset holds them, kept for the save while the field shows an excerpt.
    juce::String keptNotes;
    bool notesWhole = true;
    juce::Label nameLabel { "Name", "Name" }, authorLabel { "Author", "Author" },
        descriptionLabel { "Description", "Description" }, tagsLabel { "Tags", "Tags" };
    juce::TextEditor nameEditor { "Name" }, authorEditor { "Author" }, descriptionEditor { "Description" },
        tagsEditor { "Tags" };
    juce::TextButton saveButton { "Save" };
    bool saving = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetSavePopup)
};
