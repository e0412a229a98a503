#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/GlobalMessages.h"
#include "plugin/userdata/PresetEntry.h"
#include "ui/pages/OverlayPage.h"

class AudioPluginAudioProcessor;

// The "Load Preset" page: the preset library in a five-column table, narrowed by a text search on
// one field; selecting a row loads its preset, Delete removes a user preset after asking.
// While another tone plays under the loaded preset, the row of that tone's preset is highlighted
// without being loaded: a press on it (however long) or Return loads it.
class PresetBrowser : public OverlayPage,
                      public juce::TableListBoxModel,
                      public juce::TextEditor::Listener,
                      public juce::Button::Listener,
                      public GlobalMessages::Listener,
                      private juce::ChangeListener
{
public:
    enum SearchField
    {
        noFilter = 0,
        byName,
        byAuthor,
        byInstrument,
        byDescription,
        byTags
    };

    explicit PresetBrowser(AudioPluginAudioProcessor& processor);
    ~PresetBrowser() override;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;
    juce::String getCellTooltip(int row, int columnId) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void returnKeyPressed(int lastRowSelected) override;
    void cellDoubleClicked(int row, int columnId, const juce::MouseEvent& event) override;
    void deleteKeyPressed(int lastRowSelected) override;
    // A click on the Name header: the rows are sorted again, the other way round.
    void sortOrderChanged(int newSortColumnId, bool isForwards) override;

    void buttonClicked(juce::Button* button) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    void handleGlobalMessage(const GlobalMessages::Message& message) override;
    void visibilityChanged() override;
    void resized() override;

    void runSearch();
    void clearSearch();
    void loadRow(int row);
    // The answer to the delete question about the record the user was shown.
    void deleteConfirmed(int result, const PresetEntry& record);

    // Whether a record passes a search on a field (the text as typed).
    static bool passes(const PresetEntry& record, int field, const juce::String& text);
    // By name, in the order of compareNames.
    static void sortByName(juce::Array<PresetEntry>& records, bool forwards);
    // Names as a musician orders them: letters with their accents beside the plain letter
    // ("École" among the E), any case together, numbers by their value ("Piano 2" before
    // "Piano 10"), letters of other scripts after Z. Negative when a comes first.
    static int compareNames(const juce::String& a, const juce::String& b);
    static constexpr int kNameColumn = 1;
    // A preset's name in a message stops here, with "...".
    static constexpr int kMaxNameInMessage = 100;
    static juce::String cellText(const PresetEntry& record, int columnId);
    // What a cell shows of a text: its first line, at most kMaxCellCharacters of it.
    static juce::String cellLine(const juce::String& text);
    static constexpr int kMaxCellCharacters = 200;

    const juce::Array<PresetEntry>& getRows() const { return rows; }
    juce::TableListBox& getTable() { return table; }
    juce::TextEditor& getSearchEditor() { return searchEditor; }
    juce::ComboBox& getFieldBox() { return fieldBox; }
    juce::TextButton& getSearchButton() { return searchButton; }
    juce::TextButton& getClearButton() { return clearButton; }

private:
    void rebuildRows();
    int findCurrentPresetRow() const;
    void selectCurrentPresetRow();
    bool selectionNeedsUpdate() const;
    void refreshTable();
    // Loads the row when it is the one highlighted for the tone that plays and not loaded yet.
    void loadHighlightedRow(int row);
    // The preset of the tone that plays has been found (its files are read off the message thread).
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    AudioPluginAudioProcessor& processor;
    juce::TableListBox table { {}, nullptr };
    juce::TextEditor searchEditor;
    juce::ComboBox fieldBox;
    juce::TextButton searchButton { "Search" }, clearButton { "Clear" };
    juce::Array<PresetEntry> rows;
    int searchFieldId = noFilter;
    juce::String searchText;
    // A host's Sound Id (on any thread) can move the highlight to another tone's preset: seen
    // later, on the message thread.
    struct SoundWatch final : juce::AudioProcessorParameter::Listener, juce::AsyncUpdater
    {
        explicit SoundWatch(PresetBrowser& b) : browser(b) {}
        void parameterValueChanged(int, float) override { triggerAsyncUpdate(); }
        void parameterGestureChanged(int, bool) override {}
        void handleAsyncUpdate() override;
        PresetBrowser& browser;
    } soundWatch { *this };
    juce::AudioProcessorParameter* soundParameter = nullptr;
    // A press on a row, as it goes down. The table tells the model of a press on a row already
    // selected only as the button comes up, and only when it was held less than the framework's
    // long-press time: a slow press, or a host that runs the editor's loop slowly, would load
    // nothing.
    struct RowPress final : juce::MouseListener
    {
        explicit RowPress(PresetBrowser& b) : browser(b) {}
        void mouseDown(const juce::MouseEvent& event) override;
        PresetBrowser& browser;
    } rowPress { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBrowser)
};
